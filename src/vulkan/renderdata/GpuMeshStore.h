#pragma once

#include "scene/renderdata/MeshStore.h"
#include "vulkan/GpuBuffer.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class VulkanContext;

// What a draw of one built-in mesh binds: its set's two buffers and its index range.
// A mesh that is not stored, and any mesh before upload or after release, has null buffers.
struct MeshDrawInfo {
    VkBuffer vertexBuffer = VK_NULL_HANDLE;
    VkBuffer indexBuffer = VK_NULL_HANDLE;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::int32_t vertexOffset = 0;
};

// Spheres and cylinders are ray-cast on one quad each, or far away on one triangle, drawn
// in batches so that the driver's per-instance cost is paid once per batch: instance b of a
// level draws its records b * kImpostorsPerBatch onwards. The scene programs hold the same
// number. Vertex v of a batch is impostor v / 4, corner v % 4; the vertex buffer holds v.
inline constexpr std::uint32_t kImpostorsPerBatch = 256;

struct ImpostorBatchDrawInfo {
    VkBuffer vertexBuffer = VK_NULL_HANDLE; // one u32 per vertex
    VkBuffer indexBuffer = VK_NULL_HANDLE;  // 16-bit
    std::uint32_t quadFirstIndex = 0;
    std::uint32_t quadIndexCount = 0;
    std::uint32_t triangleFirstIndex = 0;
    std::uint32_t triangleIndexCount = 0;
};

// The built-in meshes with one vertex and one index buffer per vertex format. Built,
// uploaded and released on the thread that initialises the renderer, and read by the
// passes only while no rebuild runs, so it has no lock.
class GpuMeshStore {
public:
    GpuMeshStore() = default;
    GpuMeshStore(const GpuMeshStore&) = delete;
    GpuMeshStore& operator=(const GpuMeshStore&) = delete;

    // The CPU sets, filled by buildPrimitiveMeshes before upload.
    MeshStore& meshes() { return meshes_; }
    const MeshStore& meshes() const { return meshes_; }

    // Makes the buffers of every non-empty set and fills them; buffers of an earlier
    // upload are released first. False when any creation or upload failed (the other
    // sets are still made).
    bool upload(VulkanContext& context);
    // Destroys the Vulkan buffers; the CPU sets and the ranges stay, with null buffers.
    void release();

    // As MeshStore::find, with the buffers of the mesh's set.
    MeshDrawInfo find(std::uint32_t setMask, std::uint32_t meshId) const;
    std::uint32_t cylinderSegmentCounts() const { return meshes_.cylinderSegmentCounts; }
    // Null buffers before upload and after release.
    ImpostorBatchDrawInfo impostorBatch() const;

    const GpuBuffer* vertexBuffer(std::uint32_t setIndex) const { return vertexBuffers_[setIndex].get(); }
    const GpuBuffer* indexBuffer(std::uint32_t setIndex) const { return indexBuffers_[setIndex].get(); }

private:
    MeshStore meshes_;
    std::array<std::unique_ptr<VertexArrayBuffer>, kMeshSetCount> vertexBuffers_;
    std::array<std::unique_ptr<IndexArrayBuffer>, kMeshSetCount> indexBuffers_;
    std::vector<std::uint32_t> batchVertices_;
    std::vector<std::uint16_t> batchIndices_;
    std::unique_ptr<VertexArrayBuffer> batchVertexBuffer_;
    std::unique_ptr<IndexArrayBuffer> batchIndexBuffer_;
};

// The process's one store: start-up makes it before the first main window, and it lives
// until exit, across renderer re-creations. Null before that and when it could not be made.
GpuMeshStore* processMeshStore();
// Start-up: false, with a critical message, when memory for the store could not be had.
// `allocate` stands in for the allocation (tests).
bool createProcessMeshStore(GpuMeshStore* (*allocate)() = nullptr);
// Exit: the renderer has released the store's buffers before.
void destroyProcessMeshStore();
