/*
 * Draws a small form for a comparison, a site occupation value and a replace flag, and turns it
 * into one queued event. The constructor hooks drawContent and accept into the base dialog's
 * callbacks; the form writes straight into the public fields and accept copies them into the
 * event. No atom is selected here: that is left to the event's handling.
 */
#include "ui/dialogs/SelectBySofDialog.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/dialogs/ToolDialogRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/NumberInputs.h"

#include <imgui.h>

#include <iterator>

ImGuiLayerSelectBySOF::ImGuiLayerSelectBySOF(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::SelectBySOF), structures_(dialogStructures(structures)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Select";
    cancelLabel = "\uf057 Cancel";
    setDialogSize(*this, 400.0f, 3.0f, 32.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

void ImGuiLayerSelectBySOF::drawContent() {
    const DialogForm form = DialogForm::of(availableSize);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    form.label("Mode:");
    const std::int32_t count = static_cast<std::int32_t>(std::size(kComparisons));
    // An index outside the list previews as entry 0, so a comparison set from outside cannot read
    // past kComparisons.
    if (ImGui::BeginCombo("##mode", kComparisons[comparison >= 0 && comparison < count ? comparison : 0])) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (ImGui::Selectable(kComparisons[i], comparison == i)) comparison = i;
            if (comparison == i) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    form.label("SOF Value:");
    const float step = 0.01f, fastStep = 0.1f;
    // Clamped as soon as an edit is reported: typing 1.2 leaves 1.0.
    if (inputScalar("###sofValue", ImGuiDataType_Float, &sofValue, &step, &fastStep, "%.3f"))
        sofValue = ToolDialogRules::sofValue(sofValue);
    form.label("Replace Selection:");
    // The checkbox needs a bool while the field holds a byte, so a local carries the value across.
    bool replace = replaceSelection != 0;
    if (ImGui::Checkbox("###replaceSelection", &replace)) replaceSelection = replace ? 1 : 0;
}

void ImGuiLayerSelectBySOF::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow) return;
    SelectBySofEvent event;
    event.structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    event.sof = sofValue;
    // Sent as the position in kComparisons (2 is "== (Equal)"), so reordering the labels changes
    // what the number means.
    event.comparison = comparison;
    event.replaceSelection = replaceSelection;
    enqueueEvent(*mainWindow, std::move(event));
}
