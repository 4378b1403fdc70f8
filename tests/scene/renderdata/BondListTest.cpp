/*
 * Checks how buildBondList turns a bond into cylinder records: its pieces, colours, parallel
 * cylinders and the plane these lie in. BondFixture makes two atoms and their bond, setBond
 * changes what is drawn, and records() runs the builder on that one bond. A table covers the
 * splitting for a bond along x, and the plane tests measure the side vector between the two
 * cylinders of a double bond. Building also stores the plane's normal on the bond, so those tests
 * read the BondPlaneComponent only after records() has run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "RenderDataTestSupport.h"
#include "scene/entities/BondGeometry.h"

namespace {

using namespace renderdatatest;

constexpr float kRadius = 0.07f;  // the default bond design's radius, bond scale 1

// Two carbon atoms joined by a plain single bond, in a structure of its own. Nothing is built in
// the constructor, so a test can still add neighbours or a stored normal before the bond's plane
// is first worked out.
struct BondFixture {
    BondFixture(const Scene::Vec3d& a, const Scene::Vec3d& b) : s(makeStructure()) {
        first = s->atomManager.create(6, a, "C1").entity;
        second = s->atomManager.create(6, b, "C2").entity;
        bond = s->bondManager.create(first, second, 1, BondCreateMode::Plain).entity;
    }
    void setBond(std::uint8_t type, std::uint8_t fragments, bool twoColoured, bool multiple) {
        // The record is replaced as a whole, so the two atom ids have to be given again along with
        // the new type and fragment count.
        put<Scene::BondRecordComponent>(*s, bond, first, second, type, fragments);
        // Only the second atom turns blue; the first keeps its carbon colour, which makes the
        // halves differ. Passing false later does not take the blue back.
        if (twoColoured) put<Scene::ColorComponent>(*s, second, Scene::Color{0.0f, 0.0f, 1.0f, 1.0f});
        // The bit is set or cleared explicitly, so a case does not depend on the scene's default
        // visibility.
        if (multiple) s->sceneContext()->visibility |= Scene::ShowMultipleBonds;
        else s->sceneContext()->visibility &= ~Scene::ShowMultipleBonds;
    }
    std::vector<InstanceRecord> records() { return build(&buildBondList, *s, {bond}); }

    std::shared_ptr<Structure> s;
    std::uint32_t first = 0, second = 0, bond = 0;
};

struct Piece {
    float along;   // centre as a fraction of the bond from its first atom
    float length;  // axial length as a fraction of the bond
    int half;      // 1 first colour, 2 second
    float side;    // offset from the axis in bond radii along the plane's side vector
};

struct BondCase {
    const char* name;
    std::uint8_t type;
    std::uint8_t fragments;
    bool twoColoured;
    bool multiple;
    std::vector<Piece> pieces;
};

const BondCase kBondCases[] = {
    {"two_coloured_f1_two_halves", 1, 1, true, false, {{0.25f, 0.5f, 1, 0}, {0.75f, 0.5f, 2, 0}}},
    {"two_coloured_f2_thirds_in_each_colour", 1, 2, true, false, {{1 / 6.0f, 1 / 3.0f, 1, 0}, {5 / 6.0f, 1 / 3.0f, 2, 0}}},
    {"single_coloured_f3_dashes_at_tenths", 1, 3, false, false,
     {{0.1f, 0.2f, 1, 0}, {0.5f, 0.2f, 1, 0}, {0.9f, 0.2f, 1, 0}}},
    {"two_coloured_f3_splits_the_middle_piece", 1, 3, true, false,
     {{0.1f, 0.2f, 1, 0}, {0.45f, 0.1f, 1, 0}, {0.55f, 0.1f, 2, 0}, {0.9f, 0.2f, 2, 0}}},
    {"double_with_switch_off_is_one_cylinder", 2, 1, false, false, {{0.5f, 1.0f, 1, 0}}},
    {"double_with_switch_on_at_1_4_r", 2, 1, false, true, {{0.5f, 1.0f, 1, -1.4f}, {0.5f, 1.0f, 1, 1.4f}}},
    {"triple_at_2_8_r", 3, 1, false, true, {{0.5f, 1.0f, 1, -2.8f}, {0.5f, 1.0f, 1, 0}, {0.5f, 1.0f, 1, 2.8f}}},
    {"aromatic_stays_single", 11, 1, false, true, {{0.5f, 1.0f, 1, 0}}},
    {"two_coloured_double_resets_colour_per_cylinder", 2, 1, true, true,
     {{0.25f, 0.5f, 1, -1.4f}, {0.75f, 0.5f, 2, -1.4f}, {0.25f, 0.5f, 1, 1.4f}, {0.75f, 0.5f, 2, 1.4f}}},
    {"f0_single_coloured_keeps_its_cylinder", 1, 0, false, false, {{0.5f, 1.0f, 1, 0}}},
    {"f0_two_coloured_draws_nothing", 1, 0, true, false, {}},
    {"f0_double_draws_nothing", 2, 0, false, true, {}},
};

class BondListTest : public testing::TestWithParam<BondCase> {};

// A bond along x from the origin; with no neighbours its plane is the fallback
// u × (0, 1, 0) = (0, 0, 1), so the cylinders sit side by side along n̂ × u = +y.
TEST_P(BondListTest, SplitsIntoPieces) {
    const BondCase& c = GetParam();
    BondFixture f({0, 0, 0}, {3, 0, 0});
    f.setBond(c.type, c.fragments, c.twoColoured, c.multiple);
    const auto records = f.records();
    ASSERT_EQ(records.size(), c.pieces.size());
    // Entry 0 is a filler, so that Piece::half, 1 or 2, indexes the colours directly.
    const std::uint32_t colours[] = {0, packColorRgba8(scenetest::color(6)), packColorRgba8({0, 0, 1, 1})};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Piece& p = c.pieces[i];
        const InstanceRecord& r = records[i];
        SCOPED_TRACE("piece " + std::to_string(i));
        expectNear(xyz(r.column3), {3.0f * p.along, p.side * kRadius, 0.0f});
        EXPECT_NEAR(axialLength(r), 3.0f * p.length, 1e-5f);
        // column2 is the axis vector at the piece's full length; divided by that length it must
        // give the bond's direction, from first atom to second.
        expectNear(xyz(r.column2) * (1.0f / axialLength(r)), {1, 0, 0});
        EXPECT_NEAR(std::sqrt(Scene::dot(r.column0, r.column0)), kRadius, 1e-6f);
        EXPECT_EQ(r.color, colours[p.half]);
        EXPECT_EQ(r.entityId, f.bond);
        EXPECT_EQ(r.flags, InstanceVisible | InstanceLighting);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BondListTest, testing::ValuesIn(kBondCases),
                         [](const auto& row) { return std::string(row.param.name); });

// An unbroken bond of one colour copies its matrix, so the columns are compared for equality. The
// diagonal's length √3 is not exact in a float, and a record recomputed from direction and radius
// could differ in the last bits.
TEST(BondListTest, PlainBondIsItsModelMatrix) {
    BondFixture f({0, 0, 0}, {1, 1, 1});
    const auto records = f.records();
    ASSERT_EQ(records.size(), 1u);
    Scene::Mat4f model;
    {
        std::shared_lock lock(f.s->registryMutex);
        model = Scene::bondFrameOf(*f.s, f.bond).model;
    }
    const InstanceRecord expected = copiedRecord(model);
    EXPECT_EQ(records[0].column0, expected.column0);
    EXPECT_EQ(records[0].column1, expected.column1);
    EXPECT_EQ(records[0].column2, expected.column2);
    EXPECT_EQ(records[0].column3, expected.column3);
    EXPECT_EQ(records[0].column0w, expected.column0w);
}

TEST(BondListTest, ZeroRadiusDrawsNothing) {
    BondFixture f({0, 0, 0}, {1, 0, 0});
    // The same near-zero gate as for atoms, here met by a radius held on the bond itself.
    put<Scene::RadiusComponent>(*f.s, f.bond, 5e-9f);
    EXPECT_TRUE(f.records().empty());
}

// Offset of the second cylinder of a double bond from the bond axis, in radii.
Scene::Vec3f doubleBondSide(BondFixture& f) {
    // The cylinders sit at -1.4 and +1.4 radii, so their distance of 2.8 radii divides out and a
    // unit side vector is left. A failed EXPECT_EQ does not stop the function, hence the separate
    // check before indexing.
    const auto records = f.records();
    EXPECT_EQ(records.size(), 2u);
    if (records.size() != 2) return {};
    return (xyz(records[1].column3) - xyz(records[0].column3)) * (1.0f / (2.8f * kRadius));
}

TEST(BondListTest, NearTheYAxisTheFallbackNormalUsesX) {
    // Here u × (0, 1, 0) would be only about 0.025 long, a poor base for a normal, so the x axis
    // takes over.
    BondFixture f({0, 0, 0}, {0.05, 2, 0});
    f.setBond(2, 1, false, true);
    // u ≈ +y: n̂ = u × (1, 0, 0) ≈ (0, 0, -1), side n̂ × u ≈ +x.
    const Scene::Vec3f side = doubleBondSide(f);
    expectNear(side, {0.99969f, -0.02499f, 0.0f}, 1e-4f);
    expectNear(read<Scene::BondPlaneComponent>(*f.s, f.bond).normal, {0, 0, -1});
}

// The normal is u × d with d the direction to the neighbour: (1, 0, 0) × (-0.6, 0, 1) = (0, -1,
// 0), and n̂ × u then points along +z. The fallback would have given +y, so the two cannot be
// confused.
TEST(BondListTest, PlaneFollowsANeighbourBondAndIsStored) {
    BondFixture f({0, 0, 0}, {1.3, 0, 0});
    const auto third = f.s->atomManager.create(6, {-0.6, 0, 1}, "C3").entity;
    f.s->bondManager.create(f.first, third, 1, BondCreateMode::Plain);
    f.setBond(2, 1, false, true);
    // The neighbour lies in the xz plane, so the two cylinders do too.
    expectNear(doubleBondSide(f), {0, 0, 1});
    expectNear(read<Scene::BondPlaneComponent>(*f.s, f.bond).normal, {0, -1, 0});
}

// The stored normal (0, 1, 0) puts the side at n̂ × u = -z. The neighbour added later would by
// itself give the normal +z and the side +y, so a recomputed plane would show in the second check.
TEST(BondListTest, StoredNormalWinsOverNeighbours) {
    BondFixture f({0, 0, 0}, {1.3, 0, 0});
    put<Scene::BondPlaneComponent>(*f.s, f.bond, Scene::Vec3f{0, 1, 0});
    f.setBond(2, 1, false, true);
    expectNear(doubleBondSide(f), {0, 0, -1});
    // A neighbour added later does not move it.
    const auto third = f.s->atomManager.create(6, {-0.6, 1, 0}, "C3").entity;
    f.s->bondManager.create(f.first, third, 1, BondCreateMode::Plain);
    expectNear(doubleBondSide(f), {0, 0, -1});
}

}  // namespace

namespace {

// A bond that holds no colours or radius of its own draws, in every colour style, as one
// that holds the defaults.
TEST(BondListTest, ABondWithoutItsOwnValuesDrawsAsOneHoldingTheDefaults) {
    for (const std::int32_t style : {0, 1, 2}) {
        SCOPED_TRACE(style);
        BondFixture plain({0, 0, 0}, {2, 0, 0});
        BondFixture held({0, 0, 0}, {2, 0, 0});
        for (BondFixture* f : {&plain, &held}) {
            putStyle(*f->s, f->bond, style);
            f->setBond(1, 2, true, false);
        }
        put<Scene::BondColorComponent>(*held.s, held.bond);
        put<Scene::RadiusComponent>(*held.s, held.bond, kRadius);
        {
            // Makes sure the first bond really holds no values of its own; otherwise both bonds
            // would be alike and the comparison below would prove nothing.
            std::shared_lock lock(plain.s->registryMutex);
            EXPECT_TRUE(plain.s->registry.find<Scene::BondColorComponent>()->empty());
            EXPECT_TRUE(plain.s->registry.find<Scene::RadiusComponent>()->empty());
        }
        const auto a = plain.records();
        const auto b = held.records();
        ASSERT_EQ(a.size(), b.size());
        ASSERT_FALSE(a.empty());
        // The bytes compared include the entity id, which agrees because both fixtures create the
        // same entities in the same order, each in its own structure.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(InstanceRecord)), 0);
    }
}

TEST(BondListTest, UnionStyleDrawsTheBondsOwnColours) {
    BondFixture f({0, 0, 0}, {2, 0, 0});
    putStyle(*f.s, f.bond, 1);
    put<Scene::BondColorComponent>(*f.s, f.bond, Scene::Color{1, 0, 0, 1}, Scene::Color{0, 1, 0, 1});
    const auto records = f.records();
    // Both atoms have the same colour, so the split into two records comes from the bond's own red
    // and green.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].color, 0xFF0000FFu);
    EXPECT_EQ(records[1].color, 0xFF00FF00u);
}

}  // namespace
