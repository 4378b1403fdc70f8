#pragma once

#include <imgui.h>

// The look the program's modal questions share: centred on the main viewport every frame
// (so a resize keeps it centred), no border, 12-pixel padding, sized to its contents.
// body() draws inside the popup while it is open. False when ImGui has no main viewport.
template <class Body>
bool drawQuestionPopup(const char* name, Body&& body) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (!viewport) return false;
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * viewport->Size.x, viewport->Pos.y + 0.5f * viewport->Size.y),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 12.0f));
    if (ImGui::BeginPopupModal(name, nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        body();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    return true;
}

// The question's text with the gap and separator under it, the cursor then moved so that
// a row of buttons `rowWidth` wide comes out centred.
inline void drawQuestionHeader(const char* question, float rowWidth) {
    ImGui::TextUnformatted(question);
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 0.5f * (ImGui::GetContentRegionAvail().x - rowWidth));
}
