#pragma once

#include "ui/viewport/InputManager.h"

// The 16 ms timer tick (priority 70): one continuous-rotation step for every structure
// of every open file. Never ends the walk, so later tick handlers still run.
class TickHandler final : public InputHandler {
public:
    static constexpr std::uint32_t kPriority = 70;
    explicit TickHandler(InputManager* owner) : InputHandler(owner, kPriority, HandlerKind::Tick) {}
    // Locks: the structure list's exclusively, then each file's list mutex, then the
    // structure's registry lock and camera mutexes inside the step.
    bool handle(QEvent* event) override;
};
