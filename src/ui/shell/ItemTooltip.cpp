/*
 * Shows tooltips for the item just submitted, so a call belongs right after that item. The version
 * for cut text falls back to the delayed one when the text fits.
 */
#include "ui/shell/ItemTooltip.h"

#include "ui/shell/ImGuiCompat.h"

#include <imgui.h>

void showDelayedItemTooltip(std::string_view text) {
    if (text.empty() || !isItemHoveredDelayed()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

// Half a pixel of slack absorbs rounding: 100.4 in a room of 100 is not cut, 100.6 is.
bool textIsCut(float textWidth, float room) { return textWidth > room + 0.5f; }

void showWholeTextWhenCut(std::string_view text, float room, std::string_view detail) {
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    if (text.empty() || !textIsCut(width, room)) {
        showDelayedItemTooltip(detail);
        return;
    }
    // No tooltip while the item is held active, such as during a drag.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) || ImGui::IsItemActive()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (!detail.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(detail.data(), detail.data() + detail.size());
        ImGui::PopStyleColor();
    }
    ImGui::EndTooltip();
}
