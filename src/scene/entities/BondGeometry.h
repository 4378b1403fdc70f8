#pragma once

#include <cstdint>
#include <optional>

#include "scene/SceneMath.h"

namespace ecs {
class Registry;
}

namespace Scene {

// The axis of a bond between atoms at p1 and p2: its centre, its direction (p2 − p1) and
// length, and the unit direction (+z for coincident atoms). No bond stores its direction or
// length, nor its centre: they follow from its atoms wherever they are needed.
struct BondAxis {
    Vec3d middle{};
    Vec3d direction{};
    float length = 0.0f;
    Vec3f unit{};
};

BondAxis bondAxis(const Vec3d& p1, const Vec3d& p2);

// The axis of a bond from its atoms' coordinates as they are now; nothing when `bond` names
// no bond or one of its atoms has no coordinates. Raw: the caller holds registryMutex.
std::optional<BondAxis> bondAxisOf(const ecs::Registry& registry, std::uint32_t bond);

// Where an entity lies, for everything that places any entity by one point: a bond at the
// middle of its atoms as they are now (bit for bit the middle of `bondAxis`), any other
// entity at its own coordinate; nothing when it has none. Raw: the caller holds
// registryMutex.
std::optional<Vec3d> entityCoordinate(const ecs::Registry& registry, std::uint32_t entity);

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

// The frame of a bond of the structure along the axis of its atoms, at its radius times the
// scene's bond scale; all-zero frames when an atom has no coordinates. Raw: the caller
// holds registryMutex.
BondFrame bondFrameOf(const Structure& structure, std::uint32_t bond);

}  // namespace Scene
