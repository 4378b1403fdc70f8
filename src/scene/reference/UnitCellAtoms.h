#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ecs/Entity.h"
#include "scene/SceneMath.h"
#include "scene/reference/SymmetryOperation.h"

class Structure;
namespace ecs {
class Registry;
}

// The passes that turn the atoms a reader delivered into a consistent set of displayed,
// asymmetric-unit and unit-cell atoms of a periodic structure, linked by
// Scene::AtomIDComponent {id, second field = asymmetric-unit id} and the operator
// number in Scene::AtomDataComponent. Each returns false, changing nothing, for a
// structure without a valid unit cell.
//
// Locks: run while no other thread works on the structure (a loader before the
// structure is published); the caller holds no lock. Atom copies take the registry lock
// themselves, list reads the update mutex; component edits take the registry lock
// exclusively for their own short stretches.

// Derives asymmetric-unit atoms from the displayed atoms, then normalises them,
// replaces stale unit-cell atoms and assigns the Wyckoff positions.
bool finalizeAsymmetricUnit(Structure& structure);
// How normalizeAsymmetricUnit snaps coordinates to special fractions: by the digits they
// were written with (see snapWrittenCoordinate; the digits are those of the shortest text
// that reads back as the value), or, for a reader that snapped them as it read them, only
// where the value is a special fraction but for rounding.
enum class CoordinateSnapping { WrittenDigits, RoundingOnly };

// Wraps and snaps every asymmetric-unit atom into the cell (keeping the lattice shift),
// deletes the unit-cell atoms and assigns the Wyckoff positions.
bool normalizeAsymmetricUnit(Structure& structure, CoordinateSnapping snapping = CoordinateSnapping::WrittenDigits);
// The first Wyckoff record of the cell each asymmetric-unit atom lies on; false also
// when the cell has no Wyckoff records.
bool assignWyckoffPositions(Structure& structure);
// Every symmetry image of every asymmetric-unit atom inside one cell, numbered 1, 2, 3
// in list order, and the links of the displayed atoms to them.
bool generateUnitCellAtoms(Structure& structure);
// The two halves of generateUnitCellAtoms, for a reader that makes its displayed atoms as
// copies of the unit-cell atoms: the images alone (numbered; stale ones replaced), then
// the links of the displayed atoms to them (each to the one UnitCellSites finds, with its
// ids, operator and Wyckoff position) and the tables derived from both.
bool makeUnitCellAtoms(Structure& structure);
bool linkToUnitCellAtoms(Structure& structure);

// Finds the unit-cell atom a displayed atom stands for: the first of the list at its
// fractional position less its lattice cell (within 1e-4), of its element byte and
// occupancy. Built and asked under the registry lock (shared is enough); it copies
// what it compares, so the atoms may change afterwards.
class UnitCellSites {
public:
    UnitCellSites(const ecs::Registry& registry, std::vector<std::uint32_t> unitCellAtoms);
    ~UnitCellSites();
    UnitCellSites(const UnitCellSites&) = delete;
    UnitCellSites& operator=(const UnitCellSites&) = delete;

    // By the values themselves (f already within the cell); the null id when none matches.
    [[nodiscard]] std::uint32_t find(const Scene::Vec3d& f, std::uint8_t type, float occupancy) const;
    // By the values the atom holds or reads.
    [[nodiscard]] std::uint32_t find(const ecs::Registry& registry, ecs::Entity atom) const;

private:
    struct Grid;
    std::vector<std::uint32_t> atoms_;
    std::unique_ptr<Grid> grid_;
};

// Minimum x, y, z, then maximum x, y, z of the atoms' Cartesian coordinates; zeros for
// an empty list. Locks: registry lock shared.
std::array<float, 6> atomBoundingBox(const std::vector<std::uint32_t>& atoms, const Structure& structure);

// Each coordinate within 5e-4 of 0 or 1 becomes 0, within 5e-4 of 1/12, 1/8, 1/6, 1/4,
// 1/3, 3/8, 5/12, 1/2, 7/12, 5/8, 2/3, 3/4, 5/6, 7/8 or 11/12 that value.
Scene::Vec3d snapFractionalCoordinate(const Scene::Vec3d& f);
// A coordinate as written with `decimals` digits after the point becomes the special
// fraction (n, or n plus one of the fractions above) within 5e-4 of it only when that
// fraction, rounded at the last written digit, gives the written value: 0.0833 and 1.167
// stand for 1/12 and 1 + 1/6, while 0.0831, 0.08327 and -0.0005 are kept as they are.
double snapWrittenCoordinate(double value, int decimals);
// The digits after the point of the shortest text that reads back as `value` (0.0831: 4,
// 1e-07: 7); at most 17.
int writtenDecimals(double value);
// A coordinate within 1e-9 of a special fraction (rounding, not a refined value) becomes it.
double snapRoundingNoise(double value);
// Whether a fractional position lies on the record's triplet (modulo lattice vectors).
bool isInvariantUnder(const Scene::Vec3d& f, const WyckoffRecord& record);

// Drops the implicit hydrogens of every site whose unit-cell atom already has at least
// as many hydrogen neighbours bonded to it (single or hydrogen bonds), from its
// asymmetric-unit, unit-cell and displayed atoms. False without a valid cell. Runs on
// the loading thread while no other thread uses the structure; takes no registry lock
// across the pass.
bool removeRedundantAttachedHydrogens(Structure& structure);

// Once per frame, between the marking of deletions and the purge: an asymmetric-unit
// or unit-cell atom marked deleted takes its whole site with it (all its atoms, their
// bonds and children), and the remaining ids are renumbered densely. False without a
// valid cell or when no such atom is marked. Locks: takes the deletion queue's mutex,
// then the registry lock exclusively; the caller holds neither.
bool propagateSymmetryDeletions(Structure& structure);
