/*
 * Squeezes vertices of unit-sized meshes into the integers that shaders unpack: 32 bits for a
 * direction, 8 for a cylinder vertex. Both functions are stateless and clamp the asin argument, so
 * that rounding just beyond 1 cannot yield NaN.
 */
#include "scene/renderdata/MeshVertexFormats.h"

#include <algorithm>
#include <cmath>

namespace {

// The packed formats are decoded by shaders with these single-precision constants.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

std::uint32_t packDirection(const Scene::Vec3f& direction) {
    const float elevation = std::asin(std::clamp(direction[2], -1.0f, 1.0f));
    // atan2 of a signed zero could give π at a pole.
    float azimuth = direction[0] == 0.0f && direction[1] == 0.0f ? 0.0f : std::atan2(direction[1], direction[0]);
    if (azimuth < 0.0f) azimuth += kTwoPi;
    // Truncated, not rounded: +z gives 65535, the equator 32767 and -z 0.
    const auto high = static_cast<std::uint32_t>(65535.0f * (0.5f + elevation / kPi));
    const auto low = static_cast<std::uint32_t>(65535.0f * azimuth / kTwoPi);
    return high * 65536u + (low % 65536u);
}

std::uint8_t packCylinderVertex(const Scene::Vec3f& position, const Scene::Vec3f& normal, std::uint32_t segments) {
    const float ay = std::asin(std::clamp(position[1], -1.0f, 1.0f));
    const float theta = position[0] >= 0.0f ? ay : (position[1] >= 0.0f ? kPi - ay : -kPi - ay);
    std::uint32_t segment = 0;
    if (segments != 0) {
        segment = static_cast<std::uint32_t>(0.5f + (kPi + theta) / (kTwoPi / static_cast<float>(segments)));
        // An angle of π is the same place as -π: with 4 segments, the point (-1, 0) rounds to 4
        // and wraps to 0.
        if (segment == segments) segment = 0;
    }
    const std::uint32_t upper = position[2] > 0.0f ? 128u : 0u;
    const std::uint32_t cap = std::fabs(std::fabs(normal[2]) - 1.0f) < 1e-8f ? 64u : 0u;
    return static_cast<std::uint8_t>(upper + cap + segment % 64u);
}
