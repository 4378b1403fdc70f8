#pragma once

#include <cstdint>

#include "scene/operations/StructureOperation.h"

// A dummy atom (element 0) "Centroid {:d}" at the centroid of the selected atoms; with
// periodic 1 as a new asymmetric-unit atom on its special position, its unit-cell images
// and one displayed copy among the selection. False, changing nothing, with fewer than
// two selected atoms. Locks: the caller holds none.
class AddCentroid : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    std::uint32_t periodic = 0;
};
