/*
 * Checks buildConvexHull on a table of named point sets, then on single cases, and finally through
 * a polyhedron entity. The table test shifts each point set by a centre, builds the hull and tests
 * geometric properties such as outward unit normals, so it doesn't depend on the order of the
 * faces. The same table feeds the thread test, which compares a hull built after other hulls with
 * one from a new thread. In the entity test, writes hold registryMutex exclusively and reads hold
 * it shared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/PolyhedronHull.h"

using Scene::PolyhedronHullComponent;
using Scene::Vec3f;

namespace {

// One table row: points relative to the centre, and what the hull must report for them. The rows
// are brace-initialised, so the field order matters, and a row that stops before planar gets 0.
struct HullCase {
    std::string name;
    std::vector<Vec3f> points;
    HullStatus status;
    std::size_t faces;
    // The component stores a flat index list, so a cube has 12 here and 24 entries in hull.edges.
    std::size_t edges;             // pairs
    std::vector<std::size_t> faceSizes;  // sorted; empty: not checked
    std::vector<std::uint16_t> unused;   // vertex indices no face may use
    // 1 for a flat input that gives a single polygon. The tests for the side of the normal are
    // skipped then, because all points lie in the face's own plane.
    std::uint8_t planar = 0;
};

// z varies fastest and x slowest, so corner 5 is (1, -1, 1). The rows that insert or duplicate
// points rely on this order.
std::vector<Vec3f> cube() {
    std::vector<Vec3f> p;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f}) p.push_back({x, y, z});
    return p;
}

std::vector<Vec3f> octahedron() {
    return {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
}

// Six corners at z = -1, then six at z = 1. Two hexagons and six side quads make 8 faces, and 12 -
// 18 + 8 = 2 agrees with Euler's formula.
std::vector<Vec3f> hexagonalPrism() {
    std::vector<Vec3f> p;
    for (float z : {-1.0f, 1.0f})
        for (int i = 0; i < 6; ++i) {
            const float a = static_cast<float>(i) * 3.14159265f / 3.0f;
            p.push_back({std::cos(a), std::sin(a), z});
        }
    return p;
}

// Called once to instantiate the table test and again by the thread test. The names become test
// names, so they must be unique and free of spaces.
std::vector<HullCase> hullCases() {
    std::vector<HullCase> cases;
    cases.push_back({"Tetrahedron", {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}},
                     HullStatus::Complete, 4, 6, {3, 3, 3, 3}, {}});
    // The interior point sits in the middle of the input, at index 2. Faces must refer to input
    // positions, so the last two corners keep indices 3 and 4.
    cases.push_back({"TetrahedronWithInteriorPoint", {{1, 1, 1}, {1, -1, -1}, {0.1f, 0.0f, -0.1f}, {-1, 1, -1}, {-1, -1, 1}},
                     HullStatus::Complete, 4, 6, {3, 3, 3, 3}, {2}});
    cases.push_back({"Octahedron", octahedron(), HullStatus::Complete, 8, 12, std::vector<std::size_t>(8, 3), {}});
    cases.push_back({"Cube", cube(), HullStatus::Complete, 6, 12, std::vector<std::size_t>(6, 4), {}});
    std::vector<Vec3f> cubeInside = cube();
    // This point takes index 3 and moves the later corners up by one. The point appended next gets
    // index 9, hence the unused list {3, 9}.
    cubeInside.insert(cubeInside.begin() + 3, Vec3f{0.2f, -0.3f, 0.1f});
    cubeInside.push_back({-0.5f, 0.5f, 0.5f});
    cases.push_back({"CubeWithInteriorPoints", cubeInside, HullStatus::Complete, 6, 12,
                     std::vector<std::size_t>(6, 4), {3, 9}});
    std::vector<Vec3f> cubeDuplicate = cube();
    // Index 8 repeats corner 5. The row checks neither face sizes nor unused indices, so it leaves
    // open which of the two the faces refer to.
    cubeDuplicate.push_back(cubeDuplicate[5]);
    cases.push_back({"CubeWithDuplicateCorner", cubeDuplicate, HullStatus::Complete, 6, 12, {}, {}});
    cases.push_back({"HexagonalPrism", hexagonalPrism(), HullStatus::Complete, 8, 18, {4, 4, 4, 4, 4, 4, 6, 6}, {}});
    cases.push_back({"Square", {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}, HullStatus::Complete, 1, 4, {4}, {}, 1});
    // Three points are refused for their number although they span a triangle. Four is the
    // smallest count in the table that gets as far as a geometric result.
    cases.push_back({"ThreePoints", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, HullStatus::BadVertexCount, 0, 0, {}, {}});
    cases.push_back({"NoPoints", {}, HullStatus::BadVertexCount, 0, 0, {}, {}});
    // Enough points, but they span no plane: the status is Degenerate, and the vertices are still
    // stored.
    cases.push_back({"FourIdentical", std::vector<Vec3f>(4, Vec3f{2, 3, 4}), HullStatus::Degenerate, 0, 0, {}, {}});
    cases.push_back({"Collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, HullStatus::Degenerate, 0, 0, {}, {}});
    return cases;
}

class PolyhedronHullTable : public ::testing::TestWithParam<HullCase> {};

TEST_P(PolyhedronHullTable, FacesEdgesAndStatus) {
    const HullCase& c = GetParam();
    // A centre away from the origin shows that the hull stores vertices relative to it. Adding and
    // subtracting it may round, hence the tolerance of 1e-5 below.
    const Vec3f centre{0.5f, -0.25f, 2.0f};
    std::vector<Vec3f> absolute;
    for (const Vec3f& p : c.points) absolute.push_back({p[0] + centre[0], p[1] + centre[1], p[2] + centre[2]});

    PolyhedronHullComponent hull;
    buildConvexHull(hull, absolute, centre);

    EXPECT_EQ(hull.status, static_cast<std::int32_t>(c.status));
    EXPECT_EQ(hull.planar, c.planar);
    if (c.status == HullStatus::BadVertexCount) {
        EXPECT_TRUE(hull.vertices.empty());
    } else {
        // Every input point is kept in its place, interior and duplicate ones included, so face
        // and edge indices are also indices into the input.
        ASSERT_EQ(hull.vertices.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(hull.vertices[i][k], c.points[i][k], 1e-5f);
    }
    ASSERT_EQ(hull.faces.size(), c.faces);
    ASSERT_EQ(hull.edges.size(), 2 * c.edges);

    if (!c.faceSizes.empty()) {
        std::vector<std::size_t> sizes;
        for (const auto& f : hull.faces) sizes.push_back(f.indices.size());
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, c.faceSizes);
    }

    // The mean of the vertices lies strictly inside a solid hull, which makes it a reference point
    // for telling outward from inward. With no vertices the loop doesn't run, so nothing is
    // divided by zero.
    Vec3f mean{};
    for (const Vec3f& v : hull.vertices)
        for (int k = 0; k < 3; ++k) mean[k] += v[k] / static_cast<float>(hull.vertices.size());
    std::set<std::uint16_t> used;
    for (const auto& f : hull.faces) {
        const float length = std::sqrt(f.normal[0] * f.normal[0] + f.normal[1] * f.normal[1] + f.normal[2] * f.normal[2]);
        EXPECT_NEAR(length, 1.0f, 1e-4f);
        for (std::uint16_t i : f.indices) {
            // Must come before the index is used to read a vertex below.
            ASSERT_LT(i, hull.vertices.size());
            used.insert(i);
            const Vec3f& v = hull.vertices[i];
            const float side = (v[0] - mean[0]) * f.normal[0] + (v[1] - mean[1]) * f.normal[1] + (v[2] - mean[2]) * f.normal[2];
            if (c.planar == 0) {
                EXPECT_GT(side, 0.0f) << "normal points inwards";
            }
        }
        if (c.planar == 0) {
            // Every vertex lies on or behind the face's plane: the face is on the hull.
            const Vec3f& p0 = hull.vertices[f.indices.front()];
            for (const Vec3f& v : hull.vertices) {
                const float h = (v[0] - p0[0]) * f.normal[0] + (v[1] - p0[1]) * f.normal[1] + (v[2] - p0[2]) * f.normal[2];
                EXPECT_LT(h, 1e-4f);
            }
        }
    }
    for (std::uint16_t i : c.unused) EXPECT_EQ(used.count(i), 0u) << "vertex " << i;
    std::set<std::pair<std::uint16_t, std::uint16_t>> distinct;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty edge list.
    for (std::size_t i = 0; i + 1 < hull.edges.size(); i += 2) {
        ASSERT_LT(hull.edges[i], hull.vertices.size());
        ASSERT_LT(hull.edges[i + 1], hull.vertices.size());
        // Ordering the two ends makes (3, 0) and (0, 3) the same edge. As the list length is
        // already known to be twice c.edges, an equal number of distinct pairs means that no edge
        // occurs twice.
        distinct.insert(std::minmax(hull.edges[i], hull.edges[i + 1]));
    }
    EXPECT_EQ(distinct.size(), c.edges);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PolyhedronHullTable, ::testing::ValuesIn(hullCases()),
                         [](const ::testing::TestParamInfo<HullCase>& param) { return param.param.name; });

TEST(PolyhedronHull, SquareIsOnePolygonWalkedInOrder) {
    PolyhedronHullComponent hull;
    buildConvexHull(hull, {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}, {0, 0, 0});
    ASSERT_EQ(hull.faces.size(), 1u);
    EXPECT_EQ(hull.faces[0].indices, (std::vector<std::uint16_t>{0, 1, 2, 3}));
    EXPECT_NEAR(hull.faces[0].normal[2], 1.0f, 1e-6f);
    // The pairs of a flat hull follow the outline and end with the closing pair 3, 0, so they
    // aren't sorted as those of a solid hull are.
    EXPECT_EQ(hull.edges, (std::vector<std::uint16_t>{0, 1, 1, 2, 2, 3, 3, 0}));
}

TEST(PolyhedronHull, EdgesOfSolidHullAreSortedPairs) {
    PolyhedronHullComponent hull;
    buildConvexHull(hull, cube(), {0, 0, 0});
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (std::size_t i = 0; i + 1 < hull.edges.size(); i += 2) {
        EXPECT_LT(hull.edges[i], hull.edges[i + 1]);
        pairs.emplace_back(hull.edges[i], hull.edges[i + 1]);
    }
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
}

TEST(PolyhedronHull, TooManyPointsRefused) {
    PolyhedronHullComponent hull;
    // One more than 65535, the largest 16-bit value. The points are also flat and repeat after 77
    // positions, but the count alone must decide the status.
    std::vector<Vec3f> points(65536);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {static_cast<float>(i % 7), static_cast<float>(i % 11), 0};
    buildConvexHull(hull, points, {0, 0, 0});
    EXPECT_EQ(hull.status, static_cast<std::int32_t>(HullStatus::BadVertexCount));
    EXPECT_TRUE(hull.vertices.empty());
}

TEST(PolyhedronHull, EntityStoresHullRelativeToItsCoordinateAndReplacesIt) {
    auto s = scenetest::emptyStructure();
    PolyhedronHandle p = s->polyhedronManager.create();
    std::vector<Vec3f> corners;
    for (const Vec3f& v : octahedron()) corners.push_back({v[0] + 1, v[1] + 2, v[2] + 3});
    {
        std::unique_lock lock(s->registryMutex);
        // Set before the hull, whose vertices are stored relative to it: corner (2, 2, 3) becomes
        // (1, 0, 0).
        p.setCoordinate({1, 2, 3});
        p.setPolyhedronHull(corners);
    }
    {
        std::shared_lock lock(s->registryMutex);
        const auto& hull = s->registry.get<PolyhedronHullComponent>(toEntity(p.entity));
        EXPECT_EQ(hull.status, static_cast<std::int32_t>(HullStatus::Complete));
        EXPECT_EQ(hull.faces.size(), 8u);
        ASSERT_EQ(hull.vertices.size(), 6u);
        EXPECT_FLOAT_EQ(hull.vertices[0][0], 1.0f);
        EXPECT_FLOAT_EQ(hull.vertices[0][1], 0.0f);
        EXPECT_EQ(hull.offset, (Vec3f{0, 0, 0}));
    }
    {
        std::unique_lock lock(s->registryMutex);
        // Two points are too few. The failed build must still replace the octahedron rather than
        // leave its vertices and faces behind.
        p.setPolyhedronHull({{0, 0, 0}, {1, 0, 0}});
    }
    std::shared_lock lock(s->registryMutex);
    const auto& hull = s->registry.get<PolyhedronHullComponent>(toEntity(p.entity));
    EXPECT_EQ(hull.status, static_cast<std::int32_t>(HullStatus::BadVertexCount));
    EXPECT_TRUE(hull.vertices.empty());
    EXPECT_TRUE(hull.faces.empty());
}

}  // namespace

namespace {

// Compares floats exactly and faces in order, since equal input has to give an identical result.
// The face counts are compared first, so the loop can index both lists.
bool sameHull(const PolyhedronHullComponent& a, const PolyhedronHullComponent& b) {
    if (a.status != b.status || a.planar != b.planar || a.vertices != b.vertices || a.edges != b.edges ||
        a.faces.size() != b.faces.size())
        return false;
    for (std::size_t i = 0; i < a.faces.size(); ++i)
        if (a.faces[i].indices != b.faces[i].indices || a.faces[i].normal != b.faces[i].normal) return false;
    return true;
}

}  // namespace

// Each thread reuses its working lists from hull to hull: whatever came before, every shape
// of the table gives the hull a thread that built nothing else gives it.
TEST(PolyhedronHull, HullAfterOthersEqualsHullOnAFreshThread) {
    const std::vector<HullCase> cases = hullCases();
    for (const HullCase& c : cases) {
        PolyhedronHullComponent fresh;
        // Joined at once, so fresh is complete before it is read and the captured references stay
        // valid.
        std::thread([&] { buildConvexHull(fresh, c.points, {0.25f, -0.5f, 0.125f}); }).join();
        for (const HullCase& before : cases) {
            PolyhedronHullComponent other;
            // Runs on the same thread just before the hull under test, so anything left in the
            // working lists comes from this shape. Each shape also follows itself.
            buildConvexHull(other, before.points, {});
            PolyhedronHullComponent again;
            buildConvexHull(again, c.points, {0.25f, -0.5f, 0.125f});
            EXPECT_TRUE(sameHull(again, fresh)) << c.name << " after " << before.name;
        }
    }
}
