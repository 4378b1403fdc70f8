/*
 * Manages the GPU buffers behind per-pixel transparency lists: a head and a data record per node,
 * a bit mask when the device lacks 64-bit atomics, and a small counter record the host reads back.
 * The static functions convert between MiB and nodes, and create uses them to fit the pool to the
 * device before allocating and zeroing it. After that, clearHeads prepares a view, readCounters
 * collects how much was used, and adaptSize rebuilds the pool from those figures. Rebuilding waits
 * for the device to go idle, since submitted work may still use the old buffers.
 */
#include "vulkan/AlphaBuffer.h"

#include "environment/Logging.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QVulkanFunctions>

#include <algorithm>
#include <chrono>

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// Gives the buffer a memory block of its own, so destroying it during a resize releases the whole
// block.
VmaAllocationCreateInfo dedicatedDeviceMemory() {
    VmaAllocationCreateInfo info{};
    info.flags = VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    info.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    return info;
}

VmaAllocationCreateInfo persistentlyMappedHostMemory() {
    VmaAllocationCreateInfo info{};
    info.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    info.usage = VMA_MEMORY_USAGE_AUTO;
    return info;
}

// A missing setting gives nullopt, which create treats differently from a stored 0: the first
// keeps the current size, the second turns transparency off.
std::optional<std::int32_t> configuredSizeFromSettings() {
    const CVarResult<std::int32_t> result = SettingsStore::instance().getInt("Vulkan.AlphaBufferSize");
    if (!result) return std::nullopt;
    return result.value;
}

// Zeroes a whole buffer between two barriers. The first makes the fill wait for all earlier reads
// and writes of the buffer.
void recordFill(VulkanContext& context, VkCommandBuffer commandBuffer, VkBuffer buffer) {
    VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer;
    barrier.size = VK_WHOLE_SIZE;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.bufferMemoryBarrierCount = 1;
    dependency.pBufferMemoryBarriers = &barrier;
    const DeviceFunctionTable& table = context.device().table();
    table.vkCmdPipelineBarrier2(commandBuffer, &dependency);
    context.device().functions()->vkCmdFillBuffer(commandBuffer, buffer, 0, VK_WHOLE_SIZE, 0);
    // Mirrors the barrier for its second use, so later commands see the zeros. dependency still
    // points at the same struct and needs no update.
    std::swap(barrier.srcStageMask, barrier.dstStageMask);
    std::swap(barrier.srcAccessMask, barrier.dstAccessMask);
    table.vkCmdPipelineBarrier2(commandBuffer, &dependency);
}

} // namespace

std::uint32_t AlphaBuffer::nodeCapacityFor(std::uint32_t sizeMiB, bool atomics64) {
    // Also keeps the subtraction of the counter size below from wrapping around.
    if (sizeMiB == 0) return 0;
    const std::uint64_t bytes = std::uint64_t(std::min(sizeMiB, kMaxSizeMiB)) * kMiB - sizeof(AlphaCounters);
    // For 1 MiB, 1048564 bytes remain, giving 43690 nodes with 64-bit atomics and 43463 - 1 =
    // 43462 without. The node taken off leaves room for a last mask word that is only partly used.
    // At larger sizes bytes * 32 needs the 64-bit type.
    const std::uint64_t nodes = atomics64 ? bytes / 24 : bytes * 32 / 772 - 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(nodes, UINT32_MAX));
}

std::uint32_t AlphaBuffer::sizeMiBFor(std::uint64_t nodes, bool atomics64) {
    // 24 bytes a node rounds up past the mask words of the layout without 64-bit atomics.
    auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>((nodes * 25 + kMiB - 1) / kMiB, kMaxSizeMiB));
    while (size > 1 && nodeCapacityFor(size - 1, atomics64) >= nodes) --size;
    // Starts from an estimate of 25 bytes a node and steps down while the next smaller size still
    // suffices. 43690 nodes with 64-bit atomics start at 2 MiB and end at 1; 43691 stay at 2. Zero
    // nodes give an estimate of 0, which is raised to 1.
    return std::max(size, 1u);
}

// A maxRange of 0 means no limit. With a range of 128 MiB, a 256 MiB pool with 64-bit atomics
// drops from 11184810 nodes to 8388608.
std::uint32_t AlphaBuffer::limitedNodeCapacity(std::uint32_t sizeMiB, bool atomics64, std::uint64_t maxRange) {
    const std::uint32_t nodes = nodeCapacityFor(sizeMiB, atomics64);
    if (maxRange == 0) return nodes;
    // The node data (16 bytes a node) is the largest binding.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(nodes, maxRange / 16));
}

// Capacity never falls as the size grows, so the search can stop at the first size that doesn't
// fit. A range of 128 MiB gives 192 MiB with 64-bit atomics. The result is at least 1, even if
// that already exceeds the range; limitedNodeCapacity then cuts the node count.
std::uint32_t AlphaBuffer::largestSizeMiB(bool atomics64, std::uint64_t maxRange) {
    if (maxRange == 0) return kMaxSizeMiB;
    std::uint32_t size = 1;
    while (size < kMaxSizeMiB && std::uint64_t(nodeCapacityFor(size + 1, atomics64)) * 16 <= maxRange) ++size;
    return size;
}

AlphaBuffer::AlphaBuffer(VulkanContext& context, std::uint32_t initialSizeMiB)
    : readConfiguredSize(&configuredSizeFromSettings),
      counterBuffer(context,
                    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                    persistentlyMappedHostMemory()),
      nodeMaskBuffer(context, 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                     dedicatedDeviceMemory()),
      headBuffer(context, 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                 dedicatedDeviceMemory()),
      nodeDataBuffer(context, 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                     dedicatedDeviceMemory()),
      sizeMiB(std::min(initialSizeMiB, kMaxSizeMiB)), context_(context) {
    counterBuffer.data.assign(1, AlphaCounters{});
    counterBuffer.setProperty(BufferProperty::KeepMapped, true);
    // Provisional, computed as if there were no 64-bit atomics; create asks the device and sets
    // the final capacity.
    nodeCapacity = nodeCapacityFor(sizeMiB, false);
}

AlphaBuffer::~AlphaBuffer() = default;

double AlphaBuffer::secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void AlphaBuffer::waitIdle() { context_.waitDeviceIdle(); }

// The mask takes one bit a node in whole 32-bit words: 100 nodes need 4 words or 16 bytes, next to
// 800 bytes of heads and 1600 of node data. With no nodes each buffer still gets 4 bytes, because
// Vulkan doesn't allow buffers of size zero.
void AlphaBuffer::sizeBuffers() {
    nodeMaskBuffer.requestedSize = std::max<VkDeviceSize>((VkDeviceSize(nodeCapacity) + 31) / 32, 1) * 4;
    headBuffer.requestedSize = nodeCapacity == 0 ? 4 : VkDeviceSize(nodeCapacity) * 8;
    nodeDataBuffer.requestedSize = nodeCapacity == 0 ? 4 : VkDeviceSize(nodeCapacity) * 16;
}

bool AlphaBuffer::create(std::uint32_t requestedMiB) {
    use64BitAtomics = context_.capabilities().contains(DeviceCapability::Atomic64) ? 1 : 0;
    const PhysicalDeviceInfo& device = context_.physicalDevice();
    const std::uint64_t memory = device.deviceLocalMemory;
    // These bounds steer adaptSize. A discrete GPU with 6 GiB, for example, ranges from 256 to
    // 2048 MiB before the device limit applies.
    if (device.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
        minSizeMiB = memory < 4 * kGiB ? 128 : 256;
        maxSizeMiB = memory < 4 * kGiB ? 1280 : memory < 8 * kGiB ? 2048 : 4096;
    } else {
        minSizeMiB = 64;
        maxSizeMiB = 1024;
    }
    // Each node buffer is bound whole as one storage buffer, so none may exceed the
    // device's storage-buffer range.
    const std::uint64_t maxRange = device.properties.limits.maxStorageBufferRange;
    const std::uint32_t deviceLimit = largestSizeMiB(use64BitAtomics, maxRange);
    maxSizeMiB = std::min(maxSizeMiB, deviceLimit);
    // Lowered after the maximum, so the range never inverts: a device limit of 192 turns 256 to
    // 2048 into 192 to 192.
    minSizeMiB = std::min(minSizeMiB, maxSizeMiB);

    std::uint32_t wanted = requestedMiB;
    if (wanted == 0) {
        const std::optional<std::int32_t> configured = readConfiguredSize ? readConfiguredSize() : std::nullopt;
        // A negative setting counts as 0, that is, transparency off.
        wanted = configured ? static_cast<std::uint32_t>(std::max(*configured, 0)) : sizeMiB;
        if (wanted == 0) {
            sizeMiB = 0;
            nodeCapacity = 0;
            dirty = 1;
            RendererSettings::instance().setOption(RendererOption::Transparency, false);
            return true;
        }
    }
    // The size asked for is held to the hard and device limits only, not to the range set for
    // adaptSize.
    sizeMiB = std::min({wanted, kMaxSizeMiB, deviceLimit});
    nodeCapacity = limitedNodeCapacity(sizeMiB, use64BitAtomics, maxRange);
    dirty = 1;
    RendererSettings::instance().setOption(RendererOption::Transparency, true);

    counterBuffer.data.assign(1, AlphaCounters{});
    if (!counterBuffer.create()) return false;
    counterBuffer.needsUpload = true;
    if (!counterBuffer.write()) return false;
    sizeBuffers();
    if (!use64BitAtomics && !nodeMaskBuffer.create()) return false;
    if (!headBuffer.create() || !nodeDataBuffer.create()) return false;
    if (headBuffer.buffer || nodeDataBuffer.buffer) {
        // Waits for the fill, so the lists are zero before anything is drawn with them.
        if (!context_.submitAndWait([this](VkCommandBuffer& cb) { clearNodes(cb); })) return false;
        clearPending = 0;
    }
    if (clearState) clearState->valid = false;
    waitIdle();
    resetStatistics(secondsNow());
    dirty = 0;
    return true;
}

// The device must be idle first, as submitted commands may still refer to these buffers.
void AlphaBuffer::destroy() {
    waitIdle();
    nodeMaskBuffer.destroy();
    nodeDataBuffer.destroy();
    headBuffer.destroy();
    counterBuffer.destroy();
}

void AlphaBuffer::clearNodes(VkCommandBuffer commandBuffer) {
    if (nodeDataBuffer.buffer) recordFill(context_, commandBuffer, nodeDataBuffer.buffer);
    if (headBuffer.buffer) recordFill(context_, commandBuffer, headBuffer.buffer);
    if (!use64BitAtomics && nodeMaskBuffer.buffer) recordFill(context_, commandBuffer, nodeMaskBuffer.buffer);
}

// Zeroes the heads of this view only, 8 bytes a pixel: 1920 x 1080 clears 16588800 bytes, or the
// whole buffer if that is smaller. It records no barriers, unlike clearNodes, so ordering against
// the shaders is up to the caller.
void AlphaBuffer::clearHeads(VkCommandBuffer commandBuffer, AlphaClearState& state, std::uint32_t width,
                             std::uint32_t height) {
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (headBuffer.buffer) {
        VkDeviceSize bytes = std::min<VkDeviceSize>(VkDeviceSize(width) * height * 8, headBuffer.size());
        bytes &= ~VkDeviceSize(3);
        if (bytes > 0) f->vkCmdFillBuffer(commandBuffer, headBuffer.buffer, 0, bytes, 0);
    }
    // Only the first counter, next, is zeroed here; overflow and used stay for readCounters to
    // collect.
    if (counterBuffer.buffer) f->vkCmdFillBuffer(commandBuffer, counterBuffer.buffer, 0, 4, 0);
    state.width = width;
    state.height = height;
    state.valid = true;
}

void AlphaBuffer::readCounters() {
    if (!counterBuffer.buffer) return;
    if (!counterBuffer.mapped && !counterBuffer.map()) return;
    const bool coherent = counterBuffer.has(BufferProperty::HostCoherent);
    // Memory that isn't host coherent has to be invalidated before the read, and flushed after the
    // counters are zeroed below.
    if (!coherent) counterBuffer.invalidate();
    auto* counters = static_cast<AlphaCounters*>(counterBuffer.mapped);
    overflowCount = counters->overflow;
    usedNodes = counters->used;
    counters->overflow = 0;
    counters->used = 0;
    float u = 0.0f;
    // An empty pool reports a usage of 0 and leaves the minimum and maximum alone. 50000 of 200000
    // nodes give 0.25.
    if (nodeCapacity > 0) {
        u = static_cast<float>(usedNodes) / static_cast<float>(nodeCapacity);
        minUsage = std::min(minUsage, u);
        maxUsage = std::max(maxUsage, u);
    }
    usage = u;
    if (overflowCount != 0) qCWarning(logCategoryVulkan(), "alpha buffer exceeded!");
    if (!coherent) counterBuffer.flush();
}

void AlphaBuffer::resetStatistics(double now) {
    usage = 0.0f;
    // The minimum starts high and the maximum low, so the first reading up to 1 sets both.
    minUsage = 1.0f;
    maxUsage = 0.0f;
    overflowCount = 0;
    lastAdaptTime = now;
}

void AlphaBuffer::adaptSize(double now) {
    const std::uint32_t current = sizeMiB;
    std::uint32_t next = current;
    // An overflow is acted on at once, without waiting out the interval below.
    if (overflowCount != 0) {
        next = std::min(2 * current, maxSizeMiB);
        overflowCount = 0;
    } else {
        // Returning here keeps the statistics, so the decision rests on at least three seconds of
        // readings.
        if (now - lastAdaptTime < 3.0) return;
        // The unused case comes first because it would also pass the 0.2 test. With 512 MiB and a
        // range of 256 to 2048, a peak of 0.15 halves the pool to 256, while a usage never below
        // 0.9 doubles it to 1024.
        if (minUsage == 0.0f && maxUsage == 0.0f)
            next = minSizeMiB;
        else if (maxUsage < 0.2f)
            next = std::max(current / 2, minSizeMiB);
        else if (minUsage > 0.85f)
            next = std::min(2 * current, maxSizeMiB);
    }
    if (next != current) {
        // The old buffers go before the new ones are made, so both pools never need memory at the
        // same time.
        waitIdle();
        nodeMaskBuffer.destroy();
        nodeDataBuffer.destroy();
        headBuffer.destroy();
        counterBuffer.destroy();
        if (!create(next))
            QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO, logCategoryVulkan().categoryName())
                .fatal("AlphaBuffer::create() failed!");
    }
    // Starts a new measuring period even if the size stayed the same.
    resetStatistics(now);
}
