#include "ui/dialogs/ResetStructurePopup.h"

#include "commands/Events.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <imgui.h>

#include <utility>

ImGuiLayerResetStructure::ImGuiLayerResetStructure(LayerStack* owner, std::weak_ptr<Structure> target)
    : ImGuiLayer(owner, LayerTypeId::ResetStructure), structure(std::move(target)) {
    drawOrderKey = kDrawOrderKey;
    visible = true;
}

void ImGuiLayerResetStructure::onImGuiRender() {
    if (firstFrame) {
        firstFrame = false;
        ImGui::OpenPopup(kPopupName);
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (!viewport) return;
    // Placed every frame, so the question stays centred when the window is resized.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * viewport->Size.x, viewport->Pos.y + 0.5f * viewport->Size.y),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 12.0f));
    if (ImGui::BeginPopupModal(kPopupName, nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        drawBody();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    if (!ImGui::IsPopupOpen(kPopupName)) closed = true;
}

void ImGuiLayerResetStructure::drawBody() {
    ImGui::TextUnformatted(kQuestion);
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    const float pair = 2.0f * kButtonWidth + kButtonGap;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 0.5f * (ImGui::GetContentRegionAvail().x - pair));
    if (ImGui::Button("Yes", ImVec2(kButtonWidth, 0.0f))) {
        if (stack && stack->owner()) enqueueEvent(*stack->owner(), ResetStructureEvent{{structure}});
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine(0.0f, kButtonGap);
    if (ImGui::Button("No", ImVec2(kButtonWidth, 0.0f))) ImGui::CloseCurrentPopup();
}
