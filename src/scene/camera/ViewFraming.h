#pragma once

#include <array>
#include <cstdint>

#include "scene/EntityHandle.h"
#include "scene/SceneMath.h"
#include "scene/operations/StructureOperation.h"

// Moves a view's camera along its viewing direction, neither turning nor re-centring
// it, until the outermost visible point sits `border` (a fraction of the half picture)
// inside the picture's edge. Stops the scene's automatic rotation first.
// fitMode: 0 does nothing (true at once); 1 always moves; 2 only farther away; 3 only
// closer; any other value computes but never moves.
// False for an entity that is no view, a border outside [0, 0.4], or nothing visible to
// frame (the camera then is unchanged). Locks: the caller holds none; the lists are
// copied under updateMutex, the points read under registryMutex shared, and the camera
// changed through its handle.
class FitView : public StructureOperation {
public:
    FitView() = default;
    FitView(std::uint32_t view, float border, std::uint8_t fitMode)
        : viewEntity(view), border(border), fitMode(fitMode) {}
    bool execute(Structure& structure) override;

    std::uint32_t viewEntity = kNullEntity;
    float border = 0.1f;
    std::uint8_t fitMode = 1;
};

// The eight corners of a surface's repeated grid, in the order 000, 100, 010, 001, 110,
// 101, 011, 111: origin + shift + Σ q_j n_j v_j with q in the repeat range. Raw: the
// caller holds registryMutex shared.
std::array<Scene::Vec3d, 8> surfaceGridCorners(const Structure& structure, std::uint32_t surface);
