#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <array>
#include <cstdint>
#include <memory>

class Structure;

// "Paste Objects", the paste with options: how the pasted objects are shifted and which
// kinds are pasted. Apply sends one PasteSelectionSpecialEvent for the dialog's own
// structure, with the shift in Cartesian Å. Closes by itself when that structure goes.
class ImGuiLayerPaste : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Paste Objects";
    static constexpr const char* kIdSuffix = "###Paste";
    enum PasteShiftMode : std::int32_t { Automatic = 0, CustomShift = 1, NoShift = 2 };
    static constexpr std::size_t kKinds = 9;
    static constexpr const char* kKindLabels[kKinds] = {"Atoms:", "Bonds:", "Boxes:", "Labels:", "Lines:",
                                                        "Polyhedra:", "Reference Axes:", "Surfaces:", "Vectors:"};

    ImGuiLayerPaste(LayerStack* stack, std::weak_ptr<Structure> structure);
    ~ImGuiLayerPaste() override;

    std::weak_ptr<Structure> structure;
    std::array<double, 3> shift{0.0, 0.0, 0.0};
    std::uint8_t useGivenShift = 0;
    // Atoms, bonds, boxes, labels, lines, polyhedra, reference axes, surfaces, vectors.
    std::array<std::uint8_t, kKinds> paste{1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::int32_t shiftMode = Automatic;
    std::int32_t coordinateType = 0;  // 0 Cartesian, 1 lattice fractions
    std::int32_t hasUnitCell = 1;

private:
    void drawContent();
    void accept();
};
