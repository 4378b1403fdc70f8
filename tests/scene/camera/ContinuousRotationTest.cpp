/*
 * Checks the rotation that keeps turning the active view, at two levels. rotateViewStep gets the
 * elapsed seconds directly, while continuousRotationTick works them out from a clock value and the
 * last step time kept in the structure's rotation settings. Each test sets speeds in degrees per
 * second, advances by a step or a tick and compares the camera's rotation matrix. The final test
 * covers the conversion from a matrix back to axis and angle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/camera/CameraTestSupport.h"
#include "scene/camera/ContinuousRotation.h"

using cameratest::near;
using Scene::Mat4f;
using Scene::SceneRotationComponent;
using Scene::Vec3f;

namespace {

// How far the rotation matrix has turned from the identity, in degrees.
float turnedDegrees(const Mat4f& r) {
    // The trace of a rotation is 1 + 2 cos(angle), whatever the axis.
    const float trace = r[0] + r[5] + r[10];
    // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp. The result
    // lies between 0 and 180 and has no sign, so the direction of a turn needs a separate check.
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, (trace - 1.0f) * 0.5f))) * 180.0f / 3.1415927f;
}

// A structure whose active camera is a fresh view. It is held by a shared_ptr because the tick
// takes a weak reference, and s is declared before camera because the view is created from it.
struct Rotating {
    std::shared_ptr<Structure> s{scenetest::emptyStructure().release()};
    CameraHandle camera = s->viewManager.create();

    Rotating() {
        s->cameraManager.setActiveCamera(camera.entity);
        camera.update();
    }
    SceneRotationComponent& settings() { return *s->sceneRotation(); }
    // Sets one speed and leaves the others, the enabled flags and the pause as they are, so the
    // turn is about a single axis.
    void spin(std::size_t element, float degreesPerSecond, std::uint8_t reference = 1) {
        settings().speed[element] = degreesPerSecond;
        settings().reference = reference;
    }
};

TEST(ContinuousRotationTest, NothingTurnsWithoutAnEnabledSpeedWhilePausedOrWithoutAView) {
    struct Case {
        const char* name;
        Vec3f speed;
        std::array<std::uint8_t, 3> enabled;
        std::uint8_t paused;
        bool withView;
    };
    const Case cases[] = {
        {"all speeds 0", {0, 0, 0}, {1, 1, 1}, 0, true},
        {"speeds below 1e-8", {5e-9f, -5e-9f, 0}, {1, 1, 1}, 0, true},
        {"every axis with a speed disabled", {30, 0, 45}, {0, 1, 0}, 0, true},
        {"paused", {60, 60, 60}, {1, 1, 1}, 1, true},
        {"active camera is not a view", {60, 60, 60}, {1, 1, 1}, 0, false},
    };
    for (const Case& c : cases) {
        for (std::uint8_t reference : {0, 1, 2}) {
            Rotating r;
            // With a cell present, reference 2 has crystal axes to work with, so stillness cannot
            // come from a missing cell.
            scenetest::setCell(*r.s, 4, 5, 6, 90, 100, 90, 1400);
            r.settings().speed = c.speed;
            r.settings().axisEnabled = c.enabled;
            r.settings().paused = c.paused;
            r.settings().reference = reference;
            // No view has this id, so the step finds nothing to turn even though speeds are set.
            if (!c.withView) r.s->cameraManager.setActiveCamera(0xFFFFFFFFu);
            const Mat4f before = r.camera.rotationMatrix();
            rotateViewStep(*r.s, 0.1f);
            // The tick goes through the clock and the step above does not; neither may change a
            // single bit of the matrix.
            continuousRotationTick(r.s, 5.0);
            EXPECT_EQ(r.camera.rotationMatrix(), before) << c.name << ", reference " << int(reference);
        }
    }
}

TEST(ContinuousRotationTest, SixtyDegreesPerSecondOverASixtiethTurnsOneDegreeInEveryFrame) {
    for (std::uint8_t reference : {0, 1, 2}) {
        for (std::size_t element = 0; element < 3; ++element) {
            Rotating r;
            r.spin(element, 60.0f, reference);
            // 60 degrees per second for 1/60 s is 1 degree.
            rotateViewStep(*r.s, 1.0f / 60.0f);
            EXPECT_NEAR(turnedDegrees(r.camera.rotationMatrix()), 1.0f, 2e-3f)
                << "reference " << int(reference) << ", element " << element;
        }
    }
}

TEST(ContinuousRotationTest, EachElementTurnsAboutItsNegatedAxis) {
    // Element 0 about -y, 1 about -x, 2 about -z: a negative speed turns the other way.
    const Vec3f axes[3] = {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}};
    for (std::size_t element = 0; element < 3; ++element) {
        Rotating r;
        r.spin(element, -120.0f);
        rotateViewStep(*r.s, 0.25f);
        // -120 degrees per second for a quarter second is -30 degrees about the negated axis, the
        // same as +30 about the positive one.
        const Mat4f want = Scene::axisRotation(axes[element], -30.0f);
        EXPECT_TRUE(near(r.camera.rotationMatrix(), want, 1e-5f)) << "element " << element;
    }
}

TEST(ContinuousRotationTest, CrystallographicAxesFollowTheCellAndFallBackToCartesianWithoutOne) {
    Rotating hexagonal;
    scenetest::setCell(*hexagonal.s, 3, 3, 5, 90, 90, 120, 16800);
    hexagonal.spin(0, 60.0f, 2);
    rotateViewStep(*hexagonal.s, 0.5f);
    const auto& o = hexagonal.s->unitCellContext()->orthogonalisationF;
    // Elements 3 to 5 are the second column of the orthogonalisation matrix, the b axis in
    // Cartesian coordinates. It is normalised because its length is that of the cell edge.
    const Vec3f minusB = Scene::normalizedOrUnchanged(Vec3f{-o[3], -o[4], -o[5]});
    EXPECT_TRUE(near(hexagonal.camera.rotationMatrix(), Scene::axisRotation(minusB, 30.0f), 1e-5f)) << "about -b";

    Rotating noCell;
    noCell.spin(0, 60.0f, 2);
    rotateViewStep(*noCell.s, 0.5f);
    EXPECT_TRUE(near(noCell.camera.rotationMatrix(), Scene::axisRotation({0, -1, 0}, 30.0f), 1e-5f)) << "about -y";
}

TEST(ContinuousRotationTest, CombinedAxisIsTakenInTheCamerasFrame) {
    // After a quarter turn about x, R × (0, 0, -1) = (0, 1, 0): the step about -z turns
    // about +y on the right of R.
    Rotating r;
    r.camera.rotate(90.0f, {1, 0, 0});
    const Mat4f start = r.camera.rotationMatrix();
    r.spin(2, 60.0f);
    rotateViewStep(*r.s, 0.5f);
    // The step stands to the right of the starting rotation; in the other order the axis would be
    // read in the wrong frame. The angle is 60 * 0.5 = 30.
    const Mat4f want = Scene::multiply(start, Scene::axisRotation({0, 1, 0}, 30.0f));
    EXPECT_TRUE(near(r.camera.rotationMatrix(), want, 1e-5f));
}

TEST(ContinuousRotationTest, TicksTurnBySteadyTimeSinceTheLastStepClampedToATenthOfASecond) {
    Rotating r;
    r.spin(2, 60.0f);
    struct Tick {
        const char* name;
        double now;
        float totalDegrees;
    };
    // The rows share one rotation and build on each other, so their order counts. At 60 degrees
    // per second 16 ms adds 0.96, 50 ms adds 3, and the stall adds 0.1 * 60 = 6 instead of 120.
    const Tick ticks[] = {
        {"first step after starting: a sixtieth", 10.0, 1.0f},
        {"16 ms later", 10.016, 1.96f},
        {"50 ms later", 10.066, 4.96f},
        {"a stall of 2 s counts as 0.1 s", 12.066, 10.96f},
        {"a clock that went back turns nothing", 12.0, 10.96f},
    };
    for (const Tick& t : ticks) {
        EXPECT_TRUE(continuousRotationTick(r.s, t.now)) << "a turning view asks for its frame: " << t.name;
        EXPECT_NEAR(turnedDegrees(r.camera.rotationMatrix()), t.totalDegrees, 5e-3f) << t.name;
    }

    r.settings().paused = 1;
    EXPECT_FALSE(continuousRotationTick(r.s, 13.0)) << "a paused one lets the frame loop rest";
    // A negative time means there is no previous step. Without this reset, restarting at 20.0
    // would count the pause as a stall and turn 6 degrees instead of 1.
    EXPECT_LT(r.settings().lastStepTime, 0.0) << "a paused rotation forgets its last step";
    r.settings().paused = 0;
    continuousRotationTick(r.s, 20.0);
    EXPECT_NEAR(turnedDegrees(r.camera.rotationMatrix()), 11.96f, 5e-3f) << "restarting turns a sixtieth again";

    std::weak_ptr<Structure> gone;
    {
        Rotating closed;
        // The weak reference outlives the block, whose end releases the structure, so the tick
        // below cannot lock it.
        gone = closed.s;
    }
    EXPECT_FALSE(continuousRotationTick(gone, 30.0));  // a closed structure is skipped
}

TEST(ContinuousRotationTest, AxisAngleOfARotationAndARejectedMatrix) {
    Vec3f axis{};
    float degrees = -1.0f;
    ASSERT_TRUE(Scene::axisAngleOf(Scene::axisRotation({0, 0.6f, 0.8f}, 40.0f), axis, degrees));
    EXPECT_NEAR(degrees, 40.0f, 1e-3f);
    EXPECT_TRUE(near(axis, Vec3f{0, 0.6f, 0.8f}, 1e-4f));

    // A zero turn has no axis of its own. The call still succeeds, reporting 0 degrees about +z.
    ASSERT_TRUE(Scene::axisAngleOf(Scene::identityMat4f(), axis, degrees));
    EXPECT_EQ(degrees, 0.0f);
    EXPECT_EQ(axis, (Vec3f{0, 0, 1}));

    Mat4f mirror = Scene::identityMat4f();
    // Flipping x alone gives a reflection, which no axis and angle can describe.
    mirror[0] = -1.0f;
    EXPECT_FALSE(Scene::axisAngleOf(mirror, axis, degrees)) << "determinant -1";
}

}  // namespace
