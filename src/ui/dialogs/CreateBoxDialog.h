#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <array>
#include <cstdint>

class StructureList;

// "Create Box": the corner and edge lengths of a new box, in Å or in fractions of the
// cell. Create Box sends one CreateBoxEvent for the structure current at that moment;
// the values pass as typed. Closes by itself when no structure is current.
class ImGuiLayerCreateBox : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Create Box";
    static constexpr const char* kIdSuffix = "###CreateBox";
    // The values the event carries: the box style's own numbering.
    static constexpr std::int32_t kLattice = 0;
    static constexpr std::int32_t kCartesian = 1;

    // periodic: whether the current structure has a valid unit cell (the lattice is the
    // starting choice then). structures null: the application context's list.
    ImGuiLayerCreateBox(LayerStack* stack, bool periodic, StructureList* structures = nullptr);

    std::array<double, 3> origin{0.0, 0.0, 0.0};
    std::array<double, 3> length{1.0, 1.0, 1.0};
    std::int32_t coordinateSystem = kCartesian;

private:
    void drawContent();
    void accept();

    StructureList* structures_;
};
