#pragma once

#include <cstdint>

#include "scene/SceneMath.h"

// The six vertex formats of the built-in meshes, each named by the one-bit flag of the
// mesh set that holds it.
inline constexpr std::uint32_t MeshSetPositionF32 = 1;
inline constexpr std::uint32_t MeshSetPositionNormalF32 = 2;
inline constexpr std::uint32_t MeshSetPositionF16 = 4;
inline constexpr std::uint32_t MeshSetPositionNormalF16 = 8;
inline constexpr std::uint32_t MeshSetPackedDirection = 16;
inline constexpr std::uint32_t MeshSetPackedCylinder = 32;

inline constexpr std::uint32_t kMeshSetCount = 6;
inline constexpr std::uint32_t kMeshSetFlags[kMeshSetCount] = {1, 2, 4, 8, 16, 32};
inline constexpr std::uint32_t kMeshSetStrides[kMeshSetCount] = {12, 24, 8, 12, 4, 1};

// The set of the lowest of the six flag bits in `flags`; set 0 when none is present.
constexpr std::uint32_t meshSetIndex(std::uint32_t flags) {
    for (std::uint32_t i = 0; i < kMeshSetCount; ++i) {
        if ((flags & kMeshSetFlags[i]) != 0) return i;
    }
    return 0;
}

// A unit direction as two 16-bit angles: elevation in the high half, azimuth in [0, 2π)
// in the low half. The poles get azimuth 0.
std::uint32_t packDirection(const Scene::Vec3f& direction);

// A vertex of the unit-radius cylinder of `segments` segments in one byte: bit 7 the
// upper end, bit 6 a cap vertex (normal ±z), bits 0-5 the segment around the axis.
std::uint8_t packCylinderVertex(const Scene::Vec3f& position, const Scene::Vec3f& normal, std::uint32_t segments);
