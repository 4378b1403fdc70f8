#pragma once

#include "ui/shell/ImGuiLayer.h"
#include "ui/shell/LayerStack.h"

#include <imgui.h>

// The look the program's modal questions share: centred on the main viewport every frame
// (so a resize keeps it centred), no border, 12-pixel padding, sized to its contents.
// body() draws inside the popup while it is open; `drawn` tells whether it did. False
// when ImGui has no main viewport.
template <class Body>
bool drawQuestionPopup(const char* name, Body&& body, bool* drawn = nullptr) {
    if (drawn) *drawn = false;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (!viewport) return false;
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * viewport->Size.x, viewport->Pos.y + 0.5f * viewport->Size.y),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 12.0f));
    if (ImGui::BeginPopupModal(name, nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        if (drawn) *drawn = true;
        body();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    return true;
}

// The question's text with the gap and separator under it, the cursor then moved so that
// a row of buttons `rowWidth` wide comes out centred. alignToFramePadding lines the text
// up with the buttons' text.
inline void drawQuestionHeader(const char* question, float rowWidth, bool alignToFramePadding = false) {
    if (alignToFramePadding) ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(question);
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 0.5f * (ImGui::GetContentRegionAvail().x - rowWidth));
}

// The buttons of the exit and save questions: 10 × the width of "m" in the font of the
// first question, a tenth of that between them; measured once per run.
struct QuestionButtonMetrics {
    float width;
    float gap;
};
inline const QuestionButtonMetrics& questionButtonMetrics() {
    static const QuestionButtonMetrics metrics = [] {
        const float width = 10.0f * ImGui::CalcTextSize("m").x;
        return QuestionButtonMetrics{width, width / 10.0f};
    }();
    return metrics;
}

// Whether the key (an index of io.KeysDown) was released this frame while the question's
// popup window has focus. Not in the frame it appears: the key that answered the question
// before it must not answer this one too.
inline bool questionKeyReleased(int keyIndex) {
    return ImGui::IsWindowFocused() && !ImGui::IsWindowAppearing() && ImGui::IsKeyReleased(keyIndex);
}

// The frame of a question layer: it waits for its turn at the top popup level (a busy
// popup steps aside for it), opens its popup, draws it with drawQuestionPopup and closes
// the layer once its own body has closed the popup (an answer). A popup that something
// else closed before it was drawn (a window taking the focus closes ImGui's popups) opens
// again: the question stays until it is answered. `opened` belongs to the layer. False
// while the layer waits or has no main viewport.
template <class Body>
bool runQuestionLayer(ImGuiLayer& layer, bool& opened, const char* name, Body&& body) {
    if (layer.stack && !layer.stack->modalTurns.request(&layer, ModalTurns::Question, ImGui::GetFrameCount()))
        return false;
    if (!opened) {
        opened = true;
        ImGui::OpenPopup(name);
    }
    bool drawn = false;
    if (!drawQuestionPopup(name, body, &drawn)) return false;
    if (ImGui::IsPopupOpen(name)) return true;
    if (!drawn) {
        opened = false;
        return true;
    }
    layer.closed = true;
    if (layer.stack) layer.stack->modalTurns.release(&layer);
    return true;
}
