#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "scene/renderdata/MeshVertexFormats.h"

// Where one mesh lies in its set's index data. Indices already include the mesh's base
// vertex, so vertexOffset is always 0. A mesh that is not stored reads all zero.
struct MeshRange {
    std::uint32_t setFlag = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::int32_t vertexOffset = 0;
};

// All meshes of one vertex format back to back, so that a pass binds one vertex and one
// index buffer per format and picks a mesh by first index and count alone.
struct MeshSet {
    std::uint32_t flag = 0;
    std::vector<std::uint8_t> vertexBytes;
    std::vector<std::uint16_t> indices;
};

// The CPU half of the built-in meshes: six sets, one per vertex format, and the mesh ids
// in each. The GPU side uploads each set's vertexBytes and indices into one buffer pair
// and pairs the set's buffers with find's ranges. No lock: it is built and read on the
// thread that initialises the renderer, never while frames are recorded.
class MeshStore {
public:
    MeshStore();

    // Empties every set (capacity kept); cylinderSegmentCounts keeps its value.
    void clear();

    // Appends a mesh to the set of the lowest flag bit in `setFlag`; the indices are
    // relative to the mesh's own vertices. False, changing nothing, when the set holds
    // the id already. Ids 8 to 11 in the packed cylinder set record their segment count.
    bool add(std::uint32_t setFlag, std::span<const std::uint8_t> vertexBytes, std::span<const std::uint16_t> indices,
             std::uint32_t meshId);

    // Mask 0 searches the sets in flag order; otherwise only the set of its lowest flag bit.
    MeshRange find(std::uint32_t setMask, std::uint32_t meshId) const;

    const MeshSet& set(std::uint32_t index) const { return sets_[index]; }
    std::span<const std::uint8_t> vertexBytes(std::uint32_t setIndex) const { return sets_[setIndex].vertexBytes; }
    std::span<const std::uint16_t> indices(std::uint32_t setIndex) const { return sets_[setIndex].indices; }

    // Byte k is the segment count of the k-th cylinder level in the packed cylinder
    // set's data (mesh 11 first); the shader needs it to unpack the one-byte vertices.
    std::uint32_t cylinderSegmentCounts = 0;

private:
    std::array<std::unordered_map<std::uint32_t, MeshRange>, kMeshSetCount> maps_;
    std::array<MeshSet, kMeshSetCount> sets_;
};
