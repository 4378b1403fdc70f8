#pragma once

#include <cstdint>

class MeshStore;

// Mesh ids of the built-in meshes. A family's four levels of detail have consecutive
// ids, coarsest first; ids 0 to 3 are unused.
inline constexpr std::uint32_t kSphereMeshId = 4;
inline constexpr std::uint32_t kCylinderMeshId = 8;
inline constexpr std::uint32_t kCylinderShellMeshId = 12;
inline constexpr std::uint32_t kConeMeshId = 16;
inline constexpr std::uint32_t kTorusMeshId = 20;
inline constexpr std::uint32_t kArrowMeshId = 24;
// The three rings of a displacement ellipsoid, one per principal plane: three copies of the
// cylinder shell's side band of the same level, the copy for ring r (0 to 2) at |z| = 0.505 + r
// (the shell's 0.505 and the number of the ring) with the shell's sign, in the shell's set.
inline constexpr std::uint32_t kEllipseRingsMeshId = 28;

// Segments of the cylinder shell's levels, coarsest first as their mesh ids: the shell keeps
// its detail at every quality.
inline constexpr std::uint16_t kCylinderShellSegments[4] = {10, 16, 26, 40};
// A shell's indices begin with its side, two triangles per segment; its caps follow.
constexpr std::uint32_t cylinderShellSideIndexCount(std::uint16_t segments) { return 6u * segments; }

// Clears the store and adds every built-in mesh at the rendering quality (1 to 4; other
// values are clamped), in the compact formats: half-precision ones when the device
// offers them. Each family goes in finest level first.
void buildPrimitiveMeshes(MeshStore& store, std::uint32_t quality, bool float16);
