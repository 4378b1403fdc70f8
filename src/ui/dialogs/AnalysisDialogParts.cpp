/*
 * Reads a structure's selection and cell under their locks and draws the form rows that the
 * calculation dialogs share. Each reader releases its lock on return, so the two locks are not
 * nested and no drawing happens under them. The rows write straight into the caller's values.
 */
#include "ui/dialogs/AnalysisDialogParts.h"

#include "scene/Structure.h"
#include "scene/operations/CellGridSupport.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/dialogs/ImGuiLayerDialog.h"
#include "ui/dialogs/ToolDialogRules.h"
#include "ui/shell/ItemTooltip.h"

#include <imgui.h>

#include <mutex>
#include <shared_mutex>
#include <string>

namespace AnalysisDialogParts {

bool hasSelectedAtoms(Structure& structure) {
    std::lock_guard lock(structure.entityLists.updateMutex);
    return !structure.entityLists.selectedAtoms.empty();
}

std::optional<std::array<double, 3>> cellEdges(Structure& structure) {
    // One lock spans the validity test and the read, so both see the same cell; the caller gets a
    // copy.
    std::shared_lock lock(structure.registryMutex);
    if (!hasValidUnitCell(structure)) return std::nullopt;
    return structure.unitCellContext()->dimensions;
}

void gridDialogDefaults(Structure* structure, std::int32_t& filterMode, float& gridResolution) {
    // Without a structure, a selection or a cell, the matching value keeps what the caller put in.
    if (!structure) return;
    if (hasSelectedAtoms(*structure)) filterMode = 1;
    if (const std::optional<std::array<double, 3>> edges = cellEdges(*structure))
        gridResolution = ToolDialogRules::initialGridResolution(gridResolution, *edges);
}

void originRow(const DialogForm& form, std::array<float, 3>& origin, const char* tooltip) {
    form.label("Origin (abc):");
    ImGui::DragFloat3("###origin", origin.data(), 0.05f, -1.0f, 1.0f, "%.3f");
    showDelayedItemTooltip(tooltip);
}

std::string gridPointsRow(ImGuiLayerDialog& dialog, const DialogForm& form, Structure* structure, float resolution) {
    std::string text;
    if (const std::optional<std::array<double, 3>> edges = structure ? cellEdges(*structure) : std::nullopt) {
        const ToolDialogRules::CellGrid grid = ToolDialogRules::cellGrid(*edges, resolution, maxCellGridPoints);
        text = grid.text;
        dialog.acceptEnabled = grid.acceptable;
        dialog.acceptTooltip = grid.reason;
    } else {
        // A reason left from an earlier frame would otherwise still show over the empty row.
        dialog.acceptTooltip.clear();
    }
    form.label("Grid Points:");
    // The size passed counts the terminating zero, hence the + 1.
    ImGui::InputText("##gpNote", text.data(), text.size() + 1, ImGuiInputTextFlags_ReadOnly);
    showDelayedItemTooltip(dialog.acceptTooltip);
    return text;
}

void choiceComboImpl(const char* id, std::int32_t& value, const Choice* choices, std::size_t count) {
    // Needs at least one entry. A value that matches none shows the first entry's name but stays
    // unchanged until the user picks something; surface type 0, for example, finds the third
    // entry, "vdW Surface".
    const Choice* chosen = &choices[0];
    for (std::size_t i = 0; i < count; ++i)
        if (choices[i].value == value) chosen = &choices[i];
    if (ImGui::BeginCombo(id, chosen->name)) {
        for (std::size_t i = 0; i < count; ++i) {
            if (ImGui::Selectable(choices[i].name, choices[i].value == value)) value = choices[i].value;
            showDelayedItemTooltip(choices[i].tooltip);
            if (i == 0) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    } else {
        showDelayedItemTooltip(chosen->tooltip);
    }
}

}  // namespace AnalysisDialogParts
