/*
 * Keeps a mapped buffer in step with a small host record list in both directions: write copies the
 * records out, readBack copies the first one in. On memory that is not host-coherent, a flush must
 * follow the host's write and an invalidate must precede its read.
 */
#include "vulkan/renderdata/PickBuffer.h"

#include <algorithm>
#include <cstring>

PickBuffer::PickBuffer(VulkanContext& context) : GpuBuffer(context), records(1) {
    bufferInfo.usage =
        VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    allocationInfo.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    allocationInfo.usage = VMA_MEMORY_USAGE_AUTO;
    allocationInfo.priority = 1.0f;
}

bool PickBuffer::create() {
    VmaAllocationCreateInfo policy = allocationInfo;
    policy.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    policy.preferredFlags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    const VkBufferUsageFlags usage = bufferInfo.usage | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    setProperty(BufferProperty::KeepMapped, true);
    if (!allocateBuffer(bytes(), usage, policy)) return false;
    return map();
}

bool PickBuffer::write() {
    if (!buffer) return false;
    if (!mapped && !map()) return false;
    std::memcpy(mapped, records.data(), static_cast<std::size_t>(std::min(bytes(), size())));
    if (!has(BufferProperty::HostCoherent)) flush();
    needsUpload = false;
    return true;
}

bool PickBuffer::ensureAndUpload() {
    // An empty record list counts as 4 bytes, so a 4-byte buffer is kept for it. Two records need
    // 48 bytes, so a 24-byte buffer is made anew.
    if ((!buffer || size() != std::max<VkDeviceSize>(bytes(), 4)) && !create()) return false;
    return write();
}

bool PickBuffer::readBack() {
    if (!buffer) return false;
    if (!mapped && !map()) return false;
    if (!has(BufferProperty::HostCoherent)) invalidate();
    // Reset first, so a buffer shorter than one record leaves default values in the bytes it does
    // not cover.
    lastRead = PickRecord{};
    std::memcpy(&lastRead, mapped, static_cast<std::size_t>(std::min<VkDeviceSize>(sizeof(PickRecord), size())));
    if (!records.empty()) records[0] = lastRead;
    if (!has(BufferProperty::KeepMapped)) unmap();
    return true;
}
