#pragma once

#include <cstdint>

// What a render list draws. A render-list id is kind * 8 + slot: the CPU fills slot 0
// (opaque instances) and slot 1 (transparent ones); the GPU passes own slots 2 to 7.
enum class RenderListKind : std::uint8_t {
    Atoms = 0,
    DisplacementEllipses = 1,
    Bonds = 2,
    BoxEdges = 3,
    BoxCorners = 4,
    Lines = 5,
    PolyhedronEdges = 6,
    PolyhedronVertices = 7,
    SurfaceGridEdges = 8,
    SurfaceGridCorners = 9,
    VectorShafts = 10,
    VectorHeads = 11,
};

inline constexpr std::uint16_t kRenderListKindCount = 12;
inline constexpr std::uint16_t kRenderListSlotCount = 8;
inline constexpr std::uint16_t kRenderListCount = kRenderListKindCount * kRenderListSlotCount;

constexpr std::uint16_t renderListId(RenderListKind kind, std::uint16_t slot) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(kind) * kRenderListSlotCount + slot);
}
constexpr RenderListKind renderListKind(std::uint16_t id) {
    return static_cast<RenderListKind>(id / kRenderListSlotCount);
}
constexpr std::uint16_t renderListSlot(std::uint16_t id) { return id % kRenderListSlotCount; }

// The 24 ids whose records the CPU builds.
constexpr bool isCpuRenderList(std::uint16_t id) { return id < kRenderListCount && renderListSlot(id) < 2; }
