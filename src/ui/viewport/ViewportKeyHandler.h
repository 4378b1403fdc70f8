#pragma once

#include "ui/viewport/InputManager.h"

class QKeyEvent;
enum class ToolId : std::uint32_t;

// Single keys for the view and the tools (priority 60, after ImGui): W, A, S, D and the
// arrows move, rotate and roll the active camera on every press, auto-repeats included;
// the release of such a key makes the movement one camera undo step. Letters choose the
// left button's tool on release; X and P act differently when pressed twice within
// half a second.
class ViewportKeyHandler final : public InputHandler {
public:
    static constexpr std::uint32_t kPriority = 60;
    static constexpr double kDoublePressSeconds = 0.5;

    explicit ViewportKeyHandler(InputManager* owner) : InputHandler(owner, kPriority, HandlerKind::Shortcuts) {}
    bool handle(QEvent* event) override;

    // Seconds since program start of the last release of X and of P.
    double lastResetKeyTime = 0.0;
    double lastPenKeyTime = 0.0;

private:
    bool press(const QKeyEvent& key);
    bool release(const QKeyEvent& key);
    void pushCameraSnapshot();
    void selectTool(ToolId tool);
    void penKey();
    void resetKey();
    // Empties the active view's on-screen drawing; false when there was nothing to erase.
    bool eraseDrawing();
};
