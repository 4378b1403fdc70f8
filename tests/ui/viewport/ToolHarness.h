/*
 * Extends the tool fixture for tests of camera tools and the wheel. Events raised by a tool travel
 * over the window's bus into its vectors, which tests compare after sending mouse or wheel input.
 * The harness adds the wheel handler and short helpers for single presses, moves and releases. It
 * also changes two process-wide scrolling options while it lives and puts the earlier values back
 * at its end.
 */
#pragma once

#include "ToolFixture.h"

#include "commands/Events.h"
#include "environment/RendererSettings.h"
#include "ui/shell/ImGuiLayer.h"
#include "ui/viewport/WheelHandler.h"

#include <QWheelEvent>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace uitest {

// A main window without a window for the mouse tools: its bus records the view, undo
// and cursor events as they are delivered, so a triggered event shows at once and a
// queued one only after flush().
class ToolTestWindow final : public TestMainWindow {
public:
    // Each event type needs its own registration; one without it would leave its vector empty,
    // however often it is raised.
    ToolTestWindow() {
        listen<RotateViewEvent, &ToolTestWindow::onRotate>(*this);
        listen<PanViewEvent, &ToolTestWindow::onPan>(*this);
        listen<ZoomViewInEvent, &ToolTestWindow::onZoomIn>(*this);
        listen<ZoomViewOutEvent, &ToolTestWindow::onZoomOut>(*this);
        listen<PanViewLeftEvent, &ToolTestWindow::onPanLeft>(*this);
        listen<PanViewRightEvent, &ToolTestWindow::onPanRight>(*this);
        listen<PushUndoSnapshotEvent, &ToolTestWindow::onSnapshot>(*this);
        listen<SetCursorShapeEvent, &ToolTestWindow::onCursor>(*this);
    }

    // Empties the records only. An event still queued at this time is recorded by the next
    // flush(), so flush first when earlier events must not show up.
    void clearRecords() {
        rotations.clear();
        pans.clear();
        zoomsIn.clear();
        zoomsOut.clear();
        pansLeft.clear();
        pansRight.clear();
        snapshots.clear();
        cursors.clear();
    }

    std::vector<RotateViewEvent> rotations;
    std::vector<PanViewEvent> pans;
    std::vector<ZoomViewInEvent> zoomsIn;
    std::vector<ZoomViewOutEvent> zoomsOut;
    std::vector<PanViewLeftEvent> pansLeft;
    std::vector<PanViewRightEvent> pansRight;
    std::vector<PushUndoSnapshotEvent> snapshots;
    std::vector<std::int32_t> cursors;

private:
    void onRotate(RotateViewEvent& e) { rotations.push_back(e); }
    void onPan(PanViewEvent& e) { pans.push_back(e); }
    void onZoomIn(ZoomViewInEvent& e) { zoomsIn.push_back(e); }
    void onZoomOut(ZoomViewOutEvent& e) { zoomsOut.push_back(e); }
    void onPanLeft(PanViewLeftEvent& e) { pansLeft.push_back(e); }
    void onPanRight(PanViewRightEvent& e) { pansRight.push_back(e); }
    void onSnapshot(PushUndoSnapshotEvent& e) { snapshots.push_back(e); }
    // Keeps the shape alone, so a test can compare a whole sequence of cursors with a plain list
    // of numbers.
    void onCursor(SetCursorShapeEvent& e) { cursors.push_back(e.shape); }
};

// The tool fixture with the wheel handler behind the slots' handlers, over a plain
// layer as the viewport window, with the scrolling options off for the test's length.
class ToolHarness : public ToolFixture<ToolTestWindow, ImGuiLayer> {
public:
    ToolHarness()
        : ToolFixture([](LayerStack& stack, StructureList&) { return std::make_shared<ImGuiLayer>(&stack, 0); }) {
        // The base constructor has already added the slots' drag and click handlers, which puts
        // the wheel handler after them.
        input->addHandler(std::make_unique<WheelHandler>(input.get()));

        // The current values are saved before anything is changed; the other order would save
        // false for both and lose the user's or another test's setting.
        for (RendererOption option : {RendererOption::HorizontalScrolling, RendererOption::ReverseDirection})
            savedOptions.push_back({option, RendererSettings::instance().hasOption(option)});
        setOption(RendererOption::HorizontalScrolling, false);
        setOption(RendererOption::ReverseDirection, false);
    }
    // Puts back just the two options saved above. A test that changes a different one through
    // setOption() has to restore it itself.
    ~ToolHarness() {
        for (auto [option, on] : savedOptions) RendererSettings::instance().setOption(option, on);
    }

    static void setOption(RendererOption option, bool on) { RendererSettings::instance().setOption(option, on); }

    // The index must be 0 to 3; it is not checked.
    ToolSlot& slot(std::size_t index) { return *slots[index]; }

    bool press(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        // As in Qt, the pressed button already counts as held during its press and no longer
        // during its release.
        return mouse(QEvent::MouseButtonPress, at, button, button);
    }
    // Pass Qt::NoButton as held for a move that belongs to no drag.
    bool moveTo(QPointF at, Qt::MouseButton held = Qt::LeftButton) {
        return mouse(QEvent::MouseMove, at, Qt::NoButton, held);
    }
    bool release(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        return mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    // The pointer stays at (100, 100) and the pixel delta is empty, so handlers have just the
    // angle to go by; one notch of a common wheel is 120.
    bool wheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), angleDelta, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        return input->dispatchMouseEvent(&event);
    }

private:
    std::vector<std::pair<RendererOption, bool>> savedOptions;
};

} // namespace uitest
