/*
 * Puts the built-in meshes and the shared impostor batch into GPU buffers and answers what a draw
 * must bind. The meshes are filled on the CPU first, then upload makes one buffer pair per set and
 * one for the batch. Release drops only the Vulkan side, so the same data can be uploaded again. A
 * process-wide pointer, read and replaced atomically, holds the store that renderers share.
 */
#include "vulkan/renderdata/GpuMeshStore.h"

#include "environment/Logging.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

std::atomic<GpuMeshStore*> g_store{nullptr};

// Turns an exhausted heap into null, which createProcessMeshStore reports as a failed start.
GpuMeshStore* allocateStore() {
    try {
        return new GpuMeshStore();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The first attempt's failure counts even when ensureAndUpload then makes the buffer.
bool createAndUpload(ArrayBuffer& buffer, const void* bytes, VkDeviceSize size) {
    buffer.setPending(bytes, size);
    const bool created = buffer.create();
    return buffer.ensureAndUpload() && created;
}

// The quads fill the first 6 * 256 = 1536 indices, and the 3 * 256 = 768 triangle indices follow.
// impostorBatch depends on this order.
constexpr std::uint32_t kQuadIndices = 6 * kImpostorsPerBatch;
static_assert(4 * kImpostorsPerBatch <= 65536, "batch vertices are addressed by 16-bit indices");

} // namespace

bool GpuMeshStore::upload(VulkanContext& context) {
    release();
    bool ok = true;
    for (std::uint32_t i = 0; i < kMeshSetCount; ++i) {
        vertexBuffers_[i] = std::make_unique<VertexArrayBuffer>(context);
        indexBuffers_[i] = std::make_unique<IndexArrayBuffer>(context);
        const MeshSet& set = meshes_.set(i);
        // A set without vertices or indices keeps buffer objects that hold no Vulkan buffer, so
        // find returns null handles for it.
        if (set.vertexBytes.empty() || set.indices.empty()) continue;
        // The upload stands before && ok, so one failed set does not stop the others from being
        // tried.
        ok = createAndUpload(*vertexBuffers_[i], set.vertexBytes.data(), set.vertexBytes.size()) && ok;
        ok = createAndUpload(*indexBuffers_[i], set.indices.data(), set.indices.size() * sizeof(std::uint16_t)) && ok;
    }
    // Built on the first upload and reused by later ones. Impostor 1 has vertices 4 to 7: its quad
    // is 4, 5, 6, 6, 5, 7, and its far triangle is 4, 5, 6.
    if (batchVertices_.empty()) {
        for (std::uint32_t v = 0; v < 4 * kImpostorsPerBatch; ++v) batchVertices_.push_back(v);
        // Quads as two counter-clockwise triangles, then the corners 0-2 alone as one triangle.
        for (std::uint16_t j = 0; j < kImpostorsPerBatch; ++j)
            for (std::uint16_t corner : {0, 1, 2, 2, 1, 3}) batchIndices_.push_back(static_cast<std::uint16_t>(4 * j + corner));
        for (std::uint16_t j = 0; j < kImpostorsPerBatch; ++j)
            for (std::uint16_t corner : {0, 1, 2}) batchIndices_.push_back(static_cast<std::uint16_t>(4 * j + corner));
    }
    batchVertexBuffer_ = std::make_unique<VertexArrayBuffer>(context);
    batchIndexBuffer_ = std::make_unique<IndexArrayBuffer>(context);
    ok = createAndUpload(*batchVertexBuffer_, batchVertices_.data(), batchVertices_.size() * sizeof(std::uint32_t)) && ok;
    ok = createAndUpload(*batchIndexBuffer_, batchIndices_.data(), batchIndices_.size() * sizeof(std::uint16_t)) && ok;
    return ok;
}

void GpuMeshStore::release() {
    for (auto& b : vertexBuffers_)
        if (b) b->destroy();
    for (auto& b : indexBuffers_)
        if (b) b->destroy();
    if (batchVertexBuffer_) batchVertexBuffer_->destroy();
    if (batchIndexBuffer_) batchIndexBuffer_->destroy();
}

// After a release the counts are still filled in and only the handles are null, so a caller must
// test the handles.
ImpostorBatchDrawInfo GpuMeshStore::impostorBatch() const {
    ImpostorBatchDrawInfo info;
    if (!batchVertexBuffer_ || !batchIndexBuffer_) return info;
    info.vertexBuffer = batchVertexBuffer_->buffer;
    info.indexBuffer = batchIndexBuffer_->buffer;
    info.quadIndexCount = kQuadIndices;
    info.triangleFirstIndex = kQuadIndices;
    info.triangleIndexCount = 3 * kImpostorsPerBatch;
    return info;
}

MeshDrawInfo GpuMeshStore::find(std::uint32_t setMask, std::uint32_t meshId) const {
    const MeshRange range = meshes_.find(setMask, meshId);
    MeshDrawInfo info;
    // A zero flag means that none of the sets in the mask has the mesh.
    if (range.setFlag == 0) return info;
    info.firstIndex = range.firstIndex;
    info.indexCount = range.indexCount;
    info.vertexOffset = range.vertexOffset;
    const std::uint32_t set = meshSetIndex(range.setFlag);
    if (vertexBuffers_[set]) info.vertexBuffer = vertexBuffers_[set]->buffer;
    if (indexBuffers_[set]) info.indexBuffer = indexBuffers_[set]->buffer;
    return info;
}

GpuMeshStore* processMeshStore() { return g_store.load(std::memory_order_acquire); }

// A second call keeps the existing store and returns true. The test and the later store are
// separate steps, so calls must not overlap.
bool createProcessMeshStore(GpuMeshStore* (*allocate)()) {
    if (processMeshStore()) return true;
    GpuMeshStore* store = (allocate ? allocate : allocateStore)();
    if (!store) {
        qCCritical(logCategoryVulkan(), "Cannot allocate the mesh store of the built-in meshes: out of memory.");
        return false;
    }
    g_store.store(store, std::memory_order_release);
    return true;
}

// The pointer is cleared before the delete, so later readers get null, and a repeated call deletes
// nothing. Pointers fetched earlier become invalid.
void destroyProcessMeshStore() { delete g_store.exchange(nullptr, std::memory_order_acq_rel); }
