#pragma once

#include "vulkan/GpuBuffer.h"

#include <cstdint>
#include <functional>
#include <optional>

class VulkanContext;

// The counters the transparency shaders keep (12 bytes on the GPU).
struct AlphaCounters {
    std::uint32_t next = 0;
    std::uint32_t overflow = 0;
    std::uint32_t used = 0;
};
static_assert(sizeof(AlphaCounters) == 12);

// The renderer's record of which list heads are cleared for the view being drawn.
struct AlphaClearState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool valid = false;
};

// The pool of per-pixel transparency nodes: sized in MiB, cleared, read back every
// frame, and grown or shrunk by how much of it the last frames used.
class AlphaBuffer {
public:
    static constexpr std::uint32_t kMaxSizeMiB = 4096;

    AlphaBuffer(VulkanContext& context, std::uint32_t sizeMiB);
    ~AlphaBuffer();
    AlphaBuffer(const AlphaBuffer&) = delete;
    AlphaBuffer& operator=(const AlphaBuffer&) = delete;

    // 0 takes the size from "Vulkan.AlphaBufferSize" (or keeps the current one); a
    // size of 0 switches transparency off and creates nothing.
    bool create(std::uint32_t sizeMiB);
    void destroy();
    // Every frame while adaptive; now in seconds since program start.
    void adaptSize(double now);
    void readCounters();
    void clearNodes(VkCommandBuffer commandBuffer);
    // The list heads of a width x height view and the allocation counter.
    void clearHeads(VkCommandBuffer commandBuffer, AlphaClearState& state, std::uint32_t width, std::uint32_t height);

    // Nodes a pool of sizeMiB holds: 24 bytes a node with 64-bit atomics, else 32 nodes
    // in 772 bytes (a mask word each 32); the counter record is not part of the pool.
    static std::uint32_t nodeCapacityFor(std::uint32_t sizeMiB, bool use64BitAtomics);
    // The smallest pool that holds `nodes` nodes (kMaxSizeMiB when none does).
    static std::uint32_t sizeMiBFor(std::uint64_t nodes, bool use64BitAtomics);
    // The capacity again, limited so that every node buffer fits one storage-buffer binding.
    static std::uint32_t limitedNodeCapacity(std::uint32_t sizeMiB, bool use64BitAtomics,
                                             std::uint64_t maxStorageBufferRange);
    // The largest pool whose node buffers fit one binding.
    static std::uint32_t largestSizeMiB(bool use64BitAtomics, std::uint64_t maxStorageBufferRange);

    // The CVar "Vulkan.AlphaBufferSize"; empty when it is missing. Tests replace it.
    std::function<std::optional<std::int32_t>()> readConfiguredSize;
    // The renderer's clear state, marked invalid by every create.
    AlphaClearState* clearState = nullptr;

    HostVectorBuffer<AlphaCounters> counterBuffer;
    DeviceBuffer nodeMaskBuffer;
    DeviceBuffer headBuffer;
    DeviceBuffer nodeDataBuffer;
    double lastAdaptTime = 0.0;
    std::uint32_t sizeMiB;
    std::uint32_t nodeCapacity = 0;
    std::uint32_t usedNodes = 0;
    std::uint32_t overflowCount = 0;
    float usage = 0.0f;
    float minUsage = 1.0f;
    float maxUsage = 0.0f;
    std::uint32_t minSizeMiB = 0;
    std::uint32_t maxSizeMiB = kMaxSizeMiB;
    std::uint8_t adaptive = 1;
    std::uint8_t use64BitAtomics = 0;
    std::uint8_t dirty = 1;
    std::uint8_t clearPending = 1;

private:
    void sizeBuffers();
    void waitIdle();
    void resetStatistics(double now);
    static double secondsNow();

    VulkanContext& context_;
};
