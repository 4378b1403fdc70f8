#pragma once

#include "ui/shell/EnqueueEvent.h"
#include "ui/viewport/InputManager.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

class QMouseEvent;
class Structure;
class ToolSlot;
struct ViewBinding;

enum class ToolId : std::uint32_t {
    None = 0,
    SelectObjects = 1,
    RotateCamera = 2,
    RollHorizontal = 3,
    RollVertical = 4,
    RollSight = 5,
    PanCamera = 6,
    ZoomCamera = 7,
    InspectClick = 8,
    CenterClick = 9,
    MoveObjects = 10,
    DrawOnScreen = 11,
    Measure = 12,
    ExpandAtoms = 13,
    DeleteObjects = 14,
};

// Window cursor shapes the tools set (Qt::CursorShape values).
namespace ToolCursor {
constexpr std::int32_t Arrow = 0;
constexpr std::int32_t VerticalResize = 5;
constexpr std::int32_t HorizontalResize = 6;
constexpr std::int32_t OpenHand = 17;
constexpr std::int32_t ClosedHand = 18;
} // namespace ToolCursor

// The binding of the viewport whose image the mouse is over this frame; null when the
// mouse is over none.
std::shared_ptr<ViewBinding> hoveredViewBinding(InputManager& input);

// A mouse tool of the viewports. The click handler calls the click operations, the
// drag handler the others; each returns whether it handled the event (a null event is
// allowed and handled by nobody).
class ViewportTool {
public:
    ViewportTool(ToolId id, ToolSlot* slot) : id_(id), slot_(slot) {}
    virtual ~ViewportTool() = default;
    ViewportTool(const ViewportTool&) = delete;
    ViewportTool& operator=(const ViewportTool&) = delete;

    virtual bool clickPress(QMouseEvent*) { return false; }
    virtual bool clickRelease(QMouseEvent*) { return false; }
    virtual bool clickMove(QMouseEvent*) { return false; }
    virtual bool press(QMouseEvent*) { return false; }
    virtual bool release(QMouseEvent*) { return false; }
    virtual bool move(QMouseEvent*) { return false; }
    virtual void activate() {}
    virtual void deactivate() {}

    ToolId id() const { return id_; }
    ToolSlot* slot() const { return slot_; }

protected:
    InputManager& input() const;
    MainWindowServices* services() const;
    // The binding of the viewport whose image the mouse is over this frame; null when
    // the mouse is over none.
    std::shared_ptr<ViewBinding> hoveredBinding() const;
    // The binding a press goes to: the hovered one, or where no frame has seen the pointer
    // over a view yet (a press straight after the move onto it), the view whose image holds
    // the press in the last frame's windows.
    std::shared_ptr<ViewBinding> pressedBinding(const QMouseEvent* event) const;
    bool anyStructureOpen() const;
    // Physical pixels, clamped to the swapchain extent.
    std::pair<std::int32_t, std::int32_t> pixelPosition(const QMouseEvent* event) const;
    void setCursor(std::int32_t shape) const;

    template <class E> void trigger(E event) const {
        if (MainWindowServices* s = services()) triggerEvent(*s, std::move(event));
    }
    template <class E> void enqueue(E event) const {
        if (MainWindowServices* s = services()) enqueueEvent(*s, std::move(event));
    }

private:
    ToolId id_;
    ToolSlot* slot_;
};

class NoTool final : public ViewportTool {
public:
    explicit NoTool(ToolSlot* slot) : ViewportTool(ToolId::None, slot) {}
};

// The shared gesture of the drag tools: the press records the structure under the
// mouse and the position, nothing happens until the pointer has moved 5 physical
// pixels (Chebyshev distance), then the slot's button is captured and every move
// applies the step from the last position. A release after a drag is handled (it
// stops the chain); a release without one is left to the click tools.
class DragTool : public ViewportTool {
public:
    static constexpr std::int32_t kDragThreshold = 5;

    using ViewportTool::ViewportTool;
    bool press(QMouseEvent* event) override;
    bool move(QMouseEvent* event) override;
    bool release(QMouseEvent* event) override;
    void activate() override;
    void deactivate() override;

    bool dragging() const { return started_; }

protected:
    virtual std::int32_t dragCursor() const { return ToolCursor::ClosedHand; }
    // A press over a live structure was recorded: the tool may look at what is under the mouse.
    virtual void pressed(Structure&) {}
    // The pointer crossed the threshold; false keeps the gesture a click.
    virtual bool mayStartDrag() { return true; }
    // One step of the drag from (x0, y0) to (x, y).
    virtual void applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) = 0;
    // The release of a started drag, before the arrow cursor returns (the undo snapshot).
    virtual void finishDrag() {}
    virtual void reset();

    std::weak_ptr<Structure> structure_;
    std::int32_t pressX_ = 0, pressY_ = 0;
    std::int32_t lastX_ = 0, lastY_ = 0;
    bool pressed_ = false;
    bool started_ = false;
};

// One binding of a mouse button to a set of tools of which one is current. Every
// operation holds the slot's recursive mutex; a switch asked for during a gesture waits
// for its release.
class ToolSlot {
public:
    ToolSlot(InputManager* inputManager, Qt::MouseButton button);
    ~ToolSlot();
    ToolSlot(const ToolSlot&) = delete;
    ToolSlot& operator=(const ToolSlot&) = delete;

    // Takes the tool into the table at its id modulo 16, replacing the one there.
    void installTool(std::unique_ptr<ViewportTool> tool);
    void setTool(ToolId id);

    bool press(QMouseEvent* event);
    bool clickPress(QMouseEvent* event);
    bool move(QMouseEvent* event);
    bool clickMove(QMouseEvent* event);
    bool release(QMouseEvent* event);
    bool clickRelease(QMouseEvent* event);

    // Adds the slot's button to (or removes it from) the buttons held by a dragging tool.
    void captureButton(bool capture);

    InputManager* inputManager() const { return inputManager_; }
    Qt::MouseButton button() const { return button_; }
    ToolId current() const;
    ToolId pending() const;
    bool busy() const;
    ViewportTool* tool(ToolId id) const;
    std::recursive_mutex& mutex() const { return mutex_; }

private:
    ViewportTool* currentTool() const;
    void switchToPending();
    // After a drag tool took the release: the button goes back to ImGui.
    void handBackToUi(QMouseEvent* event);

    mutable std::recursive_mutex mutex_;
    InputManager* inputManager_;
    Qt::MouseButton button_;
    std::array<std::unique_ptr<ViewportTool>, 16> tools_;
    ToolId current_ = ToolId::None;
    ToolId pending_ = ToolId::None;
    bool busy_ = false;
};

// Offers presses, moves and releases of the slot's button to the slot's drag
// operations (priorities 20 to 23).
class ToolDragHandler final : public InputHandler {
public:
    ToolDragHandler(InputManager* owner, std::uint32_t priority, ToolSlot* slot)
        : InputHandler(owner, priority, HandlerKind::Pointer), slot_(slot) {}
    bool handle(QEvent* event) override;

private:
    ToolSlot* slot_;
};

// The same for the click operations (priorities 50 to 53).
class ToolClickHandler final : public InputHandler {
public:
    ToolClickHandler(InputManager* owner, std::uint32_t priority, ToolSlot* slot)
        : InputHandler(owner, priority, HandlerKind::Pointer), slot_(slot) {}
    bool handle(QEvent* event) override;

private:
    ToolSlot* slot_;
};
