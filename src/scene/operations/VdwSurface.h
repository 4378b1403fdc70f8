#pragma once

#include <array>
#include <cstdint>

#include "scene/operations/StructureOperation.h"

// A distance field on a grid spanning one cell whose zero level is the van der Waals
// surface (type 0), the boundary of the space a probe's centre can reach (1, also any
// other value) or of the space the whole probe can fill (2); stored as a new surface
// whose note gives the enclosed volume and its share of the cell.
class CalculateVdwSurface : public StructureOperation {
public:
    std::int32_t surfaceType = 0;
    float gridResolution = 0.25f;  // Å
    float probeRadius = 1.2f;      // Å, not used by type 0
    std::array<float, 3> origin{};  // fractional
    std::int32_t filterMode = 0;    // 0 all atoms, 1 selected atoms, 2 all but the selected
    unsigned taskCount = 0;         // 0 chooses from the grid; otherwise clamped to [1, 16]

    // Results of a successful run.
    double volume = 0.0;      // Å³
    double percentage = 0.0;  // of the cell

    // False (nothing created) without a valid cell, atoms, a positive resolution, three
    // points per axis, an enclosed point, or with a grid above maxCellGridPoints.
    // Locks: takes the structure's locks itself; the caller holds none.
    bool execute(Structure& structure) override;
};
