/*
 * Copies the active UI theme's colours into an ImGui style by matching names instead of numbers.
 * The first lookup builds a table from theme index to ImGuiCol slot, and later lookups only read
 * it. Applying a theme sends each of its colours through that table and skips those without a
 * slot.
 */
#include "ui/shell/UiThemeApply.h"

#include <imgui.h>

#include <array>
#include <string_view>

namespace {

// The theme's index range that names ImGui style colours.
constexpr std::uint32_t kLastStyleIndex = 62;

// The result views either a literal or the argument itself, so it must not outlive the name passed
// in.
std::string_view imguiName(std::string_view themeName) {
    if (themeName == "TabSelected") return "TabActive";
    if (themeName == "TabDimmed") return "TabUnfocused";
    if (themeName == "TabDimmedSelected") return "TabUnfocusedActive";
    return themeName;
}

std::array<int, kLastStyleIndex + 1> buildSlotTable() {
    std::array<int, kLastStyleIndex + 1> slots{};
    for (std::uint32_t index = 0; index <= kLastStyleIndex; ++index) {
        // 0 is a valid ImGuiCol, so the zero-filled array needs -1 to mark an index whose name is
        // empty or unknown to ImGui.
        slots[index] = -1;
        const std::string_view name = themeColorName(index);
        if (name.empty()) continue;
        const std::string_view wanted = imguiName(name);
        for (int col = 0; col < ImGuiCol_COUNT; ++col) {
            if (wanted == ImGui::GetStyleColorName(col)) {
                slots[index] = col;
                break;
            }
        }
    }
    return slots;
}

}  // namespace

int imguiColorSlot(std::uint32_t themeIndex) {
    static const std::array<int, kLastStyleIndex + 1> slots = buildSlotTable();
    // The range check comes first because themes may define indices beyond the table.
    return themeIndex <= kLastStyleIndex ? slots[themeIndex] : -1;
}

void applyUiTheme(const UiThemeList& themes, ImGuiStyle& style) {
    const UiTheme* theme = themes.activeTheme();
    if (theme == nullptr) return;
    for (const auto& [index, color] : theme->colors) {
        const int slot = imguiColorSlot(index);
        if (slot < 0) continue;
        style.Colors[slot] = ImVec4(color[0], color[1], color[2], color[3]);
    }
}

void applyUiTheme(const UiThemeList& themes) { applyUiTheme(themes, ImGui::GetStyle()); }
