/*
 * Checks which entities a screen rectangle picks, and the ray directions the same cameras give.
 * The fixture builds a small scene around the origin, rebuilds its derived state with
 * updateStructure, and runs each test once per projection through the bool parameter. Rectangles
 * use view coordinates from 0 to 1, with the origin of the scene at (0.5, 0.5) and world +x
 * towards larger x. Some tests then write components directly and pick again without a rebuild,
 * which pins down that picking reads those current values.
 */
#include "scene/RectanglePicking.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "scene/CameraRay.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// The derived state the camera update gives the default view (no rotation, eye at
// z = 25 looking down −z): view diag(−1, −1, 1) shifted by −25 in z, identity model.
Scene::CameraData defaultCamera(bool perspective) {
    Scene::CameraData c;
    c.projectionType = perspective ? 1 : 0;
    c.distance = 25.0f;
    // 25 · tan 15° ≈ 6.70 is the half height that a 30° field of view spans at distance 25. Points
    // in the plane z = 0 therefore land at the same place in both projections, and the tests can
    // share their rectangles.
    c.halfHeight = 25.0f * static_cast<float>(std::tan(15.0 * std::acos(-1.0) / 180.0));
    c.halfWidth = c.aspect * c.halfHeight;
    // Matrices are column-major, so the translation sits at indices 12 to 14. The origin gets view
    // z = -25 and the eye at z = 25 gets 0. The diagonal part is its own inverse, so only the sign
    // of the shift changes in inverseView.
    c.view = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, -25, 1};
    c.inverseView = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 25, 1};
    c.modelView = c.view;
    c.modelPosition = {0, 0, 25};
    c.modelViewDirection = {0, 0, 1};
    const float h = c.fieldOfView * 0.5f * 3.14159265f / 180.0f;
    const float f = std::cos(h) / std::sin(h);
    const float n = c.nearPlane, far = c.farPlane;
    c.inverseProjection = Scene::Mat4f{};
    // Depth is reversed in both branches: 1 is the near plane and 0 the far plane. In perspective,
    // view z is -1 divided by w = depth · (far - n) / (n · far) + 1 / far, so depth 0 gives -far
    // and depth 1 gives -n. The orthographic branch gets the same ends from depth · (far - n) -
    // far. The negative x scale cancels the negated x of the view, which keeps world +x on the
    // right.
    if (perspective) {
        c.inverseProjection[0] = -c.aspect / f;
        c.inverseProjection[5] = 1.0f / f;
        c.inverseProjection[11] = (far - n) / (n * far);
        c.inverseProjection[14] = -1.0f;
        c.inverseProjection[15] = 1.0f / far;
    } else {
        c.inverseProjection[0] = -c.halfWidth;
        c.inverseProjection[5] = c.halfHeight;
        c.inverseProjection[10] = far - n;
        c.inverseProjection[14] = -far;
        c.inverseProjection[15] = 1.0f;
    }
    return c;
}

bool has(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The parameter is true for perspective and false for orthographic. Each test gets a fresh
// structure, so edits made by one test don't reach the next.
class RectanglePickingTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        s = emptyStructure();
        centre = s->atomManager.create(6, {0, 0, 0}, "").entity;
        right = s->atomManager.create(6, {4, 0, 0}, "").entity;
        // Each of the next three atoms has one reason to be left out: x = 200 is far beyond the
        // side of the view, z = 40 is behind the eye at z = 25, and the last shares the position
        // of the centre atom, so that only its visibility can exclude it.
        far = s->atomManager.create(6, {200, 0, 0}, "").entity;
        behind = s->atomManager.create(6, {0, 0, 40}, "").entity;
        hidden = s->atomManager.create(6, {0, 0, 0}, "").entity;
        EntityHandle(s.get(), hidden).setVisible(false);
        // A Cartesian box around the centre atom, reaching far to the right.
        box = s->boxManager.create().entity;
        {
            std::unique_lock lock(s->registryMutex);
            s->registry.emplaceOrReplace<Scene::UnionStyleComponent>(ecs::toEntity(box), 1);
            // Origin -1 and length 2 make the box span -1 to 1 on each axis, wholly inside the
            // view.
            s->registry.get<Scene::OriginComponent>(ecs::toEntity(box)).value = {-1, -1, -1};
            s->registry.get<Scene::BoxLengthComponent>(ecs::toEntity(box)).value = {2, 2, 2};
        }
        updateStructure(*s);
        camera = defaultCamera(GetParam());
    }

    std::vector<std::uint32_t> pick(float x0, float y0, float x1, float y1) {
        return pickEntitiesInRectangle(*s, camera, x0, y0, x1, y1);
    }

    // Stretches the box to x = -1 … 499, so that one end stays in view and the other leaves it.
    // There is no updateStructure here: the next pick has to notice the new length by itself.
    void widenBox() {
        std::unique_lock lock(s->registryMutex);
        s->registry.get<Scene::BoxLengthComponent>(ecs::toEntity(box)).value = {500, 2, 2};
    }

    std::unique_ptr<Structure> s;
    Scene::CameraData camera;
    std::uint32_t centre = 0, right = 0, far = 0, behind = 0, hidden = 0, box = 0;
};

TEST_P(RectanglePickingTest, WholeViewPicksVisibleEntitiesInFront) {
    const auto ids = pick(0, 0, 1, 1);
    EXPECT_TRUE(has(ids, centre));
    EXPECT_TRUE(has(ids, right));
    EXPECT_TRUE(has(ids, box));
    EXPECT_FALSE(has(ids, far));
    EXPECT_FALSE(has(ids, hidden));
    // The atom behind the eye is asserted for the orthographic view alone.
    if (!GetParam()) {
        EXPECT_FALSE(has(ids, behind));
    }
    EXPECT_EQ(ids.back(), box);  // boxes come last
}

TEST_P(RectanglePickingTest, CornerOrderDoesNotMatter) {
    // Comparing whole vectors also requires the same order of ids, not just the same set. The
    // second pair has its corners on the other diagonal, so x and y must be sorted independently
    // of each other.
    EXPECT_EQ(pick(0.2f, 0.1f, 0.9f, 0.8f), pick(0.9f, 0.8f, 0.2f, 0.1f));
    EXPECT_EQ(pick(0.2f, 0.8f, 0.9f, 0.1f), pick(0.9f, 0.1f, 0.2f, 0.8f));
}

TEST_P(RectanglePickingTest, HalvesSplitAlongX) {
    // The gap between 0.45 and 0.55 keeps the centre atom, which projects to 0.5, clear of both
    // borders.
    const auto rightHalf = pick(0.55f, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(has(rightHalf, right));
    EXPECT_FALSE(has(rightHalf, centre));
    const auto leftHalf = pick(0.0f, 0.0f, 0.45f, 1.0f);
    EXPECT_FALSE(has(leftHalf, right));
}

TEST_P(RectanglePickingTest, ABoxPartlyOutsideIsNotPicked) {
    widenBox();
    const auto ids = pick(0, 0, 1, 1);
    EXPECT_FALSE(has(ids, box));
    // The centre atom shows that the rectangle itself still picks, so the box is missing because
    // of its length.
    EXPECT_TRUE(has(ids, centre));
}

TEST_P(RectanglePickingTest, AClickPicksNothing) {
    // All three rectangles pass through the centre atom at (0.5, 0.5), so zero width or zero
    // height alone must be enough to give an empty result.
    EXPECT_TRUE(pick(0.5f, 0.5f, 0.5f, 0.5f).empty());
    EXPECT_TRUE(pick(0.2f, 0.5f, 0.8f, 0.5f).empty());
    EXPECT_TRUE(pick(0.5f, 0.2f, 0.5f, 0.8f).empty());
}

TEST_P(RectanglePickingTest, VectorsAreTestedAtTheirArrowMiddleUnlessCentred) {
    // Both start at the centre and point 8 along +x: the plain one is tested at x = 4.
    VectorHandle plain = s->vectorManager.create({0, 0, 0}, {8, 0, 0});
    VectorHandle centred = s->vectorManager.create({0, 0, 0}, {8, 0, 0});
    {
        std::unique_lock lock(s->registryMutex);
        // Style 3 makes the vector centred on its start point. Its middle is then x = 0, outside
        // the right half, although its direction equals that of the plain one.
        s->registry.emplace<Scene::UnionStyleComponent>(ecs::toEntity(centred.entity), 3);
    }
    updateStructure(*s);
    const auto rightHalf = pick(0.55f, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(has(rightHalf, plain.entity));
    EXPECT_FALSE(has(rightHalf, centred.entity));
}

// A bond is picked at the middle of its atoms as they are now.
TEST_P(RectanglePickingTest, ABondIsPickedWhereItsAtomsAreNow) {
    // The bond runs from x = -4 to x = 0, so its middle is at -2, in the left half.
    const std::uint32_t left = s->atomManager.create(6, {-4, 0, 0}, "").entity;
    const std::uint32_t bond = s->bondManager.create(left, centre, 1, BondCreateMode::Plain).entity;
    updateStructure(*s);
    EXPECT_TRUE(has(pick(0.0f, 0.0f, 0.45f, 1.0f), bond));
    EXPECT_FALSE(has(pick(0.55f, 0.0f, 1.0f, 1.0f), bond));
    {
        std::unique_lock lock(s->registryMutex);
        // Moving the atom to x = 8 puts the middle at (8 + 0) / 2 = 4, in the right half. The
        // coordinate is written without a following updateStructure, so a middle cached at the
        // last rebuild would fail the two checks below.
        s->registry.storage<Scene::CoordinateComponent>().get(ecs::toEntity(left)).value = {8, 0, 0};
    }
    EXPECT_FALSE(has(pick(0.0f, 0.0f, 0.45f, 1.0f), bond));
    EXPECT_TRUE(has(pick(0.55f, 0.0f, 1.0f, 1.0f), bond));
}

std::string projectionName(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "Perspective" : "Orthographic";
}

INSTANTIATE_TEST_SUITE_P(Projections, RectanglePickingTest, ::testing::Values(false, true), projectionName);

TEST(CameraRayTest, RaysOfBothProjections) {
    const Scene::CameraData ortho = defaultCamera(false);
    EXPECT_EQ(cameraRayDirection(ortho, 0.3f, 0.7f), (Scene::Vec3f{0, 0, -1}));
    // x = 1.2 lies outside the view. Orthographic rays are parallel and keep their direction
    // there, while the perspective camera below answers with the zero vector, which callers must
    // not normalise.
    EXPECT_EQ(cameraRayDirection(ortho, 1.2f, 0.5f), (Scene::Vec3f{0, 0, -1}));
    const Scene::CameraData perspective = defaultCamera(true);
    const Scene::Vec3f axis = cameraRayDirection(perspective, 0.5f, 0.5f);
    EXPECT_NEAR(axis[0], 0.0f, 1e-6f);
    EXPECT_NEAR(axis[1], 0.0f, 1e-6f);
    EXPECT_NEAR(axis[2], -1.0f, 1e-6f);
    EXPECT_EQ(cameraRayDirection(perspective, 1.2f, 0.5f), (Scene::Vec3f{0, 0, 0}));
    // The right edge of the view: the ray leans by half the horizontal field of view.
    const Scene::Vec3f edge = cameraRayDirection(perspective, 1.0f, 0.5f);
    EXPECT_NEAR(edge[0] / -edge[2], perspective.aspect * std::tan(15.0f * 3.14159265f / 180.0f), 1e-4f);
}

}  // namespace
