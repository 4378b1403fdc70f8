/*
 * Checks where the shaft and head instances of vectors are placed. arrow creates a vector of known
 * width and head scales, build runs one of the two list builders over it, and the tests read
 * position, size and direction from the columns of the resulting instances. The table covers
 * placement by style; the tests after it cover zero sizes and the scale factor of the scene.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "RenderDataTestSupport.h"

namespace {

using namespace renderdatatest;

// Anchor (1, 2, 3), direction +x, width 0.1, head length scale 2 and head width scale 2:
// H = l_h = 0.2, r_h = 0.1 × √2 × 2.
constexpr float kHeadRadius = 0.1f * 1.4142135f * 2.0f;

// The vector starts at (1, 2, 3) and points along +x, so a place along it is just an offset in x.
// The components are put on after create, which lets a case set the width or the head length to 0.
std::uint32_t arrow(Structure& s, std::int32_t style, double length, float width = 0.1f,
                    float headLengthScale = 2.0f) {
    const auto e = s.vectorManager.create({1, 2, 3}, {length, 0, 0}).entity;
    put<Scene::UnionStyleComponent>(s, e, style);
    put<Scene::WidthComponent>(s, e, width);
    put<Scene::HeadLengthScaleComponent>(s, e, headLengthScale);
    put<Scene::HeadWidthScaleComponent>(s, e, 2.0f);
    return e;
}

struct Head {
    float along;   // centre, from the anchor along d
    float length;  // axial length
    float radius;
    bool reversed;
};

// shaft is empty where no shaft may be built. heads must be in the order the builder returns them,
// since the test compares by index.
struct VectorCase {
    const char* name;
    std::int32_t style;
    double length;
    std::optional<std::pair<float, float>> shaft;  // centre along d, length
    std::vector<Head> heads;
};

// With L = 10 and H = 0.2, a head at the tip has its centre at L − H/2 = 9.9 and takes H off the
// shaft: 9.8 is left with one head, 9.6 with two. Styles 3 and 4 shift all of this back by L/2, so
// the tip head lies at 4.9 and the shaft of style 3 at 4.9 − 5 = −0.1.
const VectorCase kVectorCases[] = {
    {"style_0_shaft_from_the_anchor", 0, 10.0, {{5.0f, 10.0f}}, {{0.0f, 0.2f, kHeadRadius, false}}},
    {"style_1_shaft_shortened_by_the_head", 1, 10.0, {{4.9f, 9.8f}}, {{9.9f, 0.2f, kHeadRadius, false}}},
    {"style_2_heads_at_both_ends", 2, 10.0, {{5.0f, 9.6f}},
     {{9.9f, 0.2f, kHeadRadius, false}, {0.1f, 0.2f, kHeadRadius, true}}},
    {"style_3_centred_single", 3, 10.0, {{-0.1f, 9.8f}}, {{4.9f, 0.2f, kHeadRadius, false}}},
    {"style_4_centred_double", 4, 10.0, {{0.0f, 9.6f}},
     {{4.9f, 0.2f, kHeadRadius, false}, {-4.9f, 0.2f, kHeadRadius, true}}},
    {"style_5_centred_without_head", 5, 10.0, {{0.0f, 10.0f}}, {{0.0f, 0.2f, kHeadRadius, false}}},
    {"unknown_style_centred_with_head_on_anchor", 7, 10.0, {{0.0f, 10.0f}}, {{0.0f, 0.2f, kHeadRadius, false}}},
    // Shorter than one head: no shaft, one head shrunk to span the vector from c to c + L d.
    {"short_double_gets_one_shrunk_head", 2, 0.1, std::nullopt, {{0.05f, 0.1f, 0.5f * kHeadRadius, false}}},
};

class VectorListTest : public testing::TestWithParam<VectorCase> {};

TEST_P(VectorListTest, PlacesShaftAndHeadsByStyle) {
    const VectorCase& c = GetParam();
    auto s = makeStructure();
    const auto e = arrow(*s, c.style, c.length);
    const auto shafts = build(&buildVectorShaftList, *s, {e});
    ASSERT_EQ(shafts.size(), c.shaft ? 1u : 0u);
    if (c.shaft) {
        expectNear(xyz(shafts[0].column3), {1.0f + c.shaft->first, 2, 3});
        EXPECT_NEAR(axialLength(shafts[0]), c.shaft->second, 1e-5f);
        EXPECT_NEAR(std::sqrt(Scene::dot(shafts[0].column0, shafts[0].column0)), 0.1f, 1e-6f);
        EXPECT_EQ(shafts[0].color, packColorRgba8(s->sceneContext()->vectorColor));
    }
    const auto heads = build(&buildVectorHeadList, *s, {e});
    ASSERT_EQ(heads.size(), c.heads.size());
    // The matrix is stored column after column: R[0..2] is column 0 and R[4..6] is column 1.
    const Scene::Mat4f R = read<Scene::RotationMatrixComponent>(*s, e).value;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const Head& h = c.heads[i];
        SCOPED_TRACE("head " + std::to_string(i));
        expectNear(xyz(heads[i].column3), {1.0f + h.along, 2, 3});
        const float sign = h.reversed ? -1.0f : 1.0f;
        // A reversed head is a half turn about local y: columns 0 and 2 negated, column 1 kept.
        expectNear(heads[i].column0, Scene::Vec3f{R[0], R[1], R[2]} * (sign * h.radius));
        expectNear(xyz(heads[i].column1), Scene::Vec3f{R[4], R[5], R[6]} * h.radius);
        expectNear(xyz(heads[i].column2), Scene::Vec3f{1, 0, 0} * (sign * h.length));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VectorListTest, testing::ValuesIn(kVectorCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(VectorListTest, ZeroWidthDrawsNothing) {
    auto s = makeStructure();
    const auto e = arrow(*s, 2, 10.0, 0.0f);
    EXPECT_TRUE(build(&buildVectorShaftList, *s, {e}).empty());
    EXPECT_TRUE(build(&buildVectorHeadList, *s, {e}).empty());
}

TEST(VectorListTest, HeadOfNoLengthIsLeftOutInsteadOfDividingByZero) {
    auto s = makeStructure();
    // The head length is width × scale = 0.1 × 0, so nothing is cut from the shaft either and it
    // keeps the full 10.
    const auto e = arrow(*s, 1, 10.0, 0.1f, 0.0f);
    EXPECT_TRUE(build(&buildVectorHeadList, *s, {e}).empty());
    const auto shafts = build(&buildVectorShaftList, *s, {e});
    ASSERT_EQ(shafts.size(), 1u);
    EXPECT_NEAR(axialLength(shafts[0]), 10.0f, 1e-5f);
    // Also with a zero-length vector, where L / l_h would be 0 / 0.
    const auto empty = arrow(*s, 2, 0.0, 0.1f, 0.0f);
    EXPECT_TRUE(build(&buildVectorHeadList, *s, {empty}).empty());
}

TEST(VectorListTest, ScaleFactorScalesEverySize) {
    auto s = makeStructure();
    s->sceneContext()->vectorScale = 2.0f;
    const auto e = arrow(*s, 1, 10.0);
    const auto shafts = build(&buildVectorShaftList, *s, {e});
    ASSERT_EQ(shafts.size(), 1u);
    // Scale 2 makes the vector 20 long and 0.2 wide, so H = 0.4: the shaft is 19.6 long and the
    // centre of the head lies at 20 − 0.2 = 19.8.
    EXPECT_NEAR(axialLength(shafts[0]), 20.0f - 0.4f, 1e-4f);
    const auto heads = build(&buildVectorHeadList, *s, {e});
    ASSERT_EQ(heads.size(), 1u);
    expectNear(xyz(heads[0].column3), {1.0f + 19.8f, 2, 3}, 1e-4f);
}

}  // namespace
