#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One row of a menu as the menus describe it, so the rules that enable and check the
// rows can be read without drawing them.
struct MenuEntry {
    enum class Kind { Item, Separator, SubMenu, Custom };

    Kind kind = Kind::Item;
    std::string label;
    const char* icon = nullptr; // UTF-8 of a ForkAwesome glyph, or null
    const char* shortcut = nullptr;
    bool enabled = true;
    bool checked = false;
    std::string tooltip; // shown after the hover delay, also over a disabled row
    std::function<void()> action;
    // A sub-menu's rows, built only while it is open.
    std::function<std::vector<MenuEntry>()> children;
    // A row drawn by a shared widget (Kind::Custom), such as the selection-mode sub-menu.
    std::function<void()> draw;
};

MenuEntry menuItem(std::string label, const char* icon, const char* shortcut, bool enabled,
                   std::function<void()> action);
MenuEntry menuSeparator();
MenuEntry customRow(std::string label, std::function<void()> draw);
MenuEntry subMenu(std::string label, const char* icon, bool enabled, std::function<std::vector<MenuEntry>()> children);

// Draws the rows into the open menu; a clicked item runs its action after it is drawn.
void drawMenuEntries(const std::vector<MenuEntry>& entries);

// The title of a top-level menu with 12 pixels of horizontal spacing; true while open.
bool beginMainMenu(const char* title);
