#pragma once

#include <array>
#include <cstdint>

#include "scene/SceneMath.h"
#include "scene/components/AtomComponents.h"

namespace Scene {

// The value k with P(χ²₃ ≤ k) = p, by Newton steps in f32; the probability of an
// ellipsoid is clamped to [0.01, 0.999] by the caller.
float chiSquareQuantile3(float p);

// Decomposes the symmetric tensor (U11, U22, U33, U12, U13, U23) into rotation and
// semi-axes; false, with `out` untouched, unless all three eigenvalues are positive.
bool ellipsoidFromTensor(const std::array<double, 6>& tensor, DisplacementEllipsoid& out);

// The Cartesian tensor R = M U Mᵀ of a tensor U referred to the reciprocal axes,
// where M (row-major) maps it into Cartesian space (see cellDisplacementMatrix).
std::array<double, 6> transformTensor(const std::array<double, 6>& tensor, const std::array<double, 9>& m);

// M = N · diag(a·a*, b·b*, c·c*), N the unit vectors along the cell edges (columns,
// given column by column as the cell keeps them). Only for orthogonal cells is the
// diagonal the identity; without it ellipsoids of oblique cells come out distorted.
std::array<double, 9> cellDisplacementMatrix(const std::array<double, 9>& axisDirectionsColumnMajor,
                                             const std::array<double, 3>& dimensions,
                                             const std::array<double, 3>& reciprocalDimensions);

// The displacement of a tensor referred to the reciprocal axes, as an atom keeps it; false,
// with `out` untouched, when the tensor is not positive definite.
bool displacementFromTensor(const std::array<double, 6>& tensor, AtomDisplacementComponent& out);
// The displacement of one isotropic value; a value below zero (or not a number) reads as 0.
AtomDisplacementComponent isotropicDisplacement(double u);

// The ellipsoid of a displacement in the crystal frame: an isotropic one unrotated with
// semi-axes √U, an anisotropic one decomposed (the default ellipsoid if it is not positive
// definite).
DisplacementEllipsoid crystalEllipsoid(const AtomDisplacementComponent& displacement);
// The ellipsoid in Cartesian space: an isotropic one as in the crystal frame; an anisotropic
// one through m (see cellDisplacementMatrix), the default ellipsoid without a cell (m null)
// or when the Cartesian tensor is not positive definite.
DisplacementEllipsoid cartesianEllipsoid(const AtomDisplacementComponent& displacement,
                                         const std::array<double, 9>* m);
AtomDisplacement displacementEllipsoids(const AtomDisplacementComponent& displacement,
                                        const std::array<double, 9>* m);

// The lattice cell that holds a fractional coordinate (the floor of each component);
// values that are not numbers or lie beyond the integer range (both only from damaged
// input) stay in cell 0 or at the range's end.
std::array<std::int32_t, 3> latticeCellOf(const Vec3d& fractional);

// Sphere: scale on the diagonal; ellipsoid: s × semi-axis j × rotation column j.
Mat4f sphereModelMatrix(const Vec3d& position, float scale);
Mat4f ellipsoidModelMatrix(const Vec3d& position, const DisplacementEllipsoid& cartesian, float probability);

}  // namespace Scene
