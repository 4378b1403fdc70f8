#pragma once

#include "scene/SceneMath.h"

namespace Scene {

// Where a bond between atoms at p1 and p2 is drawn: its centre, its direction and length,
// the unit direction, the rotation of z onto it and the model matrix at `scaledRadius`
// (the bond radius times the scene's bond scale).
struct BondGeometry {
    Vec3d middle{};
    Vec3d direction{};
    float length = 0.0f;
    Vec3f unit{};
    Mat4f rotation{};
    Mat4f model{};
};

BondGeometry bondGeometry(const Vec3d& p1, const Vec3d& p2, float scaledRadius);

}  // namespace Scene
