/*
 * Checks how colours, half floats and transforms are packed into the words of an InstanceRecord.
 * Tables cover packColorRgba8, floatToHalf and segmentRecord with exact or near-exact results. The
 * remaining tests read whole records back, either default ones, ones made by buildAtomList from a
 * structure, or ones made by axisFrameRecord. The point they share is word 5, where the fourth
 * element of column 0 is squeezed into a half float beside the flag bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "RenderDataTestSupport.h"
#include "scene/components/Tags.h"

namespace {

using namespace renderdatatest;

struct PackCase {
    const char* name;
    Scene::Color color;
    std::array<std::uint8_t, 4> bytes;  // red first
};

// A channel is clamped, multiplied by 255 and rounded to the nearest step: 0.5 gives 127.5 and so
// 128, 0.0019 gives 0.48 and so 0, 0.0021 gives 0.54 and so 1. NaN needs its own row because
// clamping by comparison does not by itself settle what it becomes.
const PackCase kPackCases[] = {
    {"clamps_above_one_and_below_zero_and_rounds_half_up", {1.2f, -0.1f, 0.5f, 1.0f}, {255, 0, 128, 255}},
    {"black_transparent", {0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
    {"nan_channel_is_zero", {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.2f, 0.999f}, {0, 255, 51, 255}},
    {"just_below_half_step_truncates", {0.0019f, 0.0021f, 1.0f / 255.0f, 254.4f / 255.0f}, {0, 1, 1, 254}},
};

class PackColorTest : public testing::TestWithParam<PackCase> {};

TEST_P(PackColorTest, PlacesRedInTheLowestByte) {
    const PackCase& c = GetParam();
    const std::uint32_t packed = packColorRgba8(c.color);
    // Byte i of the word is channel i, so the first row packs to 0xFF8000FF, with red 255 lowest
    // and alpha 255 highest.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((packed >> (8 * i)) & 0xFFu, c.bytes[i]) << "channel " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, PackColorTest, testing::ValuesIn(kPackCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct HalfCase {
    const char* name;
    float value;
    std::uint16_t half;
};

// Near 1.0 neighbouring halves are 1/1024 apart, so 1 + 1/2048 lies midway between 0x3C00 and
// 0x3C01 and goes to the even 0x3C00, while 1 + 3/2048 goes up to 0x3C02. In the same way 65520 is
// midway between 65504 and the next step, 65536, and becomes infinity.
const HalfCase kHalfCases[] = {
    {"one", 1.0f, 0x3C00},
    {"minus_two", -2.0f, 0xC000},
    {"largest_finite", 65504.0f, 0x7BFF},
    {"overflow_is_infinity", 65520.0f, 0x7C00},
    {"tie_rounds_to_even_down", 1.0f + 1.0f / 2048.0f, 0x3C00},
    {"tie_rounds_to_even_up", 1.0f + 3.0f / 2048.0f, 0x3C02},
    {"above_tie_rounds_up", 1.0f + 1.0f / 2048.0f + 1.0f / 65536.0f, 0x3C01},
    {"smallest_subnormal", 5.9604645e-8f, 0x0001},
    {"largest_subnormal", 6.0975552e-5f, 0x03FF},
    {"underflow_keeps_sign", -1e-9f, 0x8000},
    {"infinity", std::numeric_limits<float>::infinity(), 0x7C00},
};

class HalfTest : public testing::TestWithParam<HalfCase> {};

TEST_P(HalfTest, ConvertsWithRoundToNearestEven) {
    const HalfCase& c = GetParam();
    EXPECT_EQ(floatToHalf(c.value), c.half);
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfTest, testing::ValuesIn(kHalfCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HalfTest, NanStaysNanAndHalvesReadBack) {
    const std::uint16_t nan = floatToHalf(std::numeric_limits<float>::quiet_NaN());
    // All exponent bits set is shared by infinity and NaN; only a mantissa that is not zero tells
    // them apart, so a conversion that dropped it would turn NaN into infinity. The values read
    // back below are exactly representable as halves, hence the exact comparison.
    EXPECT_EQ(nan & 0x7C00u, 0x7C00u);
    EXPECT_NE(nan & 0x03FFu, 0u);
    EXPECT_TRUE(std::isnan(halfToFloat(nan)));
    for (const float v : {0.5f, -3.25f, 1024.0f, 6.1035156e-5f, 5.9604645e-8f}) EXPECT_EQ(halfToFloat(floatToHalf(v)), v);
}

TEST(InstanceRecordTest, DefaultRecordIsIdentityWithZeroWordFive) {
    const InstanceRecord r;
    EXPECT_EQ(word(r, 0), 0u);
    EXPECT_EQ(word(r, 1), 0u);
    EXPECT_EQ(word(r, 5), 0u);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Words 2-4 and 6-17 are the identity columns without the half.
    const std::size_t floats[] = {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // Pairs each word with its matrix element. Element 3 is skipped because it lives in word 5, so
    // word 4 holds element 2 and word 6 holds element 4.
    const std::size_t element[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < 15; ++i) {
        float f;
        const std::uint32_t w = word(r, floats[i]);
        // Copies the bits into a float, as reading the integer through a float pointer would break
        // the aliasing rules.
        std::memcpy(&f, &w, sizeof f);
        EXPECT_EQ(f, identity[element[i]]) << "word " << floats[i];
    }
    EXPECT_EQ(r.normalBlock, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(InstanceRecordTest, WordFiveCarriesHalfAndFlagsOfAVisibleSelectedUnlitAtom) {
    auto s = makeStructure();
    const auto atom = s->atomManager.create(6, {1.0, 2.0, 3.0}, "C1").entity;
    put<Scene::SelectedComponent>(*s, atom);
    drop<Scene::EnableLightingComponent>(*s, atom);
    // An affine model matrix whose fourth element of column 0 is not zero.
    Scene::Mat4f model = Scene::identityMat4f();
    model[3] = 0.5f;
    put<Scene::ModelMatrixComponent>(*s, atom, model);
    const auto records = build(&buildAtomList, *s, {atom});
    // Stops the test here if the count is wrong, since records[0] would not exist in an empty
    // result.
    ASSERT_EQ(records.size(), 1u);
    // The low sixteen bits are the half of model[3], 0x3800 for 0.5, and bits 16 and 17 are flags.
    // With model[3] back at 0 the flags must remain unchanged.
    EXPECT_EQ(word(records[0], 5), (1u << 16 | 1u << 17 | 0x3800u));
    model[3] = 0.0f;
    put<Scene::ModelMatrixComponent>(*s, atom, model);
    EXPECT_EQ(word(build(&buildAtomList, *s, {atom})[0], 5), (1u << 16 | 1u << 17));
}

struct SegmentCase {
    const char* name;
    Scene::Vec3f a, b;
    Scene::Vec3f column0, column1, column2;
};

// All rows use radius 0.5. Columns 0 and 1 carry the radius and column 2 is b - a, so its length
// is the segment's: from z = 2 to z = -1 it is (0, 0, -3), centred on z = 0.5. Pointing straight
// down is a case of its own, because the axis is then opposite to z and gives no unique turning
// axis.
const SegmentCase kSegmentCases[] = {
    {"along_minus_z_turns_half_about_x", {0, 0, 2}, {0, 0, -1}, {0.5f, 0, 0}, {0, -0.5f, 0}, {0, 0, -3}},
    {"along_plus_z_is_identity", {1, 1, 0}, {1, 1, 4}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 4}},
    {"along_plus_x_turns_z_onto_x", {0, 0, 0}, {2, 0, 0}, {0, 0, -0.5f}, {0, 0.5f, 0}, {2, 0, 0}},
};

class SegmentTest : public testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentTest, CentresAUnitCylinderOnTheMidpoint) {
    const SegmentCase& c = GetParam();
    const InstanceRecord r = segmentRecord(c.a, c.b, 0.5f);
    expectNear(r.column0, c.column0);
    expectNear(xyz(r.column1), c.column1);
    expectNear(xyz(r.column2), c.column2);
    expectNear(xyz(r.column3), (c.a + c.b) * 0.5f);
    EXPECT_EQ(r.column0w, 0u);
    EXPECT_EQ(r.column1[3], 0.0f);
    EXPECT_EQ(r.column2[3], 0.0f);
    EXPECT_EQ(r.column3[3], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SegmentTest, testing::ValuesIn(kSegmentCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SegmentTest, ObliqueFrameIsOrthonormalTimesRadius) {
    // The segment is 3 long and the radius squared is 0.0625. The cross product of columns 0 and 1
    // thus has length 0.0625, and multiplying by 16 makes it a unit vector to compare with column
    // 2 divided by 3.
    const InstanceRecord r = segmentRecord(Scene::Vec3f{0, 0, 0}, Scene::Vec3f{1, 2, -2}, 0.25f);
    const Scene::Vec3f c0 = r.column0, c1 = xyz(r.column1), c2 = xyz(r.column2);
    EXPECT_NEAR(Scene::dot(c0, c0), 0.0625f, 1e-6f);
    EXPECT_NEAR(Scene::dot(c1, c1), 0.0625f, 1e-6f);
    EXPECT_NEAR(Scene::dot(c0, c1), 0.0f, 1e-6f);
    EXPECT_NEAR(Scene::dot(c0, c2), 0.0f, 1e-6f);
    expectNear(c2, {1, 2, -2});
    // Right-handed: column0 × column1 points along the axis.
    expectNear(Scene::cross(c0, c1) * 16.0f, c2 * (1.0f / 3.0f));
}

TEST(InstanceRecordTest, AxisFrameScalesRotationColumnsAndKeepsTheirW) {
    // The third column of this rotation is the given axis, so scaling it by 3 must yield (0, 3,
    // 0). The planted 0.25 is scaled with its column by 2 and comes back as exactly 0.5, while the
    // last column takes its position from the argument and its w from R[15].
    Scene::Mat4f R = Scene::rotationOntoZ({0.0f, 1.0f, 0.0f});
    R[3] = 0.25f;
    const InstanceRecord r = axisFrameRecord(R, 2.0f, 3.0f, {4, 5, 6});
    expectNear(r.column0, {2.0f * R[0], 2.0f * R[1], 2.0f * R[2]});
    EXPECT_EQ(halfToFloat(r.column0w), 0.5f);
    expectNear(xyz(r.column2), {0, 3, 0});
    EXPECT_EQ(r.column3, (std::array<float, 4>{4, 5, 6, R[15]}));
}

}  // namespace
