#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <array>
#include <cstdint>
#include <memory>

class Structure;

// "Add Vector": the direction, length and style of a new vector anchored at an object.
// Create sends one AddVectorEvent with the dialog's values; the listener decides what
// the three custom flags select. A zero direction keeps Create disabled.
class ImGuiLayerAddVector : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Add Vector";
    static constexpr const char* kIdSuffix = "###AddVector";
    struct TypeEntry {
        const char* name;
        std::int32_t value;
    };
    static constexpr TypeEntry kTypes[] = {
        {"Single-Headed", 1},          {"Single-Headed, Centered", 3}, {"Double-Headed", 2},
        {"Double-Headed, Centered", 4}, {"No Arrowhead", 0},            {"No Arrowhead, Centered", 5},
    };

    ImGuiLayerAddVector(LayerStack* stack, std::weak_ptr<Structure> structure, std::uint32_t anchorEntity);
    ~ImGuiLayerAddVector() override;

    std::weak_ptr<Structure> structure;
    std::uint32_t anchorEntity;
    std::array<double, 3> direction{0.0, 0.0, 1.0};
    double length = 3.0;
    std::array<float, 4> color{0.0f, 0.0f, 1.0f, 1.0f};
    std::int32_t vectorType = 1;
    float radius = 0.07f;
    std::int32_t coordinateSystem = 0;  // 0 Cartesian, 1 direct lattice, 2 reciprocal lattice
    bool customType = false;
    bool customColor = false;
    bool customRadius = false;

private:
    void drawContent();
    void accept();
};
