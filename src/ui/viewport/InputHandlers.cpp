/*
 * Registers the complete set of input handlers with the manager, which receives ownership of each.
 * The tool slots must be filled beforehand, because each one present gets a drag handler and a
 * click handler here.
 */
#include "ui/viewport/InputHandlers.h"

#include "ui/viewport/ImGuiInputHandlers.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/ShortcutHandler.h"
#include "ui/viewport/TickHandler.h"
#include "ui/viewport/ViewportKeyHandler.h"
#include "ui/viewport/ViewportTool.h"
#include "ui/viewport/WheelHandler.h"

#include <memory>

namespace {

// Slot i drags at 20 + i and clicks at 50 + i. Ten slots end at 29; an eleventh would share 30
// with the ImGui mouse handler. Empty slots still use up their number.
constexpr std::uint32_t kFirstDragPriority = 20;
constexpr std::uint32_t kFirstClickPriority = 50;

} // namespace

void installInputHandlers(InputManager& input) {
    input.addHandler(std::make_unique<ShortcutHandler>(&input));
    for (std::uint32_t i = 0; i < input.toolSlots.size(); ++i)
        if (ToolSlot* slot = input.toolSlots[i])
            input.addHandler(std::make_unique<ToolDragHandler>(&input, kFirstDragPriority + i, slot));
    input.addHandler(std::make_unique<ImGuiMouseHandler>(&input));
    input.addHandler(std::make_unique<ImGuiKeyHandler>(&input));
    for (std::uint32_t i = 0; i < input.toolSlots.size(); ++i)
        if (ToolSlot* slot = input.toolSlots[i])
            input.addHandler(std::make_unique<ToolClickHandler>(&input, kFirstClickPriority + i, slot));
    input.addHandler(std::make_unique<WheelHandler>(&input));
    input.addHandler(std::make_unique<ViewportKeyHandler>(&input));
    input.addHandler(std::make_unique<TickHandler>(&input));
}
