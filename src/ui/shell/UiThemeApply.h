#pragma once

#include "environment/UiThemes.h"

#include <cstdint>

struct ImGuiStyle;

// The ImGui style slot of a theme colour index, by name (the theme table follows a newer
// ImGui's order; 1.86 calls the selected and dimmed tabs TabActive, TabUnfocused and
// TabUnfocusedActive). -1 for indices without a slot: overlines, docking colours,
// TextLink, TreeLines, CheckboxSelectedBg, DragDropTargetBg, UnsavedMarker, the text
// cursor and everything from 63 on; those serve our own drawing.
int imguiColorSlot(std::uint32_t themeIndex);

// Copies the active theme's colours 0 to 62 that have a slot into the style; colours the
// theme does not define keep their value. Does nothing without a valid active theme.
void applyUiTheme(const UiThemeList& themes, ImGuiStyle& style);
// The same into the current ImGui context's style.
void applyUiTheme(const UiThemeList& themes);
