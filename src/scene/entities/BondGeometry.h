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

// The rotation and model matrix of a bond whose unit direction, length and centre are
// known: derived where the bond is drawn rather than kept with every bond.
struct BondFrame {
    Mat4f rotation{};
    Mat4f model{};
};
BondFrame bondFrame(const Vec3f& unit, float length, const Vec3d& middle, float scaledRadius);

}  // namespace Scene

class Structure;

namespace Scene {

// The frame of a bond of the structure from the centre, length and unit direction its last
// geometry update stored, at its radius times the scene's bond scale. Raw: the caller holds
// registryMutex.
BondFrame bondFrameOf(const Structure& structure, std::uint32_t bond);

}  // namespace Scene
