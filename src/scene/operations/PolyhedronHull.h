#pragma once

#include <cstdint>
#include <vector>

#include "scene/SceneMath.h"
#include "scene/components/ObjectComponents.h"

enum class HullStatus : std::int32_t {
    Pending = 0,
    Complete = 1,
    BadVertexCount = 2,
    Degenerate = 3,
    IterationLimit = 4,
};

inline constexpr std::size_t maxHullVertices = 65535;

// Fills vertices (each input minus `centre`, in input order), faces, edges, status and
// planar of `record`. The outcome is the status; nothing is reported otherwise.
void buildConvexHull(Scene::PolyhedronHullComponent& record, const std::vector<Scene::Vec3f>& vertices,
                     const Scene::Vec3f& centre);
