/*
 * Collects the settings for a charge calculation and passes them on as an event; no charge is
 * computed here. The constructor hands drawContent and accept to the base class as callbacks, the
 * widgets edit the public members directly, and accept copies those members into the event. The
 * structure is looked up separately for the first frame's default and for the event, so the two
 * can differ if the current structure changes while the dialog is open.
 */
#include "ui/dialogs/CalculateChargesDialog.h"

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

// The number is what the method member stores and the event carries, so it must keep its meaning
// even if the entries are reordered.
constexpr Choice kMethods[] = {
    {"QEq", 0, "Charge Equilibrium (QEq)"},
    {"QEq-H", 1, "Charge Equilibrium without hydrogen correction (QEq-H)"},
};
constexpr const char* kChemistry = "Chemistry Convention";
constexpr const char* kPhysics = "Physics Convention";

} // namespace

ImGuiLayerCalculateCharges::ImGuiLayerCalculateCharges(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::CalculateCharges), structures_(dialogStructures(structures)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Calculate";
    setDialogSize(*this, 430.0f, 4.0f, 48.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

void ImGuiLayerCalculateCharges::drawContent() {
    // The selection sets the default only once; tested in every frame, it would tick the box again
    // each time the user cleared it. It can only switch the option on, so a true set beforehand
    // survives an empty selection.
    if (firstFrame) {
        if (const std::shared_ptr<Structure> structure = currentStructureOf(structures_))
            if (AnalysisDialogParts::hasSelectedAtoms(*structure)) selectionOnly = true;
        firstFrame = false;
    }
    const DialogForm form = DialogForm::of(availableSize);
    form.label("Selection Only:");
    ImGui::Checkbox("###selectionOnly", &selectionOnly);
    showDelayedItemTooltip("Charges are only calculated for selected atoms.");

    form.label("Method:");
    AnalysisDialogParts::choiceCombo("##method", method, kMethods);

    form.label("Total Charge:");
    // From 0, the normal step leads to 1 and the fast step to 0.1. The format is chosen from the
    // value before this frame's edit.
    const float step = 1.0f, fastStep = 0.1f;
    inputScalar("###totalCharge", ImGuiDataType_Float, &totalCharge, &step, &fastStep,
                       ToolDialogRules::totalChargeFormat(totalCharge));

    form.label("Dipole Moment:");
    ImGui::Checkbox("###dipoleMoment", &dipoleMoment);
    showDelayedItemTooltip("Calculates the dipole moment based on the calculated point charges.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 0.5f * ImGui::GetStyle().ItemSpacing.x);
    // The matching EndDisabled tests dipoleMoment again, so nothing between the two may change it,
    // or the calls would no longer pair up. A greyed-out convention keeps its value and is still
    // sent.
    if (!dipoleMoment) ImGui::BeginDisabled();
    if (ImGui::BeginCombo("##dmConvention", chemistryConvention ? kChemistry : kPhysics)) {
        if (ImGui::Selectable(kChemistry, chemistryConvention)) chemistryConvention = true;
        showDelayedItemTooltip("Vector points from positive to negative.\nIndicates the shift of electron density.");
        if (ImGui::Selectable(kPhysics, !chemistryConvention)) chemistryConvention = false;
        showDelayedItemTooltip("Vector points from negative to positive.\nThe standard mathematical definition.");
        ImGui::EndCombo();
    }
    if (!dipoleMoment) ImGui::EndDisabled();
}

void ImGuiLayerCalculateCharges::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    // Without a main window there is nowhere to send the event, and the click has no effect. A
    // missing structure list does not stop it: the event then goes out with an empty structure
    // pointer.
    if (!mainWindow) return;
    CalculateChargesEvent event;
    event.structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    event.method = method;
    event.totalCharge = totalCharge;
    event.selectionOnly = selectionOnly ? 1 : 0;
    event.dipoleMoment = dipoleMoment ? 1 : 0;
    event.chemistryConvention = chemistryConvention ? 1 : 0;
    enqueueEvent(*mainWindow, std::move(event));
}
