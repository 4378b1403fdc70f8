/*
 * Checks the records for box edges, box corners and lines. The box helper sets origin, lengths and
 * style, and the edge and corner builders are then run on the same box, so that tubes and spheres
 * can be compared. A table covers boxes with sides of zero or tiny length, and a further test
 * hands both builders boxes they must reject. The line tests use dashedLine to vary the fragment
 * count, and change the scene's scale between two builds of one line.
 */
#include <gtest/gtest.h>

#include <string>

#include "RenderDataTestSupport.h"

namespace {

using namespace renderdatatest;

// The style decides how origin and lengths are read: 0 takes them as fractions of the cell
// vectors, 1 as Cartesian values.
std::uint32_t box(Structure& s, const Scene::Vec3d& origin, const Scene::Vec3f& lengths, std::int32_t style) {
    const auto e = s.boxManager.create().entity;
    put<Scene::OriginComponent>(s, e, origin);
    put<Scene::BoxLengthComponent>(s, e, lengths);
    put<Scene::UnionStyleComponent>(s, e, style);
    return e;
}

TEST(BoxListTest, FractionalBoxFollowsTheCellVectors) {
    auto s = makeStructure();
    // Three different oblique angles make the image of (1, 1, 1) depend on all cell vectors, so a
    // box left parallel to the x, y and z axes would miss c7.
    scenetest::setCell(*s, 5.0, 6.0, 7.0, 80.0, 110.0, 100.0, 1);
    const auto e = box(*s, {0, 0, 0}, {1, 1, 1}, 0);
    const auto corners = build(&buildBoxCornerList, *s, {e});
    ASSERT_EQ(corners.size(), 8u);
    const Scene::Vec3f c7 = Scene::toFloat(s->unitCellContext()->fractionalToCartesian({1, 1, 1}));
    expectNear(xyz(corners[7].column3), c7, 1e-4f);
    expectNear(xyz(corners[1].column3), Scene::toFloat(s->unitCellContext()->fractionalToCartesian({1, 0, 0})));
    const auto edges = build(&buildBoxEdgeList, *s, {e});
    ASSERT_EQ(edges.size(), 12u);
    // Edge (7,6) runs from c7 back to c6 = image of (0, 1, 1): the a vector reversed.
    expectNear(xyz(edges[11].column2), Scene::toFloat(s->unitCellContext()->fractionalToCartesian({-1, 0, 0})), 1e-4f);
}

struct BoxCase {
    const char* name;
    Scene::Vec3f lengths;
    std::size_t edges;
    std::vector<std::size_t> corners;  // which of c0 … c7 get a sphere
};

// c1, c2 and c3 lie along x, y and z from c0, c4 is x + y, c5 x + z, c6 y + z and c7 the far
// corner. Where corners coincide, the lowest number keeps the sphere: at zero height c3, c5, c6
// and c7 fall on c0, c1, c2 and c4. Sides of 0.01 still count as edges, but there even c0 gets no
// sphere.
const BoxCase kBoxCases[] = {
    {"cube_has_every_edge_and_corner", {2, 3, 4}, 12, {0, 1, 2, 3, 4, 5, 6, 7}},
    // (0,3), (1,5), (2,6) and (7,4) have no length; the others draw each side twice.
    {"flat_box_8_edges_4_corners", {2, 3, 0}, 8, {0, 1, 2, 4}},
    {"line_like_box_along_y", {0, 3, 0}, 4, {0, 2}},
    {"tiny_box_keeps_edges_but_no_corners", {0.01f, 0.01f, 0.01f}, 12, {}},
};

class BoxShapeTest : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxShapeTest, LeavesOutDegenerateEdgesAndCorners) {
    const BoxCase& c = GetParam();
    auto s = makeStructure();
    s->sceneContext()->boxScale = 2.0f;
    const auto e = box(*s, {1, 1, 1}, c.lengths, 1);
    put<Scene::LineWidthComponent>(*s, e, 0.05f);
    const auto edges = build(&buildBoxEdgeList, *s, {e});
    EXPECT_EQ(edges.size(), c.edges);
    // The tube's radius is the box's line width times the box scale, 0.05 · 2 = 0.1, whatever its
    // sides measure.
    for (const auto& r : edges) EXPECT_NEAR(std::sqrt(Scene::dot(r.column0, r.column0)), 0.1f, 1e-6f);
    const auto corners = build(&buildBoxCornerList, *s, {e});
    ASSERT_EQ(corners.size(), c.corners.size());
    // The positions come from boxCorners itself, so this checks which corners are kept and in what
    // order, not how they are numbered.
    const BoxCorners expected = boxCorners({1, 1, 1}, c.lengths);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        expectNear(xyz(corners[i].column3), expected[c.corners[i]]);
        // The sphere is a thousandth wider than the tubes that meet in it, 0.1001 against 0.1.
        EXPECT_FLOAT_EQ(corners[i].column0[0], 2.0f * 1.001f * 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxShapeTest, testing::ValuesIn(kBoxCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BoxListTest, TestsVisibilityAndSideAgain) {
    auto s = makeStructure();
    const auto hidden = box(*s, {0, 0, 0}, {1, 1, 1}, 1);
    drop<Scene::VisibleComponent>(*s, hidden);
    const auto translucent = box(*s, {0, 0, 0}, {1, 1, 1}, 1);
    put<Scene::ColorComponent>(*s, translucent, Scene::Color{1, 1, 1, 0.5f});
    // The ids go to the builders unfiltered, so each must test visibility and alpha itself. The
    // last argument picks the side: true for the opaque list, false for the transparent one.
    for (const RenderListBuilder builder : {&buildBoxEdgeList, &buildBoxCornerList}) {
        EXPECT_TRUE(build(builder, *s, {hidden, translucent}, true).empty());
        const auto transparent = build(builder, *s, {hidden, translucent}, false);
        ASSERT_FALSE(transparent.empty());
        // The hidden box comes first in the ids; had it been drawn, the first record would be its
        // own.
        EXPECT_EQ(transparent[0].entityId, translucent);
        EXPECT_EQ(transparent[0].color, packColorRgba8({1, 1, 1, 0.5f}));
    }
}

std::uint32_t dashedLine(Structure& s, std::uint8_t fragments) {
    const auto e = s.lineManager.create({0, 0, 0}, {5, 0, 0}, {1, 0, 0, 1}, 0.1f).entity;
    // Reading the component, changing one field and putting it back keeps the line's other data as
    // created.
    auto data = read<Scene::LineDataComponent>(s, e);
    data.fragments = fragments;
    put<Scene::LineDataComponent>(s, e, data);
    return e;
}

TEST(LineListTest, ThreeFragmentsAreFifthsAtTenths) {
    auto s = makeStructure();
    const auto e = dashedLine(*s, 3);
    const auto records = build(&buildLineList, *s, {e});
    ASSERT_EQ(records.size(), 3u);
    // Pieces and gaps are each 5 / 5 = 1 long, so the pieces cover 0 … 1, 2 … 3 and 4 … 5.
    const float at[] = {0.5f, 2.5f, 4.5f};
    for (std::size_t i = 0; i < 3; ++i) {
        expectNear(xyz(records[i].column3), {at[i], 0, 0});
        EXPECT_NEAR(axialLength(records[i]), 1.0f, 1e-5f);
        EXPECT_NEAR(std::sqrt(Scene::dot(records[i].column0, records[i].column0)), 0.1f, 1e-6f);
        EXPECT_EQ(records[i].color, 0xFF0000FFu);
    }
}

TEST(LineListTest, SinglePieceCopiesTheModelMatrixOnlyAtScaleOne) {
    auto s = makeStructure();
    const auto e = dashedLine(*s, 1);
    const auto copied = build(&buildLineList, *s, {e});
    ASSERT_EQ(copied.size(), 1u);
    const InstanceRecord model = copiedRecord(read<Scene::ModelMatrixComponent>(*s, e).value);
    EXPECT_EQ(copied[0].column0, model.column0);
    EXPECT_EQ(copied[0].column3, model.column3);
    // The model matrix lacks the line scale factor: factor 2 rebuilds the piece from the rotation.
    s->sceneContext()->lineScale = 2.0f;
    const auto scaled = build(&buildLineList, *s, {e});
    ASSERT_EQ(scaled.size(), 1u);
    // The factor widens the line, 0.1 · 2 = 0.2, and leaves its length and centre alone.
    EXPECT_NEAR(std::sqrt(Scene::dot(scaled[0].column0, scaled[0].column0)), 0.2f, 1e-6f);
    EXPECT_NEAR(axialLength(scaled[0]), 5.0f, 1e-5f);
    expectNear(xyz(scaled[0].column3), {2.5f, 0, 0});
}

// Unlike a single-coloured bond, which keeps its cylinder at zero fragments, a line then
// disappears.
TEST(LineListTest, NoFragmentsNoRecord) {
    auto s = makeStructure();
    EXPECT_TRUE(build(&buildLineList, *s, {dashedLine(*s, 0)}).empty());
}

}  // namespace
