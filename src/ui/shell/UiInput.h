#pragma once

#include "ui/shell/UiKeys.h"
#include "vulkan/VulkanWindow.h"

#include <Qt>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class QEvent;
class QKeyEvent;
struct ImGuiIO;

enum class UiModifier : std::uint8_t { Shift, Ctrl, Alt, Super };

struct UiInputEvent {
    enum class Kind : std::uint8_t { Key, Modifier, MouseButton, MousePosition, Wheel, Text };
    Kind kind = Kind::Key;
    int code = 0; // key, modifier or mouse button
    bool down = false;
    float x = 0.0f; // position in physical pixels, or wheel steps
    float y = 0.0f;
    std::string text;
};

// Input waiting for the next ImGui frame. ImGui 1.86 samples its io fields once per
// frame, so a press and release that both arrive between two frames would be lost:
// the drain applies a press in one frame and its release in the next.
// GUI thread only.
class UiInputQueue {
public:
    void key(UiKey key, bool down);
    void modifier(UiModifier modifier, bool down);
    void mouseButton(int button, bool down);
    void mousePosition(float x, float y);
    void wheel(float horizontal, float vertical);
    void text(std::string utf8);

    // Before NewFrame: applies the events in order and stops before the release of a key
    // or button pressed in this drain, before the press of a key or button released in it
    // (a second quick press or click), before a move after a button press (the click
    // lands where it was pressed), and before a modifier changes after a key or button went
    // down or up or the wheel turned (the frame sees each with the modifiers held then).
    // What is left waits for the next frame.
    void drain(ImGuiIO& io);

    const std::deque<UiInputEvent>& pending() const { return events_; }
    void clear() { events_.clear(); }

private:
    std::deque<UiInputEvent> events_;
};

// Queues the four modifier states of a Qt key event, in the order Shift, Ctrl, Alt,
// Super (Meta); nothing when no ImGui context exists.
void updateImGuiModifiers(UiInputQueue& queue, Qt::KeyboardModifiers modifiers);

// A Qt key press or release: modifiers, the key, and on a press its printable text.
// False for other events.
bool queueQtKeyEvent(UiInputQueue& queue, const QEvent& event);
