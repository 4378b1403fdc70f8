#pragma once

#include <cstdint>
#include <vector>

#include "scene/operations/StructureOperation.h"

// One coordination shell around seed atoms, from the neighbour pairs of their unit-cell
// templates. mode 0: the given atoms, or every visible atom when none are given; 1: all
// visible copies of the first atom's template; 2: those also made by its symmetry
// operation; 3: the visible atoms of its element. status 0 grown, 1 no seed, 2 nothing
// new. Locks: the caller holds none.
class GrowStructure : public StructureOperation {
public:
    bool execute(Structure& structure) override;

    std::vector<std::uint32_t> atoms;
    std::int32_t mode = 0;
    std::uint8_t status = 255;
};

// Shows every molecule of the seed atoms whole, placed around each seed from the
// molecule table. status 0 completed, 1 no seed, 2 no molecule, 3 already complete, 4
// only infinite fragments. Locks: the caller holds none.
class CompleteFragments : public StructureOperation {
public:
    bool execute(Structure& structure) override;

    std::vector<std::uint32_t> atoms;
    std::int32_t status = -1;
    std::uint64_t createdAtoms = 0;
    std::uint8_t selectCreated = 0;
    // Asks for the view to be framed afterwards; framing is not part of this library yet,
    // so the flag changes nothing for now.
    std::uint8_t fitView = 0;
};
