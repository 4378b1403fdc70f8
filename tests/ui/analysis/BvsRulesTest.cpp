/*
 * Checks bond valence sums, where a bond of length r contributes s = exp((R0 - r) / B) and a last
 * row adds the contributions up. The method number selects where R0 comes from: 0 is Brown's rule,
 * 1 the radii rule, 2 a lookup passed in by the caller. Two warning flags report missing oxidation
 * states or parameters. A separate rule decides which end of a bond is the cation, and this sets
 * the order of the lookup's arguments.
 */
#include "ui/analysis/BvsRules.h"

#include "environment/SettingsStore.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

using namespace BvsRules;

// Six equal bonds of 2.82 Å to chlorine; withStates says whether the -1 counts as a set oxidation
// state.
std::vector<BondInput> sixChlorides(bool withStates) {
    std::vector<BondInput> bonds;
    for (int n = 0; n < 6; ++n) bonds.push_back({"Na1-Cl" + std::to_string(n + 1), 2.82, {17, -1, withStates}});
    return bonds;
}

TEST(BvsRulesTest, SodiumInRockSaltByEachMethod) {
    const Ion sodium{11, 1, true};
    Settings brown{0, 0.37};
    const Result r = compute(sodium, sixChlorides(true), brown, {});
    ASSERT_EQ(r.rows.size(), 7u);
    EXPECT_NEAR(r.rows[0].r0, 2.182, 1e-3);
    // (2.182 - 2.82) / 0.37 is about -1.724, so s is about 0.178, and six such bonds sum to 1.07,
    // close to sodium's charge of +1.
    EXPECT_NEAR(r.rows[0].s, std::exp((2.182 - 2.82) / 0.37), 2e-3);
    EXPECT_NEAR(r.rows[0].s, 0.178, 1e-3);
    EXPECT_EQ(r.rows.back().label, "Sum");
    EXPECT_NEAR(r.rows.back().s, 1.07, 0.01);
    EXPECT_EQ(r.rows.back().r, 0.0f);
    EXPECT_FALSE(r.missingOxidationStates || r.missingParameters);

    // The radii rule needs no oxidation states and never misses them.
    const Result radii = compute({11, 0, false}, sixChlorides(false), Settings{1, 0.37}, {});
    EXPECT_NEAR(radii.rows[0].r0, 2.2107, 1e-3);
    EXPECT_FALSE(radii.missingOxidationStates);
    // Brown's rule without states raises the warning.
    EXPECT_TRUE(compute({11, 0, false}, sixChlorides(true), brown, {}).missingOxidationStates);

    // The reference table: an entry's own R0 and B; none gives zeros and the warning.
    const auto table = [](std::uint8_t a, std::int8_t, std::uint8_t b, std::int8_t) -> std::optional<BvsParameter> {
        // The match is on sodium first and chlorine second, so it succeeds only if the cation is
        // passed first.
        if (a == 11 && b == 17) return BvsParameter{2.15f, 0.37f, "", true};
        return std::nullopt;
    };
    // The B of 1.0 in the settings must give way to the entry's 0.37; if it were used, s would be
    // about 0.51 instead of 0.16.
    const Result ref = compute(sodium, sixChlorides(true), Settings{2, 1.0}, table);
    EXPECT_FLOAT_EQ(ref.rows[0].r0, 2.15f);
    EXPECT_NEAR(ref.rows[0].s, std::exp((2.15 - 2.82) / 0.37), 1e-5);
    // Iron has no entry, yet its rows stay in the result with their length, so the bonds can still
    // be listed.
    const Result none = compute({26, 3, true}, sixChlorides(true), Settings{2, 1.0}, table);
    EXPECT_TRUE(none.missingParameters);
    EXPECT_EQ(none.rows[0].r0, 0.0f);
    EXPECT_EQ(none.rows[0].s, 0.0f);
    EXPECT_FLOAT_EQ(none.rows[0].r, 2.82f);
    // No bonds: just the sum.
    EXPECT_EQ(compute(sodium, {}, brown, {}).rows.size(), 1u);
}

TEST(BvsRulesTest, TheCationOfABond) {
    struct Case {
        const char* name;
        Ion centre, neighbour;
        bool neighbourIsCation;
    };
    // States decide only when both are set and their signs differ. Otherwise the less
    // electronegative atom is the cation, the centre wins a tie, and hydrogen beside oxygen counts
    // as the anion.
    const Case cases[] = {
        {"O-H with states: H+ is the cation", {8, -2, true}, {1, 1, true}, true},
        {"H-O with states: H+ is the cation", {1, 1, true}, {8, -2, true}, false},
        {"O-H without states: hydrogen is the anion", {8, 0, false}, {1, 0, false}, false},
        {"O-H with one state only: the rule", {8, -2, true}, {1, 0, false}, false},
        {"a hydride: Na+ with H-", {11, 1, true}, {1, -1, true}, false},
        {"H-H: the centre", {1, 0, false}, {1, 0, false}, false},
        {"Na-Cl without states: the less electronegative", {17, 0, false}, {11, 0, false}, true},
        {"equal states' signs: the rule", {17, 1, true}, {11, 1, true}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(neighbourIsCation(c.centre, c.neighbour), c.neighbourIsCation) << c.name;

    // Seen from O, an O-H bond with its states set looks up the (H, O) pair.
    std::vector<std::tuple<int, int, int, int>> asked;
    // Notes the arguments of each lookup and finds nothing, so the test sees exactly what compute
    // asks for.
    const auto record = [&](std::uint8_t a, std::int8_t sa, std::uint8_t b, std::int8_t sb) -> std::optional<BvsParameter> {
        asked.emplace_back(a, sa, b, sb);
        return std::nullopt;
    };
    compute({8, -2, true}, {{"O1-H1", 0.97, {1, 1, true}}}, Settings{2, 0.37}, record);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_tuple(1, 1, 8, -2));
}

TEST(BvsRulesTest, StoredSettings) {
    SettingsStore& store = SettingsStore::instance();
    store.removeGroup(kSettingsGroup);
    EXPECT_EQ(loadSettings(store).method, 1u);
    // 0.37f widened to double is not the double 0.37, so the expected value takes the same route
    // through float.
    EXPECT_DOUBLE_EQ(loadSettings(store).b, double(0.37f));
    // Typed values are limited to 0.01 to 5 and rounded to four decimals, as 0.123456 becoming
    // 0.1235 shows.
    for (const auto& [typed, stored] : {std::pair{7.0, 5.0}, {0.0, 0.01}, {0.123456, 0.1235}, {-3.0, 0.01}}) {
        saveSettings(store, Settings{0, clampB(typed)});
        EXPECT_NEAR(store.readDouble(kSettingsGroup, "B", -1), stored, 1e-9) << typed;
    }
    // Written straight to the store, past clampB, so loading itself has to limit the method to 0
    // to 2 and B to 5.
    store.writeValue(kSettingsGroup, "Method", QVariant(-4));
    EXPECT_EQ(loadSettings(store).method, 0u);
    store.writeValue(kSettingsGroup, "Method", QVariant(9));
    store.writeValue(kSettingsGroup, "B", QVariant(12.0));
    EXPECT_EQ(loadSettings(store).method, 2u);
    EXPECT_DOUBLE_EQ(loadSettings(store).b, 5.0);
    store.removeGroup(kSettingsGroup);
}

}  // namespace
