/*
 * Makes and destroys uniform texel buffer views, checking the device's format support and element
 * limit first, so that a caller gets a null handle instead of an invalid view.
 */
#include "vulkan/TexelBufferView.h"

#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QVulkanFunctions>

VkBufferView createTexelView(VulkanContext& context, VkBuffer buffer, VkDeviceSize bytes, VkFormat format,
                             VkDeviceSize texelBytes) {
    // A buffer shorter than one texel is refused, because the view would hold no whole texel and
    // Vulkan forbids an empty range.
    if (!buffer || texelBytes == 0 || bytes < texelBytes || !context.hasDevice()) return VK_NULL_HANDLE;
    PhysicalDeviceInfo& physical = context.physicalDevice();
    VulkanInstanceSetup& instance = context.instance();
    if (!instance.vkGetPhysicalDeviceFormatProperties2) return VK_NULL_HANDLE;
    VkFormatProperties2 properties{VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_2};
    instance.vkGetPhysicalDeviceFormatProperties2(physical.handle, format, &properties);
    if ((properties.formatProperties.bufferFeatures & VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT) == 0)
        return VK_NULL_HANDLE;
    // Rounds down to whole texels, as a view's range must be a multiple of the texel size: 100
    // bytes of 16-byte texels give 6 texels and a range of 96.
    const VkDeviceSize texels = bytes / texelBytes;
    if (texels > physical.properties.limits.maxTexelBufferElements) return VK_NULL_HANDLE;
    QVulkanDeviceFunctions* f = context.device().functions();
    if (!f) return VK_NULL_HANDLE;
    VkBufferViewCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    info.buffer = buffer;
    info.format = format;
    info.offset = 0;
    info.range = texels * texelBytes;
    VkBufferView view = VK_NULL_HANDLE;
    if (f->vkCreateBufferView(context.device().device(), &info, nullptr, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
    return view;
}

// Resets the caller's handle, so a second call returns at once.
void destroyTexelView(VulkanContext& context, VkBufferView& view) {
    if (!view) return;
    if (QVulkanDeviceFunctions* f = context.device().functions())
        f->vkDestroyBufferView(context.device().device(), view, nullptr);
    view = VK_NULL_HANDLE;
}
