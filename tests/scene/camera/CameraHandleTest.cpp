/*
 * Drives one view's camera through its handle and reads the stored record back. Tests that need a
 * known start write the record directly with modifyCameraData, call one handle method, and compare
 * position, target, matrices or angles. A second thread of checks follows the update request on
 * the camera's entity: some methods announce their change themselves, others leave that to a later
 * update(), and the tests pin down which is which.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/camera/CameraTestSupport.h"
#include "scene/components/CommonComponents.h"

using cameratest::columnOf;
using cameratest::near;
using Scene::operator+;
using Scene::operator-;
using Scene::operator*;
using Scene::CameraData;
using Scene::Mat4f;
using Scene::Vec3f;

namespace {

// GoogleTest builds a new fixture for each test, so camera changes do not carry over. The
// structure must stay declared before the camera, whose initialiser uses it.
class CameraHandleTest : public ::testing::Test {
protected:
    std::unique_ptr<Structure> s = scenetest::emptyStructure();
    CameraHandle camera = s->viewManager.create();

    // The announcement's value, or -1 without one.
    int announced() {
        // The pointer leads into the registry, so the value is read while the lock is still held.
        // Since 0 is a real announcement, absence needs a value of its own.
        std::shared_lock lock(s->registryMutex);
        const auto* request = s->registry.tryGet<Scene::UpdateRequestComponent>(toEntity(camera.entity));
        return request != nullptr ? request->value : -1;
    }
    // Called just before the step under test, so that a 0 found afterwards can only come from that
    // step. Removal changes the registry and therefore takes the exclusive lock.
    void clearAnnouncement() {
        std::unique_lock lock(s->registryMutex);
        s->registry.remove<Scene::UpdateRequestComponent>(toEntity(camera.entity));
    }
};

TEST_F(CameraHandleTest, NewViewHasTheDefaultCamera) {
    EXPECT_TRUE(camera.isOrthographic());
    EXPECT_FALSE(camera.isPerspective());
    EXPECT_EQ(camera.position(), (Vec3f{0, 0, 25}));
    EXPECT_EQ(camera.lookAt(), (Vec3f{0, 0, 0}));
    EXPECT_EQ(camera.fieldOfView(), 30.0f);
    EXPECT_FLOAT_EQ(camera.aspectRatio(), 16.0f / 9.0f);
    EXPECT_EQ(camera.gamma(), 1.0f);
    EXPECT_EQ(camera.outlineWidth(), 0u);
    EXPECT_EQ(camera.colorFilter(), 0u);
    EXPECT_FALSE(camera.hasFixedAspectRatio());
    camera.setProjectionType(1);
    EXPECT_TRUE(camera.isPerspective());
    EXPECT_FALSE(camera.isOrthographic());
    camera.toggleProjection();
    EXPECT_EQ(camera.projectionType(), 0);
}

TEST_F(CameraHandleTest, UpdateBringsTheMatricesUpToDateAndAnnouncesWithZero) {
    {
        // The block releases the lock before announced() takes the same mutex, which is not
        // recursive. The 7 planted here shows that update() overwrites an earlier request with 0.
        std::unique_lock lock(s->registryMutex);
        EntityHandle(s.get(), camera.entity).setUpdateRequest(7);
    }
    const std::uint8_t levelBefore = scenetest::level(*s);
    camera.update();
    EXPECT_EQ(announced(), 0);
    // Half the 30 degree field of view at distance 25: 25 * tan(15 degrees) = 6.69873.
    EXPECT_NEAR(camera.halfHeight(), 6.69873f, 1e-5f);
    EXPECT_TRUE(near(cameratest::translationOf(camera.read<Mat4f>([](const CameraData& c) { return c.view; })),
                     Vec3f{0, 0, -25}, 1e-6f));
    // A camera change leaves the structure's pending level alone.
    EXPECT_EQ(scenetest::level(*s), levelBefore);

    // A handle on the null entity accepts update() and setters without effect, reads its position
    // as zeros and has no record.
    CameraHandle none(s.get(), kNullEntity);
    none.update();
    none.setGamma(2.0f);
    EXPECT_EQ(none.position(), (Vec3f{0, 0, 0}));
    EXPECT_EQ(none.data(), nullptr);
}

TEST_F(CameraHandleTest, CopiedRecordHasAMutexOfItsOwn) {
    camera.setPosition({1, 2, 30});
    const CameraHandle copy = s->viewManager.createCopy(camera.entity);
    EXPECT_EQ(copy.position(), (Vec3f{1, 2, 30}));
    EXPECT_NE(&copy.data()->cameraMutex.get(), &camera.data()->cameraMutex.get());
    // Holding one camera's mutex does not block the other camera.
    bool copyFree = false;
    camera.modifyCameraData([&](CameraData&) {
        // try_to_lock returns at once instead of waiting, and the outcome leaves through copyFree
        // so that it is checked after both locks are released.
        std::unique_lock other(copy.data()->cameraMutex.get(), std::try_to_lock);
        copyFree = other.owns_lock();
    });
    EXPECT_TRUE(copyFree);
    // Copying the bare record, without the view manager, must also give the copy a new mutex.
    CameraData record = *camera.data();
    EXPECT_NE(&record.cameraMutex.get(), &camera.data()->cameraMutex.get());
}

TEST_F(CameraHandleTest, SettersKeepTheRecordInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct AspectCase {
        const char* name;
        float ratio;
        float stored;
    };
    // Usable ratios are clamped to 0.1 to 10, while zero, negative and NaN ratios fall back to 1
    // instead of the nearest bound.
    const AspectCase aspects[] = {
        {"zero", 0.0f, 1.0f},       {"negative", -1.0f, 1.0f}, {"not a number", nan, 1.0f}, {"too narrow", 0.05f, 0.1f},
        {"too wide", 20.0f, 10.0f}, {"lowest", 0.1f, 0.1f},    {"highest", 10.0f, 10.0f},   {"ordinary", 1.5f, 1.5f},
    };
    for (const AspectCase& c : aspects) {
        camera.setAspectRatio(c.ratio);
        EXPECT_FLOAT_EQ(camera.aspectRatio(), c.stored) << c.name;
    }
    struct FieldCase {
        const char* name;
        float degrees;
        float stored;
    };
    const FieldCase fields[] = {{"below", 5, 10}, {"above", 120, 90}, {"inside", 45, 45}, {"edge", 10, 10}};
    for (const FieldCase& c : fields) {
        camera.setFieldOfView(c.degrees);
        EXPECT_EQ(camera.fieldOfView(), c.stored) << c.name;
    }
    // NaN ends at the lower bound of 10 here, unlike the aspect ratio, where it becomes 1.
    camera.setFieldOfView(nan);
    EXPECT_EQ(camera.fieldOfView(), 10.0f);
    struct OutlineCase {
        std::uint32_t pixels;
        std::uint32_t stored;
    };
    for (const OutlineCase c : {OutlineCase{5, 3}, OutlineCase{3, 3}, OutlineCase{2, 2}, OutlineCase{0, 0}}) {
        camera.setOutlineWidth(c.pixels);
        EXPECT_EQ(camera.outlineWidth(), c.stored) << c.pixels;
    }
    struct GammaCase {
        const char* name;
        float gamma;
        float inverse;
    };
    // Gamma is stored as given, even when zero or negative; only the inverse is guarded. 2.2 gives
    // 1 / 2.2 = 0.4545455, and values that are not positive give 1.
    for (const GammaCase& c :
         {GammaCase{"2.2", 2.2f, 0.4545455f}, GammaCase{"zero", 0.0f, 1.0f}, GammaCase{"negative", -1.0f, 1.0f}}) {
        clearAnnouncement();
        camera.setGamma(c.gamma);
        EXPECT_EQ(camera.gamma(), c.gamma) << c.name;
        EXPECT_FLOAT_EQ(camera.data()->inverseGamma, c.inverse) << c.name;
        EXPECT_EQ(announced(), 0) << c.name;
    }
}

TEST_F(CameraHandleTest, ViewportSizeFollowsTheAspectUnlessItIsFixed) {
    clearAnnouncement();
    camera.setViewportSize(1920, 1080);
    EXPECT_FLOAT_EQ(camera.aspectRatio(), 1.7777778f);
    EXPECT_EQ(announced(), 0);
    // A width of 0 makes the ratio 0, which takes the same fallback to 1 as in setAspectRatio.
    camera.setViewportSize(0, 1080);
    EXPECT_EQ(camera.aspectRatio(), 1.0f);

    camera.setFixedAspectRatio(1);
    clearAnnouncement();
    // The size would give a ratio of 4. With the aspect fixed, the size is still stored, but the
    // ratio keeps the 1 left by the step above and nothing is announced.
    camera.setViewportSize(800, 200);
    EXPECT_EQ(camera.data()->viewportSize, (std::array<std::uint32_t, 2>{800, 200}));
    EXPECT_EQ(camera.aspectRatio(), 1.0f);
    EXPECT_EQ(announced(), -1);
}

TEST_F(CameraHandleTest, FitViewportToAspectKeepsTheHeight) {
    struct Case {
        const char* name;
        std::array<std::uint32_t, 2> size;
        float ratio;
        std::array<std::uint32_t, 2> expected;
    };
    // The width becomes height times ratio, rounded: 1081 * 1.7777 = 1921.69 gives 1922. Without a
    // height, the height becomes width divided by ratio.
    const Case cases[] = {
        {"square to 2", {1000, 1000}, 2.0f, {2000, 1000}},
        {"no height: the width decides", {1000, 0}, 2.0f, {1000, 500}},
        {"rounded to nearest", {0, 1081}, 1.7777f, {1922, 1081}},
        {"empty stays empty", {0, 0}, 2.0f, {0, 0}},
    };
    for (const Case& c : cases) {
        // Writes only the size; going through setViewportSize would also touch the aspect ratio.
        camera.modifyCameraData([&](CameraData& d) { d.viewportSize = c.size; });
        camera.fitViewportToAspect(c.ratio);
        EXPECT_EQ(camera.data()->viewportSize, c.expected) << c.name;
    }
}

TEST_F(CameraHandleTest, MotionStepsMoveAlongTheViewFrame) {
    struct Case {
        const char* name;
        float speed;
        Vec3f direction;
        void (*move)(CameraHandle&);
        Vec3f positionShift;
        Vec3f lookAtShift;
    };
    // Shifts are step times speed along the view frame, with the y offset of a pan counted
    // downwards. For the oblique direction (0.6, 0, 0.8), right is up cross direction = (0.8, 0,
    // -0.6), so panByOffset(2, 3) gives 2 * right - 3 * up = (1.6, -3, -1.2). Zooming in by 2 at
    // speed 1.5 moves 3 against the direction: (-1.8, 0, -2.4).
    const Case cases[] = {
        {"pan by offset, straight view",
         1.5f,
         {0, 0, 1},
         [](CameraHandle& c) { c.panByOffset(2, 3); },
         {3, -4.5f, 0},
         {3, -4.5f, 0}},
        {"pan by offset, oblique view",
         1.0f,
         {0.6f, 0, 0.8f},
         [](CameraHandle& c) { c.panByOffset(2, 3); },
         {1.6f, -3, -1.2f},
         {1.6f, -3, -1.2f}},
        {"zoom in leaves the target",
         1.5f,
         {0.6f, 0, 0.8f},
         [](CameraHandle& c) { c.zoomIn(2); },
         {-1.8f, 0, -2.4f},
         {0, 0, 0}},
        {"zoom out", 1.0f, {0, 0, 1}, [](CameraHandle& c) { c.zoomOut(2); }, {0, 0, 2}, {0, 0, 0}},
        {"pan up", 2.0f, {0, 0, 1}, [](CameraHandle& c) { c.panUp(1); }, {0, 2, 0}, {0, 2, 0}},
        {"pan down", 1.0f, {0, 0, 1}, [](CameraHandle& c) { c.panDown(1); }, {0, -1, 0}, {0, -1, 0}},
        {"pan left", 1.0f, {0, 0, 1}, [](CameraHandle& c) { c.panLeft(1); }, {-1, 0, 0}, {-1, 0, 0}},
        {"pan right", 1.0f, {0, 0, 1}, [](CameraHandle& c) { c.panRight(1); }, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        // The direction is set by hand and need not agree with position and target. No update()
        // comes between this and the move, so the step has to use the stored direction.
        camera.modifyCameraData([&](CameraData& d) {
            d.position = {0, 0, 25};
            d.lookAt = {0, 0, 0};
            d.translationSpeed = c.speed;
            d.viewDirection = c.direction;
        });
        c.move(camera);
        EXPECT_TRUE(near(camera.position(), Vec3f{0, 0, 25} + c.positionShift, 1e-5f)) << c.name;
        EXPECT_TRUE(near(camera.lookAt(), c.lookAtShift, 1e-5f)) << c.name;
    }
    // Zooming through the target is undone by the next update.
    camera.modifyCameraData([](CameraData& d) { d.translationSpeed = 1; });
    camera.update();
    // The step of 40 carries the camera from z = 25 to -15, behind the target at z = 0. The update
    // puts it back at 1 in front of the target.
    camera.zoomIn(40);
    camera.update();
    EXPECT_FLOAT_EQ(camera.position()[2], 1.0f);
}

TEST_F(CameraHandleTest, RotationMultipliesOnTheRight) {
    // The axis has length 2 and must be normalised, otherwise the columns below would not be those
    // of a plain 30 degree turn.
    camera.rotate(30.0f, {0, 0, 2});
    const Mat4f r = camera.rotationMatrix();
    EXPECT_TRUE(near(columnOf(r, 0), Vec3f{0.8660f, 0.5f, 0}, 1e-4f));
    EXPECT_TRUE(near(columnOf(r, 1), Vec3f{-0.5f, 0.8660f, 0}, 1e-4f));
    EXPECT_TRUE(near(columnOf(r, 2), Vec3f{0, 0, 1}, 1e-6f));
    // The partial update ran: the scene rotation is the transpose, so −30 about z.
    EXPECT_NEAR(camera.angle(0), 330.0f, 1e-3f);

    // A negligible angle and an axis without direction both leave the matrix bit for bit
    // unchanged, hence the exact comparison.
    camera.rotate(1e-9f, {1, 0, 0});
    camera.rotate(45.0f, {0, 0, 0});
    EXPECT_EQ(camera.rotationMatrix(), r);

    camera.setRotationFromTransform(Scene::axisRotation({1, 0, 0}, -90.0f));  // stores its transpose
    // This start tells the two orders apart. The stored matrix is +90 about x, which sends y to z,
    // so multiplying on the right gives column 0 = 0.866 x + 0.5 z. Multiplying on the left would
    // give (0.866, 0.5, 0).
    camera.rotate(30.0f, {0, 0, 1});
    const Mat4f turned = camera.rotationMatrix();
    EXPECT_TRUE(near(columnOf(turned, 0), Vec3f{0.8660f, 0, 0.5f}, 1e-4f));
    EXPECT_TRUE(near(columnOf(turned, 1), Vec3f{-0.5f, 0, 0.8660f}, 1e-4f));
    EXPECT_TRUE(near(columnOf(turned, 2), Vec3f{0, -1, 0}, 1e-4f));
}

TEST_F(CameraHandleTest, StepRotationsUseTheRotationSpeedAndTheirAxes) {
    struct Case {
        const char* name;
        void (*turn)(CameraHandle&);
        Vec3f axis;
        float degrees;
    };
    // Each step of 10 is scaled by the rotation speed of 2 set below, giving 20 degrees; opposite
    // methods share an axis and differ in sign.
    const Case cases[] = {
        {"up", [](CameraHandle& c) { c.rotateUp(10); }, {1, 0, 0}, 20},
        {"down", [](CameraHandle& c) { c.rotateDown(10); }, {1, 0, 0}, -20},
        {"left", [](CameraHandle& c) { c.rotateLeft(10); }, {0, -1, 0}, -20},
        {"right", [](CameraHandle& c) { c.rotateRight(10); }, {0, -1, 0}, 20},
        {"roll right", [](CameraHandle& c) { c.rollRight(10); }, {0, 0, -1}, -20},
        {"roll left", [](CameraHandle& c) { c.rollLeft(10); }, {0, 0, -1}, 20},
    };
    for (const Case& c : cases) {
        // Without the reset the turns would add up from case to case.
        camera.resetRotation();
        camera.modifyCameraData([](CameraData& d) { d.rotationSpeed = 2; });
        c.turn(camera);
        EXPECT_TRUE(near(camera.rotationMatrix(), Scene::axisRotation(c.axis, c.degrees), 1e-5f)) << c.name;
    }
}

TEST_F(CameraHandleTest, SetRotationMatrixStoresTheTranspose) {
    // The digits of each value name its row and column. The nine values come row by row while the
    // matrix is stored by columns, so the first column reads 11, 21, 31. They form no rotation,
    // which shows that they are stored as given.
    camera.setRotationMatrix({11, 12, 13, 21, 22, 23, 31, 32, 33});
    const Mat4f r = camera.rotationMatrix();
    EXPECT_EQ(columnOf(r, 0), (Vec3f{11, 21, 31}));
    EXPECT_EQ(columnOf(r, 1), (Vec3f{12, 22, 32}));
    EXPECT_EQ(columnOf(r, 2), (Vec3f{13, 23, 33}));
    EXPECT_EQ((std::array<float, 4>{r[3], r[7], r[11], r[15]}), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST_F(CameraHandleTest, ResetRotationAndSetAngle) {
    camera.rotate(37.0f, {1, 2, 3});
    camera.resetRotation();
    EXPECT_EQ(camera.modelMatrix(), Scene::identityMat4f());
    EXPECT_EQ(camera.inverseModelMatrix(), Scene::identityMat4f());
    EXPECT_EQ(camera.data()->eulerAngles, (Vec3f{0, 0, 0}));

    // Axis 2 turns by the difference about −z: the scene about +z.
    camera.setAngle(2, 25.0f);
    EXPECT_TRUE(near(camera.rotationMatrix(), Scene::axisRotation({0, 0, -1}, 25.0f), 1e-5f));
    EXPECT_NEAR(camera.angle(0), 25.0f, 1e-3f);
    // An index out of range reads as index 0.
    EXPECT_EQ(camera.angle(5), camera.angle(0));
}

TEST_F(CameraHandleTest, FieldOfViewKeepingSizeIsADollyZoom) {
    // update() announces too, so the request is cleared after it; otherwise the -1 below could not
    // hold.
    camera.update();
    clearAnnouncement();
    camera.setFieldOfViewKeepingSize(60.0f);
    EXPECT_EQ(camera.fieldOfView(), 60.0f);
    // The distance shrinks so that distance * tan(half angle) stays the same: 25 * 0.26795 /
    // 0.57735 = 11.6025.
    const float expected = 25.0f * std::tan(15.0f * 3.14159265f / 180.0f) / std::tan(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(expected, 11.6025f, 1e-3f);
    EXPECT_NEAR(camera.position()[2], expected, 1e-4f);
    // This setter does not announce its change; the caller has to follow it with update().
    EXPECT_EQ(announced(), -1);
    camera.update();
    EXPECT_NEAR(camera.halfHeight(), 6.69873f, 1e-4f);
}

TEST_F(CameraHandleTest, TranslateMovesBothPointsAndUpdates) {
    clearAnnouncement();
    // Moving camera and target by the same vector keeps the view direction and distance.
    camera.translate({1, 2, 3});
    EXPECT_EQ(camera.position(), (Vec3f{1, 2, 28}));
    EXPECT_EQ(camera.lookAt(), (Vec3f{1, 2, 3}));
    EXPECT_EQ(announced(), 0);
}

}  // namespace
