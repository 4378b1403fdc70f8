/*
 * Switches one mouse button between viewport tools. A switch asked for while the slot is busy is
 * held back and carried out when the busy state ends.
 */
#include "app/MouseToolSlot.h"

MouseToolSlot::MouseToolSlot(InputManager* input, int button) : input_(input), button_(button) {
    tools_[0] = std::make_unique<ViewportTool>(0);
}

std::uint32_t MouseToolSlot::activeTool() const {
    std::lock_guard lock(mutex_);
    return active_;
}

std::uint32_t MouseToolSlot::waitingTool() const {
    std::lock_guard lock(mutex_);
    return hasWaiting_ ? waiting_ : active_;
}

void MouseToolSlot::setTool(std::unique_ptr<ViewportTool> tool) {
    if (!tool) return;
    std::lock_guard lock(mutex_);
    const std::uint32_t index = tool->id() % 16;
    tools_[index] = std::move(tool);
}

void MouseToolSlot::activate(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    if (busy_) {
        // A later request overwrites an earlier one: ids 3 and then 5 while busy leave only 5 to
        // activate.
        waiting_ = id;
        hasWaiting_ = true;
        return;
    }
    if (ViewportTool* current = tools_[active_ % 16].get()) current->deactivate();
    active_ = id;
    if (ViewportTool* next = tools_[id % 16].get()) next->activate();
}

void MouseToolSlot::setBusy(bool busy) {
    std::lock_guard lock(mutex_);
    busy_ = busy;
    if (!busy_ && hasWaiting_) {
        hasWaiting_ = false;
        // busy_ is already false here, so the call switches at once instead of recording the id
        // again. It locks the mutex a second time on this thread, which only a recursive mutex
        // allows.
        activate(waiting_);
    }
}
