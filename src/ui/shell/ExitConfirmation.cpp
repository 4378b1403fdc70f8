/*
 * Decides whether quitting needs a question and asks it. requestExitConfirmation focuses the layer
 * already in the stack or pushes a new one, and the layer's first render either queues the quit or
 * lets the popup be drawn from then on. Quitting is an event queued through the stack's owner, so
 * with no stack or no owner nothing is queued.
 */
#include "ui/shell/ExitConfirmation.h"
#include "ui/shell/ImGuiCompat.h"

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
        // A missing list counts as nothing unsaved, which leads straight to the quit.
        if (!structures_ || !anyFileUnsaved(*structures_)) {
            enqueueQuit(stack);
            closed = true;
            return;
        }
    }
    if (focusRequested) {
        focusRequested = false;
        ImGui::SetNextWindowFocus();
    }
    bool yes = false;
    runQuestionLayer(*this, opened_, kPopupName, [&] {
        const QuestionButtonMetrics& metrics = questionButtonMetrics();
        drawQuestionHeader(kQuestion, 2.0f * metrics.width + metrics.gap);
        if (ImGui::Button("Yes", ImVec2(metrics.width, 0.0f))) {
            yes = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine(0.0f, metrics.gap);
        // Focus goes to the next item, so on the frame the popup appears the keyboard starts on
        // "No".
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (ImGui::Button("No", ImVec2(metrics.width, 0.0f)) ||
            isNamedKeyReleased(ImGuiKey_Escape))
            ImGui::CloseCurrentPopup();
    });
    // The click is only noted inside the popup body. The quit is queued after runQuestionLayer has
    // returned, and only when the layer is closed by then.
    if (yes && closed) enqueueQuit(stack);
}

void requestExitConfirmation(LayerStack& stack, StructureList* structures) {
    if (const std::shared_ptr<ImGuiLayer> existing = stack.findByType(LayerTypeId::ExitConfirmation)) {
        existing->focus();
        return;
    }
    stack.pushDeferred(std::make_unique<ImGuiLayerExitConfirmation>(&stack, structures));
}
