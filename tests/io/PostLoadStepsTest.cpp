/*
 * Checks the steps that run on a structure once its atoms are in place: naming, the choice of
 * starting contents for a crystal, and the bonds a finished load ends with. The first two tests
 * build three atoms by hand and execute one step directly. The others load fixtures, so they start
 * from what the loader has already done.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "io/formats/PostLoadSteps.h"
#include "IoTestSupport.h"

using namespace iotest;

namespace {

// Callers rely on this order, O then H then H, because the expected names below are compared by
// position.
std::shared_ptr<Structure> threeAtoms(OpenStructures& list) {
    std::shared_ptr<Structure> structure = createStructure(list.callbacksHolder, {}, 0);
    structure->atomManager.create(8, {0, 0, 0}, "a");
    structure->atomManager.create(1, {0.757, 0.586, 0}, "b");
    structure->atomManager.create(1, {-0.757, 0.586, 0}, "c");
    ApplyPendingUpdate{}.execute(*structure);
    return structure;
}

}  // namespace

TEST(PostLoadStepsTest, NameAtomsModes) {
    OpenStructures list;
    auto structure = threeAtoms(list);
    const struct {
        // All modes run on the same structure, so each must replace the names left by the one
        // before. Mode 0 counts through the whole structure (H2, H3), mode 1 counts per element
        // (H1, H2), and the unlisted 9 gives the result of 0.
        std::int32_t mode;
        std::vector<std::string> names;
    } cases[] = {{0, {"O1", "H2", "H3"}}, {1, {"O1", "H1", "H2"}}, {2, {"O", "H", "H"}},
                 {3, {"1", "2", "3"}},    {9, {"O1", "H2", "H3"}}};
    for (const auto& c : cases) {
        EXPECT_TRUE(NameAtoms{c.mode}.execute(*structure));
        EXPECT_EQ(names(*structure, &EntityListCache::atoms), c.names) << c.mode;
    }
}

TEST(PostLoadStepsTest, InitialStructureModeOutOfRangeEmptiesAndFails) {
    OpenStructures list;
    auto structure = threeAtoms(list);
    // Failure is not a no-op here: the three atoms are gone afterwards.
    EXPECT_FALSE(ApplyInitialStructure{7}.execute(*structure));
    EXPECT_TRUE(listOf(*structure, &EntityListCache::atoms).empty());
}

TEST(PostLoadStepsTest, InitialStructureModesOfRockSalt) {
    struct Case {
        std::int32_t mode;
        std::size_t atoms;
    };
    // One cell and its far faces: 14 Na and 13 Cl; two cells along each axis: 125.
    const Case cases[] = {{0, 0}, {1, 2}, {3, 27}, {5, 125}};
    for (const Case& c : cases) {
        // Loaded afresh for each mode, because the step replaces the atom list. Ions sit half a
        // cell apart, so one cell with its faces has 3 positions per axis (3^3 = 27) and two cells
        // have 5 (5^3 = 125).
        Loaded loaded = load(fixture("cif/nacl.cif"));
        auto structure = loaded.structure();
        ASSERT_TRUE(structure);
        EXPECT_TRUE(ApplyInitialStructure{c.mode}.execute(*structure)) << c.mode;
        EXPECT_EQ(listOf(*structure, &EntityListCache::atoms).size(), c.atoms) << c.mode;
        EXPECT_TRUE(listOf(*structure, &EntityListCache::bonds).empty()) << c.mode;
    }
}

TEST(PostLoadStepsTest, LoadedRockSaltIsFilledAndBonded) {
    const Loaded loaded = load(fixture("cif/nacl.cif"));
    auto structure = loaded.structure();
    ASSERT_TRUE(structure);
    EXPECT_EQ(listOf(*structure, &EntityListCache::atoms).size(), 27u);
    // A 3 x 3 x 3 grid has 2 links in each of 9 rows along 3 axes: 2 * 9 * 3 = 54
    // nearest-neighbour bonds.
    EXPECT_EQ(listOf(*structure, &EntityListCache::bonds).size(), 54u);
}

TEST(PostLoadStepsTest, LoadedWaterHasNamedBonds) {
    const Loaded loaded = load(fixture("xyz/water.xyz"));
    auto structure = loaded.structure();
    ASSERT_TRUE(structure);
    std::vector<std::string> bonds = names(*structure, &EntityListCache::bonds);
    std::sort(bonds.begin(), bonds.end());
    EXPECT_EQ(bonds, (std::vector<std::string>{"O1–H2", "O1–H3"}));  // and no H–H bond
}
