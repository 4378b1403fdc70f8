#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

class LogicalDevice;

VkCommandPool createCommandPool(LogicalDevice& device, std::uint32_t queueFamilyIndex, VkCommandPoolCreateFlags flags);
void resetCommandPool(LogicalDevice& device, VkCommandPool pool, VkCommandPoolResetFlags flags);
VkCommandBuffer allocateCommandBuffers(LogicalDevice& device, VkCommandPool pool, VkCommandBufferLevel level);

// One command pool per recording thread, whose command buffers are reused once the
// timeline semaphore passed the value of their submission; and the owner's fixed pools.
class CommandPools {
public:
    static constexpr std::size_t kSlotCount = 3;

    CommandPools(LogicalDevice& device, std::uint32_t queueFamilyIndex = 0)
        : device_(device), queueFamilyIndex_(queueFamilyIndex) {}
    CommandPools(const CommandPools&) = delete;
    CommandPools& operator=(const CommandPools&) = delete;

    void setQueueFamily(std::uint32_t queueFamilyIndex) { queueFamilyIndex_ = queueFamilyIndex; }
    bool recreatePool(std::size_t slot, VkCommandPoolCreateFlags flags, std::uint32_t queueFamilyIndex);
    VkCommandPool pool(std::size_t slot) const { return slot < kSlotCount ? pools_[slot] : VK_NULL_HANDLE; }
    void destroyAll();

    // Any thread; the buffer is for the calling thread only until it is released.
    VkCommandBuffer acquireThreadCommandBuffer(VkSemaphore timelineSemaphore);
    void releaseThreadCommandBuffer(VkCommandBuffer commandBuffer, std::uint64_t timelineValue);

    // Entries and retired buffers of the calling thread (tests).
    std::size_t retiredCountForThisThread();
    bool threadHasPool();

private:
    struct ThreadEntry {
        VkCommandPool pool = VK_NULL_HANDLE;
        std::deque<std::pair<VkCommandBuffer, std::uint64_t>> retired;
    };

    LogicalDevice& device_;
    std::uint32_t queueFamilyIndex_;
    std::array<VkCommandPool, kSlotCount> pools_{};
    VkCommandPoolCreateInfo createInfo_{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    std::mutex threadMutex_;
    std::unordered_map<std::thread::id, ThreadEntry> threadPools_;
};
