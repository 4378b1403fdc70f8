#pragma once

#include <cstdint>
#include <vector>

#include "scene/SceneMath.h"
#include "scene/reference/SymmetryOperation.h"

class Structure;

namespace Scene {
struct UnitCellContext;
}

// Moving atoms by a Cartesian displacement while keeping every symmetry copy of a
// crystallographic site consistent with its operator and its site's free directions.

// The part of a fractional displacement that the site allows: itself on a general
// position, zero on a fixed site, otherwise its projection onto the free directions (the
// columns of the record's coordinates), by least squares when they are not orthogonal.
Scene::Vec3d restrictToSite(const Scene::Vec3d& displacement, const WyckoffRecord& site);

// The cell's Cartesian-to-fractional matrix applied to a point or displacement.
Scene::Vec3d cartesianToFractional(const Scene::UnitCellContext& cell, const Scene::Vec3d& p);

// Components smaller than 0.001 in magnitude become 0.
Scene::Vec3d dropTinyComponents(const Scene::Vec3d& displacement);

// An atom without symmetry: its coordinate moves by the displacement and its model
// matrix follows; in a periodic structure an atom that carries a fractional coordinate
// gets it recomputed from the new position, with its cell tuple. Sets the modified flag.
// Locks: takes registryMutex exclusive; the caller holds none.
void moveFreeAtom(Structure& structure, std::uint32_t atom, const Scene::Vec3d& displacement);

enum class SymmetricMoveStatus : std::uint8_t {
    Moved,
    Restricted,      // the site leaves no freedom along the displacement
    NoOperation,     // the atom's operator index is not in the cell's inverse list
};

struct SymmetricMoveResult {
    SymmetricMoveStatus status = SymmetricMoveStatus::NoOperation;
    std::vector<std::uint32_t> displayedAtoms;  // the copies whose bonds now need updating
};

// An atom of a crystallographic site (non-zero asymmetric-unit id): the displacement is
// carried into the asymmetric unit, restricted to the site, and applied to the
// asymmetric-unit atom, to every unit-cell copy through its own operator (wrapped into
// the cell) and to every displayed copy (keeping its cell). Then the neighbour pairs and
// molecules are rebuilt and the analysis windows told to recompute. Nothing changes
// unless the status is Moved. Locks: takes updateMutex for the lists, then registryMutex
// exclusive; the caller holds none.
SymmetricMoveResult moveSymmetricAtom(Structure& structure, std::uint32_t atom, const Scene::Vec3d& displacement);
