/*
 * Creates and recycles Vulkan command pools and their buffers. CommandPools keeps a fixed set of
 * slots, remade on request, and one pool per thread, since Vulkan forbids unsynchronized use of a
 * pool from several threads. A thread acquires a buffer, submits it and releases it with a
 * timeline value; a later acquire on that thread hands it out again once the semaphore has reached
 * that value. Failures are logged and come back as a null handle or false.
 */
#include "vulkan/CommandPools.h"

#include "environment/Logging.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanResult.h"

#include <QVulkanFunctions>

// The caller owns the pool returned and has to destroy it.
VkCommandPool createCommandPool(LogicalDevice& device, std::uint32_t queueFamilyIndex, VkCommandPoolCreateFlags flags) {
    if (!device.functions()) return VK_NULL_HANDLE;
    VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    info.flags = flags;
    info.queueFamilyIndex = queueFamilyIndex;
    VkCommandPool pool = VK_NULL_HANDLE;
    const VkResult result = device.functions()->vkCreateCommandPool(device.device(), &info, nullptr, &pool);
    if (result == VK_SUCCESS) return pool;
    qCCritical(logCategoryVulkan(), "vkCreateCommandPool() returned %s", vkResultName(result));
    return VK_NULL_HANDLE;
}

// Returns all the pool's buffers to their initial state, so none of them may still be executing.
void resetCommandPool(LogicalDevice& device, VkCommandPool pool, VkCommandPoolResetFlags flags) {
    if (!pool || !device.functions()) return;
    const VkResult result = device.functions()->vkResetCommandPool(device.device(), pool, flags);
    if (result != VK_SUCCESS) qCCritical(logCategoryVulkan(), "vkResetCommandPool() returned %s", vkResultName(result));
}

// Allocates exactly one buffer, which is freed along with its pool.
VkCommandBuffer allocateCommandBuffers(LogicalDevice& device, VkCommandPool pool, VkCommandBufferLevel level) {
    if (!pool || !device.functions()) return VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = pool;
    info.level = level;
    info.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (device.functions()->vkAllocateCommandBuffers(device.device(), &info, &buffer) == VK_SUCCESS) return buffer;
    qCCritical(logCategoryVulkan(), "Cannot create command buffer!");
    return VK_NULL_HANDLE;
}

bool CommandPools::recreatePool(std::size_t slot, VkCommandPoolCreateFlags flags, std::uint32_t queueFamilyIndex) {
    if (slot >= kSlotCount || !device_.functions()) return false;
    // Destroying the old pool frees its buffers, so the GPU must have finished with them.
    if (pools_[slot]) {
        device_.functions()->vkDestroyCommandPool(device_.device(), pools_[slot], nullptr);
        pools_[slot] = VK_NULL_HANDLE;
    }
    createInfo_.flags = flags;
    createInfo_.queueFamilyIndex = queueFamilyIndex;
    const VkResult result = device_.functions()->vkCreateCommandPool(device_.device(), &createInfo_, nullptr, &pools_[slot]);
    if (result == VK_SUCCESS) return true;
    // Keeps the slot null after a failure, so that neither a later call nor destroyAll destroys an
    // invalid handle.
    pools_[slot] = VK_NULL_HANDLE;
    qCCritical(logCategoryVulkan(), "Cannot create command pool!");
    return false;
}

void CommandPools::destroyAll() {
    QVulkanDeviceFunctions* f = device_.functions();
    for (VkCommandPool& pool : pools_) {
        if (pool && f) f->vkDestroyCommandPool(device_.device(), pool, nullptr);
        pool = VK_NULL_HANDLE;
    }
    // The mutex guards only the per-thread map; the slots above are handled without it.
    std::lock_guard lock(threadMutex_);
    for (auto& [id, entry] : threadPools_) {
        if (entry.pool && f) f->vkDestroyCommandPool(device_.device(), entry.pool, nullptr);
        // The entry itself stays in the map; with a null pool, the thread's next acquire makes a
        // new one.
        entry.pool = VK_NULL_HANDLE;
        // The buffers died with their pool.
        entry.retired.clear();
    }
}

VkCommandBuffer CommandPools::acquireThreadCommandBuffer(VkSemaphore timelineSemaphore) {
    std::lock_guard lock(threadMutex_);
    ThreadEntry& entry = threadPools_[std::this_thread::get_id()];
    // An entry whose pool could not be made earlier tries again.
    if (!entry.pool) {
        entry.pool = createCommandPool(device_, queueFamilyIndex_,
                                       VK_COMMAND_POOL_CREATE_TRANSIENT_BIT |
                                           VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT);
        if (!entry.pool) {
            qCWarning(logCategoryVulkan(), "Cannot create command pool for thread.");
            return VK_NULL_HANDLE;
        }
        // Buffers queued before the pool existed belong to no pool of this thread.
        entry.retired.clear();
    }
    if (!entry.retired.empty()) {
        // Copied rather than referenced, as pop_front destroys the element. Only the oldest buffer
        // is looked at, on the premise that values rise in release order.
        const auto [buffer, value] = entry.retired.front();
        const std::uint64_t reached = device_.semaphoreCounterValue(timelineSemaphore);
        // All bits set is treated as a failed query, not as a value reached. With 5 and 9 queued
        // and the semaphore at 7, the first buffer is reused, and the next call allocates a new
        // one.
        if (reached != ~std::uint64_t(0) && reached >= value) {
            entry.retired.pop_front();
            return buffer;
        }
    }
    VkCommandBuffer buffer = allocateCommandBuffers(device_, entry.pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    if (!buffer) qCWarning(logCategoryVulkan(), "Cannot allocate command pool for thread.");
    return buffer;
}

// Call this on the thread that acquired the buffer, because it is queued under the calling
// thread's id and must go back to the pool it came from. The timeline value should be the one
// signalled when the buffer's work is done.
void CommandPools::releaseThreadCommandBuffer(VkCommandBuffer commandBuffer, std::uint64_t timelineValue) {
    std::lock_guard lock(threadMutex_);
    threadPools_[std::this_thread::get_id()].retired.emplace_back(commandBuffer, timelineValue);
}

std::size_t CommandPools::retiredCountForThisThread() {
    std::lock_guard lock(threadMutex_);
    // Uses find, since operator[] would add an entry for a thread that has none.
    auto it = threadPools_.find(std::this_thread::get_id());
    return it == threadPools_.end() ? 0 : it->second.retired.size();
}

bool CommandPools::threadHasPool() {
    std::lock_guard lock(threadMutex_);
    auto it = threadPools_.find(std::this_thread::get_id());
    // An entry can exist without a pool, after a failed creation or destroyAll, so both are
    // tested.
    return it != threadPools_.end() && it->second.pool;
}
