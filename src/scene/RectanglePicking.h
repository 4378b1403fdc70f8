#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scene/SceneMath.h"
#include "scene/components/CameraData.h"

class Structure;

namespace Scene {

// The volume that a rectangle of the view cuts out of the scene: a pyramid from the
// eye for a perspective camera, an infinite prism in front of the camera for an
// orthographic one. Corners in normalised view coordinates, vertical from the bottom,
// in any order. A rectangle without area contains nothing.
class PickVolume {
public:
    PickVolume(const CameraData& camera, float x0, float y0, float x1, float y1);

    bool contains(const Vec3f& p) const;
    bool empty() const { return empty_; }

private:
    bool empty_ = false;
    bool perspective_ = false;
    Vec3f eye_{};
    std::array<Vec3f, 4> normals_{};
    // Orthographic: the rectangle's corner C0, its two edges and the inverse of the
    // system (e1, e2, e1 × e2), row-major.
    Vec3f axis_{};
    Vec3f corner_{};
    std::array<float, 9> inverse_{};
};

}  // namespace Scene

// The visible renderable entities whose reference point (all eight corners for a box)
// lies inside the rectangle as seen through the camera: non-box entities first, then
// boxes, each in the order of the cached visible list. Locks: holds updateMutex for the
// walk and takes registryMutex shared per entity; the caller holds neither.
std::vector<std::uint32_t> pickEntitiesInRectangle(Structure& structure, const Scene::CameraData& camera, float x0,
                                                   float y0, float x1, float y1);
