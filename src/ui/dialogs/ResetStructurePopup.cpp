/*
 * Asks whether to reset one structure and queues the reset on "Yes"; runQuestionLayer drives the
 * popup and calls drawBody for its content.
 */
#include "ui/dialogs/ResetStructurePopup.h"

#include "commands/Events.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/QuestionPopup.h"

#include <imgui.h>

#include <utility>

ImGuiLayerResetStructure::ImGuiLayerResetStructure(LayerStack* owner, std::weak_ptr<Structure> target)
    : ImGuiLayer(owner, LayerTypeId::ResetStructure), structure(std::move(target)) {
    drawOrderKey = kDrawOrderKey;
    visible = true;
}

void ImGuiLayerResetStructure::onImGuiRender() {
    firstFrame = false;
    runQuestionLayer(*this, opened_, kPopupName, [this] { drawBody(); });
}

void ImGuiLayerResetStructure::drawBody() {
    // The header gets the width of the button row: 2 * 80 + 8 = 168.
    drawQuestionHeader(kQuestion, 2.0f * kButtonWidth + kButtonGap);
    if (ImGui::Button("Yes", ImVec2(kButtonWidth, 0.0f))) {
        // The event carries the weak pointer, so a waiting reset does not keep the structure
        // alive.
        if (stack && stack->owner()) enqueueEvent(*stack->owner(), ResetStructureEvent{{structure}});
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine(0.0f, kButtonGap);
    if (ImGui::Button("No", ImVec2(kButtonWidth, 0.0f))) ImGui::CloseCurrentPopup();
}
