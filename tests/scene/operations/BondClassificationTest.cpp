/*
 * Checks the rules that turn two elements and a distance into a bond type, the element tables
 * behind them, and the two shortcuts that discard pairs early. classifyBondPair is the complete
 * test, while classifyBondPairForDetermination relies on a DeterminationWindow for the smallest
 * distance. determinationReach gives a distance beyond which a pair cannot bond, and a scan over
 * all element pairs holds it against the classifier. The result 255 means no bond.
 */
#include "scene/operations/BondClassification.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

// Two elements by atomic number, their distance, and the type expected from each of the two
// classifiers.
struct PairCase {
    const char* name;
    std::uint8_t a;
    std::uint8_t b;
    float distance;
    std::uint8_t expected;
    std::uint8_t expectedForDetermination;
};

class ClassifyBondPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(ClassifyBondPairTest, GivesTheTypeOfThePairRules) {
    const PairCase& c = GetParam();
    const Scene::BondDeterminationSettings settings;
    EXPECT_EQ(classifyBondPair(c.a, c.b, c.distance, settings), c.expected);
    // The order of the two atoms must not matter.
    EXPECT_EQ(classifyBondPair(c.b, c.a, c.distance, settings), c.expected);
    EXPECT_EQ(classifyBondPairForDetermination(c.a, c.b, c.distance, settings), c.expectedForDetermination);
}

// The radius rows sit close to their limits: carbon with carbon reaches 0.76 + 0.76 + 0.3 = 1.82,
// so 1.83 fails, and iron with carbon reaches 2.38, between 2.37 and 2.39. The classifiers differ
// in two rows, equal metals and a distance that is too short.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ClassifyBondPairTest,
    ::testing::Values(PairCase{"OxygenHydrogenByValence", 1, 8, 0.95f, 1, 1},  // O-H by bond valence
                      PairCase{"HydrogenBond", 1, 8, 1.9f, 10, 10},            // H...O hydrogen bond
                      PairCase{"CarbonAcceptsNoHydrogenBond", 1, 6, 1.9f, 255, 255},
                      PairCase{"CarbonCarbon", 6, 6, 1.54f, 1, 1},
                      PairCase{"CarbonCarbonTooLong", 6, 6, 1.83f, 255, 255},
                      PairCase{"IronOxygenByValence", 26, 8, 2.0f, 12, 12},  // Fe-O decided by valence
                      PairCase{"IronOxygenTooLong", 26, 8, 3.2f, 255, 255},
                      PairCase{"IronCarbonWithinRadii", 26, 6, 2.37f, 12, 12},  // Fe-C by radii: 1.32 + 0.76 + 0.3
                      PairCase{"IronCarbonBeyondRadii", 26, 6, 2.39f, 255, 255},
                      PairCase{"GoldMetallophilic", 79, 79, 2.9f, 14, 14},
                      PairCase{"EqualMetals", 26, 26, 2.5f, 255, 1},  // equal metals refused outside determination
                      PairCase{"SodiumWithMetal", 11, 26, 2.5f, 255, 255},  // sodium pairs with no metal
                      PairCase{"HydrogenMolecule", 1, 1, 0.74f, 1, 1}, PairCase{"DummyAtom", 0, 1, 1.0f, 255, 255},
                      PairCase{"BelowMinimumDistance", 6, 6, 0.5f, 255, 1},  // below minDist: only the window guards it
                      PairCase{"TooFarApart", 6, 6, 4.5f, 255, 255}),
    [](const ::testing::TestParamInfo<PairCase>& row) { return std::string(row.param.name); });

TEST(BondValenceTest, PairTableFollowsTheRule) {
    EXPECT_NEAR(bondValenceR0(1, 1), 0.76f, 1e-4f);
    EXPECT_NEAR(bondValenceR0(1, 8), 0.9388f, 1e-4f);
    EXPECT_NEAR(bondValenceR0(8, 1), 0.9388f, 1e-4f);
    EXPECT_NEAR(bondValenceR0(1, 7), 1.0443f, 1e-4f);
    EXPECT_NEAR(bondValenceR0(6, 6), 1.56f, 1e-4f);
    EXPECT_NEAR(bondValenceR0(79, 79), 2.70f, 1e-4f);
    EXPECT_NEAR(bondValenceR0(79, 47), 2.4698f, 1e-4f);
    // Element 0 and numbers beyond the known elements have no parameter and yield 0 instead of
    // reading outside the table.
    EXPECT_EQ(bondValenceR0(0, 8), 0.0f);
    EXPECT_EQ(bondValenceR0(120, 8), 0.0f);
    // A missing parameter has to be caught before the formula, which would turn 0 into exp(-0.5 /
    // 0.37), about 0.26.
    EXPECT_EQ(bondValence(0, 1, 0.5f), 0.0f);
    // exp((0.9388 - 1.9) / 0.37) is about 0.074.
    EXPECT_NEAR(bondValence(1, 8, 1.9f), 0.074f, 1e-3f);
}

TEST(ElementBondDataTest, FlagsAndGroups) {
    EXPECT_EQ(elementBondData[1].isHydrogen, 1);
    EXPECT_EQ(elementBondData[2].isHydrogen, 0);
    // The lists probe the borders between metals and the rest: 31 and 32, 50 and 51, 83 and 84,
    // 112 and 113. The number is printed on failure.
    for (int z : {0, 1, 2, 5, 6, 14, 32, 33, 51, 52, 84, 85, 113, 118}) EXPECT_EQ(elementBondData[z].isMetal, 0) << z;
    for (int z : {3, 13, 26, 31, 50, 83, 112}) EXPECT_EQ(elementBondData[z].isMetal, 1) << z;
    EXPECT_EQ(elementBondData[57].group, 3);
    EXPECT_EQ(elementBondData[72].group, 4);
    EXPECT_EQ(elementBondData[104].group, 4);
    EXPECT_EQ(elementBondData[79].group, 11);
    EXPECT_FLOAT_EQ(elementBondData[0].covalentRadius, 0.25f);
    EXPECT_FLOAT_EQ(elementBondData[96].covalentRadius, 1.69f);
    EXPECT_FLOAT_EQ(elementBondData[118].covalentRadius, 1.60f);
    // The table continues past the last element with zeros, so an unused atomic number can still
    // be looked up.
    EXPECT_EQ(elementBondData[119].covalentRadius, 0.0f);
    EXPECT_FLOAT_EQ(elementElectronegativity[118], 2.59f);
}

// The window takes squared distances, which spares the caller a square root. The lower bound is
// 0.6 squared, and the requested maximum of 9 is cut to 5, whose square is 25.
TEST(DeterminationWindowTest, LowerBoundInclusiveUpperExclusiveAndCapped) {
    Scene::BondDeterminationSettings s;
    s.maxDist = 9.0f;
    const DeterminationWindow w(s);
    EXPECT_TRUE(w.contains(0.36f));
    EXPECT_FALSE(w.contains(0.35f));
    EXPECT_TRUE(w.contains(24.9f));
    EXPECT_FALSE(w.contains(25.0f));
    s.minDist = 3.0f;
    s.maxDist = 2.0f;
    const DeterminationWindow inverted(s);
    // With the minimum above the maximum nothing may match, not even the squares of the two
    // bounds, 4 and 9.
    EXPECT_FALSE(inverted.contains(4.0f));
    EXPECT_FALSE(inverted.contains(9.0f));
}

// Beyond its reach no pair of any two elements bonds, under the default thresholds and
// under thresholds that widen, remove or disable the rules.
struct ReachCase {
    const char* name;
    Scene::BondDeterminationSettings settings;
};

class DeterminationReachTest : public ::testing::TestWithParam<ReachCase> {};

TEST_P(DeterminationReachTest, NoPairBondsBeyondTheReach) {
    const Scene::BondDeterminationSettings& s = GetParam().settings;
    constexpr float kCap = 5.0f;
    // Covers each unordered pair once, 8256 in all, including numbers that belong to no element.
    // The other order is covered by comparing the two reaches.
    for (int a = 0; a < 128; ++a)
        for (int b = 0; b <= a; ++b) {
            const auto ea = static_cast<std::uint8_t>(a), eb = static_cast<std::uint8_t>(b);
            const float reach = determinationReach(ea, eb, s, kCap);
            ASSERT_LE(reach, kCap);
            ASSERT_EQ(reach, determinationReach(eb, ea, s, kCap)) << a << "-" << b;
            // The reach may be negative for pairs that cannot bond, so the scan starts no lower
            // than 0. The small offset steps past the limit itself, where rounding could decide
            // either way.
            for (float d = std::max(reach, 0.0f) + 1e-4f; d < kCap; d += 0.005f)
                ASSERT_EQ(classifyBondPairForDetermination(ea, eb, d, s), 255) << a << "-" << b << " at " << d;
        }
}

// Replaces five thresholds and leaves the other settings, including the distances, at their
// defaults.
Scene::BondDeterminationSettings withThresholds(float thrCov, float hydrogen, float hBond, float dative, float metallophilic) {
    Scene::BondDeterminationSettings s;
    s.thrCov = thrCov;
    s.thrHydrogen = hydrogen;
    s.thrHBond = hBond;
    s.thrDative = dative;
    s.thrMetallophilic = metallophilic;
    return s;
}

// A lower valence threshold lets longer bonds pass: for hydrogen and oxygen a valence of 0.001 is
// met up to about 3.49, while 0.074 is already reached at 1.9. The reach has to grow and shrink
// accordingly.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, DeterminationReachTest,
    ::testing::Values(ReachCase{"Defaults", {}},
                      ReachCase{"Wide", withThresholds(1.5f, 0.01f, 0.001f, 0.01f, 0.01f)},
                      ReachCase{"ValenceRulesOff", withThresholds(0.0f, 0.0f, 0.0f, -1.0f, 0.0f)},  // every valence passes
                      ReachCase{"Strict", withThresholds(-0.5f, 5.0f, 2.0f, 3.0f, 4.0f)}),
    [](const ::testing::TestParamInfo<ReachCase>& c) { return std::string(c.param.name); });

TEST(DeterminationReachTest, ShrinksWithTheRulesAndNeverBondsWhatNeverBonds) {
    const Scene::BondDeterminationSettings s;
    EXPECT_LT(determinationReach(6, 6, s, 5.0f), 2.0f);  // radii: 0.76 + 0.76 + 0.3
    EXPECT_LT(determinationReach(1, 8, s, 5.0f), 2.6f);  // the hydrogen bond's valence
    // A negative reach marks a pair that bonds at no distance, so it can be dropped without
    // looking at coordinates.
    EXPECT_LT(determinationReach(11, 12, s, 5.0f), 0.0f);  // metals of groups 1 and 2 never bond
    // The cap wins over the rules: the 1.82 allowed by the radii is cut to 1.
    EXPECT_EQ(determinationReach(6, 6, s, 1.0f), 1.0f);
}

}  // namespace
