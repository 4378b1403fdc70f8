#include "ui/shell/ExitConfirmation.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/QuestionPopup.h"

#include <imgui.h>

#include <memory>

namespace {

struct ButtonMetrics {
    float width;
    float gap;
};

// Measured once per run in the font of the first question.
const ButtonMetrics& buttonMetrics() {
    static const ButtonMetrics metrics = [] {
        const float width = 10.0f * ImGui::CalcTextSize("m").x;
        return ButtonMetrics{width, width / 10.0f};
    }();
    return metrics;
}

void enqueueQuit(LayerStack* stack) {
    if (stack && stack->owner()) enqueueEvent(*stack->owner(), QuitApplicationEvent{});
}

} // namespace

bool anyFileUnsaved(const StructureList& structures) {
    for (const StructureList::FileInfo& info : structures.fileInfos())
        if (info.modified) return true;
    return false;
}

ImGuiLayerExitConfirmation::ImGuiLayerExitConfirmation(LayerStack* owner, StructureList* structures)
    : ImGuiLayer(owner, LayerTypeId::ExitConfirmation), structures_(structures) {
    if (!structures_)
        if (AppContext* app = currentAppContext()) structures_ = &app->structures;
    drawOrderKey = 99;
    visible = true;
}

void ImGuiLayerExitConfirmation::onImGuiRender() {
    if (firstFrame) {
        firstFrame = false;
        if (!structures_ || !anyFileUnsaved(*structures_)) {
            enqueueQuit(stack);
            closed = true;
            return;
        }
        ImGui::OpenPopup(kPopupName);
    }
    if (focusRequested) {
        focusRequested = false;
        ImGui::SetNextWindowFocus();
    }
    bool yes = false;
    drawQuestionPopup(kPopupName, [&] {
        const ButtonMetrics& metrics = buttonMetrics();
        drawQuestionHeader(kQuestion, 2.0f * metrics.width + metrics.gap);
        if (ImGui::Button("Yes", ImVec2(metrics.width, 0.0f))) {
            yes = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine(0.0f, metrics.gap);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (ImGui::Button("No", ImVec2(metrics.width, 0.0f)) ||
            ImGui::IsKeyReleased(ImGui::GetKeyIndex(ImGuiKey_Escape)))
            ImGui::CloseCurrentPopup();
    });
    if (ImGui::IsPopupOpen(kPopupName)) return;
    if (yes) enqueueQuit(stack);
    closed = true;
}

void requestExitConfirmation(LayerStack& stack, StructureList* structures) {
    if (const std::shared_ptr<ImGuiLayer> existing = stack.findByType(LayerTypeId::ExitConfirmation)) {
        existing->focus();
        return;
    }
    stack.pushDeferred(std::make_unique<ImGuiLayerExitConfirmation>(&stack, structures));
}
