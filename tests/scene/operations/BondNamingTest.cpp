/*
 * Checks the names that NameBond gives to one bond and NameBonds to the bonds of a structure: the
 * two atom names in a fixed element order, joined by an en dash or by three middle dots. The tests
 * make atoms and bonds by hand, so that neither bond search nor geometry plays a part, run an
 * operation and read the name back. The last test sets the shared thread limit and puts it back to
 * 0 after each run, so that later tests keep the default.
 */
#include "scene/operations/BondNaming.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/ParallelChunks.h"
#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

struct NamingCase {
    const char* name;
    std::uint8_t firstElement;
    const char* firstName;
    std::uint8_t secondElement;
    const char* secondName;
    std::uint8_t type;
    const char* expected;
};

class NameBondTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(NameBondTest, OrdersAtomsAndJoinsWithTheTypeSymbol) {
    const NamingCase& c = GetParam();
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto a = addAtom(*s, c.firstElement, {0, 0, 0}, c.firstName);
    const auto b = addAtom(*s, c.secondElement, {1, 0, 0}, c.secondName);
    // Both creation orders: the bond stores the smaller id first.
    for (bool swapped : {false, true}) {
        const auto bond = s->bondManager.create(swapped ? b : a, swapped ? a : b, c.type, BondCreateMode::Plain).entity;
        NameBond op;
        op.bond = bond;
        EXPECT_TRUE(op.execute(*s));
        EXPECT_EQ(nameOf(*s, bond), c.expected);
    }
}

// Types 10, 13 and 14 expect dots, while 1, 11 and 12 expect the dash. Carbon comes before oxygen
// whichever was made first, hydrogen follows oxygen, and iron and element 0 come before their
// partners. An atom with an empty name contributes its symbol, hence C1–O.
INSTANTIATE_TEST_SUITE_P(
    Names, NameBondTest,
    ::testing::Values(NamingCase{"CarbonOxygen", 6, "C1", 8, "O2", 1, "C1\u2013O2"},
                      NamingCase{"SwappedOrder", 8, "O2", 6, "C1", 1, "C1\u2013O2"},
                      NamingCase{"HydrogenLast", 1, "H1", 8, "O1", 1, "O1\u2013H1"},
                      NamingCase{"HydrogenBondDotted", 1, "H5", 8, "O1", 10, "O1\u00B7\u00B7\u00B7H5"},
                      NamingCase{"MetalLigand", 26, "Fe1", 7, "N3", 12, "Fe1\u2013N3"},
                      NamingCase{"UnnamedAtomUsesSymbol", 6, "C1", 8, "", 1, "C1\u2013O"},
                      NamingCase{"DummyAtomDotted", 0, "", 6, "C1", 13, "Q\u00B7\u00B7\u00B7C1"},
                      NamingCase{"Metallophilic", 79, "Au1", 79, "Au2", 14, "Au1\u00B7\u00B7\u00B7Au2"},
                      NamingCase{"CarbonCarbonType11", 6, "C1", 6, "C2", 11, "C1\u2013C2"}),
    [](const ::testing::TestParamInfo<NamingCase>& row) { return std::string(row.param.name); });

// With equal elements the stored order decides. The bond is created as (b, a) but keeps the
// smaller id first, so the expected text depends on the ids and not on the argument order.
TEST(NameBondTest2, HydrogenPairKeepsTheBondsFirstAtomFirst) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto a = addAtom(*s, 1, {0, 0, 0}, "H1");
    const auto b = addAtom(*s, 1, {0.7, 0, 0}, "H2");
    NameBond op;
    op.bond = s->bondManager.create(b, a, 1, BondCreateMode::Plain).entity;
    EXPECT_TRUE(op.execute(*s));
    EXPECT_EQ(nameOf(*s, op.bond), a < b ? "H1\u2013H2" : "H2\u2013H1");
}

TEST(NameBondTest2, KeepsUserNamesUnlessOverwritingAndRefusesNonBonds) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto a = addAtom(*s, 6, {0, 0, 0}, "C1");
    const auto b = addAtom(*s, 6, {1.5, 0, 0}, "C2");
    const auto bond = s->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    EntityHandle(s.get(), bond).setName("mine");
    updateStructure(*s);

    NameBonds keep;
    EXPECT_TRUE(keep.execute(*s));
    EXPECT_EQ(nameOf(*s, bond), "mine");
    NameBonds replace;
    replace.overwrite = 1;
    EXPECT_TRUE(replace.execute(*s));
    EXPECT_EQ(nameOf(*s, bond), "C1\u2013C2");

    // An atom's id is a valid entity but no bond: the operation must fail and leave the atom's own
    // name alone.
    NameBond onAtom;
    onAtom.bond = a;
    EXPECT_FALSE(onAtom.execute(*s));
    EXPECT_EQ(nameOf(*s, a), "C1");
    NameBond onNull;
    EXPECT_FALSE(onNull.execute(*s));

    // Having no bonds to name counts as success, unlike a single NameBond without a bond.
    auto empty = scenetest::emptyStructure();
    EXPECT_TRUE(NameBonds{}.execute(*empty));
}

// More bonds than one chunk of the parallel pass: every bond named after its own atoms,
// the same on one thread and on many.
TEST(NameBondTest2, ManyBondsAreNamedAlikeOnOneAndManyThreads) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    constexpr int kBonds = 36000;
    std::vector<std::uint32_t> made;
    for (int i = 0; i < kBonds; ++i) {
        const auto o = addAtom(*s, 8, {3.0 * i, 0, 0}, "O" + std::to_string(i));
        const auto c = addAtom(*s, 6, {3.0 * i + 1.2, 0, 0}, "C" + std::to_string(i));
        made.push_back(s->bondManager.create(o, c, 1, BondCreateMode::Plain).entity);
    }
    updateStructure(*s);
    for (const unsigned threads : {8u, 1u}) {
        chunkThreadLimit() = threads;
        NameBonds names;
        // Without overwriting, the second run would keep the names of the first and prove nothing
        // about one thread.
        names.overwrite = 1;
        EXPECT_TRUE(names.execute(*s));
        chunkThreadLimit() = 0;
        // The stride samples ten bonds, 0 to 35901, spread over the list; the last bond is checked
        // separately below because the stride misses it.
        for (int i = 0; i < kBonds; i += 3989)
            EXPECT_EQ(nameOf(*s, made[i]), "C" + std::to_string(i) + "\u2013O" + std::to_string(i)) << threads;
        EXPECT_EQ(nameOf(*s, made.back()), "C35999\u2013O35999") << threads;
    }
}

}  // namespace
