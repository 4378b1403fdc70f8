#pragma once

#include <array>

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

// The displacement record of a tensor referred to the reciprocal axes: its crystal half,
// and its Cartesian half through m (see cellDisplacementMatrix) when m is given and that
// tensor is positive definite, the default half otherwise. False, with `out` untouched,
// when the tensor itself is not positive definite.
bool displacementFromTensor(const std::array<double, 6>& tensor, const std::array<double, 9>* m,
                            AtomDisplacementComponent& out);

// Sphere: scale on the diagonal; ellipsoid: s × semi-axis j × rotation column j.
Mat4f sphereModelMatrix(const Vec3d& position, float scale);
Mat4f ellipsoidModelMatrix(const Vec3d& position, const DisplacementEllipsoid& cartesian, float probability);

}  // namespace Scene
