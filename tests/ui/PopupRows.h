#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace uitest {

// Rows of menus and popups are one text line high, a line of item spacing apart.
inline ImVec2 rowCentre(const ImGuiWindow& window, int row, float x = 60.0f) {
    const float stride = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(window.DC.CursorStartPos.x + x,
                  window.DC.CursorStartPos.y + static_cast<float>(row) * stride + 0.5f * ImGui::GetFontSize());
}

// The id of an item labelled `label` submitted at the top of `window`'s id stack.
inline ImGuiID itemId(const ImGuiWindow& window, const char* label) { return ImHashStr(label, 0, window.ID); }

} // namespace uitest
