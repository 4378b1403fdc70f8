#pragma once

#include "vulkan/renderer/ScenePasses.h"

#include <QVulkanFunctions>

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

struct DeviceFunctionTable;

// What the scene pass recorders share: the device calls and the barrier records.
namespace ScenePassRecording {

inline constexpr VkImageLayout kGeneral = VK_IMAGE_LAYOUT_GENERAL;
inline constexpr VkImageLayout kUndefined = VK_IMAGE_LAYOUT_UNDEFINED;
inline constexpr VkImageLayout kAttachment = VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL;
inline constexpr VkImageLayout kShaderRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
inline constexpr VkPipelineStageFlags2 kCompute = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
inline constexpr VkPipelineStageFlags2 kColorOutput = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
inline constexpr VkPipelineStageFlags2 kFragmentTests =
    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
inline constexpr VkAccessFlags2 kColorReadWrite =
    VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
inline constexpr VkAccessFlags2 kDepthReadWrite =
    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

// Every instanced kind but displacement ellipses (8) and vector heads (88), by first list id,
// is a sphere or cylinder kind, ray-cast on batched quads.
constexpr bool drawnAsImpostors(std::uint16_t kindList) { return kindList != 8 && kindList != 88; }
// The list ids that follow a kind's first list: its counter block, draw commands and culled records.
constexpr std::uint16_t counterList(std::uint16_t kindList) { return static_cast<std::uint16_t>(kindList + 2); }

// Whether the view's transparent lists go to the alpha buffer: a pool with nodes and the
// renderer's transparency on. Otherwise what would blend is drawn with the opaque lists.
bool transparencyAvailable(const ViewPassContext& view);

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
VkWriteDescriptorSet texelBufferWrite(std::uint32_t binding, VkDescriptorType type, const VkBufferView* view);

// Dynamic rendering over the whole view into the given attachments.
void beginViewRendering(const ViewPassContext& view, const VkRenderingAttachmentInfo* colours,
                        std::uint32_t colourCount, const VkRenderingAttachmentInfo* depth);

// The transparency pool's buffers (bindings 5, 6, 7, and 30 without 64-bit atomics) where
// the view has a pool. Programs that append nothing still declare the lists: the counter
// stands in for a missing one. `pool` holds the infos the writes point to.
void appendTransparencyPoolWrites(const ViewPassContext& view, std::vector<VkWriteDescriptorSet>& writes,
                                  std::array<VkDescriptorBufferInfo, 4>& pool);

template <typename T> void put(std::uint8_t* block, std::size_t offset, const T& value) {
    std::memcpy(block + offset, &value, sizeof(T));
}

} // namespace ScenePassRecording
