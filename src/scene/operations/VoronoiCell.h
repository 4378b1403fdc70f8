#pragma once

#include <cstdint>
#include <vector>

#include "scene/SceneMath.h"

enum class VoronoiCellStatus : std::int32_t {
    Closed = 1,
    Unbounded = 2,  // some side is bounded by the starting box, not by a neighbour
    Failed = 3,     // fewer than 4 or more than 65535 neighbours, or all within 1 Å
};

struct VoronoiCellResult {
    Scene::Vec3f centre{};
    std::vector<Scene::Vec3f> neighbours;  // relative to the centre, in input order
    std::vector<Scene::Vec3f> vertices;    // absolute, in the order the cell reports them
    float maxDistance = 0.0f;              // Å
    float volume = 0.0f;                   // Å³
    std::int32_t status = 0;               // VoronoiCellStatus
};

// The region closer to `centre` than to any of the neighbour positions (absolute, Å), cut
// by one bisecting plane per neighbour from a box ten times the farthest neighbour
// distance. The caller passes a zeroed result; the outcome is its status. Pure.
void computeVoronoiCell(VoronoiCellResult& result, const std::vector<Scene::Vec3f>& neighbourPositions,
                        const Scene::Vec3f& centre);
