#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The tables of the classic 256-case marching-cubes algorithm as the surface shaders read
// them, uploaded verbatim. Case m has bit c set when corner c lies on the chosen side of
// the iso-value; edges 0-3 run round the bottom face, 4-7 round the top, 8-11 upward.
struct MarchingCubesBlock {
    std::array<std::array<std::uint8_t, 3>, 8> cornerOffsets;
    std::array<std::uint16_t, 256> edgeTable;  // bit e: edge e is cut
    std::array<std::uint8_t, 256> triangleCounts;
    std::array<std::array<std::uint8_t, 2>, 12> edgeCorners;
    std::array<std::array<std::int8_t, 16>, 256> triangleTable;  // edge triples, -1 after the last
};

static_assert(sizeof(MarchingCubesBlock) == 4912);
static_assert(offsetof(MarchingCubesBlock, cornerOffsets) == 0);
static_assert(offsetof(MarchingCubesBlock, edgeTable) == 24);
static_assert(offsetof(MarchingCubesBlock, triangleCounts) == 536);
static_assert(offsetof(MarchingCubesBlock, edgeCorners) == 792);
static_assert(offsetof(MarchingCubesBlock, triangleTable) == 816);

const MarchingCubesBlock& marchingCubesBlock();
