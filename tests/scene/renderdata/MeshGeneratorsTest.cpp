/*
 * Tests the generators that fill indexed triangle meshes for spheres, bipyramids, cylinders,
 * cones, tori and arrows, along with the subdivision, polygon triangulation and welding steps.
 * Expected vertex and index counts pin the sizes, while shared helpers check the geometry itself:
 * indices within range, triangles facing outward, and surfaces without gaps. The winding helper
 * needs a convex solid with the origin inside, and the closed surface helper needs vertices shared
 * between neighbouring triangles, so shapes that break those conditions get checks of their own.
 * Exact index lists fix the order in which vertices and triangles are emitted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "scene/renderdata/MeshGenerators.h"

namespace {

using Scene::Vec3f;
using Scene::operator-;
using Scene::operator+;
using Scene::operator*;

// The cross product is left unnormalised: its length is twice the triangle's area, and it points
// to the side from which the corners run counter-clockwise. A collapsed triangle gives a vector
// near zero, which callers use to skip it.
template <class Vertex>
Vec3f triangleNormal(const MeshData<Vertex>& mesh, std::size_t t) {
    const Vec3f& a = mesh.vertices[mesh.indices[3 * t]].position;
    const Vec3f& b = mesh.vertices[mesh.indices[3 * t + 1]].position;
    const Vec3f& c = mesh.vertices[mesh.indices[3 * t + 2]].position;
    return Scene::cross(b - a, c - a);
}

// For a flat triangle of a convex solid around the origin, the direction to this point lies on the
// outer side of the face, so its dot product with an outward normal is positive.
template <class Vertex>
Vec3f centroid(const MeshData<Vertex>& mesh, std::size_t t) {
    Vec3f s{};
    for (int k = 0; k < 3; ++k) s = s + mesh.vertices[mesh.indices[3 * t + k]].position;
    return s * (1.0f / 3.0f);
}

// For convex solids around the origin: every triangle faces away from it (those
// collapsed onto a frustum's apex have no face).
template <class Vertex>
void expectOutwardWinding(const MeshData<Vertex>& mesh) {
    for (std::size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        const Vec3f n = triangleNormal(mesh, t);
        // The limit applies to the squared length, so it skips normals shorter than 1e-6. Without
        // it, triangles at a zero-radius end would fail the strict comparison below.
        if (Scene::dot(n, n) < 1e-12f) continue;
        EXPECT_GT(Scene::dot(triangleNormal(mesh, t), centroid(mesh, t)), 0.0f) << "triangle " << t;
    }
}

// Every directed edge once and its reverse once: closed and consistently wound.
void expectClosedSurface(const PositionMesh& mesh) {
    // Edges are keyed by vertex index, not by position. Two vertices at the same place count as
    // different, so a mesh that duplicates vertices for separate normals would look open here even
    // when it has no visible gap.
    std::map<std::pair<int, int>, int> edges;
    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) ++edges[{mesh.indices[i + k], mesh.indices[i + (k + 1) % 3]}];
    }
    for (const auto& [edge, uses] : edges) {
        EXPECT_EQ(uses, 1) << edge.first << "-" << edge.second;
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
}

// The assertion returns from this helper at the first bad index but does not stop the calling
// test, which goes on to its next statement.
void expectIndicesInRange(const auto& mesh) {
    for (const std::uint16_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size());
}

void expectNear(const Vec3f& actual, const Vec3f& expected, float tolerance = 1e-6f) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

// Counts follow from the base solid and the number of subdivisions, each of which turns one
// triangle into four. Level 7 is an octahedron divided twice: 8 triangles become 128, which is 384
// indices, and its 6 vertices grow to 18 and then 66.
struct SphereCase {
    std::string name;
    std::uint32_t level;
    std::size_t vertices;
    std::size_t indices;
};

class SphereLevels : public testing::TestWithParam<SphereCase> {};

TEST_P(SphereLevels, HaveTheirCountsAndFormClosedUnitSpheres) {
    const SphereCase& c = GetParam();
    PositionMesh mesh;
    generateSphere(mesh, {c.level, 1.0f});
    EXPECT_EQ(mesh.vertices.size(), c.vertices);
    EXPECT_EQ(mesh.indices.size(), c.indices);
    expectIndicesInRange(mesh);
    // Subdivision puts new vertices on straight edges, inside the sphere, so a unit length here
    // shows that they were moved out to the radius.
    for (const PositionVertex& v : mesh.vertices) EXPECT_NEAR(std::sqrt(Scene::dot(v.position, v.position)), 1.0f, 1e-6f);
    expectClosedSurface(mesh);
    expectOutwardWinding(mesh);
}

INSTANTIATE_TEST_SUITE_P(MeshGenerators, SphereLevels,
                         testing::Values(SphereCase{"TetrahedronLevel0", 0, 4, 12},
                                         SphereCase{"OctahedronLevel1", 1, 6, 24},
                                         SphereCase{"IcosahedronLevel3", 3, 12, 60},
                                         SphereCase{"OctahedronTwiceLevel7", 7, 66, 384},
                                         SphereCase{"OctahedronThriceLevel10", 10, 258, 1536},
                                         SphereCase{"IcosahedronFourTimesLevel15", 15, 2562, 15360}),
                         [](const auto& row) { return row.param.name; });

TEST(MeshGenerators, SphereLevelZeroKeepsTheApexExactAndScalesByRadius) {
    PositionMesh mesh;
    generateSphere(mesh, {0, 1.0f});
    // Compared exactly, not within a tolerance: the fourth vertex of the tetrahedron must be the
    // unrounded pole.
    EXPECT_EQ(mesh.vertices[3].position, (Vec3f{0.0f, 0.0f, 1.0f}));
    // The same mesh is reused, so a vertex left over from the unit sphere would fail the check for
    // 2.5.
    generateSphere(mesh, {7, 2.5f});
    for (const PositionVertex& v : mesh.vertices) EXPECT_NEAR(std::sqrt(Scene::dot(v.position, v.position)), 2.5f, 1e-5f);
}

TEST(MeshGenerators, SphereWithoutRadiusOrBeyondSixteenBitsLeavesTheMeshAlone) {
    PositionMesh mesh;
    generateSphere(mesh, {1, 1.0f});
    const PositionMesh before = mesh;
    // The mesh starts as a 6-vertex octahedron, so an accepted call would change its size. Level
    // 22 is an octahedron divided seven times and would need 4 * 4^7 + 2 = 65538 vertices, two
    // more than a 16-bit index can address.
    for (const SphereParams p : {SphereParams{3, 0.0f}, SphereParams{3, -1.0f}, SphereParams{22, 1.0f},
                                 SphereParams{26, 1.0f}}) {
        generateSphere(mesh, p);
        EXPECT_EQ(mesh.vertices.size(), before.vertices.size());
        EXPECT_EQ(mesh.indices, before.indices);
    }
    // An icosahedron divided six times has 10 * 4^6 + 2 = 40962 vertices, which still fits 16-bit
    // indices.
    generateSphere(mesh, {21, 1.0f});
    EXPECT_EQ(mesh.vertices.size(), 40962u);
}

TEST(MeshGenerators, BipyramidOfFourSidesIsTheOctahedronInItsVertexOrder) {
    PositionMesh mesh;
    generateBipyramid(mesh, 4, 1.0f);
    ASSERT_EQ(mesh.vertices.size(), 6u);
    // The two poles come first, then the ring counter-clockwise from +x. The comparison allows a
    // small error because the ring's corners come from rounded arithmetic.
    const Vec3f expected[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (int i = 0; i < 6; ++i) expectNear(mesh.vertices[i].position, expected[i]);
    EXPECT_EQ(mesh.indices.size(), 24u);
    expectClosedSurface(mesh);
    expectOutwardWinding(mesh);

    // Fewer than three sides empties the mesh, unlike a rejected sphere, which leaves the earlier
    // contents in place.
    generateBipyramid(mesh, 2, 1.0f);
    EXPECT_TRUE(mesh.vertices.empty());
    generateBipyramid(mesh, 5, 0.0f);
    EXPECT_TRUE(mesh.vertices.empty() && mesh.indices.empty());
}

TEST(MeshGenerators, SubdivisionAppendsEdgeMidpointsInTheOrderTheyAreMet) {
    PositionMesh mesh;
    generateTetrahedron(mesh, 1.0f);
    const PositionMesh base = mesh;
    subdivideMesh(mesh, 1);
    // The tetrahedron's 4 vertices gain one midpoint for each of its 6 edges. Two triangles share
    // each edge, so without reuse of midpoints there would be 4 + 12 = 16 vertices and the surface
    // would come apart.
    ASSERT_EQ(mesh.vertices.size(), 10u);
    EXPECT_EQ(mesh.indices.size(), 48u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh.vertices[i].position, base.vertices[i].position);
    // The first triangle (1, 2, 3) meets (1, 2), (2, 3) and (1, 3) in this order.
    auto mid = [&](int a, int b) { return (base.vertices[a].position + base.vertices[b].position) * 0.5f; };
    expectNear(mesh.vertices[4].position, mid(1, 2));
    expectNear(mesh.vertices[5].position, mid(2, 3));
    expectNear(mesh.vertices[6].position, mid(1, 3));
    // The three corner triangles come first, each starting its own corner's place in the winding,
    // and the middle one last. They keep the parent's direction, as the closed surface check below
    // requires.
    const std::vector<std::uint16_t> firstFour = {1, 4, 6, 4, 2, 5, 6, 5, 3, 4, 5, 6};
    EXPECT_EQ(std::vector<std::uint16_t>(mesh.indices.begin(), mesh.indices.begin() + 12), firstFour);
    expectClosedSurface(mesh);
}

TEST(MeshGenerators, PolygonTriangulationHalvesTheHexagon) {
    using T = std::array<std::uint16_t, 3>;
    // The diagonal from 0 to 3 splits the hexagon in two; each half gives its triangle on that
    // diagonal first and the remaining ear after it. Cylinder caps repeat this order, so a change
    // here also changes their index lists.
    EXPECT_EQ(triangulatePolygon(6), (std::vector<T>{{0, 2, 3}, {0, 1, 2}, {3, 5, 0}, {3, 4, 5}}));
    EXPECT_TRUE(triangulatePolygon(2).empty());
}

TEST(MeshGenerators, PolygonTriangulationTilesEveryConvexPolygonOnce) {
    for (std::uint16_t n = 3; n <= 64; ++n) {
        const auto triangles = triangulatePolygon(n);
        ASSERT_EQ(triangles.size(), n - 2u) << n;
        // Counter-clockwise triangles whose areas add up to the polygon's cannot overlap.
        auto corner = [&](std::uint16_t i) {
            const double a = 6.283185307179586 * i / n;
            return std::pair{std::cos(a), std::sin(a)};
        };
        double area = 0.0;
        for (const auto& t : triangles) {
            const auto [ax, ay] = corner(t[0]);
            const auto [bx, by] = corner(t[1]);
            const auto [cx, cy] = corner(t[2]);
            // Twice the signed area, positive for a counter-clockwise triangle. For n = 4 the two
            // triangles have area 1 each, and the expected total is 4 * sin(90 degrees) / 2 = 2.
            const double twice = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
            EXPECT_GT(twice, 0.0) << n;
            area += twice / 2.0;
        }
        EXPECT_NEAR(area, n * std::sin(6.283185307179586 / n) / 2.0, 1e-9) << n;
    }
}

// With n segments and s stacks there are n * (s + 3) vertices: s + 1 side rings and a separate
// ring for each cap. Indices number 6 * n * s for the side and 6 * (n - 2) for both caps. Eight
// segments and three stacks give 48 vertices and 144 + 36 = 180 indices.
struct CylinderCase {
    std::string name;
    CylinderParams params;
    std::size_t vertices;
    std::size_t indices;
};

class CylinderShapes : public testing::TestWithParam<CylinderCase> {};

TEST_P(CylinderShapes, HaveTheirCountsAndFaceOutward) {
    const CylinderCase& c = GetParam();
    PositionNormalMesh mesh;
    generateCylinder(mesh, c.params);
    EXPECT_EQ(mesh.vertices.size(), c.vertices);
    EXPECT_EQ(mesh.indices.size(), c.indices);
    expectIndicesInRange(mesh);
    // This holds only because the rows of this suite are centred, which puts the origin inside the
    // solid.
    expectOutwardWinding(mesh);
    // Vertex normals agree with the faces they belong to.
    for (std::size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        const Vec3f n = triangleNormal(mesh, t);
        if (Scene::dot(n, n) < 1e-12f) continue;  // collapsed onto a frustum's apex
        for (int k = 0; k < 3; ++k) EXPECT_GT(Scene::dot(n, mesh.vertices[mesh.indices[3 * t + k]].normal), 0.0f);
    }
    PositionMesh positions;
    // The variant without normals must agree exactly in vertex order, positions and indices, so
    // that either mesh can stand for the same shape.
    generateCylinderPositions(positions, c.params);
    ASSERT_EQ(positions.vertices.size(), mesh.vertices.size());
    EXPECT_EQ(positions.indices, mesh.indices);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) EXPECT_EQ(positions.vertices[i].position, mesh.vertices[i].position);
}

INSTANTIATE_TEST_SUITE_P(
    MeshGenerators, CylinderShapes,
    testing::Values(CylinderCase{"SixSegmentsOneStack", {6, 1, 1.0f, 1.0f, 1.0f, 1}, 24, 60},
                    CylinderCase{"FortySegments", {40, 1, 1.01f, 1.01f, 1.01f, 1}, 160, 468},
                    CylinderCase{"ThreeStacks", {8, 3, 2.0f, 1.0f, 1.0f, 1}, 48, 180},
                    CylinderCase{"FrustumToAPoint", {20, 1, 0.6666667f, 0.42426407f, 0.0f, 1}, 80, 228}),
    [](const auto& row) { return row.param.name; });

TEST(MeshGenerators, CylinderRingsAndCapsFollowTheirLayout) {
    PositionNormalMesh mesh;
    generateCylinder(mesh, {6, 1, 1.0f, 1.0f, 1.0f, 1});
    ASSERT_EQ(mesh.vertices.size(), 24u);
    // Vertices 0 to 5 are the lower side ring, 6 to 11 the upper one, 12 to 17 the bottom cap and
    // 18 to 23 the top cap. Caps repeat the ring positions because their normals run along the
    // axis.
    for (int j = 0; j < 6; ++j) {
        EXPECT_FLOAT_EQ(mesh.vertices[j].position[2], -0.5f);
        EXPECT_FLOAT_EQ(mesh.vertices[6 + j].position[2], 0.5f);
    }
    expectNear(mesh.vertices[0].position, {1.0f, 0.0f, -0.5f});
    expectNear(mesh.vertices[0].normal, {1.0f, 0.0f, 0.0f});
    expectNear(mesh.vertices[12].normal, {0.0f, 0.0f, -1.0f});
    expectNear(mesh.vertices[18].normal, {0.0f, 0.0f, 1.0f});
    // The bottom cap is the top cap's triangulation turned round.
    const std::vector<std::uint16_t> bottom = {12, 15, 14, 12, 14, 13, 15, 12, 17, 15, 17, 16};
    const std::vector<std::uint16_t> top = {18, 20, 21, 18, 19, 20, 21, 23, 18, 21, 22, 23};
    // The side takes the first 36 indices, two triangles for each of six segments. The caps follow
    // with 12 indices each, bottom before top.
    EXPECT_EQ(std::vector<std::uint16_t>(mesh.indices.begin() + 36, mesh.indices.begin() + 48), bottom);
    EXPECT_EQ(std::vector<std::uint16_t>(mesh.indices.begin() + 48, mesh.indices.end()), top);
}

TEST(MeshGenerators, FrustumApexTakesTheAxisNormalAndANonCentredCylinderStandsOnZero) {
    PositionNormalMesh mesh;
    generateCylinder(mesh, {5, 1, 2.0f, 1.0f, 0.0f, 0});
    for (const PositionNormalVertex& v : mesh.vertices) {
        EXPECT_GE(v.position[2], 0.0f);
        EXPECT_LE(v.position[2], 2.0f);
        // At a top radius of zero the side ring and the cap ring both collapse onto this height,
        // so the check covers side vertices as well as cap vertices.
        if (v.position[2] == 2.0f) {
            EXPECT_EQ(v.normal, (Vec3f{0.0f, 0.0f, 1.0f}));
        }
    }
    PositionNormalMesh none;
    // Zero segments or zero stacks produce nothing at all, not even caps.
    generateCylinder(none, {0, 1, 1.0f, 1.0f, 1.0f, 1});
    generateCylinder(none, {6, 0, 1.0f, 1.0f, 1.0f, 1});
    EXPECT_TRUE(none.vertices.empty() && none.indices.empty());
}

TEST(MeshGenerators, ConeHasOneApexPerSegmentAndSlopedNormals) {
    PositionNormalMesh mesh;
    generateCone(mesh, {1.0f, 0.70710677f, 4});
    EXPECT_EQ(mesh.vertices.size(), 12u);
    EXPECT_EQ(mesh.indices.size(), 18u);
    // Vertices 0 to 3 are the side's base ring and 4 to 7 the apex copies. The slope gives the
    // normal a z of r / sqrt(h * h + r * r), here 0.7071 / sqrt(1.5) = 0.57735.
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(mesh.vertices[j].normal[2], 0.57735f, 1e-5f) << j;
    for (int j = 4; j < 8; ++j) expectNear(mesh.vertices[j].position, {0.0f, 0.0f, 0.5f});
    // The apex normal points between its segment's two base corners.
    expectNear(mesh.vertices[4].normal, {0.57735f, 0.57735f, 0.57735f}, 1e-5f);
    expectOutwardWinding(mesh);
    expectIndicesInRange(mesh);

    PositionNormalMesh none;
    generateCone(none, {1.0f, 1.0f, 0});
    EXPECT_TRUE(none.vertices.empty());
}

TEST(MeshGenerators, TorusWeldsItsSeamsAway) {
    const TorusParams params{4, 6, 0.70710677f, 0.10606602f};
    PositionNormalMesh grid;
    generateTorusGrid(grid, params);
    // The grid repeats its first row and column to close both turns, which makes (4 + 1) * (6 + 1)
    // = 35 vertices. Welding removes the repeats and leaves 4 * 6 = 24, while the 24 quads keep
    // their 144 indices.
    EXPECT_EQ(grid.vertices.size(), 35u);
    PositionNormalMesh torus;
    generateTorus(torus, params);
    EXPECT_EQ(torus.vertices.size(), 24u);
    EXPECT_EQ(torus.indices.size(), 144u);
    expectIndicesInRange(torus);
    for (const PositionNormalVertex& v : torus.vertices) {
        // Every vertex lies on the tube, its normal pointing away from the tube's core.
        const float radial = std::hypot(v.position[0], v.position[1]);
        EXPECT_NEAR(std::hypot(radial - params.majorRadius, v.position[2]), params.minorRadius, 1e-6f);
        const Vec3f core{v.position[0] / radial * params.majorRadius, v.position[1] / radial * params.majorRadius, 0.0f};
        const Vec3f out = v.position - core;
        // The offset from the core has the length of the minor radius, so the dot product reaches
        // that value only if the normal has unit length and points straight outward.
        EXPECT_NEAR(Scene::dot(out, v.normal), params.minorRadius, 1e-6f);
    }
    for (std::size_t t = 0; t < torus.indices.size() / 3; ++t) {
        // A torus is not convex and its centre lies outside the tube, so winding is judged against
        // a vertex normal instead of the direction from the origin.
        const std::uint16_t first = torus.indices[3 * t];
        EXPECT_GT(Scene::dot(triangleNormal(torus, t), torus.vertices[first].normal), 0.0f) << t;
    }
}

TEST(MeshGenerators, WeldingMergesOnlyWithinTheTolerance) {
    PositionNormalMesh mesh;
    // Vertices 0 and 1 are 0.0005 apart, within the tolerance of 0.001; vertices 1 and 2 are
    // 0.0015 apart. The normals all differ, so the test also shows that only positions decide a
    // merge and that the vertex met first keeps its normal.
    mesh.vertices = {{{0, 0, 0}, {1, 0, 0}}, {{0.0005f, 0, 0}, {0, 1, 0}}, {{0.002f, 0, 0}, {0, 0, 1}}};
    mesh.indices = {2, 1, 0, 0, 1, 2};
    weldVertices(mesh, 0.001f);
    // Vertex 2 comes first now; vertex 0 merges into vertex 1, met before it.
    ASSERT_EQ(mesh.vertices.size(), 2u);
    EXPECT_EQ(mesh.vertices[0].position, (Vec3f{0.002f, 0, 0}));
    EXPECT_EQ(mesh.vertices[1].position, (Vec3f{0.0005f, 0, 0}));
    EXPECT_EQ(mesh.vertices[1].normal, (Vec3f{0, 1, 0}));
    // Old index 2 becomes 0, while 1 and 0 both become 1. Triangles that collapse this way stay in
    // the list.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint16_t>{0, 1, 1, 1, 1, 0}));
}

// An arrow is built from pieces of 80 vertices and 228 indices, a shaft and one or two heads.
// Centring a single arrow uses the shaft alone: 3 less the head's 0.6667 leaves 2.3333, so z runs
// from -1.1667 to 1.8333. The double arrow is centred over its full length.
struct ArrowCase {
    std::string name;
    std::uint8_t doubleHeaded;
    std::uint8_t centred;
    std::size_t vertices;
    std::size_t indices;
    float zMin;
    float zMax;
};

class ArrowShapes : public testing::TestWithParam<ArrowCase> {};

TEST_P(ArrowShapes, HaveTheirCountsAndExtent) {
    const ArrowCase& c = GetParam();
    PositionNormalMesh mesh;
    generateArrow(mesh, {20, 1, 3.0f, 0.21213204f, 0.6666667f, 0.42426407f, c.doubleHeaded, c.centred});
    EXPECT_EQ(mesh.vertices.size(), c.vertices);
    EXPECT_EQ(mesh.indices.size(), c.indices);
    expectIndicesInRange(mesh);
    float lo = 1e9f;
    float hi = -1e9f;
    for (const PositionNormalVertex& v : mesh.vertices) {
        lo = std::min(lo, v.position[2]);
        hi = std::max(hi, v.position[2]);
    }
    EXPECT_NEAR(lo, c.zMin, 1e-5f);
    EXPECT_NEAR(hi, c.zMax, 1e-5f);
    // Each piece is convex around its own axis point, so faces point away from the axis
    // or along it; tips point away from the middle.
    for (std::size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        const Vec3f n = triangleNormal(mesh, t);
        if (Scene::dot(n, n) < 1e-12f) continue;
        const Vec3f p = centroid(mesh, t);
        const float mid = (c.zMin + c.zMax) / 2.0f;
        // A normal with an x or y part belongs to a sloped or upright face; the others are flat
        // caps.
        const bool side = std::fabs(n[0]) + std::fabs(n[1]) > 1e-6f;
        if (side) {
            EXPECT_GT(n[0] * p[0] + n[1] * p[1], 0.0f) << t;
        } else if (std::fabs(p[2] - mid) > 1.0f) {
            EXPECT_GT(n[2] * (p[2] - mid), 0.0f) << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MeshGenerators, ArrowShapes,
                         testing::Values(ArrowCase{"SingleFromZero", 0, 0, 160, 456, 0.0f, 3.0f},
                                         ArrowCase{"DoubleFromZero", 1, 0, 240, 684, 0.0f, 3.0f},
                                         ArrowCase{"SingleCentredOnShaft", 0, 1, 160, 456, -1.1666666f, 1.8333334f},
                                         ArrowCase{"DoubleCentred", 1, 1, 240, 684, -1.5f, 1.5f}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
