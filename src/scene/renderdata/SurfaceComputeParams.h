#pragma once

#include <array>
#include <cstdint>

#include "scene/SceneMath.h"

class SurfaceHandle;

// What the surface compute programs need of one surface entity besides its buffers.
struct SurfaceComputeParams {
    std::array<std::uint32_t, 3> gridSize{};
    float isoValue = 0.0f;
    float negativeIsoValue = 0.0f;
    Scene::Color positiveColor{};
    Scene::Color negativeColor{};
    Scene::Mat4f modelMatrix = Scene::identityMat4f();
    std::uint32_t stateBits = 0;  // 1 visible, 2 selected, 4 lighting
    std::uint32_t entity = 0;
    std::uint32_t visible = 0;
    std::uint32_t opaque = 0;
    std::uint32_t styleOne = 0;
    std::uint32_t skewed = 0;
    Scene::Mat3f inverseGrid{};  // column-major; all zero for a degenerate grid
};

// The inverse of the matrix whose rows are the three grid vectors, column by column, in
// double precision; all zero when |det| < 1e-8.
Scene::Mat3f inverseGridMatrix(const std::array<Scene::Vec3d, 3>& gridVectors);

// Locks: takes the surface's registryMutex shared; the caller holds none of its locks.
SurfaceComputeParams makeSurfaceComputeParams(const SurfaceHandle& surface);
