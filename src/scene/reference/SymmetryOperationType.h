#pragma once

#include <cstdint>
#include <string_view>

#include "scene/reference/SymmetryOperation.h"

enum class SymmetryOperationType : std::uint32_t {
    Unknown = 0,
    Identity = 1,
    Translation = 2,
    InversionCenter = 3,
    MirrorPlane = 4,
    GlidePlane = 5,
    TwofoldRotation = 6,
    ThreefoldRotation = 7,
    FourfoldRotation = 8,
    SixfoldRotation = 9,
    TwofoldScrew = 10,
    ThreefoldScrew = 11,
    FourfoldScrew = 12,
    SixfoldScrew = 13,
    ThreefoldRotoinversion = 14,
    FourfoldRotoinversion = 15,
    SixfoldRotoinversion = 16,
};

// Whether n applications of the operation leave a translation s = t + Rt + … + Rⁿ⁻¹t
// (|s|² ≥ 1e-5; for n ≤ 1, s = t). A lattice vector counts as a translation here.
bool hasIntrinsicTranslation(const SymmetryOperation& operation, int n);

// The geometric type from the trace and determinant of R. The intrinsic translation is
// taken modulo lattice vectors, so x, −y, z + (1, 0, 0) is a mirror and x + 1, y, z the
// identity: an atom of a neighbouring cell keeps the name of its operation.
SymmetryOperationType classifySymmetryOperation(const SymmetryOperation& operation);

// "Mirror Plane", "2-fold Screw Axis", …; "Unknown" for any code outside 1 to 16.
std::string_view symmetryOperationTypeName(SymmetryOperationType type);
std::string_view symmetryOperationTypeName(std::uint32_t code);
