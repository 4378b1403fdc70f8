#include "ui/shell/ExitConfirmation.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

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
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * viewport->Size.x, viewport->Pos.y + 0.5f * viewport->Size.y),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 12.0f));
    bool yes = false;
    if (ImGui::BeginPopupModal(kPopupName, nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        const ButtonMetrics& metrics = buttonMetrics();
        ImGui::TextUnformatted(kQuestion);
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        const float pair = 2.0f * metrics.width + metrics.gap;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 0.5f * (ImGui::GetContentRegionAvail().x - pair));
        if (ImGui::Button("Yes", ImVec2(metrics.width, 0.0f))) {
            yes = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine(0.0f, metrics.gap);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (ImGui::Button("No", ImVec2(metrics.width, 0.0f)) ||
            ImGui::IsKeyReleased(ImGui::GetKeyIndex(ImGuiKey_Escape)))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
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
