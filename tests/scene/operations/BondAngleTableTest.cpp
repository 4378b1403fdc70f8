/*
 * Builds small molecules and checks the bond angle table, which holds one row for every two bonds
 * that meet in an atom. Bonds come either from determineStructureBonds or from direct creation;
 * updateStructure follows the adding of atoms and precedes the table's rebuild. The rebuild fills
 * the rows and clears the flag that asks for it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "scene/operations/BondDetermination.h"
#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

TEST(BondAngleTableTest, WaterGivesOneRowWithNamesAndAngle) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const double t = 104.5 * 3.14159265358979 / 180.0;
    const auto o = addAtom(*s, 8, {0, 0, 0}, "O1");
    const auto h1 = addAtom(*s, 1, {0.96, 0, 0}, "H1");
    const auto h2 = addAtom(*s, 1, {0.96 * std::cos(t), 0.96 * std::sin(t), 0}, "H2");
    updateStructure(*s);
    // The hydrogens are about 1.52 apart and stay unbonded. That leaves two bonds, which meet in
    // the oxygen and give one angle.
    ASSERT_TRUE(determineStructureBonds(*s, {}, 1, 0));
    EXPECT_EQ(s->bondAngleTable.rebuildFlag.load(), 1);
    s->bondAngleTable.rebuild();
    EXPECT_EQ(s->bondAngleTable.rebuildFlag.load(), 0);
    ASSERT_EQ(s->bondAngleTable.rows.size(), 1u);
    const BondAngleRow& row = s->bondAngleTable.rows[0];
    EXPECT_EQ(row.centre, o);
    // The outer atoms are ordered by id, and the text follows the same order.
    EXPECT_EQ(row.atom1, std::min(h1, h2));
    EXPECT_EQ(row.text, h1 < h2 ? "H1\u2013O1\u2013H2" : "H2\u2013O1\u2013H1");
    EXPECT_NEAR(row.angle, 104.5, 1e-6);
}

TEST(BondAngleTableTest, WeakBondSymbolsUnnamedAtomsAndCoincidentAtoms) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto a = addAtom(*s, 6, {0, 0, 0});
    const auto b = addAtom(*s, 6, {1.5, 0, 0});
    const auto c = addAtom(*s, 6, {0, 0, 0});  // on the centre: its vector stays unnormalised
    // Three bonds form a triangle, so every two of them share an atom and there are three rows.
    // The bond of type 10 is drawn with dots, the others with a dash.
    s->bondManager.create(a, b, 1, BondCreateMode::Plain);
    s->bondManager.create(b, c, 10, BondCreateMode::Plain);
    s->bondManager.create(a, c, 1, BondCreateMode::Plain);
    updateStructure(*s);
    s->bondAngleTable.rebuild();
    ASSERT_EQ(s->bondAngleTable.rows.size(), 3u);
    int weak = 0;
    for (const BondAngleRow& r : s->bondAngleTable.rows) {
        if (r.text == "\u2013\u00B7\u00B7\u00B7" || r.text == "\u00B7\u00B7\u00B7\u2013") ++weak;
        if (r.centre == a) {
            // The vector from a to c is zero, so its dot product with the other is 0, and acos(0)
            // gives 90 degrees instead of NaN.
            EXPECT_NEAR(r.angle, 90.0, 1e-9);
        }
    }
    // The dotted bond takes part in the angles at b and at c, but not in the one at a. Without
    // atom names only the two symbols remain.
    EXPECT_EQ(weak, 2);
}

TEST(BondAngleTableTest, EmptyWithOneBond) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    // An angle needs two bonds. The flag must be cleared even when no row results, or the table
    // would keep asking for a rebuild.
    s->bondManager.create(addAtom(*s, 6, {0, 0, 0}), addAtom(*s, 6, {1.5, 0, 0}), 1, BondCreateMode::Plain);
    updateStructure(*s);
    s->bondAngleTable.rebuild();
    EXPECT_TRUE(s->bondAngleTable.rows.empty());
    EXPECT_EQ(s->bondAngleTable.rebuildFlag.load(), 0);
}

// Enough bonds for several tasks: every range of the pair triangle must be searched once.
TEST(BondAngleTableTest, LongChainGivesOneRowPerInnerAtom) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    std::uint32_t previous = addAtom(*s, 6, {0, 0, 0});
    // 600 bonds make 179700 pairs, of which only the 599 neighbouring ones share an atom.
    for (int i = 1; i <= 600; ++i) {
        const std::uint32_t next = addAtom(*s, 6, {1.5 * i, (i % 2) * 0.8, 0});
        s->bondManager.create(previous, next, 1, BondCreateMode::Plain);
        previous = next;
    }
    updateStructure(*s);
    s->bondAngleTable.rebuild();
    ASSERT_EQ(s->bondAngleTable.rows.size(), 599u);
    for (std::size_t i = 1; i < s->bondAngleTable.rows.size(); ++i) {
        const auto& a = s->bondAngleTable.rows[i - 1];
        const auto& b = s->bondAngleTable.rows[i];
        // Rows are sorted by first atom, then by centre, whatever order the tasks finish in.
        EXPECT_TRUE(a.atom1 < b.atom1 || (a.atom1 == b.atom1 && a.centre <= b.centre));
    }
}

}  // namespace
