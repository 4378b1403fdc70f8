#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scene/SceneMath.h"
#include "scene/renderdata/SurfaceComputeParams.h"

// One isosurface of a grid as indexed triangles, found on the CPU by the rules the
// surface programs of the view follow: the same cube cases, the same interpolation along
// the cut edges and the same normals, so that a model file shows the surface the view draws.
struct SurfaceSheet {
    std::vector<Scene::Vec3f> gridPositions; // in grid steps; the surface's model matrix places them
    std::vector<Scene::Vec3f> normals;       // unit length, in the structure's frame
    std::vector<std::uint32_t> indices;      // counter-clockwise about the normals
};

// Phase 0 is the surface where the values rise above the iso value, phase 1 the one where
// they fall below minus the iso value. `values` holds the grid in storage order (axis 2
// fastest); a grid smaller than 2 along any axis, or with fewer values than points,
// gives no triangles. Triangles of no area are left out. A pure function: any thread.
void extractIsosurface(const SurfaceComputeParams& params, std::span<const double> values, std::uint32_t phase,
                       SurfaceSheet& out);
