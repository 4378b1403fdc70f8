#pragma once

#include <cstdint>

#include "scene/operations/StructureOperation.h"

// Selects the visible atoms whose occupancy (1 without a component) compares with the
// threshold: 0 <, 1 <=, 2 ==, 3 >, 4 >=; other comparisons select nothing. replace 1
// first deselects every selected atom, hidden ones too. True when a selection changed
// in the selecting pass. Locks: the caller holds none.
class SelectBySof : public StructureOperation {
public:
    bool execute(Structure& structure) override;

    float threshold = 1.0f;
    std::uint32_t comparison = 0;
    std::uint8_t replace = 0;
    std::uint8_t result = 0;
};
