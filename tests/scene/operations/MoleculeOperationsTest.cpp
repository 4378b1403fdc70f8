/*
 * Builds small molecules by hand and checks how far the molecule-wide delete, selection and
 * reduction operations reach from one starting entity. Deletion is checked through the marks it
 * leaves on atoms, selection through the cached lists, which are read after an update of the
 * structure. Each operation's return value is checked too, including the runs that must report
 * false.
 */
#include "scene/operations/MoleculeOperations.h"

#include <cmath>

#include <gtest/gtest.h>

#include "scene/components/Tags.h"
#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

// Counts atoms that are marked but still listed, so call it before the frame update that drops
// them. It takes the registry lock itself; the caller must not hold it.
std::size_t markedCount(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    std::size_t n = 0;
    for (std::uint32_t a : s.entityLists.atoms) n += s.registry.contains<Scene::DeletedComponent>(toEntity(a));
    return n;
}

// Two water-like pairs joined by a bond of the given type.
struct Pair {
    // Owns the structure that the ids below refer to; they mean nothing without it.
    std::unique_ptr<Structure> s;
    std::uint32_t a1, a2, b1, b2, link;
};

Pair twoMolecules(std::uint8_t linkType) {
    Pair p{scenetest::emptyStructure(&scenetest::elementCallbacks()), 0, 0, 0, 0, 0};
    Structure& s = *p.s;
    p.a1 = addAtom(s, 8, {0, 0, 0});
    p.a2 = addAtom(s, 1, {1, 0, 0});
    p.b1 = addAtom(s, 8, {3, 0, 0});
    p.b2 = addAtom(s, 1, {4, 0, 0});
    s.bondManager.create(p.a1, p.a2, 1, BondCreateMode::Plain);
    s.bondManager.create(p.b1, p.b2, 1, BondCreateMode::Plain);
    p.link = s.bondManager.create(p.a2, p.b1, linkType, BondCreateMode::Plain).entity;
    updateStructure(s);
    return p;
}

TEST(MoleculeOperationsTest, WeakBondsSeparateMoleculesDativeJoinsThem) {
    // The link runs from a2 to b1, so the operation starts at a2. With types 10, 13 and 14 it
    // stops at the link and marks a1 and a2; with 12 and 0 it crosses and marks all four.
    for (const auto& [type, marked] : {std::pair<std::uint8_t, std::size_t>{10, 2}, {13, 2}, {14, 2}, {12, 4}, {0, 4}}) {
        Pair p = twoMolecules(type);
        DeleteMolecule op;
        op.entity = p.link;  // a bond stands for its first atom
        EXPECT_TRUE(op.execute(*p.s));
        EXPECT_EQ(markedCount(*p.s), marked) << int(type);
    }
    Pair p = twoMolecules(10);
    DeleteMolecule none;
    EXPECT_FALSE(none.execute(*p.s));
}

TEST(MoleculeOperationsTest, ToggleSelectsAtomsAndInnerBonds) {
    Pair p = twoMolecules(10);
    ToggleMoleculeSelection select;
    select.entity = p.b2;
    EXPECT_TRUE(select.execute(*p.s));
    updateStructure(*p.s);
    EXPECT_EQ(p.s->entityLists.copy(&EntityListCache::selectedAtoms).size(), 2u);
    EXPECT_EQ(p.s->entityLists.copy(&EntityListCache::selectedBonds).size(), 1u);
    // The link has only one end in the selected molecule, so it stays out.
    EXPECT_FALSE(p.s->selection.isSelected(p.link));

    ToggleMoleculeSelection flip;
    flip.entity = p.b2;
    flip.action = 2;
    EXPECT_TRUE(flip.execute(*p.s));
    updateStructure(*p.s);
    EXPECT_TRUE(p.s->entityLists.copy(&EntityListCache::selectedAtoms).empty());

    p.s->selection.mode = 0;
    EXPECT_TRUE(flip.execute(*p.s));
    updateStructure(*p.s);
    EXPECT_TRUE(p.s->entityLists.copy(&EntityListCache::selectedAtoms).empty());

    ToggleMoleculeSelection bad;
    bad.entity = p.b2;
    bad.action = 3;
    EXPECT_FALSE(bad.execute(*p.s));
}

TEST(MoleculeOperationsTest, ReduceStripsHydrogensThenTheOuterRing) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    std::vector<std::uint32_t> carbons, hydrogens;
    for (int i = 0; i < 6; ++i) {
        const double t = i * 3.14159265358979 / 3.0;
        carbons.push_back(addAtom(*s, 6, {1.39 * std::cos(t), 1.39 * std::sin(t), 0}));
        hydrogens.push_back(addAtom(*s, 1, {2.47 * std::cos(t), 2.47 * std::sin(t), 0}));
    }
    for (int i = 0; i < 6; ++i) {
        // The modulo closes the ring: carbon 5 bonds to carbon 0.
        s->bondManager.create(carbons[i], carbons[(i + 1) % 6], 11, BondCreateMode::Plain);
        s->bondManager.create(carbons[i], hydrogens[i], 1, BondCreateMode::Plain);
    }
    updateStructure(*s);
    EXPECT_TRUE(ReduceStructure{}.execute(*s));
    EXPECT_EQ(markedCount(*s), 6u);
    // The count alone would not show that the six marked atoms are the hydrogens.
    for (std::uint32_t h : hydrogens) EXPECT_TRUE(EntityHandle(s.get(), h).isDeleted());
    // Drops the marked hydrogens, so the next count of 6 covers the carbons alone, not 12 atoms.
    updateStructureFrame(*s);
    EXPECT_TRUE(ReduceStructure{}.execute(*s));
    EXPECT_EQ(markedCount(*s), 6u);
    updateStructureFrame(*s);
    EXPECT_TRUE(atoms(*s).empty());
    // With no atoms left there is nothing to reduce, which is reported as false.
    EXPECT_FALSE(ReduceStructure{}.execute(*s));
}

}  // namespace
