#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scene/SceneMath.h"

namespace Scene {

struct SurfaceGridSizeComponent {
    std::array<std::uint32_t, 3> value{};  // grid points along the three grid axes
};

// The step from one grid point to the next along each grid axis.
struct SurfaceGridVectorsComponent {
    std::array<Vec3d, 3> value{Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}};
};

struct SurfaceMinMaxValueComponent {
    double min = 0.0;
    double max = 0.0;
};

struct SurfaceVolumetricDataComponent {
    std::vector<double> values;  // one per grid point once filled
};

struct SurfaceColorComponent {
    ColorRGB positive{1.0f, 0.0f, 0.0f};
    ColorRGB negative{0.0f, 0.0f, 1.0f};
};

}  // namespace Scene
