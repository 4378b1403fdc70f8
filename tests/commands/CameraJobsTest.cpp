/*
 * Runs camera events against a real structure and checks the resulting position, look-at point,
 * rotation, projection, active view, message and modified flag. The base fixture builds a
 * structure with one view, and its run() helper fills in the event's structure, lets runCameraJob
 * resolve the view and hands that view to applyCameraJob. View and zoom resets take another path:
 * applyResetView and applyResetZoom are called directly with the structure, so the runner's
 * marking as modified plays no part there. A derived fixture adds atoms and a distant camera for
 * those reset tests. Table-driven suites cover the plain moves and the fit modes.
 */
#include "commands/CameraJobs.h"

#include "scene/SceneContext.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/ViewFraming.h"
#include "scene/undo/HistorySnapshot.h"
#include "scene/reference/UnitCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using Scene::Vec3f;

// Compares component by component with an absolute tolerance. The test is written as a negated <=
// so that a NaN component, for which every comparison is false, counts as a mismatch.
bool near(const Vec3f& got, const Vec3f& want, float tolerance = 1e-4f) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(got[i] - want[i]) <= tolerance)) return false;
    return true;
}
std::string text(const Vec3f& v) {
    return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ")";
}
// Reads the matrix as column-major and drops the fourth element: column 2 comes from elements 8, 9
// and 10.
Vec3f column(const Scene::Mat4f& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

// A structure with its default view: at (0, 0, 25) looking at the origin.
class CameraJobs : public ::testing::Test {
public:
    void SetUp() override {
        structure = std::make_shared<Structure>(&callbacks, 0);
        active = structure->cameraManager.activeCamera();
        ASSERT_TRUE(structure->viewManager.isView(active));
        // Bring the camera up to date first and clear the flag afterwards, so that a 1 read later
        // comes from the job under test and not from the setup.
        CameraHandle(structure.get(), active).update();
        structure->sceneContext()->modified = 0;
    }
    // The handle keeps a raw pointer to the structure, so use it while the fixture is alive. A new
    // one is built on each call, which makes it cheap to ask again after a job has run.
    CameraHandle view(std::uint32_t id) { return CameraHandle(structure.get(), id); }
    // Works on its own copy of the event and sets the structure there, which is why the cases can
    // leave that field as {}. The message stays empty both when no view was resolved and when the
    // job has nothing to report, so an empty result alone does not show that a job ran.
    template <class E>
    std::string run(E event) {
        event.structure = structure;
        std::string message;
        runCameraJob(event, [&](CameraHandle& camera) { message = applyCameraJob(camera, event); });
        return message;
    }
    std::uint8_t modified() const { return structure->sceneContext()->modified; }

    // Declared before the structure, which is given its address: members are destroyed in reverse
    // order, so the callbacks outlive the fixture's hold on the structure.
    StructureCallbacks callbacks;
    std::shared_ptr<Structure> structure;
    // Id of the view that was active at setup. It does not follow later activations; ask
    // cameraManager for the current one.
    std::uint32_t active = kNullEntity;
};

// One row of the move table. The event is wrapped in a function taking the fixture because the
// rows are built before any fixture, and so any structure, exists.
struct MoveCase {
    const char* name;
    std::function<std::string(CameraJobs&)> raise;
    Vec3f position;
    Vec3f lookAt;
};

class CameraMoves : public CameraJobs, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CameraMoves, MoveTheActiveViewsPositionAndLookAt) {
    const MoveCase& c = GetParam();
    EXPECT_EQ(c.raise(*this), "");
    const CameraHandle camera = view(active);
    EXPECT_TRUE(near(camera.position(), c.position)) << text(camera.position());
    EXPECT_TRUE(near(camera.lookAt(), c.lookAt)) << text(camera.lookAt());
    EXPECT_EQ(modified(), 1);
}

// Expected values start from a camera at (0, 0, 25) looking at the origin. Zooming in by 4 gives z
// = 25 - 4 = 21, and centring on (1, 2, 3) gives z = 3 + 25 = 28. Row names become test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, CameraMoves,
    ::testing::Values(
        // The right vector of a camera on the +z side is +x; pans move both points.
        MoveCase{"PanLeft", [](CameraJobs& fixture) { return fixture.run(PanViewLeftEvent{{{}, kActiveCamera}, 2.0f}); },
                 {-2, 0, 25}, {-2, 0, 0}},
        MoveCase{"PanRight", [](CameraJobs& fixture) { return fixture.run(PanViewRightEvent{{{}, kActiveCamera}, 2.0f}); },
                 {2, 0, 25}, {2, 0, 0}},
        MoveCase{"PanUp", [](CameraJobs& fixture) { return fixture.run(PanViewUpEvent{{{}, kActiveCamera}, 3.0f}); },
                 {0, 3, 25}, {0, 3, 0}},
        MoveCase{"PanDown", [](CameraJobs& fixture) { return fixture.run(PanViewDownEvent{{{}, kActiveCamera}, 3.0f}); },
                 {0, -3, 25}, {0, -3, 0}},
        // Zooms move only the camera.
        MoveCase{"ZoomIn", [](CameraJobs& fixture) { return fixture.run(ZoomViewInEvent{{{}, kActiveCamera}, 4.0f}); },
                 {0, 0, 21}, {0, 0, 0}},
        MoveCase{"ZoomOut", [](CameraJobs& fixture) { return fixture.run(ZoomViewOutEvent{{{}, kActiveCamera}, 4.0f}); },
                 {0, 0, 29}, {0, 0, 0}},
        // Screen y points down.
        MoveCase{"PanByOffset", [](CameraJobs& fixture) { return fixture.run(PanViewEvent{{{}, kActiveCamera}, 1.0f, 2.0f}); },
                 {1, -2, 25}, {1, -2, 0}},
        // Centring keeps the distance of 25.
        MoveCase{"CentreOnPoint",
                 [](CameraJobs& fixture) { return fixture.run(CenterViewOnEntityEvent{{{}, kActiveCamera}, {1, 2, 3}, 1}); },
                 {1, 2, 28}, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<MoveCase>& row) { return std::string(row.param.name); });

TEST_F(CameraJobs, SpeedsScaleTheSteps) {
    // With a speed of 0.5 the step of 4 becomes 2, so the camera goes from z = 25 to z = 23.
    view(active).modifyCameraData([](Scene::CameraData& c) { c.translationSpeed = 0.5f; });
    run(ZoomViewInEvent{{{}, kActiveCamera}, 4.0f});
    EXPECT_TRUE(near(view(active).position(), {0, 0, 23})) << text(view(active).position());
}

TEST_F(CameraJobs, AnExplicitIdMovesThatViewAndTheActiveIdTheActiveOne) {
    // The copy starts at the same position and leaves the original active, so each pan below can
    // be told apart by which view moved.
    const std::uint32_t other = structure->viewManager.createCopy(active).entity;
    ASSERT_NE(other, active);
    run(PanViewUpEvent{{{}, other}, 1.0f});
    EXPECT_TRUE(near(view(other).position(), {0, 1, 25}));
    EXPECT_TRUE(near(view(active).position(), {0, 0, 25}));
    run(PanViewUpEvent{{{}, kActiveCamera}, 2.0f});
    EXPECT_TRUE(near(view(active).position(), {0, 2, 25}));
    EXPECT_TRUE(near(view(other).position(), {0, 1, 25}));
}

TEST_F(CameraJobs, NothingRunsWithoutAView) {
    // An id that names no view leaves the document clean.
    PanViewLeftEvent notAView{{{structure}, 12345u}, 1.0f};
    // Calls the runner directly, since run() discards its result. False must go together with the
    // callback not being invoked.
    EXPECT_FALSE(runCameraJob(notAView, [](CameraHandle&) { ADD_FAILURE() << "ran on no view"; }));
    EXPECT_EQ(modified(), 0);

    // A structure without any view has no active camera to resolve.
    auto bare = std::make_shared<Structure>(&callbacks, kNoDefaultView);
    EXPECT_FALSE(runCameraJob(PanViewLeftEvent{{bare}}, [](CameraHandle&) { ADD_FAILURE(); }));

    // A closed structure and an empty reference.
    std::weak_ptr<Structure> closed = bare;
    // Drops the last owner, so the weak reference above expires and the event refers to a
    // structure that is gone.
    bare.reset();
    EXPECT_FALSE(runCameraJob(PanViewLeftEvent{{closed}}, [](CameraHandle&) { ADD_FAILURE(); }));
    EXPECT_FALSE(runCameraJob(PanViewLeftEvent{}, [](CameraHandle&) { ADD_FAILURE(); }));
}

TEST_F(CameraJobs, TurningRightBy370UnitsTurnsAsFarAs10) {
    const std::uint32_t other = structure->viewManager.createCopy(active).entity;
    // 370 - 360 = 10, so both views must end in the same orientation, compared column by column.
    run(RotateViewRightEvent{{{}, kActiveCamera}, 370.0f});
    run(RotateViewRightEvent{{{}, other}, 10.0f});
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(near(column(view(active).rotationMatrix(), c), column(view(other).rotationMatrix(), c))) << c;
    // Guards against a false pass: two views that had not turned at all would also match each
    // other.
    EXPECT_FALSE(near(column(view(active).rotationMatrix(), 0), {1, 0, 0}));
    // The reported angles must agree too, so the first view may not report a full turn more than
    // the second.
    for (std::uint8_t axis = 0; axis < 3; ++axis) EXPECT_NEAR(view(active).angle(axis), view(other).angle(axis), 1e-3f);
    EXPECT_TRUE(near(view(active).position(), {0, 0, 25}));
}

TEST_F(CameraJobs, ZeroTurnAndZeroAxisLeaveTheRotation) {
    // Start from a turned view; with the identity, a job that wrongly reset the rotation would go
    // unnoticed.
    run(RotateViewLeftEvent{{{}, kActiveCamera}, 30.0f});
    const Scene::Mat4f before = view(active).rotationMatrix();
    run(RotateViewUpEvent{{{}, kActiveCamera}, 0.0f});
    run(RotateViewEvent{{{}, kActiveCamera}, 45.0f, {0.0f, 0.0f, 0.0f}});
    // Exact equality is intended: a turn by zero or about an axis without length must not even
    // cause rounding drift.
    EXPECT_EQ(view(active).rotationMatrix(), before);
    EXPECT_EQ(run(ResetRotationEvent{{{}, kActiveCamera}, 1, 0}), "Reset Rotation");
    EXPECT_EQ(view(active).rotationMatrix(), Scene::identityMat4f());
    EXPECT_EQ(run(ResetRotationEvent{{{}, kActiveCamera}, 0, 1}), "");
}

TEST_F(CameraJobs, ViewDirectionRowsBecomeTheRotationsAxes) {
    // x, y and the direction facing the viewer: a quarter turn about z.
    run(SetViewDirectionEvent{{{}, kActiveCamera}, {0, 1, 0, -1, 0, 0, 0, 0, 1}});
    const Scene::Mat4f r = view(active).rotationMatrix();
    EXPECT_TRUE(near(column(r, 0), {0, 1, 0})) << text(column(r, 0));
    EXPECT_TRUE(near(column(r, 1), {-1, 0, 0})) << text(column(r, 1));
    EXPECT_TRUE(near(column(r, 2), {0, 0, 1})) << text(column(r, 2));

    // The result replaces the quarter turn set above; combining the two would give different
    // columns.
    run(LookAlongZEvent{{{}, kActiveCamera}, 1});
    EXPECT_TRUE(near(column(view(active).rotationMatrix(), 0), {0, 0, -1}));
    EXPECT_TRUE(near(column(view(active).rotationMatrix(), 2), {1, 0, 0}));
}

TEST_F(CameraJobs, CellDirectionsInACubicCell) {
    *structure->unitCellContext() = Scene::UnitCellContext(22101, 4, 4, 4, 90, 90, 90);
    // Turn the view away first, so that the identity expected next has to come from the crystal
    // direction job.
    run(SetViewDirectionEvent{{{}, kActiveCamera}, {0, 1, 0, -1, 0, 0, 0, 0, 1}});
    // [0 0 1]: d = (0, 0, 1), r = (0, 1, 0), c = (1, 0, 0).
    run(LookAlongCrystalDirectionEvent{{{}, kActiveCamera}, 0, 0, 1});
    EXPECT_EQ(view(active).rotationMatrix(), Scene::identityMat4f());

    // Along b the vertical is -z; reversed, both flip.
    run(LookAlongCellAxisBEvent{{{}, kActiveCamera}, 0});
    Scene::Mat4f r = view(active).rotationMatrix();
    EXPECT_TRUE(near(column(r, 0), {1, 0, 0})) << text(column(r, 0));
    EXPECT_TRUE(near(column(r, 1), {0, 0, -1})) << text(column(r, 1));
    EXPECT_TRUE(near(column(r, 2), {0, 1, 0})) << text(column(r, 2));
    // Flipping both r and d leaves their product unchanged, so column 0 would stay (1, 0, 0).
    run(LookAlongCellAxisBEvent{{{}, kActiveCamera}, 1});
    r = view(active).rotationMatrix();
    EXPECT_TRUE(near(column(r, 1), {0, 0, 1})) << text(column(r, 1));
    EXPECT_TRUE(near(column(r, 2), {0, -1, 0})) << text(column(r, 2));

    run(LookAlongCellAxisCEvent{{{}, kActiveCamera}, 0});
    EXPECT_TRUE(near(column(view(active).rotationMatrix(), 2), {0, 0, 1}));
}

TEST_F(CameraJobs, ProjectionJobsReportTheStateTheyLeave) {
    // The two fixed projection events do the opposite of their names, as the menus expect.
    EXPECT_EQ(run(SetOrthographicProjectionEvent{{{}, kActiveCamera}}), "Perspective Projection");
    EXPECT_TRUE(view(active).isPerspective());
    // Toggled twice so that the view is in perspective again and the next event has a change to
    // make.
    EXPECT_EQ(run(ToggleProjectionEvent{{{}, kActiveCamera}}), "Orthographic Projection");
    EXPECT_EQ(run(ToggleProjectionEvent{{{}, kActiveCamera}}), "Perspective Projection");
    EXPECT_EQ(run(SetPerspectiveProjectionEvent{{{}, kActiveCamera}}), "Orthographic Projection");
    EXPECT_EQ(view(active).projectionType(), 0);
    // Any type but 1 draws orthographically, yet reads "Perspective"; toggling it gives 0.
    EXPECT_EQ(run(SetProjectionEvent{{{}, kActiveCamera}, 5}), "Perspective Projection");
    EXPECT_EQ(run(ToggleProjectionEvent{{{}, kActiveCamera}}), "Orthographic Projection");
    EXPECT_EQ(view(active).projectionType(), 0);
}

TEST_F(CameraJobs, CentringOnAnotherViewKeepsDistanceAndRotation) {
    const std::uint32_t other = structure->viewManager.createCopy(active).entity;
    // The other view's position, not its look-at point, is what the active view gets centred on.
    view(other).setPositionAndUpdate({3, 4, 40});
    run(RotateViewLeftEvent{{{}, kActiveCamera}, 20.0f});
    const Scene::Mat4f rotation = view(active).rotationMatrix();
    run(CenterViewOnCameraEntityEvent{{{}, kActiveCamera}, other});
    EXPECT_TRUE(near(view(active).lookAt(), {3, 4, 40}));
    // The offset of (0, 0, 25) is kept: z = 40 + 25 = 65.
    EXPECT_TRUE(near(view(active).position(), {3, 4, 65})) << text(view(active).position());
    EXPECT_EQ(view(active).rotationMatrix(), rotation);
    // The rotation centre moves only with a point target.
    EXPECT_TRUE(near(view(active).rotationCenter(), {0, 0, 0}));
}

TEST_F(CameraJobs, ActivatingAnotherViewRedrawsAndActivatingTheActiveOneChangesNothing) {
    EXPECT_EQ(run(ActivateViewEvent{{{}, kActiveCamera}, 1}), "") << "already active: no message";
    EXPECT_EQ(structure->sceneContext()->redrawRequested, 0);
    EXPECT_EQ(modified(), 1) << "the runner marks it all the same";

    const std::uint32_t other = structure->viewManager.createCopy(active).entity;
    // An empty name would reduce the expected message to its bare prefix and weaken the next
    // check.
    ASSERT_FALSE(view(other).name().empty());
    EXPECT_EQ(run(ActivateViewEvent{{{}, other}, 1}), "Activated View: " + view(other).name());
    EXPECT_EQ(structure->cameraManager.activeCamera(), other);
    EXPECT_EQ(structure->sceneContext()->redrawRequested, 1);
    // With the flag at 0 the switch still takes place, as the next line shows, but no message is
    // returned.
    EXPECT_EQ(run(ActivateViewEvent{{{}, active}, 0}), "");
    EXPECT_EQ(structure->cameraManager.activeCamera(), active);
}

TEST_F(CameraJobs, CreatingAViewActivatesACopy) {
    // Pan first, so that the new view is shown to copy the current state and not the default one.
    run(PanViewUpEvent{{{}, kActiveCamera}, 2.0f});
    EXPECT_EQ(run(CreateViewEvent{{{}, kActiveCamera}}), "View Created");
    const std::uint32_t created = structure->cameraManager.activeCamera();
    EXPECT_NE(created, active);
    EXPECT_TRUE(structure->viewManager.isView(created));
    EXPECT_TRUE(near(view(created).position(), {0, 2, 25}));
    EXPECT_EQ(structure->sceneContext()->redrawRequested, 1);
}

// A square of four atoms around (10, 0, 0), seen from off the z axis and from farther
// than framing it needs.
class CameraResets : public CameraJobs {
public:
    // The base setup has to run first because it creates the structure and the active id used
    // here. The flag is left at 1 on purpose: a reset that cleans the structure then shows as 0,
    // and one that leaves the flag alone as 1.
    void SetUp() override {
        CameraJobs::SetUp();
        for (const Scene::Vec3d& p : {Scene::Vec3d{9, 0, 0}, Scene::Vec3d{11, 0, 0}, Scene::Vec3d{10, 1, 0},
                                      Scene::Vec3d{10, -1, 0}})
            structure->atomManager.create(6, p, "C");
        ASSERT_TRUE(updateStructure(*structure));
        view(active).setPositionAndUpdate({15, 0, 20});
        structure->sceneContext()->modified = 1;
    }
    // The camera's offset from its look-at point, and that offset's direction.
    Vec3f offset() {
        const Vec3f p = view(active).position();
        const Vec3f l = view(active).lookAt();
        return {p[0] - l[0], p[1] - l[1], p[2] - l[2]};
    }
    static float length(const Vec3f& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
    // Needs a camera away from its look-at point. A zero offset would divide 0 by 0, and near()
    // rejects the resulting NaN.
    Vec3f direction() {
        const Vec3f o = offset();
        return {o[0] / length(o), o[1] / length(o), o[2] / length(o)};
    }
};

TEST_F(CameraResets, ResetViewCentresAndFramesTheStructure) {
    run(RotateViewLeftEvent{{{}, kActiveCamera}, 40.0f});
    const Scene::Mat4f rotationBefore = view(active).rotationMatrix();
    // The structure is passed as an argument, so the event's own reference can stay empty. The
    // look-at point expected below is the middle of the square: x = (9 + 11) / 2 = 10, y = 0.
    EXPECT_EQ(applyResetView(*structure, ResetViewEvent{{{}, kActiveCamera}, 1, 0, 0}), "Reset View");
    EXPECT_TRUE(near(view(active).lookAt(), {10, 0, 0})) << text(view(active).lookAt());
    // The model turns, the camera goes back onto the z axis of its look-at point.
    EXPECT_TRUE(near(direction(), {0, 0, 1})) << text(direction());
    EXPECT_NE(view(active).rotationMatrix(), rotationBefore);
    // Framed already: a second fit does not move it.
    const Vec3f framed = view(active).position();
    ASSERT_TRUE(FitView(active, 0.1f, 1).execute(*structure));
    EXPECT_TRUE(near(view(active).position(), framed)) << text(view(active).position());
    EXPECT_EQ(modified(), 1) << "left as it was without keepClean";
    EXPECT_TRUE(structure->undoHistory.entries.empty());
}

TEST_F(CameraResets, ResetViewOfANewStructureStaysCleanAndBecomesTheCameraBase) {
    EXPECT_EQ(applyResetView(*structure, ResetViewEvent{{{}, kActiveCamera}, 0, 1, 1}), "");
    EXPECT_EQ(modified(), 0);
    // Must be an ASSERT, since front() on an empty container is undefined.
    ASSERT_EQ(structure->undoHistory.entries.size(), 1u);
    EXPECT_EQ(structure->undoHistory.entries.front().kind, static_cast<std::uint16_t>(SnapshotKind::Cameras));
    EXPECT_EQ(structure->undoHistory.cameraSnapshot.kind, static_cast<std::uint16_t>(SnapshotKind::Cameras));
    EXPECT_FALSE(structure->undoHistory.cameraSnapshot.payload.empty());
}

TEST_F(CameraResets, ResetViewOfNoViewChangesNoCamera) {
    const Vec3f before = view(active).position();
    // The other two flags are 0 and the id names no view; the active view must not be used in its
    // place.
    applyResetView(*structure, ResetViewEvent{{{}, 12345u}, 0, 0, 0});
    EXPECT_TRUE(near(view(active).position(), before));
}

// One fit mode, and whether it should bring the camera closer from a start that is farther away
// than framing needs.
struct ZoomCase {
    const char* name;
    std::uint8_t fitMode;
    bool movesCloser;
};

class ZoomFits : public CameraResets, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomFits, KeepTheDirectionAndMoveOnlyAsTheModeAllows) {
    const ZoomCase& c = GetParam();
    // Take the look-at point, direction, rotation and distance before the job, as only the
    // distance is allowed to change.
    const Vec3f lookAt = view(active).lookAt();
    const Vec3f towards = direction();
    const Scene::Mat4f rotation = view(active).rotationMatrix();
    const float before = length(offset());

    EXPECT_EQ(applyResetZoom(*structure, ResetZoomEvent{{{}, kActiveCamera}, c.fitMode, 1}), "Reset Zoom");
    EXPECT_TRUE(near(view(active).lookAt(), lookAt));
    EXPECT_TRUE(near(direction(), towards)) << text(direction());
    EXPECT_EQ(view(active).rotationMatrix(), rotation);
    // The margin of 1 asks for a real move, not a rounding difference; the other modes must keep
    // the distance within 1e-4.
    if (c.movesCloser)
        EXPECT_LT(length(offset()), before - 1.0f);
    else
        EXPECT_NEAR(length(offset()), before, 1e-4f);
}

// Since the camera starts too far out, the fit would have to move it inwards. Modes 1 and 3 allow
// that, while mode 2 permits only outward moves and so leaves it in place, as mode 0 does.
INSTANTIATE_TEST_SUITE_P(Modes, ZoomFits,
                         ::testing::Values(ZoomCase{"Off", 0, false}, ZoomCase{"Always", 1, true},
                                           ZoomCase{"OnlyFarther", 2, false}, ZoomCase{"OnlyCloser", 3, true}),
                         [](const ::testing::TestParamInfo<ZoomCase>& row) { return std::string(row.param.name); });

} // namespace
