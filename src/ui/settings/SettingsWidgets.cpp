/*
 * Draws the small pieces that settings pages share, on top of plain ImGui calls. Each function
 * emits its items at the current cursor and keeps no state of its own; text being edited lives in
 * the caller's string. Colour pushes are popped before returning, so a page's style stack stays
 * balanced.
 */
#include "ui/settings/SettingsWidgets.h"

#include "environment/SettingsStore.h"
#include "ui/shell/ItemTooltip.h"

#include <imgui.h>

namespace SettingsWidgets {

namespace {

constexpr std::uint32_t kThemeTextLink = 53;

// The theme's link colour; a theme without one gets the accent of its check marks.
ImVec4 linkColor() {
    const UiTheme* theme = SettingsStore::instance().themes().activeTheme();
    // Without a theme this iterator is only a placeholder: the test below checks the pointer first
    // and never compares it.
    const auto it = theme ? theme->colors.find(kThemeTextLink) : decltype(theme->colors.end()){};
    if (!theme || it == theme->colors.end()) return ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
    const ColorRGBA& c = it->second;
    return ImVec4(c[0], c[1], c[2], c[3]);
}

int resizeString(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing may move the string's storage, so ImGui must be given the new address before it
        // goes on writing.
        data->Buf = text->data();
    }
    return 0;
}

} // namespace

bool inputText(const char* id, std::string& text, const char* hint) {
    constexpr ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    // The buffer ImGui writes into must have room for the terminating zero.
    if (hint)
        return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, resizeString, &text);
    return ImGui::InputText(id, text.data(), text.capacity() + 1, flags, resizeString, &text);
}

void dimmedText(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void smallGap() { ImGui::Dummy(ImVec2(0.0f, 2.0f)); }

void rowLabel(std::string_view label, float column, std::string_view tooltip) {
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    // Must follow the label at once, since the tooltip belongs to the last item drawn.
    if (!tooltip.empty()) showDelayedItemTooltip(tooltip);
    ImGui::SameLine();
    ImGui::SetCursorPosX(start + column);
    ImGui::SetNextItemWidth(-FLT_MIN);
}

void textLink(std::string_view label, const std::string& url, const std::function<void(const std::string&)>& open) {
    ImGui::PushStyleColor(ImGuiCol_Text, linkColor());
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
    // Read now, while the label is still the last item; the underline is drawn from its bottom
    // left to its bottom right corner.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, ImGui::GetColorU32(linkColor()));
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && open) open(url);
    }
    // Plain text has no ImGui ID, so the popup needs an explicit one.
    if (ImGui::BeginPopupContextItem("##linkMenu")) {
        if (ImGui::MenuItem("Copy Link")) ImGui::SetClipboardText(url.c_str());
        ImGui::EndPopup();
    }
}

} // namespace SettingsWidgets
