#pragma once

#include "ui/viewport/ViewportTool.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// One user-selectable mouse tool as the action bar and the context menu list it.
struct MouseAction {
    std::string_view name;
    std::string_view shortcut;
    const char* icon; // ForkAwesome glyph, UTF-8
    ToolId id;
    std::string_view tooltip;
};

extern const std::array<MouseAction, 10> mouseActionTable;

// The rows a structure is offered: Expand Atoms and Delete Objects (the last two) need a
// valid unit cell.
std::span<const MouseAction> offeredMouseActions(bool hasValidUnitCell);

// Whether the row shows as current for slot 0's tool: the Roll Camera row stands for
// all three roll axes.
bool mouseActionIsCurrent(const MouseAction& action, ToolId current);
