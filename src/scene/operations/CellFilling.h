#pragma once

#include <array>
#include <functional>

#include "scene/operations/StructureOperation.h"

namespace Scene {
struct UnitCellContext;
}

// Places copies of the unit-cell atoms into every cell of a fractional range (mode 0),
// or re-creates the copies of the identity operation at their unwrapped positions
// (mode 1, one cell). Bonds are left to the caller. False for a structure that is not
// periodic or a minimum above its maximum. Locks: the caller holds none.
class FillCellRange : public StructureOperation {
public:
    bool execute(Structure& structure) override;

    float aMin = 0.0f, bMin = 0.0f, cMin = 0.0f;
    float aMax = 1.0f, bMax = 1.0f, cMax = 1.0f;
    // An empty filter accepts every position.
    std::function<bool(double, double, double)> fractionalFilter;
    std::function<bool(double, double, double)> cartesianFilter;
    int mode = 0;
    // False leaves the new copies out of the lists until the caller's next update: for a
    // caller that adds more entities first, as a rebuild walks every atom and bond.
    bool updateLists = true;
};

struct FractionalRange {
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

// The fractional range that holds a sphere around a Cartesian centre. Oblique cells need
// every corner of the sphere's box (the inverse matrix mixes axes with either sign), so
// the range is centre ± radius times the length of each row of the inverse matrix.
FractionalRange fractionalRangeOfSphere(const Scene::UnitCellContext& cell, const std::array<double, 3>& centre,
                                        double radius);
