#pragma once

#include <cstdint>

#include "scene/operations/StructureOperation.h"

// Gives every atom without a hybridization code one, from its element, the bond valence
// of a single bond or the reference polyhedron its neighbours resemble best (continuous
// shape measures). Codes go to every atom of the same serial number, so symmetry copies
// agree. resetAll 1 clears every code first. Always true. Locks: the caller holds none.
class DetermineHybridization : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    std::uint8_t resetAll = 0;
};

void assignHybridization(Structure& structure, std::uint32_t atom, std::uint8_t code);
void assignHybridizationBySerial(Structure& structure, std::int32_t serial, std::uint8_t code);
