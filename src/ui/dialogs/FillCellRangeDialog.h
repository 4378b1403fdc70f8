#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"
#include "ui/dialogs/ToolDialogRules.h"

#include <array>
#include <cstdint>

class StructureList;

// "Fill Cell Range": a fractional range along a, b and c, the estimate of the atoms that
// filling it makes, and one FillUnitCellEvent for the structure current at Fill Range.
// An invalid range (empty, not finite, or beyond any count) and an estimate above the
// maximum keep Fill Range disabled. Closes by itself when no structure is current.
class ImGuiLayerFillCellRange : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Fill Cell Range";
    static constexpr const char* kIdSuffix = "###FillCellRange";

    // structures null: the application context's list.
    explicit ImGuiLayerFillCellRange(LayerStack* stack, StructureList* structures = nullptr);

    std::array<float, 3> rangeMin{0.0f, 0.0f, 0.0f};
    std::array<float, 3> rangeMax{1.0f, 1.0f, 1.0f};
    std::uint8_t addBonds = 1;
    std::uint8_t adjustView = 1;
    // As of the last drawn frame.
    ToolDialogRules::FillEstimate estimate;

private:
    void drawContent();
    void accept();

    StructureList* structures_;
};
