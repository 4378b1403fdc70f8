#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <array>
#include <cstdint>
#include <memory>

class Structure;
class StructureList;

// Makes the current structure's view look along a Cartesian vector, a crystal direction
// [u v w] or the normal of a lattice plane (h k l). Apply keeps the dialog open, OK
// closes it; both send the rotation and push one camera snapshot.
class ImGuiLayerSetViewDirection : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Set View Direction";
    static constexpr const char* kIdSuffix = "###SetViewDirection";
    static constexpr const char* kPresetsPopup = "##PresetsPopup";
    static constexpr const char* kNeedsCellTooltip = "Only available for periodic structures (unit cell required).";

    enum Method : std::int32_t { Cartesian = 0, CrystalDirection = 1, PlaneNormal = 2 };

    // structures null: the application context's list.
    explicit ImGuiLayerSetViewDirection(LayerStack* stack, StructureList* structures = nullptr);
    ~ImGuiLayerSetViewDirection() override;

    // The steps of Apply and OK: clean the direction, send its rotation (when the method
    // can make one) and push the camera snapshot in every case.
    void apply();

    std::weak_ptr<Structure> structure;
    std::int32_t method = Cartesian;
    std::array<float, 3> direction{0.0f, 0.0f, 1.0f};

private:
    void drawContent();
    void drawMethodColumn(bool periodic);
    void drawDirectionColumn();

    StructureList* structures_;
};

struct ViewDirectionPreset {
    const char* label;
    std::array<float, 3> direction;
    bool separatorBefore;
};
extern const std::array<ViewDirectionPreset, 13> kViewDirectionPresets;
