#pragma once

#include "scene/renderdata/AxesBlock.h"
#include "vulkan/GpuBuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class Structure;
class VulkanContext;

// The 244-byte record of one triad: read by the indirect draws at offset 0 and by the
// shader through its device address.
class AxesBlockBuffer : public GpuBuffer {
public:
    explicit AxesBlockBuffer(VulkanContext& context);

    bool create() override;
    bool write() override;
    bool ensureAndUpload() override;

    AxesBlock block;
};

struct AxesEntry {
    explicit AxesEntry(VulkanContext& context);

    AxesBlockBuffer block;
    VectorGpuBuffer<PositionNormalVertex> vertices;
    MeshIndexBuffer indices;
    std::array<float, 2> pivot{};
    std::array<float, 2> screenPosition{};
    float scaledLength = 0.0f;
    bool opaque = true;
};

struct AxesDrawInfo {
    VkBuffer vertexBuffer = VK_NULL_HANDLE;
    VkBuffer indexBuffer = VK_NULL_HANDLE;
    VkBuffer blockBuffer = VK_NULL_HANDLE;
    std::uint64_t blockAddress = 0;
    std::array<float, 2> pivot{};
    std::array<float, 2> screenPosition{};
    float scaledLength = 0.0f;
};

// The structure's axes entities that are not marked deleted, in list order.
// Locks: the caller holds none of the structure's.
std::vector<std::uint32_t> gatherVisibleAxes(Structure& structure);

// A viewport's reference-axes triads: one arrow mesh per entity (drawn three times) and
// its block. Runs on the frame thread between recordings, so it has no lock of its own.
// Update requests are left for clearFrameUpdateRequests, once every view has read them.
// Locks: update takes the structure's registryMutex shared to read; the caller holds none
// of the structure's locks.
class AxesRenderData {
public:
    explicit AxesRenderData(VulkanContext& context);
    ~AxesRenderData();
    AxesRenderData(const AxesRenderData&) = delete;
    AxesRenderData& operator=(const AxesRenderData&) = delete;

    bool removeStale(const std::vector<std::uint32_t>& ids);
    bool update(Structure& structure, const std::vector<std::uint32_t>& ids);
    void clear();
    std::vector<std::uint32_t> drawList(bool opaque) const;
    AxesDrawInfo drawInfo(std::uint32_t id) const;
    // Null when the id has no entry.
    const AxesEntry* entry(std::uint32_t id) const;

    bool forceRefresh = true;

private:
    void rebuildGeometry(AxesEntry& entry, const Scene::AxesStyleComponent& style);
    void rewriteBlock(AxesEntry& entry, const AxesBlockSource& source);

    VulkanContext& context_;
    std::unordered_map<std::uint32_t, std::unique_ptr<AxesEntry>> entries_;
};
