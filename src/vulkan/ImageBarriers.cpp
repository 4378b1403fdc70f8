/*
 * Builds and records layout transitions for colour images, taking the stage, access and layout
 * before and after as a pair of uses.
 */
#include "vulkan/ImageBarriers.h"

#include "vulkan/LogicalDevice.h"

// Covers mip level 0 of layer 0 only. The layout in `from` must be the image's current one, or
// UNDEFINED when its contents may be lost.
VkImageMemoryBarrier2 colorImageBarrier(VkImage image, const ImageUse& from, const ImageUse& to) {
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = from.stage;
    barrier.srcAccessMask = from.access;
    barrier.dstStageMask = to.stage;
    barrier.dstAccessMask = to.access;
    barrier.oldLayout = from.layout;
    barrier.newLayout = to.layout;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

void recordColorImageTransition(const DeviceFunctionTable& table, VkCommandBuffer commandBuffer, VkImage image,
                                const ImageUse& from, const ImageUse& to) {
    // A named local, because the dependency points to it until the call returns.
    const VkImageMemoryBarrier2 barrier = colorImageBarrier(image, from, to);
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    table.vkCmdPipelineBarrier2(commandBuffer, &dependency);
}
