#pragma once

#include <vulkan/vulkan.h>

class VulkanContext;

// A view of a buffer's first `bytes` as texels of `format` (`texelBytes` each) for the
// programs' texel fetches, which the software device gathers for all lanes at once where it
// loads a buffer word through an address lane by lane. Null when the device cannot fetch the
// format from a uniform texel buffer, when the texels outnumber what one view may hold, or
// when the view cannot be made: the caller then reads the buffer by its address.
// The buffer needs VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT; the view is destroyed before it.
VkBufferView createTexelView(VulkanContext& context, VkBuffer buffer, VkDeviceSize bytes, VkFormat format,
                             VkDeviceSize texelBytes);
void destroyTexelView(VulkanContext& context, VkBufferView& view);
