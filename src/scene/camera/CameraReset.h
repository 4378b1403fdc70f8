#pragma once

#include <cstdint>

#include "scene/EntityHandle.h"
#include "scene/SceneMath.h"
#include "scene/operations/StructureOperation.h"

// A fresh camera for the whole structure: an orientation, the centre of what is shown
// as look-at point and rotation centre, the camera 10 units in front of it, then
// FitView with border 0.1 and fit mode 1. A crystal with a valid cell, a box and no
// surface is shown along a lattice axis chosen from its group and cell; anything else
// along its principal axes, or along the grid of its first visible surface.
// False only for an entity that is no view. Locks: the caller holds none.
class ResetCamera : public StructureOperation {
public:
    ResetCamera() = default;
    explicit ResetCamera(std::uint32_t view) : viewEntity(view) {}
    bool execute(Structure& structure) override;

    std::uint32_t viewEntity = kNullEntity;
};

// An orientation as rows x (right), y (up), z (towards the viewer) and the point to
// look at.
struct CameraOrientation {
    Scene::Vec3f centre{};
    Scene::Mat3f rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // column-major, rows x, y, z
};

// The two choices ResetCamera makes. Locks: the caller holds none.
CameraOrientation crystalOrientation(Structure& structure);
CameraOrientation principalAxesOrientation(Structure& structure);
