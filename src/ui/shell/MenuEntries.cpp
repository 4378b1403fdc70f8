/*
 * Describes menu rows as plain data and turns a list of them into ImGui calls. The factories set
 * the fields their kind of row uses and leave the rest at the defaults. drawMenuEntries walks the
 * list in order and calls itself for the rows of an open sub-menu, which its callback builds anew
 * in each frame the sub-menu stays open.
 */
#include "ui/shell/MenuEntries.h"

#include "ui/shell/ItemTooltip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

MenuEntry menuItem(std::string label, const char* icon, const char* shortcut, bool enabled,
                   std::function<void()> action) {
    MenuEntry entry;
    entry.label = std::move(label);
    entry.icon = icon;
    entry.shortcut = shortcut;
    entry.enabled = enabled;
    entry.action = std::move(action);
    return entry;
}

MenuEntry menuSeparator() {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Separator;
    return entry;
}

MenuEntry customRow(std::string label, std::function<void()> draw) {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Custom;
    entry.label = std::move(label);
    entry.draw = std::move(draw);
    return entry;
}

MenuEntry subMenu(std::string label, const char* icon, bool enabled, std::function<std::vector<MenuEntry>()> children) {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::SubMenu;
    entry.label = std::move(label);
    entry.icon = icon;
    entry.enabled = enabled;
    entry.children = std::move(children);
    return entry;
}

void drawMenuEntries(const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::Separator: ImGui::Separator(); break;
        case MenuEntry::Kind::Custom:
            if (entry.draw) entry.draw();
            break;
        case MenuEntry::Kind::SubMenu: {
            const bool open = ImGui::BeginMenuEx(entry.label.c_str(), entry.icon, entry.enabled);
            // Asked before the children are drawn, while the sub-menu's own row is still the
            // latest item.
            showDelayedItemTooltip(entry.tooltip);
            if (open) {
                if (entry.children) drawMenuEntries(entry.children());
                // ImGui wants EndMenu only after a begin call that returned true, so it stays
                // inside this branch.
                ImGui::EndMenu();
            }
            break;
        }
        case MenuEntry::Kind::Item: {
            const bool clicked =
                ImGui::MenuItemEx(entry.label.c_str(), entry.icon, entry.shortcut, entry.checked, entry.enabled);
            showDelayedItemTooltip(entry.tooltip);
            if (clicked && entry.action) entry.action();
            break;
        }
        }
    }
}

bool beginMainMenu(const char* title) {
    ImGuiStyle& style = ImGui::GetStyle();
    // The style is shared by the whole ImGui context, so the spacing is put back right after the
    // title, open or not, and the rows keep the usual spacing.
    const ImVec2 spacing = style.ItemSpacing;
    style.ItemSpacing.x = 12.0f;
    const bool open = ImGui::BeginMenu(title);
    style.ItemSpacing = spacing;
    return open;
}
