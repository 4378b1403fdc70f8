#pragma once

#include <array>
#include <cstdint>

#include "scene/operations/StructureOperation.h"

// The promolecule electron density of a periodic structure, the sum of the atoms'
// spherical densities from their four-Gaussian form factors, on a grid that spans one
// cell with both faces; stored as a new surface "Electron Density".
class CalculateElectronDensity : public StructureOperation {
public:
    std::int32_t mode = 0;  // 0 all atoms, 1 selected atoms, 2 all but the selected
    float resolution = 0.25f;  // Å
    float cutoff = 5.0f;       // Å
    std::array<float, 3> origin{};  // fractional
    unsigned taskCount = 0;         // 0 chooses from the grid; otherwise clamped to [1, 16]

    // False (nothing created) without a valid cell, atoms, a positive resolution, three
    // points per axis, or with a grid above maxCellGridPoints. Locks: takes the structure's
    // locks itself; the caller holds none.
    bool execute(Structure& structure) override;
};
