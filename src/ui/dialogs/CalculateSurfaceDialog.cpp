/*
 * Collects the surface type, probe, filter, spacing and origin for a surface calculation and sends
 * them as an event; no surface is built here. The type is drawn first because it decides, within
 * the same frame, whether the probe radius can be edited. The grid row comes last, since it sets
 * the accept button from the spacing entered above it. What accept sends is the members as the
 * widgets left them.
 */
#include "ui/dialogs/CalculateSurfaceDialog.h"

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

// The list order and the numbers differ on purpose of display only: the combo finds its entry by
// number, so the default 2 shows the first line, "Contact Surface". Entries may be reordered
// freely, but 0 must stay the van der Waals type, which drawContent tests for.
constexpr Choice kSurfaceTypes[] = {
    {"Contact Surface", 2,
     "Maps the volume that can be occupied by the full probe (including its radius).\nGenerates a smooth boundary "
     "that tightly wraps the atoms, estimating the actual volume\nthat can be filled by guest molecules."},
    {"Void Space", 1,
     "Maps the volume accessible to the center of a spherical probe.\nUseful for determining where the center of "
     "mass of a gas or solvent\nmolecule can exist without overlapping the framework."},
    {"vdW Surface", 0,
     "Calculates the van der Waals surface of the structure.\nRepresents the physical electron cloud boundary of the "
     "atoms."},
};
// These numbers go out as the event's mode. As in the density dialog, 1 has to mean the selected
// atoms, because the shared first-frame defaults write that value.
constexpr Choice kFilterModes[] = {
    {"All Atoms", 0,
     "Calculates the surface volume by evaluating the superposition of\nspherical atomic densities for all atoms in "
     "the unit cell."},
    {"Selected Atoms Only", 1,
     "Restricts the surface volume calculation to the currently selected atoms.\nUseful for analyzing specific "
     "fragments or functional groups."},
    {"Exclude Selected Atoms", 2,
     "Excludes the currently selected atoms from the surface volume calculation.\nUseful for excluding solvent "
     "molecules or disorders."},
};

} // namespace

ImGuiLayerCalculateSurface::ImGuiLayerCalculateSurface(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::CalculateSurface), structures_(dialogStructures(structures)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Calculate";
    setDialogSize(*this, 430.0f, 6.0f, 80.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

void ImGuiLayerCalculateSurface::drawContent() {
    const std::shared_ptr<Structure> structure = currentStructureOf(structures_);
    // Taken once, so later choices in the dialog persist: with atoms selected the filter starts at
    // 1, and a large cell may start with a coarser spacing than 0.25 Å.
    if (firstFrame) {
        AnalysisDialogParts::gridDialogDefaults(structure.get(), filterMode, gridResolution);
        firstFrame = false;
    }
    const DialogForm form = DialogForm::of(availableSize);
    form.label("Surface Type:");
    AnalysisDialogParts::choiceCombo("##surfaceType", surfaceType, kSurfaceTypes);
    AnalysisDialogParts::originRow(form, origin,
                                   "Shifts the origin of the computed surface in fractional cell coordinates.\nUseful "
                                   "for visualizing molecules at cell edges or corners fully and centered\n(e.g., with "
                                   "an offset of 0.5, 0.5, 0.5).");
    form.label("Filter Mode:");
    AnalysisDialogParts::choiceCombo("##calcMode", filterMode, kFilterModes);

    form.label("Probe Radius:");
    // Both the probe radius and the grid spacing below use these steps.
    const float step = 0.01f, fastStep = 0.1f;
    // Read after the type combo, so a new choice greys the probe field in the same frame. Holding
    // the result in a constant also guarantees that BeginDisabled and EndDisabled pair up.
    const bool vdw = surfaceType == 0;
    if (vdw) ImGui::BeginDisabled();
    // Only an edit passes through the rule. The radius survives a switch to the van der Waals type
    // and back, since disabling the field does not reset it.
    if (inputScalar("###probeRad", ImGuiDataType_Float, &probeRadius, &step, &fastStep, "%.2f \xc3\x85"))
        probeRadius = ToolDialogRules::probeRadius(probeRadius);
    if (vdw) ImGui::EndDisabled();
    showDelayedItemTooltip("The radius of the spherical probe used to evaluate the pores.\nA smaller radius will "
                           "identify smaller cavities and generate larger voids.\n\nCommon Radii:\n1.20 \xc3\x85: "
                           "default (hydrogen)\n1.40 \xc3\x85: H2O\n1.52 \xc3\x85: CO2\n1.80 \xc3\x85: N2, CH4");
    form.label("Grid Resolution:");
    if (inputScalar("###gridRes", ImGuiDataType_Float, &gridResolution, &step, &fastStep, "%.2f \xc3\x85"))
        gridResolution = ToolDialogRules::surfaceResolution(gridResolution);
    showDelayedItemTooltip("The spacing between adjacent grid points in \xc3\x85.\nA smaller value creates smoother, "
                           "more accurate surfaces but\nexponentially increases calculation time and memory usage."
                           "\n\nRecommendations:\n 0.15 \xc3\x85: high-quality rendering\n 0.25 \xc3\x85: balance of "
                           "speed and visual quality (default)\n 0.50 \xc3\x85: fast preview for large unit cells");
    // Uses the spacing after this frame's edit and rule, so the button cannot lag one frame behind
    // the field. With no structure the row is empty and the button's enabled state is left alone.
    gridPoints = AnalysisDialogParts::gridPointsRow(*this, form, structure.get(), gridResolution);
}

void ImGuiLayerCalculateSurface::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    // With no main window the settings go nowhere, and the members stay as they are.
    if (!mainWindow) return;
    CalculateSurfaceEvent event;
    event.structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    event.surfaceType = surfaceType;
    event.gridResolution = gridResolution;
    // Sent for each type, including van der Waals, where the field was greyed out and holds its
    // last value.
    event.probeRadius = probeRadius;
    event.origin = origin;
    event.mode = filterMode;
    enqueueEvent(*mainWindow, std::move(event));
}
