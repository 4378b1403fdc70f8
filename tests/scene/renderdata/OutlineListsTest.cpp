/*
 * Checks the instance records that outline polyhedra and surface grids, both their edges and their
 * corners. Each test fills a new structure through put, runs one builder directly through build
 * and compares the returned columns with positions worked out in the test. The polyhedron tests
 * write a finished hull straight into the registry, so no hull search takes part. The surface
 * tests take the expected extent of the box from a table of repeats.
 */
#include <gtest/gtest.h>

#include <string>

#include "RenderDataTestSupport.h"

namespace {

using namespace renderdatatest;

std::uint32_t tetrahedron(Structure& s, const Scene::Vec3d& centre, std::int32_t status = 1) {
    const auto e = s.polyhedronManager.create().entity;
    put<Scene::CoordinateComponent>(s, e, centre);
    Scene::PolyhedronHullComponent hull;
    // These are alternate corners of a unit cube, so each edge is a face diagonal: from the first
    // to the second the difference is (0, 1, 1), of length sqrt(2). The edge test relies on that
    // length.
    hull.vertices = {{0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}};
    hull.edges = {0, 1, 0, 2, 0, 3, 1, 2, 1, 3, 2, 3};
    hull.status = status;
    put<Scene::PolyhedronHullComponent>(s, e, hull);
    put<Scene::LineWidthComponent>(s, e, 0.03f);
    return e;
}

TEST(PolyhedronListTest, TetrahedraStaggerEveryRecordOfTheList) {
    auto s = makeStructure();
    const std::vector<std::uint32_t> ids{tetrahedron(*s, {0, 0, 0}), tetrahedron(*s, {0.25, 0, 0})};
    const auto hull = read<Scene::PolyhedronHullComponent>(*s, ids[0]);
    const auto edges = build(&buildPolyhedronEdgeList, *s, ids);
    ASSERT_EQ(edges.size(), 12u);
    for (std::size_t q = 0; q < 12; ++q) {
        const Scene::Vec3f c{q < 6 ? 0.0f : 0.25f, 0.0f, 0.0f};
        const std::size_t k = 2 * (q % 6);
        const Scene::Vec3f mid = ((c + hull.vertices[hull.edges[k]]) + (c + hull.vertices[hull.edges[k + 1]])) * 0.5f;
        const float shift = 5e-7f * static_cast<float>(q);  // 6 to 11 steps for the second polyhedron
        // The tolerance is a fifth of one 5e-7 step, so a shift that is missing, or that starts
        // again at zero for the second polyhedron, fails here. Its first edge has q = 6 and must
        // lie 3e-6 off.
        expectNear(xyz(edges[q].column3), {mid[0] + shift, mid[1] + shift, mid[2] + shift}, 1e-7f);
        EXPECT_NEAR(std::sqrt(Scene::dot(edges[q].column0, edges[q].column0)), 0.03f, 1e-7f);
        EXPECT_NEAR(axialLength(edges[q]), std::sqrt(2.0f), 1e-6f);
        EXPECT_EQ(edges[q].entityId, ids[q / 6]);
    }
    const auto vertices = build(&buildPolyhedronVertexList, *s, ids);
    ASSERT_EQ(vertices.size(), 8u);
    for (std::size_t q = 0; q < 8; ++q) {
        const Scene::Vec3f p = Scene::Vec3f{q < 4 ? 0.0f : 0.25f, 0.0f, 0.0f} + hull.vertices[q % 4];
        const float shift = 5e-7f * static_cast<float>(q);
        expectNear(xyz(vertices[q].column3), {p[0] + shift, p[1] + shift, p[2] + shift}, 1e-7f);
        EXPECT_FLOAT_EQ(vertices[q].column0[0], 1.001f * 0.03f);
        EXPECT_EQ(vertices[q].color, packColorRgba8(s->sceneContext()->polyhedronLineColor));
    }
}

TEST(PolyhedronListTest, NeedsABuiltHullAndAnEdgeRadius) {
    auto s = makeStructure();
    const auto thin = tetrahedron(*s, {0, 0, 0});
    put<Scene::LineWidthComponent>(*s, thin, 0.0f);
    const auto unbuilt = tetrahedron(*s, {0, 0, 0}, 2);
    const auto noHull = s->polyhedronManager.create().entity;
    const auto noEdges = tetrahedron(*s, {0, 0, 0});
    auto hull = read<Scene::PolyhedronHullComponent>(*s, noEdges);
    // A single index makes no pair, so this hull gives no edge record, yet its four vertices still
    // give corner records. The other three entities each fail a condition that both builders
    // share.
    hull.edges = {3};
    put<Scene::PolyhedronHullComponent>(*s, noEdges, hull);
    const std::vector<std::uint32_t> ids{thin, unbuilt, noHull, noEdges};
    EXPECT_TRUE(build(&buildPolyhedronEdgeList, *s, ids).empty());
    const auto vertices = build(&buildPolyhedronVertexList, *s, ids);
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[0].entityId, noEdges);
}

struct GridCase {
    const char* name;
    std::optional<Scene::RepeatComponent> repeat;
    float xLow, xHigh;  // x extent of the box relative to the base point
};

// Ten grid points span nine unit steps, so one repeat reaches from 0 to 9. Repeats from -1 to 2
// scale that span at both ends: -1 * 9 = -9 and 2 * 9 = 18.
const GridCase kGridCases[] = {
    {"single_repeat_by_default", std::nullopt, 0.0f, 9.0f},
    {"repeat_minus_one_to_two_on_x", Scene::RepeatComponent{{{{-1, 2}, {0, 1}, {0, 1}}}, {}}, -9.0f, 18.0f},
};

class SurfaceGridTest : public testing::TestWithParam<GridCase> {};

TEST_P(SurfaceGridTest, SpansTheGridOverItsRepeats) {
    const GridCase& c = GetParam();
    auto s = makeStructure();
    const auto e = s->surfaceManager.create().entity;
    put<Scene::OriginComponent>(*s, e, Scene::Vec3d{1, 2, 3});
    put<Scene::SpatialShiftComponent>(*s, e, Scene::Vec3d{0.5, 0, 0});
    put<Scene::SurfaceGridSizeComponent>(*s, e, std::array<std::uint32_t, 3>{10, 10, 10});
    put<Scene::LineWidthComponent>(*s, e, 0.02f);
    if (c.repeat) put<Scene::RepeatComponent>(*s, e, *c.repeat);
    const auto corners = build(&buildSurfaceGridCornerList, *s, {e});
    ASSERT_EQ(corners.size(), 8u);
    const BoxCorners unit = boxCorners({0, 0, 0}, {1, 1, 1});
    for (std::size_t i = 0; i < 8; ++i) {
        // A unit corner coordinate is 0 or 1 and picks the low or high end. The base 1.5 is the
        // origin's 1 plus the shift's 0.5.
        const float x = unit[i][0] == 0.0f ? c.xLow : c.xHigh;
        expectNear(xyz(corners[i].column3), {1.5f + x, 2.0f + 9.0f * unit[i][1], 3.0f + 9.0f * unit[i][2]});
        EXPECT_EQ(corners[i].column0[0], 0.02f);  // the edge radius itself, not 1.001 times it
    }
    const auto edges = build(&buildSurfaceGridEdgeList, *s, {e});
    ASSERT_EQ(edges.size(), 12u);
    // The first edge runs along x, the repeated axis, so its length is 9 in the first case and 18
    // + 9 = 27 in the second.
    EXPECT_NEAR(axialLength(edges[0]), c.xHigh - c.xLow, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfaceGridTest, testing::ValuesIn(kGridCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SurfaceGridTest, DefaultRadiusZeroDrawsNothing) {
    auto s = makeStructure();
    const auto e = s->surfaceManager.create().entity;
    // No line width is put here, so the radius the surface was created with has to suppress both
    // lists.
    put<Scene::SurfaceGridSizeComponent>(*s, e, std::array<std::uint32_t, 3>{4, 4, 4});
    EXPECT_TRUE(build(&buildSurfaceGridEdgeList, *s, {e}).empty());
    EXPECT_TRUE(build(&buildSurfaceGridCornerList, *s, {e}).empty());
}

}  // namespace
