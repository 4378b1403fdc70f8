#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "scene/SceneMath.h"
#include "scene/renderdata/InstanceRecord.h"

// Corners of a box frame: c0 at the origin, then +x, +y, +z, +x+y, +x+z, +y+z, all three.
using BoxCorners = std::array<Scene::Vec3f, 8>;

// The twelve edges in drawing order.
inline constexpr std::array<std::pair<std::size_t, std::size_t>, 12> kBoxEdges{{
    {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {2, 4}, {2, 6}, {3, 5}, {3, 6}, {7, 4}, {7, 5}, {7, 6},
}};

BoxCorners boxCorners(const Scene::Vec3f& origin, const Scene::Vec3f& lengths);

// One segment per edge, skipping edges shorter than 1e-4; entity id, colour and flags
// come from `base`.
void appendEdgeSegments(const BoxCorners& corners, float radius, const InstanceRecord& base,
                        std::vector<InstanceRecord>& out);
