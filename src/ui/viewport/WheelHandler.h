#pragma once

#include "ui/viewport/InputManager.h"

// The wheel over a viewport image zooms its structure's active view (Shift: faster); a
// sideways wheel pans only when horizontal scrolling is on. Priority 54.
class WheelHandler final : public InputHandler {
public:
    static constexpr std::uint32_t kPriority = 54;
    static constexpr float kStep = 4.0f;
    static constexpr float kShiftStep = 10.0f;

    explicit WheelHandler(InputManager* owner) : InputHandler(owner, kPriority, HandlerKind::Wheel) {}
    bool handle(QEvent* event) override;
};
