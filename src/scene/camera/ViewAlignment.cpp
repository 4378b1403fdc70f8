/*
 * Builds view rotations that bring a given direction to face the viewer. A Cartesian direction
 * gets its x axis from Cartesian x, while crystal directions and plane normals are first made
 * Cartesian and then go through frameAround, which takes x from a cell axis.
 */
#include "scene/camera/ViewAlignment.h"

#include <algorithm>
#include <cmath>

#include "scene/reference/UnitCell.h"

namespace Scene {

namespace {

// The frame around a unit direction d, x following the cell axis least parallel to it.
Mat3f frameAround(const UnitCellContext& cell, const Vec3f& d) {
    const std::array<float, 9>& b = cell.orthogonalisationF;
    const std::array<Vec3f, 3> units{Vec3f{1, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1}};
    std::array<float, 3> k{};
    // Absolute cosines between d and the cell axes. The smallest one leaves the longest remainder
    // once the part along d is removed. Ties favour the first axis: in a cubic cell, d along c
    // gives (0, 0, 1) and picks a.
    for (std::size_t i = 0; i < 3; ++i) k[i] = std::fabs(dot(d, normalizedOrUnchanged(multiply(b, units[i]))));
    std::size_t chosen = 0;
    if (k[2] < std::min(k[0], k[1]))
        chosen = 2;
    else if (k[1] < k[0])
        chosen = 1;
    const Vec3f e = normalizedOrUnchanged(multiply(b, units[chosen]));
    const Vec3f x = normalizedOrUnchanged(e - d * dot(e, d));
    const Vec3f y = normalizedOrUnchanged(cross(d, x));
    return matrixFromRows(x, y, d);
}

}  // namespace

Mat3f viewRotationFromDirection(const Vec3f& v) {
    const Vec3f d = normalizedOrUnchanged(v);
    const float e = d[0];
    Vec3f x{};
    // Along ±x the usual projection would shrink to almost nothing, so x is built from the y axis;
    // d = (1, 0, 0) gives x = (0, 0, -1) and y = (0, 1, 0).
    if (std::fabs(std::fabs(e) - 1.0f) < 1e-4f)
        x = {d[2], 0.0f, -d[0]};  // (0, 1, 0) × d
    else
        x = Vec3f{1.0f, 0.0f, 0.0f} - d * e;
    x = normalizedOrUnchanged(x);
    const Vec3f y = normalizedOrUnchanged(cross(d, x));
    return matrixFromRows(x, y, d);
}

Mat3f alignmentRotation(const UnitCellContext& cell, const Vec3f& uvw) {
    return frameAround(cell, normalizedOrUnchanged(multiply(cell.orthogonalisationF, uvw)));
}

Mat3f alignmentRotationForPlane(const UnitCellContext& cell, std::int32_t h, std::int32_t k, std::int32_t l) {
    // h a* + k b* + l c*: the transpose of the Cartesian-to-fractional matrix times (h, k, l).
    const std::array<double, 9>& f = cell.fractionalisation;
    const Vec3d hkl{static_cast<double>(h), static_cast<double>(k), static_cast<double>(l)};
    Vec3d n{};
    for (std::size_t i = 0; i < 3; ++i) n[i] = f[3 * i] * hkl[0] + f[3 * i + 1] * hkl[1] + f[3 * i + 2] * hkl[2];
    return frameAround(cell, normalizedOrUnchanged(toFloat(n)));
}

}  // namespace Scene
