#pragma once

#include <vulkan/vulkan.h>

struct DeviceFunctionTable;

// How a colour image is used on one side of a layout change.
struct ImageUse {
    VkPipelineStageFlags2 stage = VK_PIPELINE_STAGE_2_NONE;
    VkAccessFlags2 access = VK_ACCESS_2_NONE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

// The barrier of a whole one-level, one-layer colour image between two uses.
VkImageMemoryBarrier2 colorImageBarrier(VkImage image, const ImageUse& from, const ImageUse& to);

// Records the layout change of a whole one-level, one-layer colour image between two uses.
void recordColorImageTransition(const DeviceFunctionTable& table, VkCommandBuffer commandBuffer, VkImage image,
                                const ImageUse& from, const ImageUse& to);
