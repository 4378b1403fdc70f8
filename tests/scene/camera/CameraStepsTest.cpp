/*
 * Checks the camera update against hand-worked numbers, running the position, matrix and angle
 * steps on a plain CameraData. The position step settles position, distance and view direction;
 * the views depend on these, and the angle step folds the Euler angles last. Tests set the input
 * fields, run the whole sequence and read the derived ones, while a few call one step alone to
 * show how it treats raw input. The closing test covers the matrix helpers that expectations are
 * built from. Matrices are column-major and act on column vectors, so multiply(a, b) applies b
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/camera/CameraSteps.h"
#include "scene/camera/CameraTestSupport.h"

using cameratest::near;
using Scene::operator+;
using Scene::operator-;
using Scene::operator*;
using cameratest::translationOf;
using Scene::CameraData;
using Scene::Mat4f;
using Scene::Vec3f;

namespace {

// The order matters. The position step may move the camera, which changes the views, and the angle
// step wraps whatever angles the earlier steps left; run first, it would wrap those of the
// previous update.
void fullUpdate(CameraData& c) {
    Scene::applyPositionStep(c);
    Scene::applyMatrixStep(c);
    Scene::applyAngleStep(c);
}

// Column-major lookup: column 3, row 2 is index 3 * 4 + 2 = 14.
float element(const Mat4f& m, int column, int row) { return m[static_cast<std::size_t>(column * 4 + row)]; }

TEST(CameraStepsTest, DefaultCameraIsOrthographicAtDistance25) {
    CameraData c;
    fullUpdate(c);
    EXPECT_FLOAT_EQ(c.distance, 25.0f);
    // 25 * tan(15°) = 6.69873, so the full vertical field of view is 30 degrees.
    EXPECT_NEAR(c.halfHeight, 6.69873f, 1e-5f);
    // The aspect is 16:9, and 6.69873 * 16 / 9 = 11.90885.
    EXPECT_NEAR(c.halfWidth, 11.90885f, 1e-4f);
    // The scales are the reciprocals of the half sizes: -1 / 11.90885 here and 1 / 6.69873 for y.
    EXPECT_NEAR(element(c.projection, 0, 0), -0.0839711f, 1e-7f);
    EXPECT_NEAR(element(c.projection, 1, 1), 0.1492820f, 1e-6f);
    EXPECT_FLOAT_EQ(element(c.projection, 3, 3), 1.0f);
    // The last four numbers are column 3, the translation: a point at the origin ends 25 units
    // down the negative eye z axis.
    EXPECT_TRUE(near(c.view, Mat4f{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, -25, 1}, 1e-6f));
    // The projection negates x and the view turns the scene half about z: x stays, y flips.
    EXPECT_GT(element(c.viewProjection, 0, 0), 0.0f);
    EXPECT_LT(element(c.viewProjection, 1, 1), 0.0f);
    // Reversed depth: the near plane lands on 1, the far plane on 0.
    const auto nearPoint = Scene::transform(c.viewProjection, {0, 0, 25.0f - c.nearPlane, 1});
    // Eye z is world z minus 25, so this point sits at eye z = -farPlane.
    const auto farPoint = Scene::transform(c.viewProjection, {0, 0, 25.0f - c.farPlane, 1});
    EXPECT_NEAR(nearPoint[2] / nearPoint[3], 1.0f, 1e-5f);
    EXPECT_NEAR(farPoint[2] / farPoint[3], 0.0f, 1e-5f);
    EXPECT_TRUE(near(Scene::multiply(c.inverseProjection, c.projection), Scene::identityMat4f(), 1e-5f));
    EXPECT_TRUE(near(Scene::multiply(c.inverseView, c.view), Scene::identityMat4f(), 1e-5f));
}

TEST(CameraStepsTest, PerspectiveUsesTheFieldOfView) {
    CameraData c;
    c.projectionType = 1;
    fullUpdate(c);
    // 1 / tan(15°) = 3.7320508. The x scale divides that by the 16:9 aspect, 2.0992786, and
    // carries the same minus sign as the orthographic one.
    EXPECT_NEAR(element(c.projection, 1, 1), 3.7320508f, 1e-5f);
    EXPECT_NEAR(element(c.projection, 0, 0), -2.0992786f, 1e-5f);
    // With near 0.1 and far 5000 this is near / (far - near), and the next value is near * far /
    // (far - near). At eye z = -0.1 they give (-0.01 + 500) / 4999.9 = 0.1, which divided by w =
    // 0.1 is depth 1.
    EXPECT_NEAR(element(c.projection, 2, 2), 0.1f / 4999.9f, 1e-9f);
    EXPECT_NEAR(element(c.projection, 3, 2), 500.0f / 4999.9f, 1e-6f);
    // Row 3 makes w equal to minus the eye z, which the perspective division needs; the 0 below
    // keeps any constant out of w.
    EXPECT_FLOAT_EQ(element(c.projection, 2, 3), -1.0f);
    EXPECT_FLOAT_EQ(element(c.projection, 3, 3), 0.0f);
    EXPECT_TRUE(near(Scene::multiply(c.inverseProjection, c.projection), Scene::identityMat4f(), 1e-4f));
    // The half height follows the distance in both projections, so switching keeps the size.
    EXPECT_NEAR(c.halfHeight, 6.69873f, 1e-5f);
}

TEST(CameraStepsTest, DegenerateProjectionsFallBackToIdentity) {
    CameraData orthographic;
    // Equal planes leave a depth range of 0 to divide by. Both matrices must then be exactly the
    // identity, so no infinity or NaN reaches the products.
    orthographic.nearPlane = orthographic.farPlane = 5.0f;
    fullUpdate(orthographic);
    EXPECT_EQ(orthographic.projection, Scene::identityMat4f());
    EXPECT_EQ(orthographic.inverseProjection, Scene::identityMat4f());
    CameraData perspective;
    perspective.projectionType = 1;
    // An aspect of 0 would divide the x scale by zero, and takes the same way out as the empty
    // depth range.
    perspective.aspect = 0.0f;
    fullUpdate(perspective);
    EXPECT_EQ(perspective.projection, Scene::identityMat4f());
    EXPECT_EQ(perspective.inverseProjection, Scene::identityMat4f());
}

TEST(CameraStepsTest, PositionStepKeepsTheCameraInFrontOfItsTarget) {
    struct Case {
        const char* name;
        Vec3f position;
        Vec3f lookAt;
        Vec3f expectedPosition;
    };
    // The correction touches z alone: x and y stay, and z becomes the target's z plus 1. For the
    // level row that is 4 + 1 = 5, and for the row behind it is 1 + 1 = 2, however far behind the
    // camera was.
    const Case cases[] = {
        {"in front stays", {0, 0, 25}, {0, 0, 0}, {0, 0, 25}},
        {"level is moved one unit forward", {2, 3, 4}, {0, 0, 4}, {2, 3, 5}},
        {"behind is moved one unit forward", {0, 0, -10}, {1, 1, 1}, {0, 0, 2}},
        {"exactly one unit in front stays", {0, 0, 1}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const Case& k : cases) {
        CameraData c;
        c.position = k.position;
        c.lookAt = k.lookAt;
        Scene::applyPositionStep(c);
        EXPECT_EQ(c.position, k.expectedPosition) << k.name;
        // Distance must belong to the corrected position. In the level row the offset is (2, 3,
        // 1), so it is sqrt(14), about 3.742, and not the sqrt(13) of the position passed in.
        const Vec3f v = c.position - c.lookAt;
        EXPECT_NEAR(c.distance, std::sqrt(Scene::dot(v, v)), 1e-5f) << k.name;
        EXPECT_NEAR(Scene::dot(c.viewDirection, c.viewDirection), 1.0f, 1e-5f) << k.name;
    }
}

TEST(CameraStepsTest, CoincidentPositionAndTargetGiveIdentityViews) {
    CameraData c;
    // The whole sequence would hide this case, since the position step first lifts z from 3 to 4.
    // The matrix step has to cope with a zero-length view direction by itself.
    c.position = c.lookAt = {1, 2, 3};
    Scene::applyMatrixStep(c);  // before any position step, as a direct write leaves it
    EXPECT_EQ(c.view, Scene::identityMat4f());
    EXPECT_EQ(c.inverseView, Scene::identityMat4f());
}

TEST(CameraStepsTest, ModelTurnsTheSceneAboutTheRotationCentre) {
    CameraData c;
    c.rotationMatrix = Scene::axisRotation({0, 0, 1}, 30.0f);
    c.rotationCenter = {1, 2, 3};
    fullUpdate(c);
    // The model turns by the transpose of rotationMatrix, here -30 degrees about z, and its
    // translation is centre - Rᵀ * centre. Rᵀ takes (1, 2) to (1.8660, 1.2321), which leaves
    // (-0.8660, 0.7679). The inverse model uses R itself and gives (1.1340, -0.2321).
    EXPECT_TRUE(near(translationOf(c.model), Vec3f{-0.8660f, 0.7679f, 0.0f}, 1e-4f));
    EXPECT_TRUE(near(translationOf(c.inverseModel), Vec3f{1.1340f, -0.2321f, 0.0f}, 1e-4f));
    // The scene's -30 degrees is stored as 330. With no tilt, the first angle carries the whole
    // turn about z.
    EXPECT_TRUE(near(c.eulerAngles, Vec3f{330, 0, 0}, 1e-3f));
    // Half of -30 degrees: sin(-15°) = -0.2588 and cos(15°) = 0.9659, with the scalar part last.
    EXPECT_TRUE(near(c.rotation, Scene::Vec4f{0, 0, -0.2588f, 0.9659f}, 1e-4f));
    // The centre is fixed by the model, and the derived products agree.
    EXPECT_TRUE(near(Scene::transformPoint(c.model, c.rotationCenter), c.rotationCenter, 1e-5f));
    EXPECT_TRUE(near(c.modelRotationCenter, c.rotationCenter, 1e-5f));
    EXPECT_TRUE(near(c.modelView, Scene::multiply(c.view, c.model), 1e-5f));
    EXPECT_TRUE(near(c.modelViewProjection, Scene::multiply(c.viewProjection, c.model), 1e-5f));
    EXPECT_TRUE(near(c.modelPosition, Scene::transformPoint(c.inverseModel, c.position), 1e-5f));
}

// A new rotation centre taken without moving the picture: every scene point lands where it
// did, in either projection, and further turns go about the new centre.
TEST(CameraStepsTest, ANewRotationCentreCanLeaveThePictureWhereItIs) {
    for (const std::uint32_t projection : {0u, 1u}) {
        SCOPED_TRACE(projection == 1 ? "perspective" : "orthographic");
        CameraData c;
        c.projectionType = projection;
        // Turning about two axes makes the model move the new centre in x, y and z, so a shift
        // missed along one axis would show.
        c.rotationMatrix = Scene::multiply(Scene::axisRotation({0, 0, 1}, 30.0f), Scene::axisRotation({1, 0, 0}, 50.0f));
        c.rotationCenter = {1, 2, 3};
        fullUpdate(c);
        // A copy, because the next update rebuilds the product in place.
        const Mat4f before = c.modelViewProjection;
        const Vec3f centre{-4.0f, 0.5f, 7.0f};
        Scene::moveRotationCentreKeepingPicture(c, centre);
        // The model now has to hold the new centre fixed, so its translation changes. The picture
        // can stay the same only if the view side takes up that difference.
        fullUpdate(c);
        EXPECT_TRUE(near(c.rotationCenter, centre, 1e-6f));
        for (const Vec3f p : {Vec3f{0, 0, 0}, Vec3f{1, 2, 3}, Vec3f{5, -2, 1}, centre})
            EXPECT_TRUE(near(Scene::transformPoint(c.modelViewProjection, p), Scene::transformPoint(before, p), 1e-4f))
                << p[0] << "," << p[1] << "," << p[2];
        EXPECT_TRUE(near(Scene::transformPoint(c.model, centre), centre, 1e-4f)) << "the new centre stays put when turned";
    }
}

TEST(CameraStepsTest, EulerAnglesAndQuaternionDescribeTheSceneRotation) {
    struct Case {
        const char* name;
        Mat4f sceneRotation;  // Rᵀ
        Vec3f expectedAngles;
    };
    // The expected angles are z-x-z, with the last one applied first. A tilt is reported as 0 to
    // 180, so -30 about x reads as 180, 30, 180. With the tilt at 180 the two z turns are no
    // longer independent; the first angle takes the whole 40 and the third is 0.
    const Mat4f z40 = Scene::axisRotation({0, 0, 1}, 40.0f);
    const Case cases[] = {
        {"identity", Scene::identityMat4f(), {0, 0, 0}},
        {"scene turned -30 about x", Scene::axisRotation({1, 0, 0}, -30.0f), {180, 30, 180}},
        {"upside down: theta at pi", Scene::multiply(z40, Scene::axisRotation({1, 0, 0}, 180.0f)), {40, 180, 0}},
        {"general z-x-z",
         Scene::multiply(Scene::multiply(Scene::axisRotation({0, 0, 1}, 20.0f), Scene::axisRotation({1, 0, 0}, 50.0f)),
                         Scene::axisRotation({0, 0, 1}, 70.0f)),
         {20, 50, 70}},
    };
    for (const Case& k : cases) {
        CameraData c;
        // rotationMatrix holds R while the table gives the scene's Rᵀ, hence the transpose.
        c.rotationMatrix = Scene::transpose(k.sceneRotation);
        fullUpdate(c);
        EXPECT_TRUE(near(c.eulerAngles, k.expectedAngles, 2e-3f)) << k.name;
        // The range is half open: a full turn must come out as 0 and not as 360.
        for (float a : c.eulerAngles) EXPECT_TRUE(a >= 0.0f && a < 360.0f) << k.name;
        // The quaternion rotates as the scene rotation does.
        const auto [x, y, z, w] = c.rotation;
        EXPECT_NEAR(x * x + y * y + z * z + w * w, 1.0f, 1e-5f) << k.name;
        const Vec3f v{0.3f, -0.5f, 0.8f};
        const Vec3f qv{x, y, z};
        // Rotates v by a unit quaternion without building a matrix: t = 2 (q × v), and the result
        // is v + w t + q × t. This keeps the check independent of the matrix conversion.
        const Vec3f t = Scene::cross(qv, v) * 2.0f;
        const Vec3f rotated = v + t * w + Scene::cross(qv, t);
        EXPECT_TRUE(near(rotated, Scene::transformPoint(k.sceneRotation, v), 1e-4f)) << k.name;
    }
}

// A view read from a document holds the quaternion it was stored with: updates keep those
// very bits while the matrix is the one made from it (derived again, the last bits moved
// and each save of a reopened view drifted), and follow the matrix once the view turns.
TEST(CameraStepsTest, AStoredQuaternionStaysUntilTheViewTurns) {
    const Scene::Vec4f stored[] = {
        {-0.16773128509521484f, 0.25488704442977905f, 0.04494345933198929f, 0.9512512683868408f},
        {0.7071067690849304f, 0.0f, 0.0f, 0.7071067690849304f},
        {0.0f, 0.0f, 0.258819f, 0.965926f},
    };
    for (const Scene::Vec4f& q : stored) {
        CameraData c;
        c.rotation = q;
        c.rotationMatrix = Scene::sceneRotationMatrixOfQuaternion(q);
        // Repeated updates expose a drift that a single one might not show.
        for (int update = 0; update < 3; ++update) fullUpdate(c);
        EXPECT_EQ(c.rotation, q);
        // Guards the test itself. If deriving from the matrix returned the same bits, the equality
        // above would hold even when the stored value was thrown away.
        EXPECT_NE(Scene::sceneRotationQuaternion(c.rotationMatrix), q) << "a quaternion derived again that keeps its bits tests nothing";

        // The scene rotation is now +30 degrees about x, so the expected quaternion is (sin 15°,
        // 0, 0, cos 15°).
        c.rotationMatrix = Scene::transpose(Scene::axisRotation({1, 0, 0}, 30.0f));
        fullUpdate(c);
        const float s15 = std::sin(15.0f * 3.14159265f / 180.0f), c15 = std::cos(15.0f * 3.14159265f / 180.0f);
        // q and -q describe the same rotation, so both signs are accepted by bringing w to the
        // positive side.
        const float sign = c.rotation[3] < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * c.rotation[0], s15, 1e-6f);
        EXPECT_NEAR(c.rotation[1], 0.0f, 1e-6f);
        EXPECT_NEAR(c.rotation[2], 0.0f, 1e-6f);
        EXPECT_NEAR(sign * c.rotation[3], c15, 1e-6f);
    }
}

TEST(CameraStepsTest, AngleStepWrapsIntoOneTurn) {
    CameraData c;
    // One value below the range, one on its upper edge and one over two turns: -30 + 360 = 330,
    // 360 - 360 = 0 and 725 - 720 = 5.
    c.eulerAngles = {-30.0f, 360.0f, 725.0f};
    Scene::applyAngleStep(c);
    EXPECT_TRUE(near(c.eulerAngles, Vec3f{330, 0, 5}, 1e-4f));
}

}  // namespace

namespace {

TEST(CameraMatrixTest, RotationsAreRightHandedAndInversesGuarded) {
    // A quarter turn about z takes x onto y.
    EXPECT_TRUE(near(Scene::transformPoint(Scene::axisRotation({0, 0, 1}, 90.0f), {1, 0, 0}), Vec3f{0, 1, 0}, 1e-6f));
    // The axis (0.6, 0.8, 0) has unit length, so this is a rigid motion and its determinant must
    // be 1.
    const Mat4f m = Scene::multiply(Scene::translation({1, -2, 3}), Scene::axisRotation({0.6f, 0.8f, 0}, 33.0f));
    EXPECT_TRUE(near(Scene::multiply(Scene::inverseOrZero(m), m), Scene::identityMat4f(), 1e-5f));
    EXPECT_NEAR(Scene::determinant(m), 1.0f, 1e-5f);
    Mat4f singular = Scene::identityMat4f();
    // A zero on the diagonal makes the determinant 0. The answer is the all-zero matrix, unlike
    // the identity that the camera steps fall back to.
    singular[10] = 0.0f;
    EXPECT_EQ(Scene::inverseOrZero(singular), Mat4f{});
}

}  // namespace
