/*
 * Feeds wheel movements to a harness and checks both the return value, which tells whether the
 * wheel was accepted, and the camera event it raised. Events are queued, so they are looked at
 * after flush(). The first test covers the mapping from movement, Shift and options to an event;
 * the second covers the conditions under which the wheel is declined.
 */
#include "ToolHarness.h"

#include <gtest/gtest.h>

namespace {

using uitest::ToolHarness;

enum class Raised { Nothing, ZoomIn, ZoomOut, PanLeft, PanRight };

// One wheel movement with its settings and the single event expected from it. With Raised::Nothing
// the call must return false, and the amount is not compared.
struct WheelCase {
    const char* name;
    QPoint delta;
    bool shift;
    bool reverse;
    bool horizontal;
    Raised raised;
    float amount;
};

// Only the sign of the movement counts, not its size: -15 and 120 both give 4. A vertical movement
// wins over a sideways one, so {120, 120} zooms even with horizontal scrolling on.
TEST(WheelHandlerTest, TheWheelZoomsByFourOrTenWithShiftAndPansSidewaysOnlyWhenAsked) {
    const WheelCase cases[] = {
        {"up zooms in", {0, 120}, false, false, false, Raised::ZoomIn, 4.0f},
        {"Shift zooms faster", {0, 120}, true, false, false, Raised::ZoomIn, 10.0f},
        {"down zooms out", {0, -120}, false, false, false, Raised::ZoomOut, 4.0f},
        {"reversed, up zooms out", {0, 120}, false, true, false, Raised::ZoomOut, 4.0f},
        {"reversed, down zooms in", {0, -15}, false, true, false, Raised::ZoomIn, 4.0f},
        {"a tilt wheel wins nothing over the vertical", {120, 120}, false, false, true, Raised::ZoomIn, 4.0f},
        {"sideways is declined without horizontal scrolling", {120, 0}, false, false, false, Raised::Nothing, 0.0f},
        {"sideways right pans left", {120, 0}, false, false, true, Raised::PanLeft, 4.0f},
        {"sideways left pans right, Shift faster", {-120, 0}, true, false, true, Raised::PanRight, 10.0f},
        {"no motion at all is declined", {0, 0}, false, false, true, Raised::Nothing, 0.0f},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToolHarness h;
        // Both options are set through static calls rather than on the new harness, so every case
        // sets both and inherits nothing from the case before it.
        ToolHarness::setOption(RendererOption::ReverseDirection, c.reverse);
        ToolHarness::setOption(RendererOption::HorizontalScrolling, c.horizontal);
        EXPECT_EQ(h.wheel(c.delta, c.shift ? Qt::ShiftModifier : Qt::NoModifier), c.raised != Raised::Nothing);
        EXPECT_TRUE(h.window.zoomsIn.empty()) << "queued for the next frame";
        h.window.flush();
        // The total over all four lists shows that no second event came along, for example a pan
        // beside a zoom. The switch then checks that the one event is of the right kind.
        const std::size_t total =
            h.window.zoomsIn.size() + h.window.zoomsOut.size() + h.window.pansLeft.size() + h.window.pansRight.size();
        EXPECT_EQ(total, c.raised == Raised::Nothing ? 0u : 1u);
        const CameraEvent* head = nullptr;
        float amount = 0.0f;
        switch (c.raised) {
        case Raised::ZoomIn:
            ASSERT_EQ(h.window.zoomsIn.size(), 1u);
            head = &h.window.zoomsIn[0];
            amount = h.window.zoomsIn[0].amount;
            break;
        case Raised::ZoomOut:
            ASSERT_EQ(h.window.zoomsOut.size(), 1u);
            head = &h.window.zoomsOut[0];
            amount = h.window.zoomsOut[0].amount;
            break;
        case Raised::PanLeft:
            ASSERT_EQ(h.window.pansLeft.size(), 1u);
            head = &h.window.pansLeft[0];
            amount = h.window.pansLeft[0].amount;
            break;
        case Raised::PanRight:
            ASSERT_EQ(h.window.pansRight.size(), 1u);
            head = &h.window.pansRight[0];
            amount = h.window.pansRight[0].amount;
            break;
        // There is no event to inspect and head is still null, so the case has to end before the
        // checks below the switch.
        case Raised::Nothing: continue;
        }
        EXPECT_FLOAT_EQ(amount, c.amount);
        EXPECT_EQ(head->camera, kActiveCamera);
        EXPECT_EQ(head->structure.lock(), h.structure);
        EXPECT_TRUE(h.window.snapshots.empty()) << "the wheel records no undo step";
    }
}

// Each case starts from a fresh harness and takes away one condition before the same upward
// movement, so a refusal can be put down to that condition alone.
TEST(WheelHandlerTest, TheWheelIsDeclinedAwayFromAViewportOrWithoutPointerInputOrTheRightButton) {
    struct Case {
        const char* name;
        void (*spoil)(ToolHarness&);
    };
    const Case cases[] = {
        {"no viewport under the mouse", [](ToolHarness& h) { h.hover(false); }},
        {"the viewport's structure closed", [](ToolHarness& h) { h.file.lock()->openStructures->remove(h.structure);
                                                                  // The harness holds its own shared pointer, which
                                                                  // would keep the structure alive after its removal
                                                                  // from the list.
                                                                  h.structure.reset(); }},
        {"pointer input off", [](ToolHarness& h) { h.input->enabledInputClasses.erase(InputClass::AppPointer); }},
        {"the right button off", [](ToolHarness& h) { h.input->enabledButtons.erase(InputButton::Right); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolHarness h;
        c.spoil(h);
        EXPECT_FALSE(h.wheel({0, 120}));
        h.window.flush();
        EXPECT_TRUE(h.window.zoomsIn.empty());
    }
}

} // namespace
