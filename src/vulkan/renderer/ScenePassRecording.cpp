/*
 * Helpers with which pass recorders build barriers, attachments and descriptor writes for one
 * view's command buffer. The barrier functions only fill records; nothing reaches the command
 * buffer until Dependency::record() sends the collected ones in a single call. The write functions
 * likewise return structs that point at the caller's infos, which must stay alive and in place
 * until the descriptors are pushed. No state is kept here: device calls, extent and buffers come
 * from the view passed in.
 */
#include "vulkan/renderer/ScenePassRecording.h"

#include "environment/RendererSettings.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanContext.h"

namespace ScenePassRecording {

bool transparencyAvailable(const ViewPassContext& view) {
    const AlphaBuffer* alpha = view.alphaBuffer;
    // The head and node buffers are checked beside the capacity because a nonzero capacity alone
    // does not show that the buffers exist.
    return alpha && alpha->nodeCapacity != 0 && alpha->headBuffer.buffer && alpha->nodeDataBuffer.buffer &&
           RendererSettings::instance().hasOption(RendererOption::Transparency);
}

// The context and its function table are dereferenced unchecked, so a recorder has to make sure of
// them first.
QVulkanDeviceFunctions& functions(const ViewPassContext& view) { return *view.context->device().functions(); }

const DeviceFunctionTable& table(const ViewPassContext& view) { return view.context->device().table(); }

VkImageMemoryBarrier2 imageBarrier(VkImage image, VkImageAspectFlags aspect, VkPipelineStageFlags2 srcStage,
                                   VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage,
                                   VkAccessFlags2 dstAccess, VkImageLayout oldLayout, VkImageLayout newLayout) {
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = srcStage;
    barrier.srcAccessMask = srcAccess;
    barrier.dstStageMask = dstStage;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // Covers mip level 0 and array layer 0 alone; further levels or layers would keep their old
    // layout.
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    return barrier;
}

VkBufferMemoryBarrier2 bufferBarrier(VkBuffer buffer, VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                     VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess) {
    VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    barrier.srcStageMask = srcStage;
    barrier.srcAccessMask = srcAccess;
    barrier.dstStageMask = dstStage;
    barrier.dstAccessMask = dstAccess;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer;
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    return barrier;
}

void Dependency::record(const ViewPassContext& view) const {
    if (memory.empty() && buffers.empty() && images.empty()) return;
    VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    info.memoryBarrierCount = static_cast<std::uint32_t>(memory.size());
    info.pMemoryBarriers = memory.data();
    info.bufferMemoryBarrierCount = static_cast<std::uint32_t>(buffers.size());
    info.pBufferMemoryBarriers = buffers.data();
    info.imageMemoryBarrierCount = static_cast<std::uint32_t>(images.size());
    info.pImageMemoryBarriers = images.data();
    table(view).vkCmdPipelineBarrier2(view.commandBuffer, &info);
}

// Leaves rendering open: the caller records its draws and then vkCmdEndRendering. With a load
// operation of clear, even an empty begin and end fills the view's area.
void beginViewRendering(const ViewPassContext& view, const VkRenderingAttachmentInfo* colours,
                        std::uint32_t colourCount, const VkRenderingAttachmentInfo* depth) {
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    // The area is the view's, not the attachment's, so a clear leaves pixels outside the view
    // alone; the attachments must be at least this large.
    rendering.renderArea = {{0, 0}, {view.width, view.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = colourCount;
    rendering.pColorAttachments = colours;
    rendering.pDepthAttachment = depth;
    table(view).vkCmdBeginRendering(view.commandBuffer, &rendering);
}

void appendTransparencyPoolWrites(const ViewPassContext& view, std::vector<VkWriteDescriptorSet>& writes,
                                  std::array<VkDescriptorBufferInfo, 4>& pool) {
    if (!view.alphaBuffer) return;
    const AlphaBuffer& alpha = *view.alphaBuffer;
    const bool masks = !view.context->capabilities().contains(DeviceCapability::Atomic64);
    const std::pair<std::uint32_t, VkBuffer> buffers[] = {{5, alpha.counterBuffer.buffer},
                                                          {6, alpha.headBuffer.buffer},
                                                          {7, alpha.nodeDataBuffer.buffer},
                                                          {30, masks ? alpha.nodeMaskBuffer.buffer : nullptr}};
    for (std::size_t i = 0; i < pool.size(); ++i) {
        VkBuffer buffer = buffers[i].second;
        if (!buffer && i == 2 && view.nodeStandIn) buffer = view.nodeStandIn;
        if (!buffer && i < 3) buffer = alpha.counterBuffer.buffer;
        if (!buffer) continue;
        // Each write points at its own slot of the caller's array, which stays put while the
        // vector of writes grows.
        pool[i] = {buffer, 0, VK_WHOLE_SIZE};
        writes.push_back(bufferWrite(buffers[i].first, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &pool[i]));
    }
}

namespace {

// One descriptor at a binding; the caller points it at what it describes.
VkWriteDescriptorSet oneDescriptor(std::uint32_t binding, VkDescriptorType type) {
    // The destination set stays null, as a pushed descriptor has no set to name, and the array
    // element stays 0.
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = type;
    return write;
}

} // namespace

VkWriteDescriptorSet bufferWrite(std::uint32_t binding, VkDescriptorType type, const VkDescriptorBufferInfo* info) {
    VkWriteDescriptorSet write = oneDescriptor(binding, type);
    write.pBufferInfo = info;
    return write;
}

// Vulkan reads pTexelBufferView only for the uniform and storage texel buffer types, so the type
// must be one of those.
VkWriteDescriptorSet texelBufferWrite(std::uint32_t binding, VkDescriptorType type, const VkBufferView* view) {
    VkWriteDescriptorSet write = oneDescriptor(binding, type);
    write.pTexelBufferView = view;
    return write;
}

VkWriteDescriptorSet imageWrite(std::uint32_t binding, VkDescriptorType type, const VkDescriptorImageInfo* info) {
    VkWriteDescriptorSet write = oneDescriptor(binding, type);
    write.pImageInfo = info;
    return write;
}

} // namespace ScenePassRecording
