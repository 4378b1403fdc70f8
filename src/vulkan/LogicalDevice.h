#pragma once

#include "vulkan/CommandPools.h"

#include <vulkan/vulkan.h>

#include <cstdint>

class QVulkanDeviceFunctions;
class VulkanInstanceSetup;

// The device-level entry points that are not in Qt's device function table.
struct DeviceFunctionTable {
    PFN_vkCreateSwapchainKHR vkCreateSwapchainKHR = nullptr;
    PFN_vkDestroySwapchainKHR vkDestroySwapchainKHR = nullptr;
    PFN_vkAcquireNextImageKHR vkAcquireNextImageKHR = nullptr;
    PFN_vkGetSwapchainImagesKHR vkGetSwapchainImagesKHR = nullptr;
    PFN_vkQueuePresentKHR vkQueuePresentKHR = nullptr;
    PFN_vkCmdBeginRendering vkCmdBeginRendering = nullptr;
    PFN_vkCmdEndRendering vkCmdEndRendering = nullptr;
    PFN_vkCmdPipelineBarrier2 vkCmdPipelineBarrier2 = nullptr;
    PFN_vkCmdWriteTimestamp2 vkCmdWriteTimestamp2 = nullptr;
    PFN_vkQueueSubmit2 vkQueueSubmit2 = nullptr;
    PFN_vkCmdSetCullMode vkCmdSetCullMode = nullptr;
    PFN_vkCmdSetDepthTestEnable vkCmdSetDepthTestEnable = nullptr;
    PFN_vkCmdSetDepthWriteEnable vkCmdSetDepthWriteEnable = nullptr;
    PFN_vkCmdPushDescriptorSetKHR vkCmdPushDescriptorSetKHR = nullptr;
    PFN_vkWaitForPresentKHR vkWaitForPresentKHR = nullptr;
};

// The logical device, its graphics queue and its function tables.
class LogicalDevice {
public:
    explicit LogicalDevice(VulkanInstanceSetup& instance);
    LogicalDevice(const LogicalDevice&) = delete;
    LogicalDevice& operator=(const LogicalDevice&) = delete;

    // Stores the device and loads the function table; missing entry points are
    // appended to the instance's error list. A null device clears everything.
    // With loadPresentWait, vkWaitForPresentKHR is loaded too; the result says whether it was found.
    bool setDevice(VkDevice device, bool loadPresentWait);
    void fetchGraphicsQueue(std::uint32_t graphicsFamily);

    VkSemaphore createSemaphore();
    VkSemaphore createTimelineSemaphore(std::uint64_t initialValue);
    // All bits set for a null semaphore, a missing device or a failed call.
    std::uint64_t semaphoreCounterValue(VkSemaphore semaphore);
    VkFence createFence(std::uint8_t flags);
    VkEvent createEvent(std::uint8_t flags);
    VkDescriptorPool createDescriptorPool(const VkDescriptorPoolCreateInfo& info);

    VkDevice device() const { return device_; }
    VkQueue graphicsQueue() const { return graphicsQueue_; }
    std::uint32_t graphicsFamily() const { return graphicsFamily_; }
    QVulkanDeviceFunctions* functions() const { return functions_; }
    const DeviceFunctionTable& table() const { return table_; }
    CommandPools& commandPools() { return commandPools_; }
    VulkanInstanceSetup& instance() { return instance_; }

private:
    VulkanInstanceSetup& instance_;
    DeviceFunctionTable table_;
    CommandPools commandPools_;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue graphicsQueue_ = VK_NULL_HANDLE;
    std::uint32_t graphicsFamily_ = 0;
    QVulkanDeviceFunctions* functions_ = nullptr;
};
