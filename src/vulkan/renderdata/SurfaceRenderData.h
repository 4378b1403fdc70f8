#pragma once

#include "scene/SceneMath.h"
#include "scene/renderdata/SurfaceComputeParams.h"
#include "vulkan/GpuBuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class Structure;
class SurfaceHandle;
class VulkanContext;

inline constexpr VkDeviceSize kSurfaceDrawBlockBytes = 156;

struct SurfaceEntry {
    explicit SurfaceEntry(VulkanContext& context);

    VectorGpuBuffer<float> gridBuffer;
    DeviceBuffer drawBuffer;
    DeviceBuffer vertexBuffer;
    Scene::Mat4f modelMatrix = Scene::identityMat4f();
    std::array<Scene::Vec3f, 3> spans{Scene::Vec3f{1, 0, 0}, Scene::Vec3f{0, 1, 0}, Scene::Vec3f{0, 0, 1}};
    std::array<std::int8_t, 8> repeat{};
    std::uint32_t vertexCount = 0;
    bool ready = false;
    bool opaque = true;
};

struct SurfaceDrawInfo {
    VkBuffer tableBuffer = VK_NULL_HANDLE;
    std::uint64_t tableAddress = 0;
    VkBuffer gridBuffer = VK_NULL_HANDLE;
    std::uint64_t gridAddress = 0;
    VkBuffer drawBuffer = VK_NULL_HANDLE;
    std::uint64_t drawAddress = 0;
    VkBuffer vertexBuffer = VK_NULL_HANDLE;
    std::uint64_t vertexAddress = 0;
    std::uint32_t vertexCount = 0;
    Scene::Mat4f modelMatrix = Scene::identityMat4f();
    std::array<Scene::Vec3f, 3> spans{Scene::Vec3f{1, 0, 0}, Scene::Vec3f{0, 1, 0}, Scene::Vec3f{0, 0, 1}};
    std::array<std::int8_t, 8> repeat{};
};

// The compute work of the surface geometry pass: each call records, submits and waits.
class SurfaceGeometryPasses {
public:
    virtual ~SurfaceGeometryPasses() = default;
    // The vertex counts of the positive and negative surface; false when they could not
    // be counted or read back.
    virtual bool count(const SurfaceDrawInfo& info, const SurfaceComputeParams& params,
                       std::array<std::uint32_t, 2>& counts) = 0;
    virtual bool generate(const SurfaceDrawInfo& info, const SurfaceComputeParams& params) = 0;
    // Rewrites colours and state over the existing vertices.
    virtual bool refresh(const SurfaceDrawInfo& info, const SurfaceComputeParams& params) = 0;
};

// The two vertex counts the count pass copies back, in host-visible memory mapped from
// creation; the surface geometry pass sets its size, usage and memory.
class SurfaceCountReadback : public GpuBuffer {
public:
    SurfaceCountReadback(VulkanContext& context, VkDeviceSize bytes, VkBufferUsageFlags usageFlags,
                         VmaAllocationCreateInfo policy);

    bool create() override;
    bool write() override { return true; }
    bool ensureAndUpload() override { return buffer || create(); }
    // The sum of the two counts; false (count untouched) without a readable buffer.
    bool readBack(std::uint32_t& count);
    // The positive and the negative surface's counts, as readBack reads them.
    bool readCounts(std::array<std::uint32_t, 2>& counts);

    VkDeviceSize requestedSize;
    VkBufferUsageFlags usage;

private:
    VmaAllocationCreateInfo policy_;
};

// Surfaces with a grid and values, not marked deleted, in list order; visibility is not
// tested. Locks: the caller holds none of the structure's.
std::vector<std::uint32_t> gatherVisibleSurfaces(Structure& structure);

// A viewport's isosurfaces: the grid values on the GPU, the indirect draws and the
// vertices the surface geometry pass generates. Runs on the frame thread only.
// Locks: the caller holds none of the structure's; reads take registryMutex shared, the
// redraw request exclusively.
class SurfaceRenderData {
public:
    explicit SurfaceRenderData(VulkanContext& context);
    ~SurfaceRenderData();
    SurfaceRenderData(const SurfaceRenderData&) = delete;
    SurfaceRenderData& operator=(const SurfaceRenderData&) = delete;

    // Without passes no surface is generated (entries keep their uploaded grids).
    void setGeometryPasses(SurfaceGeometryPasses* passes) { passes_ = passes; }
    void setTable(GpuBuffer* table) { table_ = table; }

    bool removeStale(const std::vector<std::uint32_t>& ids);
    // New entries, and the grid uploaded when its size changed or its data did (request
    // bit 0), so that a same-size data change is generated from the new values.
    bool addNew(Structure& structure, const std::vector<std::uint32_t>& ids);
    bool updateData(Structure& structure, const std::vector<std::uint32_t>& ids);
    // Placement and drawing parameters of the ready surfaces with a request bit 1 (or all
    // while refreshMark is set); `requested` tells whether a surface's own request did it.
    bool updateGeometry(Structure& structure, const std::vector<std::uint32_t>& ids, bool* requested = nullptr);
    void clear();

    SurfaceDrawInfo drawInfo(std::uint32_t id) const;
    std::vector<std::uint32_t> drawList(bool opaque) const;
    bool anyPending(bool opaque) const;
    bool isReady(std::uint32_t id) const;
    std::uint32_t vertexCount(std::uint32_t id) const;
    bool isOpaque(std::uint32_t id) const;
    // Null when the id has no entry.
    const SurfaceEntry* entry(std::uint32_t id) const;
    // How many grids were uploaded since construction.
    std::uint64_t gridUploads() const { return gridUploads_; }

    bool refreshMark = false;

private:
    bool uploadGrid(Structure& structure, std::uint32_t id, SurfaceEntry& entry);
    void destroyBuffers(SurfaceEntry& entry);

    VulkanContext& context_;
    std::unordered_map<std::uint32_t, std::unique_ptr<SurfaceEntry>> entries_;
    SurfaceGeometryPasses* passes_ = nullptr;
    GpuBuffer* table_ = nullptr;
    std::uint64_t gridUploads_ = 0;
};
