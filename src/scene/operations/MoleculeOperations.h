#pragma once

#include <cstdint>
#include <vector>

#include "scene/operations/StructureOperation.h"

// The molecule of a picked atom or bond (a bond stands for its first atom) over the bonds
// that hold molecules together (not types 10, 13, 14, 255). Locks: the caller holds none.

// The atoms of the molecule in the order they were reached; empty when the entity is
// no atom.
std::vector<std::uint32_t> moleculeAtomsOf(Structure& structure, std::uint32_t entity);

// Marks the molecule for deletion; the next purge destroys it. False when the entity is
// no atom.
class DeleteMolecule : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    std::uint32_t entity = 0xFFFFFFFFu;
};

// action 0 selects, 1 deselects, 2 flips every member (atoms and the bonds among them).
class ToggleMoleculeSelection : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    std::uint32_t entity = 0xFFFFFFFFu;
    std::uint32_t action = 0;
};

// Marks the outermost atoms: isolated and terminal ones when there are any, else the atoms
// of the smallest degree farthest from the centroid. False when there is nothing to remove.
class ReduceStructure : public StructureOperation {
public:
    bool execute(Structure& structure) override;
};
