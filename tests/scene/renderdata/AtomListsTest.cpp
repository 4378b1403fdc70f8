/*
 * Checks the instance records that buildAtomList and buildDisplacementEllipseList make from a
 * small Structure. The tests put components on atoms, hand the atom ids straight to a builder
 * through the shared build helper and compare the packed fields of the records that come back. An
 * id that fails a gate gives no record, so the count is asserted before a record is indexed. The
 * ellipse tests share ellipsoidAtom, whose known semi-axes turn the expected lengths into plain
 * multiples of the quantile's scale.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "RenderDataTestSupport.h"

namespace {

using namespace renderdatatest;

TEST(AtomListTest, CopiesTheModelMatrixWithColourIdAndFlags) {
    auto s = makeStructure();
    const auto atom = s->atomManager.create(8, {1.0, -2.0, 0.5}, "O1").entity;
    Scene::Mat4f model{};
    // Sixteen different multiples of 0.25 expose a swapped element. All are exact as floats, and
    // model[3] = 1.0 is exact as a half too, so the checks below can ask for equality.
    for (std::size_t i = 0; i < 16; ++i) model[i] = 0.25f * static_cast<float>(i + 1);
    put<Scene::ModelMatrixComponent>(*s, atom, model);
    put<Scene::ColorComponent>(*s, atom, Scene::Color{1.0f, 0.0f, 0.5f, 1.0f});
    const auto records = build(&buildAtomList, *s, {atom});
    ASSERT_EQ(records.size(), 1u);
    const InstanceRecord& r = records[0];
    EXPECT_EQ(r.entityId, atom);
    // Red is the lowest byte and alpha the highest; the blue 0.5 · 255 = 127.5 rounds up to 0x80.
    EXPECT_EQ(r.color, 0xFF8000FFu);
    EXPECT_EQ(r.flags, InstanceVisible | InstanceLighting);
    EXPECT_EQ(r.column0, (std::array<float, 3>{model[0], model[1], model[2]}));
    EXPECT_EQ(r.column0w, floatToHalf(model[3]));
    EXPECT_EQ(r.column1, (std::array<float, 4>{model[4], model[5], model[6], model[7]}));
    EXPECT_EQ(r.column2, (std::array<float, 4>{model[8], model[9], model[10], model[11]}));
    EXPECT_EQ(r.column3, (std::array<float, 4>{model[12], model[13], model[14], model[15]}));
    EXPECT_EQ(r.normalBlock, InstanceRecord{}.normalBlock);
}

TEST(AtomListTest, RadiusOnlyGatesAndOrderFollowsTheIds) {
    auto s = makeStructure();
    std::vector<std::uint32_t> atoms;
    // The gate goes by magnitude: 0.0 and 5e-9 count as zero and yield nothing, while 1e-7 and
    // even the negative -0.3 pass.
    const double radii[] = {0.5, 0.0, 5e-9, -0.3, 1e-7};
    for (const double radius : radii) {
        const auto e = s->atomManager.create(6, {0, 0, 0}, "C").entity;
        put<Scene::AtomRadiusComponent>(*s, e, radius);
        atoms.push_back(e);
    }
    // A destroyed id in the list yields nothing either.
    const auto gone = s->atomManager.create(6, {0, 0, 0}, "C").entity;
    {
        std::unique_lock lock(s->registryMutex);
        s->registry.destroy(toEntity(gone));
    }
    // This order follows neither creation nor radius, so the surviving sequence 4, 0, 3 can come
    // only from the order of the ids.
    std::vector<std::uint32_t> ids{atoms[4], atoms[0], gone, atoms[1], atoms[2], atoms[3]};
    const auto records = build(&buildAtomList, *s, ids);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].entityId, atoms[4]);
    EXPECT_EQ(records[1].entityId, atoms[0]);
    EXPECT_EQ(records[2].entityId, atoms[3]);
}

// An atom in style 2 of a cubic cell with an identity axis frame and semi-axes 0.1, 0.2, 0.3.
std::uint32_t ellipsoidAtom(Structure& s, const Scene::Color& color = {0.9f, 0.9f, 0.9f, 1.0f}) {
    scenetest::setCell(s, 10, 10, 10, 90, 90, 90);
    const auto e = s.atomManager.create(6, {1.0, 2.0, 3.0}, "C").entity;
    Scene::AtomDisplacementComponent d;
    // The diagonal holds the squared semi-axes, 0.1² = 0.01, 0.2² = 0.04 and 0.3² = 0.09; with no
    // off-diagonal terms the principal axes stay on the cell axes.
    d.tensor = {0.01, 0.04, 0.09, 0.0, 0.0, 0.0};
    put<Scene::AtomDisplacementComponent>(s, e, d);
    put<Scene::ColorComponent>(s, e, color);
    return e;
}

struct ProbabilityCase {
    const char* name;
    double probability;
    float scale;      // sqrt of the chi-square quantile
    float tolerance;  // the Newton steps stop 1e-4 short in probability, far in x where the density is low
};

// The probability is clamped to 0.01 … 0.999 before the quantile is taken: 0.001 shares the scale
// 0.3389 with 0.01, and 1.0, whose quantile would be infinite, acts as 0.999.
const ProbabilityCase kProbabilityCases[] = {
    {"half_gives_1_538", 0.5, 1.5382f, 1e-3f},
    {"below_0_01_acts_as_0_01", 0.001, 0.3389f, 2e-3f},
    {"at_0_01", 0.01, 0.3389f, 2e-3f},
    {"above_0_999_acts_as_0_999", 1.0, 4.0331f, 3e-2f},
    {"ninety_percent", 0.9, 2.5003f, 2e-3f},
};

class EllipseScaleTest : public testing::TestWithParam<ProbabilityCase> {};

TEST_P(EllipseScaleTest, ScalesTheAxisLengthsByTheQuantile) {
    const ProbabilityCase& c = GetParam();
    auto s = makeStructure();
    const auto atom = ellipsoidAtom(*s);
    put<Scene::AtomProbabilityComponent>(*s, atom, c.probability);
    const auto records = build(&buildDisplacementEllipseList, *s, {atom});
    ASSERT_EQ(records.size(), 1u);
    const InstanceRecord& r = records[0];
    // The w of column1 and column2 holds the second and third axis length, for probability 0.5
    // about 0.2 · 1.5382 = 0.308 and 0.3 · 1.5382 = 0.461. Dividing by the semi-axis leaves the
    // scale.
    EXPECT_NEAR(r.column1[3] / 0.2f, c.scale, c.tolerance);
    EXPECT_NEAR(r.column2[3] / 0.3f, c.scale, c.tolerance);
    // The first length travels as a half: rounded to 11 significant bits.
    EXPECT_EQ(r.column0w, floatToHalf(r.column1[3] * 0.5f));
}

INSTANTIATE_TEST_SUITE_P(Cases, EllipseScaleTest, testing::ValuesIn(kProbabilityCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EllipseListTest, CarriesAxesCentreWidthAndContrastColour) {
    auto s = makeStructure();
    const auto bright = ellipsoidAtom(*s);
    const auto dark = ellipsoidAtom(*s, {0.1f, 0.1f, 0.1f, 1.0f});
    put<Scene::LineWidthComponent>(*s, dark, 0.05f);
    const auto records = build(&buildDisplacementEllipseList, *s, {bright, dark});
    ASSERT_EQ(records.size(), 2u);
    const Scene::SceneContext& scene = *s->sceneContext();
    // The line colour is picked for contrast with the atom's own: grey 0.9 gets colour A, grey 0.1
    // gets colour B.
    EXPECT_EQ(records[0].color, packColorRgba8(scene.ellipsoidColorA));
    EXPECT_EQ(records[1].color, packColorRgba8(scene.ellipsoidColorB));
    // The centre shares column3 with the line width in w, which is the scene's unless the atom has
    // a LineWidthComponent.
    EXPECT_EQ(records[0].column3, (std::array<float, 4>{1.0f, 2.0f, 3.0f, scene.ellipsoidLineWidth}));
    EXPECT_EQ(records[1].column3[3], 0.05f);
    expectNear(records[0].column0, {1, 0, 0});
    expectNear(xyz(records[0].column1), {0, 1, 0});
    expectNear(xyz(records[0].column2), {0, 0, 1});
    EXPECT_EQ(records[0].normalBlock, InstanceRecord{}.normalBlock);
}

TEST(EllipseListTest, NeedsDisplacementAndANonZeroWidth) {
    auto s = makeStructure();
    const auto plain = s->atomManager.create(6, {0, 0, 0}, "C").entity;
    const auto zero = ellipsoidAtom(*s);
    put<Scene::LineWidthComponent>(*s, zero, 0.0f);
    const auto nan = ellipsoidAtom(*s);
    put<Scene::LineWidthComponent>(*s, nan, std::numeric_limits<float>::quiet_NaN());
    // The first atom has no displacement and the second a width of exactly 0, so both drop out.
    // NaN compares unequal to 0 but is not greater than it either, so a gate rewritten as width >
    // 0 would lose the third.
    const auto records = build(&buildDisplacementEllipseList, *s, {plain, zero, nan});
    ASSERT_EQ(records.size(), 1u);  // a NaN width is not 0
    EXPECT_EQ(records[0].entityId, nan);
}

}  // namespace
