/*
 * Collects the filter, cutoff, spacing and origin for an electron density grid and sends them as
 * an event; the density itself is not computed here. Each frame draws the rows from top to bottom,
 * and the last one judges the grid from the spacing just edited and enables or disables the accept
 * button. The public members are the only state between the widgets and accept, which copies them
 * unchanged into the event.
 */
#include "ui/dialogs/CalculateElectronDensityDialog.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "ui/dialogs/AnalysisDialogParts.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/dialogs/ToolDialogRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/NumberInputs.h"

#include <imgui.h>

namespace {

using AnalysisDialogParts::Choice;

// The numbers travel in the event as its filter. The value 1 must stay the selected-atoms entry,
// because gridDialogDefaults writes 1 when it finds a selection.
constexpr Choice kFilterModes[] = {
    {"All Atoms", 0,
     "Calculates the promolecule electron density by evaluating the\nsuperposition of spherical atomic densities for "
     "all atoms in the unit cell."},
    {"Selected Atoms", 1,
     "Restricts the electron density calculation to the currently selected atoms.\nUseful for analyzing specific "
     "fragments or functional groups."},
    {"Exclude Selected Atoms", 2,
     "Excludes the currently selected atoms from the electron density calculation.\nUseful for excluding solvent "
     "molecules or disorders."},
};

} // namespace

ImGuiLayerCalculateElectronDensity::ImGuiLayerCalculateElectronDensity(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::CalculateElectronDensity), structures_(dialogStructures(structures)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Calculate";
    setDialogSize(*this, 430.0f, 5.0f, 64.0f);
    // Both callbacks hold this object's address, so it must not move while they are registered.
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

void ImGuiLayerCalculateElectronDensity::drawContent() {
    // The shared pointer keeps the structure alive for the whole frame; it may be null, which the
    // helpers below accept.
    const std::shared_ptr<Structure> structure = currentStructureOf(structures_);
    // Runs once, so that a filter or spacing the user sets later is not overwritten. For a long
    // cell the default spacing gets coarser: 0.25 Å on a 60 Å edge would mean about 240 points,
    // above the 150 that the helper allows.
    if (firstFrame) {
        AnalysisDialogParts::gridDialogDefaults(structure.get(), filterMode, gridResolution);
        firstFrame = false;
    }
    const DialogForm form = DialogForm::of(availableSize);
    AnalysisDialogParts::originRow(form, origin,
                                   "Shifts the origin of the computed density in fractional cell coordinates.\nUseful "
                                   "for visualizing molecules at cell edges or corners fully and centered\n(e.g., with "
                                   "an offset of 0.5, 0.5, 0.5).");
    form.label("Filter Mode:");
    AnalysisDialogParts::choiceCombo("##densityMode", filterMode, kFilterModes);

    form.label("Cutoff Radius:");
    const float cutoffStep = 0.1f, cutoffFastStep = 1.0f;
    // The rule is applied only when the field reports an edit, so a value set by other code is
    // drawn and sent as it stands until then.
    if (inputScalar("###cutoffRad", ImGuiDataType_Float, &cutoffRadius, &cutoffStep, &cutoffFastStep,
                           "%.2f \xc3\x85"))
        cutoffRadius = ToolDialogRules::cutoffRadius(cutoffRadius);
    showDelayedItemTooltip("The maximum distance from an atom's center to evaluate its contribution.\nBeyond this "
                           "radius, the atomic electron density is considered zero.\n\nLarger values increase "
                           "accuracy in sparse regions but require more computation.\n5.00 \xc3\x85 is typically "
                           "sufficient for promolecule calculations.");
    form.label("Grid Resolution:");
    const float step = 0.01f, fastStep = 0.1f;
    // The density has its own spacing rule, separate from the one the surface dialog applies.
    if (inputScalar("###gridRes", ImGuiDataType_Float, &gridResolution, &step, &fastStep, "%.2f \xc3\x85"))
        gridResolution = ToolDialogRules::densityResolution(gridResolution);
    showDelayedItemTooltip("The spacing between adjacent grid points in \xc3\x85.\nA smaller value creates smoother, "
                           "more detailed density maps but\nexponentially increases calculation time and memory "
                           "usage.\n\nRecommendations:\n 0.10 \xc3\x85: high-quality rendering\n 0.25 \xc3\x85: "
                           "balance of speed and visual quality (default)\n 0.50 \xc3\x85: fast preview for large "
                           "cells");
    // Has to follow the spacing field: the point count and the button's state then match the value
    // edited in this same frame. The returned text is kept in the member as a record of the row.
    gridPoints = AnalysisDialogParts::gridPointsRow(*this, form, structure.get(), gridResolution);
}

void ImGuiLayerCalculateElectronDensity::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow) return;
    CalculateElectronDensityEvent event;
    // A missing list gives an empty pointer and the event is still sent, so the receiver must
    // expect to find no structure.
    event.structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    event.filter = filterMode;
    event.gridResolution = gridResolution;
    event.cutoffRadius = cutoffRadius;
    event.origin = origin;
    enqueueEvent(*mainWindow, std::move(event));
}
