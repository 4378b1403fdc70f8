/*
 * Tests how a Cartesian step in ångströms is cut down to what an atom's site symmetry allows, and
 * how the move spreads to symmetry copies. The two helper functions are tested on plain vectors,
 * the moves on a Structure. There the order is fixed: set the cell, add displayed atoms, then call
 * finish() to derive the asymmetric unit and the unit-cell copies. Results are mostly read back as
 * fractional coordinates.
 */
#include "scene/operations/SymmetryRestrictedMove.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <gtest/gtest.h>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/UnitCell.h"
#include "scene/reference/UnitCellAtoms.h"

using Scene::Vec3d;

namespace {

void expectNear(const Vec3d& actual, const Vec3d& expected, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " component " << i;
}

// Fills the nine coordinates column by column. Each column is the direction in which one free
// parameter of the site moves the atom, so x,x,0 has (1, 1, 0) as its first column, and a zero
// column means that the parameter is absent.
WyckoffRecord siteWithColumns(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    WyckoffRecord r;
    for (int i = 0; i < 3; ++i) {
        r.coordinates[i] = a[i];
        r.coordinates[3 + i] = b[i];
        r.coordinates[6 + i] = c[i];
    }
    return r;
}

TEST(SymmetryRestrictedMoveTest, SiteRestriction) {
    // Three different components show which part survives. On x,x,0 the dot product with (1, 1, 0)
    // is 0.3 and the squared length is 2, which gives 0.15 for both x and y.
    const Vec3d d{0.1, 0.2, 0.3};
    struct Case {
        const char* name;
        WyckoffRecord site;
        Vec3d expected;
    };
    const Case cases[] = {
        {"general position keeps everything", siteWithColumns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), d},
        {"fixed site allows nothing", siteWithColumns({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), {0, 0, 0}},
        {"x,0,0 keeps the a part", siteWithColumns({1, 0, 0}, {0, 0, 0}, {0, 0, 0}), {0.1, 0, 0}},
        // x,x,0: the projection onto (1, 1, 0) over its squared length.
        {"x,x,0 projects onto the diagonal", siteWithColumns({1, 1, 0}, {0, 0, 0}, {0, 0, 0}), {0.15, 0.15, 0}},
        {"x,0,z two orthogonal directions", siteWithColumns({1, 0, 0}, {0, 0, 0}, {0, 0, 1}), {0.1, 0, 0.3}},
        // Directions (1, 0, 0) and (1, 1, 0) span the ab plane: least squares returns d's part in it.
        {"non-orthogonal pair by least squares", siteWithColumns({1, 0, 0}, {1, 1, 0}, {0, 0, 0}), {0.1, 0.2, 0}},
        // Two parallel directions: the Gram matrix is singular.
        {"parallel pair is singular", siteWithColumns({1, 0, 0}, {2, 0, 0}, {0, 0, 0}), {0, 0, 0}},
    };
    for (const Case& c : cases) expectNear(restrictToSite(d, c.site), c.expected, c.name);
}

// The limit applies to each component by magnitude, and 0.001 itself is kept.
TEST(SymmetryRestrictedMoveTest, TinyComponentsAreDropped) {
    expectNear(dropTinyComponents({0.0009, -0.0009, 0.001}), {0, 0, 0.001}, "threshold 0.001");
    expectNear(dropTinyComponents({-0.5, 0.25, 0}), {-0.5, 0.25, 0}, "large values stay");
}

// Holds one structure and the steps to fill it. crystal() uses edges of 5, 6 and 7 with right
// angles, so a Cartesian step converts by plain division: 0.6 along b is 0.1 of the cell. The
// helpers that touch the registry lock registryMutex themselves, so a test must not hold it when
// calling them.
class SymmetricAtomsTest : public ::testing::Test {
protected:
    Structure s{nullptr, kNoDefaultView | kNoDefaultLights};

    // Needs the cell to be set already, because the Cartesian coordinate is computed from f
    // through the current unit cell. Both coordinates are written so that they agree before any
    // move.
    std::uint32_t displayedAtom(const Vec3d& f) {
        const AtomHandle h = s.atomManager.create(6, {0, 0, 0}, "C", AtomKind::Atom);
        std::unique_lock lock(s.registryMutex);
        AtomHandle atom(&s, h.entity);
        atom.setFractionalCoordinate(f);
        atom.setCoordinate(s.unitCellContext()->fractionalToCartesian(f));
        return h.entity;
    }

    // Displayed atoms, then the asymmetric unit and its unit-cell copies derived from them.
    void crystal(std::int16_t code) {
        *s.unitCellContext() = Scene::UnitCellContext(code, 5.0, 6.0, 7.0, 90, 90, 90);
    }
    // The asymmetric unit must come first, since the unit-cell copies are generated from it. A
    // failed ASSERT leaves only this function; the calling test carries on.
    void finish() {
        ASSERT_TRUE(finalizeAsymmetricUnit(s));
        ASSERT_TRUE(generateUnitCellAtoms(s));
        updateStructure(s);
    }

    // Returns a copy, so the value stays usable after the lock is released; the other readers
    // below do the same.
    Vec3d fractional(std::uint32_t atom) {
        std::shared_lock lock(s.registryMutex);
        return s.registry.get<Scene::FractionalCoordinateComponent>(toEntity(atom)).value;
    }
    Vec3d cartesian(std::uint32_t atom) {
        std::shared_lock lock(s.registryMutex);
        return s.registry.get<Scene::CoordinateComponent>(toEntity(atom)).value;
    }
    std::array<std::int32_t, 3> cellOf(std::uint32_t atom) {
        std::shared_lock lock(s.registryMutex);
        return s.registry.get<Scene::CellTupleComponent>(toEntity(atom)).value;
    }
    std::string wyckoffLabel(std::uint32_t atom) {
        std::shared_lock lock(s.registryMutex);
        const auto* w = s.registry.tryGet<Scene::WyckoffPositionComponent>(toEntity(atom));
        // The label may fill all four characters without a terminating zero, hence the bounded
        // length. An atom without a Wyckoff component gives an empty string.
        return w ? std::string(w->label.data(), strnlen(w->label.data(), 4)) : std::string();
    }
    // Keeps the order of the list, on which the tests rely when they compare copies by index.
    std::vector<Vec3d> fractionals(const EntityList EntityListCache::* list) {
        std::vector<Vec3d> out;
        for (std::uint32_t a : s.entityLists.copy(list)) out.push_back(fractional(a));
        return out;
    }
};

TEST_F(SymmetricAtomsTest, AnAtomOnXZeroZeroMovesAlongAOnly) {
    crystal(1600);  // P222: x,0,0 is a special position
    const std::uint32_t atom = displayedAtom({0.2, 0, 0});
    finish();
    ASSERT_EQ(wyckoffLabel(atom).back(), 'i') << wyckoffLabel(atom);
    // P222 has four operators, but an atom on the twofold axis is mapped onto itself by one
    // besides the identity, which leaves two distinct positions.
    ASSERT_EQ(s.entityLists.copy(&EntityListCache::unitCellAtoms).size(), 2u);

    const auto before = fractionals(&EntityListCache::unitCellAtoms);
    // The step has no part along a, the only free direction, so nothing remains to move.
    const SymmetricMoveResult sideways = moveSymmetricAtom(s, atom, {0.0, 0.6, 0.3});
    EXPECT_EQ(sideways.status, SymmetricMoveStatus::Restricted);
    // Compared without a tolerance: a refused move must not even rewrite the coordinates with
    // rounded values.
    EXPECT_EQ(fractionals(&EntityListCache::unitCellAtoms), before) << "a refused move changes nothing";
    expectNear(fractional(atom), {0.2, 0, 0}, "displayed atom after the refused move");

    // 0.5 Å along a is 0.1 of the cell; the perpendicular part is dropped.
    const SymmetricMoveResult along = moveSymmetricAtom(s, atom, {0.5, 0.6, 0.0});
    ASSERT_EQ(along.status, SymmetricMoveStatus::Moved);
    EXPECT_EQ(along.displayedAtoms, std::vector<std::uint32_t>{atom});
    expectNear(fractional(atom), {0.3, 0, 0}, "displayed atom");
    expectNear(cartesian(atom), {1.5, 0, 0}, "displayed atom's Cartesian coordinate");
    const auto cellCopies = fractionals(&EntityListCache::unitCellAtoms);
    ASSERT_EQ(cellCopies.size(), 2u);
    expectNear(cellCopies[0], {0.3, 0, 0}, "copy x,y,z");
    // -0.3 is brought back into the cell as 0.7.
    expectNear(cellCopies[1], {0.7, 0, 0}, "copy -x,... moves the other way");
    expectNear(fractionals(&EntityListCache::asymmetricUnitAtoms).at(0), {0.3, 0, 0}, "asymmetric unit");
}

// Rutile's O1 lies on 4f (x, x, 0), whose orbit triplets point along different axes
// ((x, x, 0), (-x+1/2, x+1/2, 1/2), ...): the atom moves along its own triplet's
// direction, (1, 1, 0), and stays on its site; across it nothing moves.
TEST_F(SymmetricAtomsTest, AnAtomMovesAlongTheWyckoffTripletItLiesOn) {
    *s.unitCellContext() = Scene::UnitCellContext(13600, 4.6, 4.6, 2.96, 90, 90, 90); // P4_2/mnm
    const std::uint32_t atom = displayedAtom({0.30479, 0.30479, 0});
    finish();
    ASSERT_EQ(wyckoffLabel(atom), "4f");

    // As a fraction the step is (0.1, -0.1, 0), whose dot product with (1, 1, 0) is zero.
    const SymmetricMoveResult across = moveSymmetricAtom(s, atom, {0.46, -0.46, 0.0});
    EXPECT_EQ(across.status, SymmetricMoveStatus::Restricted) << "(1, -1, 0) leaves the site";
    expectNear(fractional(atom), {0.30479, 0.30479, 0}, "the atom after the refused move");

    // 0.46 of 4.6 is 0.1 on both axes, and the whole step lies along the site's direction, so x
    // goes from 0.30479 to 0.40479.
    const SymmetricMoveResult along = moveSymmetricAtom(s, atom, {0.46, 0.46, 0.0});
    ASSERT_EQ(along.status, SymmetricMoveStatus::Moved) << "(1, 1, 0) runs along the site";
    expectNear(fractional(atom), {0.40479, 0.40479, 0}, "the atom stays on x, x, 0");
    // For example, -x+1/2, x+1/2 gives 0.09521 and 0.90479, which add up to 1.
    for (const Vec3d& copy : fractionals(&EntityListCache::unitCellAtoms)) {
        // Every copy lies on one of the orbit's lines: x, x, 0 or x, -x, 0 (and their
        // partners at z = 1/2), at the moved x.
        const bool onDiagonal = std::abs(std::abs(copy[0] - 0.5) - std::abs(copy[1] - 0.5)) < 1e-6 ||
                                std::abs(copy[0] + copy[1] - 1.0) < 1e-6 || std::abs(copy[0] - copy[1]) < 1e-6;
        EXPECT_TRUE(onDiagonal) << copy[0] << ", " << copy[1] << ", " << copy[2];
    }
}

TEST_F(SymmetricAtomsTest, AGeneralPositionMovesFreelyAndCopiesKeepTheirCells) {
    crystal(1400);  // P2_1/c, b unique: 4e is the general position
    const std::uint32_t inCell = displayedAtom({0.1, 0.2, 0.3});
    // The inverted atom (-0.1, -0.2, -0.3) shifted by (1, 2, 1). It is an image of the first atom,
    // so both belong to the same asymmetric atom and must move together.
    const std::uint32_t neighbour = displayedAtom({0.9, 1.8, 0.7});  // -x,-y,-z in cell (0, 1, 0)
    finish();
    ASSERT_EQ(wyckoffLabel(inCell), "4e");

    // 0.3 Å along b and 0.7 Å along c: (0, 0.05, 0.1) of the cell.
    const SymmetricMoveResult moved = moveSymmetricAtom(s, inCell, {0.0, 0.3, 0.7});
    ASSERT_EQ(moved.status, SymmetricMoveStatus::Moved);
    // Lists the dragged atom as well as its displayed image.
    EXPECT_EQ(moved.displayedAtoms.size(), 2u);
    expectNear(fractional(inCell), {0.1, 0.25, 0.4}, "the dragged atom");
    // Inversion turns the step into (0, -0.05, -0.1), so y goes from 1.8 to 1.75. Displayed atoms
    // keep their lattice translation, while the unit-cell copies below are wrapped into the cell.
    expectNear(fractional(neighbour), {0.9, 1.75, 0.6}, "the inverted copy moves the opposite way, unwrapped");
    EXPECT_EQ(cellOf(neighbour), (std::array<std::int32_t, 3>{0, 1, 0}));
    const auto copies = fractionals(&EntityListCache::unitCellAtoms);
    ASSERT_EQ(copies.size(), 4u);
    // Operators in the setting's order: x,y,z; -x,y+1/2,-z+1/2; -x,-y,-z; x,-y+1/2,z+1/2.
    expectNear(copies[0], {0.1, 0.25, 0.4}, "x,y,z");
    expectNear(copies[1], {0.9, 0.75, 0.1}, "-x,y+1/2,-z+1/2");
    expectNear(copies[2], {0.9, 0.75, 0.6}, "-x,-y,-z");
    expectNear(copies[3], {0.1, 0.25, 0.9}, "x,-y+1/2,z+1/2");
}

TEST_F(SymmetricAtomsTest, NothingMovesForTinyStepsOrAnUnknownOperator) {
    crystal(1400);
    const std::uint32_t atom = displayedAtom({0.1, 0.2, 0.3});
    finish();
    EXPECT_EQ(moveSymmetricAtom(s, atom, {0.004, 0.0, 0.0}).status, SymmetricMoveStatus::Restricted)
        << "0.0008 of a is below the smallest step";
    {
        std::unique_lock lock(s.registryMutex);
        // The space group has only four operators, so 200 points at none of them. The step that
        // follows is large enough not to be refused for its size.
        s.registry.update<Scene::AtomDataComponent>(toEntity(atom), [](Scene::AtomDataComponent& d) { d.symmetryOperation = 200; });
    }
    EXPECT_EQ(moveSymmetricAtom(s, atom, {1.0, 1.0, 1.0}).status, SymmetricMoveStatus::NoOperation);
    expectNear(fractional(atom), {0.1, 0.2, 0.3}, "unchanged");
}

// A free move takes the whole step with no site restriction, and finish() isn't needed because no
// symmetry copies are involved.
TEST_F(SymmetricAtomsTest, AFreeAtomOfAPeriodicStructureKeepsItsFractionalCoordinate) {
    crystal(100);
    const std::uint32_t atom = displayedAtom({0.9, 0.5, 0.5});
    moveFreeAtom(s, atom, {1.0, -0.6, 0.0});
    expectNear(cartesian(atom), {5.5, 2.4, 3.5}, "Cartesian");
    // The step is 1/5 along a and -0.6/6 along b. The fractional x is not wrapped: 1.1 puts the
    // atom into cell (1, 0, 0).
    expectNear(fractional(atom), {1.1, 0.4, 0.5}, "fractional follows");
    EXPECT_EQ(cellOf(atom), (std::array<std::int32_t, 3>{1, 0, 0}));
    EXPECT_EQ(s.sceneContext()->modified, 1);

    Structure molecule{nullptr, kNoDefaultView | kNoDefaultLights};
    const std::uint32_t loose = molecule.atomManager.create(6, {1, 2, 3}, "C").entity;
    // Read inside a lambda so that its shared lock is released before moveFreeAtom runs.
    const Vec3d unused = [&] {
        std::shared_lock lock(molecule.registryMutex);
        return molecule.registry.get<Scene::FractionalCoordinateComponent>(toEntity(loose)).value;
    }();
    moveFreeAtom(molecule, loose, {1, 1, 1});
    std::shared_lock lock(molecule.registryMutex);
    EXPECT_EQ(molecule.registry.get<Scene::CoordinateComponent>(toEntity(loose)).value, (Vec3d{2, 3, 4}));
    EXPECT_EQ(molecule.registry.get<Scene::FractionalCoordinateComponent>(toEntity(loose)).value, unused)
        << "without a cell there is nothing to convert through";
}

}  // namespace
