/*
 * Compiles the Vulkan Memory Allocator into this translation unit and wraps it for images and
 * buffers; views and samplers go straight to the device functions. create() needs the instance,
 * physical device and logical device in the context, and the image and buffer calls fail until it
 * has succeeded. destroy() comes last, once the images and buffers made here are freed and while
 * the device still exists. The macros take effect only when defined before vk_mem_alloc.h is
 * included.
 */
#define VMA_IMPLEMENTATION
// With static linking off and dynamic loading on, the library looks up its entry points through
// the two pointers that create() supplies.
#define VMA_STATIC_VULKAN_FUNCTIONS 0
#define VMA_DYNAMIC_VULKAN_FUNCTIONS 1
#include "vulkan/MemoryAllocator.h"

#include "environment/Logging.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanResult.h"

#include <QVulkanFunctions>

// Versions above 1.2 are capped at 1.3: 1.4 and 2.0 both give 1.3, while 1.1 gives 1.1 and
// anything lower gives 1.0.
std::uint32_t MemoryAllocator::allocatorApiVersion(int major, int minor) {
    if (major > 1 || (major == 1 && minor > 2)) return VK_API_VERSION_1_3;
    if (major == 1 && minor == 2) return VK_API_VERSION_1_2;
    if (major == 1 && minor == 1) return VK_API_VERSION_1_1;
    return VK_API_VERSION_1_0;
}

bool MemoryAllocator::create() {
    VulkanInstanceSetup& instance = context_.instance();
    VmaVulkanFunctions functions{};
    functions.vkGetInstanceProcAddr = instance.vkGetInstanceProcAddr;
    functions.vkGetDeviceProcAddr = instance.vkGetDeviceProcAddr;

    VmaAllocatorCreateInfo info{};
    // Valid only on a device created with the bufferDeviceAddress feature enabled.
    info.flags = VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT;
    info.physicalDevice = context_.physicalDevice().handle;
    info.device = context_.device().device();
    info.instance = instance.vkInstance();
    info.pVulkanFunctions = &functions;
    info.vulkanApiVersion = allocatorApiVersion(static_cast<int>(instance.versionMajor()),
                                                static_cast<int>(instance.versionMinor()));
    const VkResult result = vmaCreateAllocator(&info, &allocator_);
    if (result != VK_SUCCESS) {
        qCWarning(logCategoryVulkan(), "vmaCreateAllocator() returned: %s", vkResultName(result));
        allocator_ = VK_NULL_HANDLE;
    }
    return result == VK_SUCCESS;
}

void MemoryAllocator::destroy() {
    if (allocator_) vmaDestroyAllocator(allocator_);
    allocator_ = VK_NULL_HANDLE;
}

VkResult MemoryAllocator::createImage(const VkImageCreateInfo& imageInfo, const VmaAllocationCreateInfo& allocationInfo,
                                      VkImage& image, VmaAllocation& allocation, VmaAllocationInfo* info) {
    if (!allocator_) return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = vmaCreateImage(allocator_, &imageInfo, &allocationInfo, &image, &allocation, info);
    if (result != VK_SUCCESS) qCWarning(logCategoryVulkan(), "vmaCreateImage() returned: %s", vkResultName(result));
    return result;
}

VkResult MemoryAllocator::createImageView(const VkImageViewCreateInfo& viewInfo, const VkAllocationCallbacks* callbacks,
                                          VkImageView& view) {
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (!f) return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = f->vkCreateImageView(context_.device().device(), &viewInfo, callbacks, &view);
    if (result != VK_SUCCESS) qCWarning(logCategoryVulkan(), "vkCreateImageView() returned: %s", vkResultName(result));
    return result;
}

// The view goes first because it refers to the image. Destroyed handles are nulled, so a second
// call does nothing. The callbacks apply to the view alone and must be compatible with those given
// to createImageView().
void MemoryAllocator::destroyImage(VkImageView& view, VkImage& image, VmaAllocation& allocation,
                                   const VkAllocationCallbacks* callbacks) {
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (view && f) f->vkDestroyImageView(context_.device().device(), view, callbacks);
    view = VK_NULL_HANDLE;
    if (image && allocator_) {
        vmaDestroyImage(allocator_, image, allocation);
        image = VK_NULL_HANDLE;
        allocation = VK_NULL_HANDLE;
    }
}

VkResult MemoryAllocator::createBuffer(const VkBufferCreateInfo& bufferInfo, const VmaAllocationCreateInfo& allocationInfo,
                                       VkBuffer& buffer, VmaAllocation& allocation, VmaAllocationInfo* info) {
    if (!allocator_) return VK_ERROR_INITIALIZATION_FAILED;
    // An empty refuseBuffer is skipped. On a refusal the allocator is not called, so buffer,
    // allocation and info keep what they held and only the result tells the caller.
    const VkResult result = refuseBuffer && refuseBuffer(bufferInfo)
                                ? VK_ERROR_OUT_OF_DEVICE_MEMORY
                                : vmaCreateBuffer(allocator_, &bufferInfo, &allocationInfo, &buffer, &allocation, info);
    if (result != VK_SUCCESS) qCWarning(logCategoryVulkan(), "vmaCreateBuffer() returned: %s", vkResultName(result));
    return result;
}

// Each successful map needs its own vmaUnmapMemory() through handle(), since the library counts
// maps per allocation. With no allocator or allocation, pointer is left as it was; after a failed
// map it is null.
bool MemoryAllocator::mapMemory(VmaAllocation allocation, void*& pointer) {
    if (!allocator_ || !allocation) return false;
    const VkResult result = vmaMapMemory(allocator_, allocation, &pointer);
    if (result != VK_SUCCESS) {
        qCWarning(logCategoryVulkan(), "vmaMapMemory() returned: %s", vkResultName(result));
        pointer = nullptr;
    }
    return result == VK_SUCCESS;
}

VkResult createSampler(VulkanContext& context, const VkSamplerCreateInfo& samplerInfo, VkSampler& sampler) {
    QVulkanDeviceFunctions* f = context.device().functions();
    if (!f) return VK_ERROR_INITIALIZATION_FAILED;
    // The old sampler is destroyed before the new one exists, so the GPU must have finished with
    // it, and a failed creation leaves the slot null.
    if (sampler) f->vkDestroySampler(context.device().device(), sampler, nullptr);
    sampler = VK_NULL_HANDLE;
    const VkResult result = f->vkCreateSampler(context.device().device(), &samplerInfo, nullptr, &sampler);
    if (result != VK_SUCCESS) {
        qCWarning(logCategoryVulkan(), "vkCreateSampler returned: %s", vkResultName(result));
        sampler = VK_NULL_HANDLE;
    }
    return result;
}
