/*
 * Wraps one logical device: it loads the entry points Qt's table lacks, fetches the graphics queue
 * and creates sync objects and descriptor pools. setDevice() comes first, because the other calls
 * use the device_ and functions_ it stores; fetchGraphicsQueue() follows, since setDevice() clears
 * the queue. Without functions_ the create calls return a null handle instead of reaching the
 * driver. The handles they return belong to the caller, as nothing here keeps or destroys them.
 */
#include "vulkan/LogicalDevice.h"

#include "environment/Logging.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanResult.h"

#include <QVulkanFunctions>

#include <fmt/format.h>

// commandPools_ is built before device_, graphicsQueue_ and functions_ get their initial values,
// so its constructor may keep this reference but must not read the device through it.
LogicalDevice::LogicalDevice(VulkanInstanceSetup& instance) : instance_(instance), commandPools_(*this) {}

// Old state is dropped before the null check, so a null device leaves no queue or entry point of
// the previous one behind; graphicsFamily_ keeps its value. Without loadPresentWait the result is
// true even if entry points are missing; those show only in the instance's error list.
bool LogicalDevice::setDevice(VkDevice device, bool loadPresentWait) {
    table_ = DeviceFunctionTable{};
    device_ = device;
    graphicsQueue_ = VK_NULL_HANDLE;
    functions_ = nullptr;
    if (!device) return false;
    functions_ = instance_.deviceFunctions(device);

    // decltype(pointer) is a reference type here, which has to be stripped before the cast. A
    // missing vkGetDeviceProcAddr makes each lookup fail with an error entry instead of calling
    // through null.
    auto load = [this](auto& pointer, const char* name) {
        PFN_vkVoidFunction address = instance_.vkGetDeviceProcAddr ? instance_.vkGetDeviceProcAddr(device_, name) : nullptr;
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(address);
        if (!pointer) instance_.addError(fmt::format("Could not obtain address of Vulkan function {:s}!", name));
        return pointer != nullptr;
    };
    load(table_.vkCreateSwapchainKHR, "vkCreateSwapchainKHR");
    load(table_.vkDestroySwapchainKHR, "vkDestroySwapchainKHR");
    load(table_.vkGetSwapchainImagesKHR, "vkGetSwapchainImagesKHR");
    load(table_.vkAcquireNextImageKHR, "vkAcquireNextImageKHR");
    load(table_.vkQueuePresentKHR, "vkQueuePresentKHR");
    load(table_.vkCmdBeginRendering, "vkCmdBeginRendering");
    load(table_.vkCmdEndRendering, "vkCmdEndRendering");
    load(table_.vkCmdPipelineBarrier2, "vkCmdPipelineBarrier2");
    load(table_.vkCmdWriteTimestamp2, "vkCmdWriteTimestamp2");
    load(table_.vkQueueSubmit2, "vkQueueSubmit2");
    load(table_.vkCmdSetCullMode, "vkCmdSetCullMode");
    load(table_.vkCmdSetDepthTestEnable, "vkCmdSetDepthTestEnable");
    load(table_.vkCmdSetDepthWriteEnable, "vkCmdSetDepthWriteEnable");
    // The core 1.4 name is the fallback for drivers that dropped the extension alias.
    PFN_vkVoidFunction push =
        instance_.vkGetDeviceProcAddr ? instance_.vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR") : nullptr;
    if (!push) {
        instance_.addError("Could not obtain address of Vulkan function vkCmdPushDescriptorSetKHR!");
        load(table_.vkCmdPushDescriptorSetKHR, "vkCmdPushDescriptorSet");
    } else {
        table_.vkCmdPushDescriptorSetKHR = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(push);
    }
    if (!loadPresentWait) return true;
    return load(table_.vkWaitForPresentKHR, "vkWaitForPresentKHR");
}

// The pools learn the family even without a function table; the queue then stays null. Queue index
// 0 is taken, so the device must have been created with a queue of this family.
void LogicalDevice::fetchGraphicsQueue(std::uint32_t graphicsFamily) {
    graphicsFamily_ = graphicsFamily;
    commandPools_.setQueueFamily(graphicsFamily);
    graphicsQueue_ = VK_NULL_HANDLE;
    if (functions_) functions_->vkGetDeviceQueue(device_, graphicsFamily, 0, &graphicsQueue_);
}

VkSemaphore LogicalDevice::createSemaphore() {
    if (!functions_) return VK_NULL_HANDLE;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    const VkResult result = functions_->vkCreateSemaphore(device_, &info, nullptr, &semaphore);
    if (result == VK_SUCCESS) return semaphore;
    qCWarning(logCategoryVulkan(), "vkCreateSemaphore returned %s", vkResultName(result));
    return VK_NULL_HANDLE;
}

// The type struct is chained through pNext and must live until vkCreateSemaphore returns; without
// it the driver would make a binary semaphore, which has no counter for semaphoreCounterValue() to
// read.
VkSemaphore LogicalDevice::createTimelineSemaphore(std::uint64_t initialValue) {
    if (!functions_) return VK_NULL_HANDLE;
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    type.initialValue = initialValue;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &type;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    const VkResult result = functions_->vkCreateSemaphore(device_, &info, nullptr, &semaphore);
    if (result == VK_SUCCESS) return semaphore;
    qCWarning(logCategoryVulkan(), "vkCreateSemaphore returned %s", vkResultName(result));
    return VK_NULL_HANDLE;
}

// The failure value is the largest 64-bit number, so a caller testing whether the counter is at
// least 7 sees it as reached and does not wait on a device that is gone.
std::uint64_t LogicalDevice::semaphoreCounterValue(VkSemaphore semaphore) {
    if (!semaphore || !functions_) return ~std::uint64_t(0);
    std::uint64_t value = 0;
    const VkResult result = functions_->vkGetSemaphoreCounterValue(device_, semaphore, &value);
    if (result == VK_SUCCESS) return value;
    qCWarning(logCategoryVulkan(), "vkGetSemaphoreCounterValue returned %s", vkResultName(result));
    return ~std::uint64_t(0);
}

// A flags value of 1 is VK_FENCE_CREATE_SIGNALED_BIT, which lets the first wait return at once; 0
// starts the fence unsignaled.
VkFence LogicalDevice::createFence(std::uint8_t flags) {
    if (!functions_) return VK_NULL_HANDLE;
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    info.flags = flags;
    VkFence fence = VK_NULL_HANDLE;
    const VkResult result = functions_->vkCreateFence(device_, &info, nullptr, &fence);
    if (result == VK_SUCCESS) return fence;
    qCWarning(logCategoryVulkan(), "vkCreateFence returned %s", vkResultName(result));
    return VK_NULL_HANDLE;
}

VkEvent LogicalDevice::createEvent(std::uint8_t flags) {
    if (!functions_) return VK_NULL_HANDLE;
    VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    info.flags = flags;
    VkEvent event = VK_NULL_HANDLE;
    const VkResult result = functions_->vkCreateEvent(device_, &info, nullptr, &event);
    if (result == VK_SUCCESS) return event;
    qCWarning(logCategoryVulkan(), "vkCreateEvent returned %s", vkResultName(result));
    return VK_NULL_HANDLE;
}

VkDescriptorPool LogicalDevice::createDescriptorPool(const VkDescriptorPoolCreateInfo& info) {
    if (!functions_) return VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = functions_->vkCreateDescriptorPool(device_, &info, nullptr, &pool);
    if (result == VK_SUCCESS) return pool;
    qCWarning(logCategoryVulkan(), "vkCreateDescriptorPool returned: %s", vkResultName(result));
    return VK_NULL_HANDLE;
}
