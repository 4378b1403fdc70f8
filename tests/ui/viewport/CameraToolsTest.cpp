/*
 * Drives the camera tools with mouse presses, moves and releases through a ToolHarness and checks
 * the events they send to its window. A press becomes a drag only after five physical pixels; the
 * move that crosses this threshold starts the drag but is not applied, so the tests make a short
 * first move and measure from there. Rotation events are triggered at once, while roll, pan and
 * zoom events wait for window.flush(). The release ends the drag, records one undo snapshot and
 * lets a postponed tool switch happen.
 */
#include "ui/ImGuiTestContext.h"
#include "ToolHarness.h"

#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/components/CameraData.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/viewport/CameraTools.h"
#include "ui/viewport/ViewportTools.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <vector>

namespace {

using uitest::ToolHarness;

class CameraToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        installViewportTools({h.slots[0].get(), h.slots[1].get(), h.slots[2].get(), h.slots[3].get()});
        // Drops what installing the tools may have recorded, so a test counts only its own events.
        h.window.clearRecords();
    }

    ToolHarness h;
};

TEST_F(CameraToolsTest, TheSlotsStartWithTheirToolsAndSlotZeroHoldsEveryCameraTool) {
    EXPECT_EQ(h.slot(0).current(), ToolId::RotateCamera);
    EXPECT_EQ(h.slot(1).current(), ToolId::InspectClick);
    EXPECT_EQ(h.slot(2).current(), ToolId::SelectObjects);
    EXPECT_EQ(h.slot(3).current(), ToolId::CenterClick);
    for (ToolId id : {ToolId::RotateCamera, ToolId::RollHorizontal, ToolId::RollVertical, ToolId::RollSight,
                      ToolId::PanCamera, ToolId::ZoomCamera}) {
        ASSERT_NE(h.slot(0).tool(id), nullptr) << static_cast<int>(id);
        EXPECT_EQ(h.slot(0).tool(id)->slot(), &h.slot(0));
    }
    // The camera tools belong to the chosen-action slot alone.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(h.slot(i).tool(ToolId::RotateCamera), nullptr);
}

TEST_F(CameraToolsTest, ASwitchDuringADragWaitsForTheReleaseAndTheLastRequestWins) {
    h.press({100, 100});
    // Ten pixels are past the drag threshold, so the slot is busy when the two switches are
    // requested.
    h.moveTo({100, 110});
    h.slot(0).setTool(ToolId::PanCamera);
    h.slot(0).setTool(ToolId::ZoomCamera);
    EXPECT_EQ(h.slot(0).current(), ToolId::RotateCamera);
    EXPECT_EQ(h.slot(0).pending(), ToolId::ZoomCamera);

    h.moveTo({130, 110});
    // Each applied move gives two rotations, one per screen axis, and the move that started the
    // drag gives none.
    EXPECT_EQ(h.window.rotations.size(), 2u) << "the running drag keeps its tool";
    EXPECT_TRUE(h.release({130, 110}));
    EXPECT_EQ(h.window.snapshots.size(), 1u) << "the rotation finished its release before the switch";
    EXPECT_EQ(h.slot(0).current(), ToolId::ZoomCamera);
    EXPECT_EQ(h.slot(0).pending(), ToolId::None);
    EXPECT_FALSE(h.slot(0).busy());

    h.slot(0).setTool(ToolId::PanCamera);
    EXPECT_EQ(h.slot(0).current(), ToolId::PanCamera) << "idle: at once";
}

TEST_F(CameraToolsTest, AFinishedDragHandsItsButtonBackToTheInterface) {
    h.press({100, 100});
    h.moveTo({120, 100});
    EXPECT_EQ(h.input->capturedButtons.count(InputButton::Left), 1u);
    // Empties the interface's queue so that what is left afterwards comes from the release alone.
    h.ui->input().clear();

    EXPECT_TRUE(h.release({140, 90}));
    EXPECT_TRUE(h.input->capturedButtons.empty());
    EXPECT_EQ(h.input->releasedButtons.count(InputButton::Left), 1u);
    const auto& queued = h.ui->input().pending();
    ASSERT_EQ(queued.size(), 2u);
    // The position comes before the button, so the interface sees the button go up where the mouse
    // was released and not at an older place.
    EXPECT_EQ(queued[0].kind, UiInputEvent::Kind::MousePosition);
    EXPECT_FLOAT_EQ(queued[0].x, 140.0f);
    EXPECT_FLOAT_EQ(queued[0].y, 90.0f);
    EXPECT_EQ(queued[1].kind, UiInputEvent::Kind::MouseButton);
    EXPECT_EQ(queued[1].code, 0);
    EXPECT_FALSE(queued[1].down);
}

// The offsets are in logical pixels from the press point; pixelRatio turns them into the physical
// pixels that the threshold counts.
struct ThresholdCase {
    const char* name;
    double dx, dy;
    float pixelRatio;
    bool drag;
};

TEST_F(CameraToolsTest, APressBecomesADragAtFivePhysicalPixels) {
    const ThresholdCase cases[] = {
        {"4 px across is a click", 4, 0, 1.0f, false},
        {"4 px on both axes is still a click (Chebyshev)", -4, 4, 1.0f, false},
        {"5 px across", 5, 0, 1.0f, true},
        {"5 px up", 0, -5, 1.0f, true},
        {"2.5 logical px at ratio 2 are 5 physical", 2.5, 0, 2.0f, true},
    };
    h.slot(1).setTool(ToolId::None); // the inspect click would take every declined release
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(c.name);
        h.pixelRatio = c.pixelRatio;
        h.window.clearRecords();
        // The harness is reused, and a button left here by an earlier drag would satisfy the check
        // for a later case.
        h.input->releasedButtons.clear();
        h.press({100, 100});
        h.moveTo({100 + c.dx, 100 + c.dy});
        EXPECT_EQ(h.input->capturedButtons.count(InputButton::Left), c.drag ? 1u : 0u);
        EXPECT_EQ(h.release({100 + c.dx, 100 + c.dy}), c.drag) << "a click's release is left to the click tools";
        EXPECT_TRUE(h.window.rotations.empty()) << "the way to the threshold is not applied";
        // A drag that only reaches the threshold still records a snapshot, although nothing was
        // rotated.
        EXPECT_EQ(h.window.snapshots.size(), c.drag ? 1u : 0u);
        EXPECT_EQ(h.input->releasedButtons.count(InputButton::Left), c.drag ? 1u : 0u);
    }
}

TEST_F(CameraToolsTest, RotateCameraTurnsAFullTurnAcrossTheSwapchainWidthAtOnce) {
    h.pixelRatio = 2.0f; // the factors count physical pixels
    h.press({0, 250});
    // The press is at physical y 500 and this move reaches 505, just the five pixels needed.
    h.moveTo({0, 252.5}); // starts the drag at (0, 505)
    ASSERT_TRUE(h.window.rotations.empty());

    // 960 logical pixels are 1920 physical ones, and 1920 * 0.1875 degrees make 360. The height
    // does not change, so the second rotation has angle 0 but is still sent.
    h.moveTo({960, 252.5});
    ASSERT_EQ(h.window.rotations.size(), 2u) << "triggered, not queued";
    const RotateViewEvent& across = h.window.rotations[0];
    EXPECT_FLOAT_EQ(across.angle, 360.0f);
    EXPECT_EQ(across.axis, (std::array<float, 3>{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(across.camera, kActiveCamera);
    EXPECT_EQ(across.structure.lock(), h.structure);
    EXPECT_FLOAT_EQ(h.window.rotations[1].angle, 0.0f);
    EXPECT_EQ(h.window.rotations[1].axis, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));

    // From 252.5 to 117.5 are 135 logical or 270 physical pixels, and 270 / 3 = 90 degrees,
    // positive for upward motion. The mouse was already at the right edge, so the clamped x adds
    // no turn.
    h.moveTo({5000, 117.5}); // x clamps to the edge; 270 physical pixels up
    ASSERT_EQ(h.window.rotations.size(), 4u);
    EXPECT_FLOAT_EQ(h.window.rotations[2].angle, 0.0f) << "outside the window counts as its edge";
    EXPECT_FLOAT_EQ(h.window.rotations[3].angle, 90.0f);
}

// The expected values follow from the extent: 360 / width and 360 / height for the two angles, and
// 72 / height for the zoom. For 1000 x 500 that gives 0.36, 0.72 and 0.144.
struct FactorCase {
    const char* name;
    std::uint32_t width, height;
    float horizontal, vertical, zoom;
};

TEST(CameraToolFactorsTest, AZeroExtentTurnsAndZoomsAsA1920By1080Window) {
    const FactorCase cases[] = {
        {"zero extent", 0, 0, 0.1875f, 0.33333334f, 0.06666667f},
        {"1920 x 1080", 1920, 1080, 0.1875f, 0.33333334f, 0.06666667f},
        {"1000 x 500", 1000, 500, 0.36f, 0.72f, 0.144f},
    };
    for (const FactorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(horizontalDegreesPerPixel(c.width), c.horizontal);
        EXPECT_FLOAT_EQ(verticalDegreesPerPixel(c.height), c.vertical);
        EXPECT_FLOAT_EQ(zoomPerPixel(c.height), c.zoom);
    }
}

// The axis is the one expected in the rotation event; the angle is the same for the three tools.
struct RollCase {
    ToolId id;
    std::array<float, 3> axis;
};

TEST_F(CameraToolsTest, RollCameraQueuesATurnAboutItsAxisFromHorizontalMotionOnly) {
    const RollCase cases[] = {
        {ToolId::RollHorizontal, {1.0f, 0.0f, 0.0f}},
        {ToolId::RollVertical, {0.0f, 1.0f, 0.0f}},
        {ToolId::RollSight, {0.0f, 0.0f, -1.0f}},
    };
    for (const RollCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        h.slot(0).setTool(c.id);
        h.window.clearRecords();
        h.press({100, 100});
        // Starts the drag at x 110, so the next move counts 206 - 110 = 96 pixels and gives 96 *
        // 0.1875 = 18 degrees.
        h.moveTo({110, 100});
        h.moveTo({206, 150}); // 96 px right, 50 px down
        EXPECT_TRUE(h.window.rotations.empty()) << "queued for the next frame";
        h.window.flush();
        ASSERT_EQ(h.window.rotations.size(), 1u);
        EXPECT_FLOAT_EQ(h.window.rotations[0].angle, -18.0f) << "moving right turns negatively";
        EXPECT_EQ(h.window.rotations[0].axis, c.axis);
        // The drag must end here: in a busy slot the next case's setTool would only be left
        // pending.
        h.release({206, 150});
    }
}

// With triggered set, the snapshot is delivered inside the release; otherwise it is queued and
// appears with the next flush.
struct SnapshotCase {
    const char* name;
    ToolId id;
    bool triggered;
    std::int32_t dragCursor;
};

TEST_F(CameraToolsTest, EachDragRecordsTheCamerasOnceAtItsRelease) {
    const SnapshotCase cases[] = {
        {"rotate", ToolId::RotateCamera, true, ToolCursor::ClosedHand},
        {"roll", ToolId::RollSight, false, ToolCursor::HorizontalResize},
        {"pan", ToolId::PanCamera, false, ToolCursor::ClosedHand},
        {"zoom", ToolId::ZoomCamera, false, ToolCursor::VerticalResize},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        h.slot(0).setTool(c.id);
        h.window.clearRecords();
        h.press({100, 100});
        // The sixth step ends at (160, 58), the point of the release, so the release adds no
        // motion.
        for (int step = 1; step <= 6; ++step) h.moveTo({100.0 + 10 * step, 100.0 - 7 * step});
        h.window.flush();
        EXPECT_TRUE(h.window.snapshots.empty()) << "nothing before the release";
        EXPECT_TRUE(h.release({160, 58}));
        EXPECT_EQ(h.window.snapshots.size(), c.triggered ? 1u : 0u);
        h.window.flush();
        // One snapshot in total for both kinds: a triggered one must not come a second time with
        // the flush.
        ASSERT_EQ(h.window.snapshots.size(), 1u);
        const PushUndoSnapshotEvent& s = h.window.snapshots[0];
        EXPECT_EQ(s.kind, static_cast<std::uint16_t>(SnapshotKind::Cameras));
        EXPECT_EQ(s.advance, 1);
        EXPECT_EQ(s.storeAsBase, 0);
        EXPECT_EQ(s.structure.lock(), h.structure);
        // The records were cleared after the tool was set, so these three shapes belong to the
        // drag itself, which ends with the arrow restored.
        EXPECT_EQ(h.window.cursors, (std::vector<std::int32_t>{ToolCursor::Arrow, c.dragCursor, ToolCursor::Arrow}));
    }
}

// dy is measured from y 490, where the drag starts, and is negative going up. With a height of
// 1080, 54 pixels give 54 * 72 / 1080 = 3.6.
struct ZoomCase {
    const char* name;
    bool reverse;
    double dy;
    float amount;
};

TEST_F(CameraToolsTest, ZoomCameraZoomsInGoingUpUnlessTheDirectionIsReversed) {
    const ZoomCase cases[] = {
        {"up zooms in", false, -54, 3.6f},
        {"down zooms out", false, 54, -3.6f},
        {"reversed, up zooms out", true, -54, -3.6f},
    };
    h.slot(0).setTool(ToolId::ZoomCamera);
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToolHarness::setOption(RendererOption::ReverseDirection, c.reverse);
        h.window.clearRecords();
        h.press({500, 500});
        h.moveTo({500, 490});
        h.moveTo({700, 490 + c.dy}); // sideways motion is ignored
        h.window.flush();
        ASSERT_EQ(h.window.zoomsIn.size(), 1u);
        EXPECT_NEAR(h.window.zoomsIn[0].amount, c.amount, 1e-5f);
        EXPECT_EQ(h.window.zoomsIn[0].camera, kActiveCamera);
        // Zooming out is sent as a zoom-in event with a negative amount, so the other event is not
        // used by the drag.
        EXPECT_TRUE(h.window.zoomsOut.empty());
        h.release({700, 490 + c.dy});
    }
}

TEST_F(CameraToolsTest, PanCameraMovesTheActiveViewSoTheSceneFollowsTheMouse) {
    const std::uint32_t view = h.structure->cameraManager.activeCamera();
    ASSERT_TRUE(h.structure->viewManager.isView(view));
    // The view is 16 units wide over 800 pixels and 9 high over 450, so a pixel is 0.02 units on
    // both axes. The drag of 100 by 50 pixels below then pans by -2 and -1.
    CameraHandle(h.structure.get(), view).modifyCameraData([](Scene::CameraData& c) {
        c.halfWidth = -8.0f; // the size counts, not the sign
        c.halfHeight = 4.5f;
        c.viewportSize = {800, 450};
    });
    h.slot(0).setTool(ToolId::PanCamera);
    h.press({100, 100});
    h.moveTo({105, 100});
    h.moveTo({205, 150});
    h.window.flush();
    ASSERT_EQ(h.window.pans.size(), 1u);
    EXPECT_FLOAT_EQ(h.window.pans[0].dx, -2.0f);
    EXPECT_FLOAT_EQ(h.window.pans[0].dy, -1.0f);
    EXPECT_EQ(h.window.pans[0].camera, view) << "the view itself, not the active-camera id";
    EXPECT_EQ(h.window.pans[0].flag, 1);
    h.release({205, 150});
    // The release only queued its snapshot. Delivering it before the records are cleared keeps it
    // out of the count in the second half.
    h.window.flush();

    h.structure->cameraManager.setActiveCamera(kNullEntity);
    h.window.clearRecords();
    EXPECT_TRUE(h.drag({{100, 100}, {110, 100}, {150, 100}})) << "still a drag";
    h.window.flush();
    EXPECT_TRUE(h.window.pans.empty()) << "no view to pan";
    EXPECT_EQ(h.window.snapshots.size(), 1u);
}

TEST_F(CameraToolsTest, NoToolDragStartsWhileTheInterfaceShowsAResizeCursor) {
    h.slot(1).setTool(ToolId::None); // the inspect click would take every declined release
    uitest::ImGuiTestContext imgui;
    // The cursor is set inside a finished ImGui frame before the drag begins, since the tools look
    // at the shape the interface asked for.
    auto dragWithCursor = [&](ImGuiMouseCursor cursor) {
        imgui.frame([&] { ImGui::SetMouseCursor(cursor); });
        h.window.clearRecords();
        return h.drag({{100, 100}, {120, 100}, {140, 100}});
    };
    for (ImGuiMouseCursor cursor : {ImGuiMouseCursor_ResizeAll, ImGuiMouseCursor_ResizeNS, ImGuiMouseCursor_ResizeEW,
                                    ImGuiMouseCursor_ResizeNESW, ImGuiMouseCursor_ResizeNWSE}) {
        SCOPED_TRACE(cursor);
        EXPECT_FALSE(dragWithCursor(cursor));
        EXPECT_TRUE(h.window.rotations.empty());
        EXPECT_TRUE(h.input->capturedButtons.empty());
    }
    for (ImGuiMouseCursor cursor : {ImGuiMouseCursor_Arrow, ImGuiMouseCursor_Hand}) {
        SCOPED_TRACE(cursor);
        EXPECT_TRUE(dragWithCursor(cursor));
        // Of the two moves the first starts the drag and the second is applied, giving one
        // rotation per axis.
        EXPECT_EQ(h.window.rotations.size(), 2u);
    }
}

TEST_F(CameraToolsTest, APressOutsideAnyViewportStartsNoDrag) {
    h.slot(1).setTool(ToolId::None); // the inspect click would take every declined release
    h.hover(false);
    // The moves go well past the threshold, so the missing hover is the reason why no drag starts.
    EXPECT_FALSE(h.drag({{100, 100}, {120, 100}, {200, 100}}));
    EXPECT_TRUE(h.window.rotations.empty());
    EXPECT_TRUE(h.input->capturedButtons.empty());
}

} // namespace
