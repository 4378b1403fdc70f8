#pragma once

#include "vulkan/renderer/ScenePasses.h"

#include <QVulkanFunctions>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct DeviceFunctionTable;

// What the scene pass recorders share: the device calls and the barrier records.
namespace ScenePassRecording {

QVulkanDeviceFunctions& functions(const ViewPassContext& view);
const DeviceFunctionTable& table(const ViewPassContext& view);

VkImageMemoryBarrier2 imageBarrier(VkImage image, VkImageAspectFlags aspect, VkPipelineStageFlags2 srcStage,
                                   VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage,
                                   VkAccessFlags2 dstAccess, VkImageLayout oldLayout, VkImageLayout newLayout);
VkBufferMemoryBarrier2 bufferBarrier(VkBuffer buffer, VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                     VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess);

// One vkCmdPipelineBarrier2 with whatever the lists hold; nothing when all are empty.
struct Dependency {
    std::vector<VkMemoryBarrier2> memory;
    std::vector<VkBufferMemoryBarrier2> buffers;
    std::vector<VkImageMemoryBarrier2> images;
    void record(const ViewPassContext& view) const;
};

VkWriteDescriptorSet bufferWrite(std::uint32_t binding, VkDescriptorType type, const VkDescriptorBufferInfo* info);
VkWriteDescriptorSet imageWrite(std::uint32_t binding, VkDescriptorType type, const VkDescriptorImageInfo* info);

template <typename T> void put(std::uint8_t* block, std::size_t offset, const T& value) {
    std::memcpy(block + offset, &value, sizeof(T));
}

} // namespace ScenePassRecording
