/*
 * Checks the view rotations that point a chosen direction at the viewer: a plain Cartesian vector,
 * a lattice direction [u v w] or the normal of a lattice plane (h k l). Row 2 of each result is
 * that direction normalised, and rows 0 and 1 are the screen's x and y. Expected rows are worked
 * by hand or built from the cell's axes, and the frame check confirms that the rows form a proper
 * rotation.
 */
#include <gtest/gtest.h>

#include "scene/camera/CameraTestSupport.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/reference/UnitCell.h"

using cameratest::near;
using Scene::operator+;
using Scene::operator-;
using Scene::operator*;
using cameratest::rowOf;
using Scene::Mat3f;
using Scene::Vec3f;

namespace {

// Rows x, y and d are unit vectors of a right-handed frame.
::testing::AssertionResult isRightHandedFrame(const Mat3f& m) {
    // NaN compares false in both tolerance checks below, but the closing near() refuses it. That
    // last check also rejects a left-handed frame, where x × y would be -d.
    const Vec3f x = rowOf(m, 0), y = rowOf(m, 1), d = rowOf(m, 2);
    for (const Vec3f& v : {x, y, d}) {
        if (std::fabs(Scene::dot(v, v) - 1.0f) > 1e-5f) return ::testing::AssertionFailure() << "not unit";
    }
    if (std::fabs(Scene::dot(x, y)) > 1e-5f || std::fabs(Scene::dot(x, d)) > 1e-5f ||
        std::fabs(Scene::dot(y, d)) > 1e-5f) {
        return ::testing::AssertionFailure() << "not orthogonal";
    }
    return near(Scene::cross(x, y), d, 1e-5f);
}

TEST(ViewAlignmentTest, ViewRotationFromDirectionWorkedValues) {
    struct Case {
        const char* name;
        Vec3f direction;
        Vec3f x;
        Vec3f y;
        Vec3f d;
    };
    // The x row is the x axis with its part along d removed, then normalised. For the diagonal,
    // (1, 0, 0) - (1/3, 1/3, 1/3) = (2/3, -1/3, -1/3), which normalises to (0.816497, -0.408248,
    // -0.408248). Along ±x nothing would be left, so y is kept and x becomes y × d.
    const Case cases[] = {
        {"+z is the identity", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"+x", {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"-x", {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"+y", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"-y", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"-z", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {"body diagonal, not normalised",
         {2, 2, 2},
         {0.816497f, -0.408248f, -0.408248f},
         {0, 0.707107f, -0.707107f},
         {0.57735f, 0.57735f, 0.57735f}},
        // Within 1e-4 of the x axis the frame is built from y instead.
        {"nearly +x", {1, 0, 0.00001f}, {0.00001f, 0, -1}, {0, 1, 0}, {1, 0, 0.00001f}},
    };
    for (const Case& c : cases) {
        const Mat3f m = Scene::viewRotationFromDirection(c.direction);
        EXPECT_TRUE(near(rowOf(m, 0), c.x, 1e-5f)) << c.name;
        EXPECT_TRUE(near(rowOf(m, 1), c.y, 1e-5f)) << c.name;
        EXPECT_TRUE(near(rowOf(m, 2), c.d, 1e-5f)) << c.name;
        EXPECT_TRUE(isRightHandedFrame(m)) << c.name;
    }
    // Stored column-major: the first column is (x.x, y.x, d.x).
    const Mat3f m = Scene::viewRotationFromDirection({1, 0, 0});
    // The rows are (0, 0, -1), (0, 1, 0) and (1, 0, 0). Row-major storage would put (0, 0, -1)
    // here, so the sign tells the two layouts apart.
    EXPECT_TRUE(near(Vec3f{m[0], m[1], m[2]}, Vec3f{0, 0, 1}, 1e-6f));
}

// A zero vector has no direction, and dividing by its length would give NaN. The result need only
// be finite; no particular frame is promised.
TEST(ViewAlignmentTest, ZeroDirectionStaysFinite) {
    const Mat3f m = Scene::viewRotationFromDirection({0, 0, 0});
    for (float v : m) EXPECT_TRUE(std::isfinite(v));
}

TEST(ViewAlignmentTest, CrystalDirectionsInACubicCell) {
    const Scene::UnitCellContext cell(22101, 4, 4, 4, 90, 90, 90);
    // [0 0 1]: k_a = k_b = 0, the tie goes to a.
    const Mat3f c = Scene::alignmentRotation(cell, {0, 0, 1});
    EXPECT_TRUE(near(c, Mat3f{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-6f));
    // [1 1 1]: all three equally parallel, a is chosen and made perpendicular to d.
    const Mat3f diagonal = Scene::alignmentRotation(cell, {1, 1, 1});
    const float r3 = 1.0f / std::sqrt(3.0f);
    const Vec3f d{r3, r3, r3};
    EXPECT_TRUE(near(rowOf(diagonal, 2), d, 1e-6f));
    // The length of a's part along d is 1 / sqrt(3), the value of r3, so d * r3 is the part to
    // remove.
    EXPECT_TRUE(near(rowOf(diagonal, 0), Scene::normalizedOrUnchanged(Vec3f{1, 0, 0} - d * r3), 1e-6f));
    EXPECT_TRUE(isRightHandedFrame(diagonal));
}

TEST(ViewAlignmentTest, DirectionAndPlaneNormalInAnObliqueCell) {
    const Scene::UnitCellContext cell(201, 5, 6, 7, 80, 95, 110);
    const auto& b = cell.orthogonalisationF;
    // Column j of the orthogonalisation matrix is cell axis j in Cartesian coordinates.
    auto axis = [&](int j) { return Vec3f{b[3 * j], b[3 * j + 1], b[3 * j + 2]}; };
    const Mat3f along = Scene::alignmentRotation(cell, {1, 2, -1});
    // [1 2 -1] means a + 2b - c. In an oblique cell this differs from the Cartesian vector (1, 2,
    // -1), so skipping the cell would fail here.
    EXPECT_TRUE(near(rowOf(along, 2), Scene::normalizedOrUnchanged(axis(0) + axis(1) * 2.0f - axis(2)), 1e-5f));
    EXPECT_TRUE(isRightHandedFrame(along));
    // The normal of (1 1 0) is perpendicular to every lattice vector in that plane.
    const Mat3f plane = Scene::alignmentRotationForPlane(cell, 1, 1, 0);
    const Vec3f n = rowOf(plane, 2);
    // A lattice vector [u v w] lies in the plane (h k l) when hu + kv + lw = 0. For (1 1 0), a - b
    // gives 1 - 1 = 0 and c gives 0, and these two span the plane.
    EXPECT_NEAR(Scene::dot(n, axis(0) - axis(1)), 0.0f, 1e-5f);
    EXPECT_NEAR(Scene::dot(n, axis(2)), 0.0f, 1e-5f);
    EXPECT_TRUE(isRightHandedFrame(plane));
}

}  // namespace
