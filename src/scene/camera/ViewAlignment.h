#pragma once

#include <cstdint>

#include "scene/SceneMath.h"

namespace Scene {

struct UnitCellContext;

// View rotations: 3 x 3 column-major matrices whose rows are the unit vectors x, y and d
// of a right-handed frame, d the direction that ends up facing the viewer. This is what
// CameraHandle::setRotationMatrix takes. All pure, f32.

// Along a Cartesian direction; a direction of squared length below 1e-8 is used as given.
Mat3f viewRotationFromDirection(const Vec3f& direction);
// Along the crystal direction [u v w]; x follows the cell axis least parallel to it.
Mat3f alignmentRotation(const UnitCellContext& cell, const Vec3f& uvw);
// Along the normal of the lattice plane (h k l).
Mat3f alignmentRotationForPlane(const UnitCellContext& cell, std::int32_t h, std::int32_t k, std::int32_t l);

// The matrix with rows x, y and d, column-major.
constexpr Mat3f matrixFromRows(const Vec3f& x, const Vec3f& y, const Vec3f& d) {
    return {x[0], y[0], d[0], x[1], y[1], d[1], x[2], y[2], d[2]};
}

}  // namespace Scene
