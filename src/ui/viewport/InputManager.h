#pragma once

#include "vulkan/VulkanWindow.h"

#include <Qt>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class InputManager;
class MainWindowServices;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class StructureList;
class ToolSlot;
class UIContext;
class ViewportManager;

// Mouse buttons as the input tables name them.
namespace InputButton {
constexpr std::uint8_t Left = 0;
constexpr std::uint8_t Middle = 1;
constexpr std::uint8_t Right = 2;
constexpr std::uint8_t Forward = 3; // Qt's extra button 16
constexpr std::uint8_t Back = 4;    // Qt's extra button 8
} // namespace InputButton

// Who may receive which input.
namespace InputClass {
constexpr std::uint8_t AppKeys = 0;
constexpr std::uint8_t UiKeys = 1;
constexpr std::uint8_t AppPointer = 2;
constexpr std::uint8_t UiPointer = 3;
} // namespace InputClass

// What a handler is offered: 1 and 2 application keys, 3 and 4 application pointer
// (mouse and wheel), 5 UI keys, 6 UI pointer, 7 the timer tick.
namespace HandlerKind {
constexpr std::uint8_t AppKeys = 1;
constexpr std::uint8_t Shortcuts = 2;
constexpr std::uint8_t Pointer = 3;
constexpr std::uint8_t Wheel = 4;
constexpr std::uint8_t UiKeys = 5;
constexpr std::uint8_t UiPointer = 6;
constexpr std::uint8_t Tick = 7;
} // namespace HandlerKind

class InputHandler {
public:
    InputHandler(InputManager* owner, std::uint32_t priority, std::uint8_t kind)
        : owner(owner), priority(priority), kind(kind) {}
    virtual ~InputHandler() = default;
    // The event may be null (the tick). True ends the walk over the handlers.
    virtual bool handle(QEvent* event) = 0;

    InputManager* owner;
    std::uint32_t priority;
    std::uint8_t kind;
    std::uint8_t enabled = 1;
};

// What the input manager and its handlers reach of the main window. The main window
// fills it; tests hand in their own.
struct InputEnvironment {
    MainWindowServices* services = nullptr;   // bus, its mutex, viewports, UI context
    StructureList* structures = nullptr;      // null: the application's open-structure list
    std::function<float()> devicePixelRatio;  // 1 when unset
    // The swapchain extent in physical pixels, the UI's display size.
    std::function<std::pair<std::uint32_t, std::uint32_t>()> swapchainExtent;
    std::function<bool()> fullScreen;         // the window is in full-screen state
    std::function<double()> secondsSinceStart;
};

// Every mouse, wheel and key event of the main window's window, and the 16 ms tick,
// offered to the handlers in ascending priority until one takes it. Also the small
// tables the tools and the viewport consult. GUI thread only; handlersMutex is held for
// the whole walk, so a handler must not add handlers.
class InputManager final : public WindowInputTarget {
public:
    explicit InputManager(InputEnvironment environment);
    ~InputManager() override;
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    // Null (and the handler left to the caller) for a null or already added handler.
    InputHandler* addHandler(std::unique_ptr<InputHandler> handler);

    bool dispatchMouseEvent(QEvent* event) override;
    bool dispatchKeyEvent(QEvent* event) override;
    bool tick() override;
    // A held button, a release waiting for its press's pick: frames must follow.
    bool wantsFrame() const override;
    // A tick handler changed what is shown: the tick asks for a frame.
    void requestFrameFromTick() { tickWantsFrame_ = true; }
    // ImGui learns that the mouse is gone, so the next frame hovers nothing.
    void pointerLeft() override;
    // After every frame: a release held back for its press's pick goes on once it is there.
    void frameDone() override;

    // The event's position in physical pixels, truncated, not clamped; (0, 0) for null.
    std::pair<std::int32_t, std::int32_t> eventPixelPosition(const QMouseEvent* event) const;
    // The same clamped to the swapchain extent, as the tools and ImGui use it.
    std::pair<std::int32_t, std::int32_t> clampedPixelPosition(const QMouseEvent* event) const;

    const InputEnvironment& environment() const { return environment_; }
    MainWindowServices* services() const { return environment_.services; }
    UIContext* ui() const;
    ViewportManager* viewports() const;
    // Null when there is neither an own list nor an application context.
    StructureList* structures() const;
    float devicePixelRatio() const;
    std::pair<std::uint32_t, std::uint32_t> swapchainExtent() const;
    double secondsSinceStart() const;

    // The four tool slots of the main window (left, left, right, middle); set by the
    // owner once they exist.
    std::array<ToolSlot*, 4> toolSlots{};

    std::unordered_set<std::uint8_t> capturedButtons; // held by a dragging tool
    std::unordered_set<std::uint8_t> releasedButtons; // handed back to the UI this frame
    std::unordered_map<std::uint8_t, bool> buttonsHeld;
    std::unordered_set<std::uint8_t> enabledInputClasses;
    std::unordered_set<std::uint8_t> enabledButtons;

    const std::vector<std::unique_ptr<InputHandler>>& handlers() const { return handlers_; }

private:
    bool offer(QEvent* event, bool pointer);
    // Notes the modifiers of a key's press and the modifier keys let go while it is down;
    // for its release, a copy that holds those modifiers again (Ctrl let go before the Z of
    // Ctrl+Z is still Ctrl+Z, not a Z on its own). Null when nothing changes.
    std::unique_ptr<QKeyEvent> withPressModifiers(const QEvent& event);
    bool dispatchNow(QEvent* event);
    // A press acts on what a frame picked under it; its release waits until the frame that
    // saw the press has read that pick (a few frames at most), so a quick click is never
    // handled before the program knows what was clicked.
    bool releaseMustWait() const;
    void replayDeferredEvents();

    InputEnvironment environment_;
    std::vector<std::unique_ptr<InputHandler>> handlers_;
    std::mutex handlersMutex_;
    bool pressAwaitsPick_ = false;
    bool tickWantsFrame_ = false;
    std::uint32_t framesSincePress_ = 0;
    std::deque<std::unique_ptr<QEvent>> deferred_; // a held-back release, then what followed it
    struct HeldKey {
        Qt::KeyboardModifiers atPress;
        Qt::KeyboardModifiers letGo; // since the press
    };
    std::unordered_map<int, HeldKey> heldKeys_; // by Qt key code, from its press to its release
};

// Qt's button as an input-table button code; -1 for buttons the tables don't know.
int inputButtonCode(int qtButton);
