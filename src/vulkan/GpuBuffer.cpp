/*
 * Creates Vulkan buffers through VMA and fills them by the route their memory permits.
 * allocateBuffer records the properties of the memory it was given, and upload reads them to
 * choose between a mapped write and a recorded transfer. That transfer is either an inline update
 * or a staging copy, each followed by a barrier. The derived buffers decide in ensureAndUpload
 * when a new allocation is needed; allocating sets needsUpload, and a successful upload clears it.
 */
#include "vulkan/GpuBuffer.h"

#include "vulkan/MemoryAllocator.h"
#include "vulkan/VulkanContext.h"

#include <QVulkanFunctions>

#include <algorithm>

namespace {

// Adding 3 and clearing the two low bits turns 5 into 8 and leaves 8 as it is.
VkDeviceSize roundUp4(VkDeviceSize size) { return (size + 3) & ~VkDeviceSize(3); }

// Makes transfer writes recorded earlier visible to reads in any later command, whatever its
// stage. The destination access holds reads only, so a later command that writes the buffer needs
// a barrier of its own.
void recordWholeBufferBarrier(VulkanContext& context, VkCommandBuffer commandBuffer, VkBuffer buffer,
                              VkAccessFlags2 srcAccess) {
    VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    barrier.srcAccessMask = srcAccess;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer;
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.bufferMemoryBarrierCount = 1;
    dependency.pBufferMemoryBarriers = &barrier;
    context.device().table().vkCmdPipelineBarrier2(commandBuffer, &dependency);
}

} // namespace

// The transfer-instead flag lets VMA pick device memory the host cannot map. Code using this
// policy must therefore test HostVisible after allocating, as upload does, and the usage flags
// need transfer-destination for the other case.
VmaAllocationCreateInfo uploadFriendlyDeviceMemory() {
    VmaAllocationCreateInfo info{};
    info.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT |
                 VMA_ALLOCATION_CREATE_HOST_ACCESS_ALLOW_TRANSFER_INSTEAD_BIT;
    info.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    return info;
}

// No host access is requested, so the memory may not be mappable and its contents should be
// expected to arrive by transfer.
VmaAllocationCreateInfo deviceMemory() {
    VmaAllocationCreateInfo info{};
    info.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    return info;
}

// Without the transfer-instead flag, VMA has to return host-visible memory, so a direct write is
// possible. Sequential write means the mapping should be filled in order and not read back, since
// it may be uncached.
VmaAllocationCreateInfo mappedHostMemory() {
    VmaAllocationCreateInfo info{};
    info.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    info.usage = VMA_MEMORY_USAGE_AUTO;
    return info;
}

GpuBuffer::GpuBuffer(VulkanContext& context) : context_(context), mutex_(std::make_shared<std::mutex>()) {
    properties_.max_load_factor(1.0f);
}

GpuBuffer::~GpuBuffer() = default;

bool GpuBuffer::has(BufferProperty property) const {
    std::lock_guard lock(*mutex_);
    return properties_.count(static_cast<std::uint32_t>(property)) != 0;
}

void GpuBuffer::setProperty(BufferProperty property, bool on) {
    std::lock_guard lock(*mutex_);
    if (on)
        properties_.insert(static_cast<std::uint32_t>(property));
    else
        properties_.erase(static_cast<std::uint32_t>(property));
}

bool GpuBuffer::allocateBuffer(VkDeviceSize bytes, VkBufferUsageFlags usage, const VmaAllocationCreateInfo& policy) {
    // The old buffer goes first: a failed allocation leaves no buffer at all, not the previous
    // one, and deviceAddress stays 0 unless the usage asks for an address.
    destroy();
    bufferInfo = VkBufferCreateInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan forbids buffers of size zero. Code that compares a wanted size with the allocated one
    // has to apply the same floor of 4.
    bufferInfo.size = std::max<VkDeviceSize>(bytes, 4);
    bufferInfo.usage = usage;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    allocationInfo = policy;
    allocationInfo.priority = 1.0f;
    if (context_.allocator().createBuffer(bufferInfo, allocationInfo, buffer, allocation) != VK_SUCCESS) {
        buffer = VK_NULL_HANDLE;
        allocation = VK_NULL_HANDLE;
        return false;
    }
    queryMemoryProperties();
    // New memory has undefined contents, so even unchanged source bytes must be written again.
    needsUpload = true;
    if (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) {
        VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
        info.buffer = buffer;
        deviceAddress = context_.device().functions()->vkGetBufferDeviceAddress(context_.device().device(), &info);
    }
    return true;
}

void GpuBuffer::destroy() {
    // Has to precede clearing the handles: unmap skips the VMA call once buffer is null, and VMA
    // expects a mapping to be released before its allocation is freed.
    if (mapped) unmap();
    if (buffer) {
        if (VmaAllocator allocator = context_.allocator().handle()) vmaDestroyBuffer(allocator, buffer, allocation);
        buffer = VK_NULL_HANDLE;
        allocation = VK_NULL_HANDLE;
    }
    // The address named the freed memory: nothing may hand it to the GPU again.
    deviceAddress = 0;
}

bool GpuBuffer::map() {
    if (!buffer) return false;
    return context_.allocator().mapMemory(allocation, mapped);
}

void GpuBuffer::unmap() {
    if (buffer && mapped) vmaUnmapMemory(context_.allocator().handle(), allocation);
    mapped = nullptr;
}

// VMA chooses the memory type, so these properties are known only after allocation. Each one is
// set or erased, which keeps nothing from an earlier allocation; without an allocation all four
// are erased.
void GpuBuffer::queryMemoryProperties() {
    VkMemoryPropertyFlags flags = 0;
    if (allocation) vmaGetAllocationMemoryProperties(context_.allocator().handle(), allocation, &flags);
    setProperty(BufferProperty::HostVisible, flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    setProperty(BufferProperty::HostCached, flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    setProperty(BufferProperty::HostCoherent, flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    setProperty(BufferProperty::DeviceLocal, flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

void GpuBuffer::flush() {
    if (allocation) vmaFlushAllocation(context_.allocator().handle(), allocation, 0, VK_WHOLE_SIZE);
}

void GpuBuffer::invalidate() {
    if (allocation) vmaInvalidateAllocation(context_.allocator().handle(), allocation, 0, VK_WHOLE_SIZE);
}

bool GpuBuffer::writeMapped(const void* bytes, VkDeviceSize bytesSize) {
    if (bytesSize > size()) return false;
    if (!mapped && !map()) return false;
    if (bytesSize > 0) std::memcpy(mapped, bytes, static_cast<std::size_t>(bytesSize));
    // The flush comes before the unmap because Vulkan flushes only memory that is currently
    // mapped. Coherent memory needs none.
    if (!has(BufferProperty::HostCoherent)) flush();
    if (!has(BufferProperty::KeepMapped)) unmap();
    needsUpload = false;
    return true;
}

bool GpuBuffer::upload(const void* bytes, VkDeviceSize bytesSize) {
    if (has(BufferProperty::HostVisible)) return writeMapped(bytes, bytesSize);
    return uploadStaged(bytes, bytesSize);
}

bool GpuBuffer::uploadStaged(const void* bytes, VkDeviceSize bytesSize) {
    if (!buffer || bytesSize > size()) return false;
    return copyThroughDevice(bytes, 0, bytesSize, true);
}

bool GpuBuffer::uploadRange(const void* bytes, VkDeviceSize offset, VkDeviceSize bytesSize) {
    // Testing offset first keeps size() - offset from wrapping below zero: with 64 bytes and
    // offset 48, 16 bytes pass and 20 are refused. The multiple of 4 is what the inline update
    // demands; asking it of mapped memory too makes the result independent of where the buffer
    // landed.
    if (!buffer || offset > size() || bytesSize > size() - offset || offset % 4 != 0 || bytesSize % 4 != 0)
        return false;
    if (bytesSize == 0) return true;
    if (!has(BufferProperty::HostVisible)) return copyThroughDevice(bytes, offset, bytesSize, false);
    if (!mapped && !map()) return false;
    std::memcpy(static_cast<std::uint8_t*>(mapped) + offset, bytes, static_cast<std::size_t>(bytesSize));
    // Only the written range is flushed; VMA widens it to the device's atom size, so the alignment
    // of 4 is enough here.
    if (!has(BufferProperty::HostCoherent)) vmaFlushAllocation(context_.allocator().handle(), allocation, offset, bytesSize);
    if (!has(BufferProperty::KeepMapped)) unmap();
    return true;
}

bool GpuBuffer::copyThroughDevice(const void* bytes, VkDeviceSize offset, VkDeviceSize bytesSize, bool zeroRest) {
    if (bytesSize == 0) {
        needsUpload = false;
        return true;
    }
    // The update command needs a multiple of 4 and at most 65536 bytes; other small
    // sizes go through the staging copy.
    if (bytesSize <= kInlineUpdateLimit && bytesSize % 4 == 0) {
        const std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(bytes),
                                             static_cast<const std::uint8_t*>(bytes) + bytesSize);
        const VkBuffer target = buffer;
        const RecordCommands record = [&](VkCommandBuffer& commandBuffer) {
            context_.device().functions()->vkCmdUpdateBuffer(commandBuffer, target, offset, bytesSize, copy.data());
            recordWholeBufferBarrier(context_, commandBuffer, target, VK_ACCESS_2_TRANSFER_WRITE_BIT);
        };
        // The update command keeps its data inside the command buffer, so no staging memory has to
        // outlive the submission and this path can honour UploadAsync.
        const bool ok = has(BufferProperty::UploadAsync) ? context_.submitAsync(record).ok : context_.submitAndWait(record);
        if (ok) needsUpload = false;
        return ok;
    }

    // Staging holds the bytes padded with zeros to a multiple of 4, so the zero fill
    // of the rest starts at an aligned offset.
    const VkDeviceSize padded = roundUp4(bytesSize);
    // The padding must not run past the target: 70001 bytes are padded to 70004, but a target of
    // exactly 70001 bytes receives only 70001.
    const VkDeviceSize copyBytes = std::min(padded, size() - offset);
    VkBufferCreateInfo stagingInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    stagingInfo.size = padded;
    stagingInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    stagingInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VmaAllocationCreateInfo stagingPolicy{};
    stagingPolicy.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    stagingPolicy.usage = VMA_MEMORY_USAGE_AUTO;
    stagingPolicy.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    MemoryAllocator& allocator = context_.allocator();
    VkBuffer staging = VK_NULL_HANDLE;
    VmaAllocation stagingAllocation = VK_NULL_HANDLE;
    if (allocator.createBuffer(stagingInfo, stagingPolicy, staging, stagingAllocation) != VK_SUCCESS) return false;
    void* pointer = nullptr;
    if (!allocator.mapMemory(stagingAllocation, pointer)) {
        vmaDestroyBuffer(allocator.handle(), staging, stagingAllocation);
        return false;
    }
    std::memcpy(pointer, bytes, static_cast<std::size_t>(bytesSize));
    if (padded > bytesSize) std::memset(static_cast<std::uint8_t*>(pointer) + bytesSize, 0, padded - bytesSize);
    vmaFlushAllocation(allocator.handle(), stagingAllocation, 0, VK_WHOLE_SIZE);
    vmaUnmapMemory(allocator.handle(), stagingAllocation);

    const VkBuffer target = buffer;
    const VkDeviceSize targetSize = size();
    const bool ok = context_.submitAndWait([&](VkCommandBuffer& commandBuffer) {
        QVulkanDeviceFunctions* f = context_.device().functions();
        const VkBufferCopy region{0, offset, copyBytes};
        f->vkCmdCopyBuffer(commandBuffer, staging, target, 1, &region);
        // The fill starts where the copy ends, so the two never overlap and need no barrier
        // between them. For 70001 bytes at offset 0 in an 80000-byte target it begins at 70004.
        // uploadRange passes false so that the bytes after its range survive.
        if (zeroRest && targetSize > offset + copyBytes)
            f->vkCmdFillBuffer(commandBuffer, target, offset + copyBytes, VK_WHOLE_SIZE, 0);
        recordWholeBufferBarrier(context_, commandBuffer, target, VK_ACCESS_2_MEMORY_WRITE_BIT);
    });
    // The GPU reads the staging buffer during the copy, which is why this path waits for the
    // submission even when UploadAsync is set.
    vmaDestroyBuffer(allocator.handle(), staging, stagingAllocation);
    if (ok) needsUpload = false;
    return ok;
}

BlockBuffer::BlockBuffer(VulkanContext& context, VkDeviceSize bytes, VkBufferUsageFlags usageFlags,
                         VmaAllocationCreateInfo policy)
    : GpuBuffer(context), block(static_cast<std::size_t>(bytes), 0), usage(usageFlags), policy_(policy) {
    setProperty(BufferProperty::PreferDeviceMemory, true);
}

bool BlockBuffer::ensureAndUpload() {
    // The floor matches allocateBuffer: a 1-byte block has a 4-byte buffer, and comparing the bare
    // sizes would create a new one on every call.
    if ((!buffer || size() != std::max<VkDeviceSize>(block.size(), 4)) && !create()) return false;
    if (!needsUpload) return true;
    return write();
}

bool GeometryBuffer::create() {
    if (!pendingBytes || pendingSize == 0) return false;
    return allocateBuffer(pendingSize,
                          VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                              VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT |
                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                          uploadFriendlyDeviceMemory());
}

bool GeometryBuffer::write() {
    if (!pendingBytes || pendingSize == 0) return false;
    const bool ok = upload(pendingBytes, pendingSize);
    if (ok) {
        // The pointer is borrowed from the caller, so it is dropped once the bytes are uploaded.
        // After a failure it stays, and the same bytes can be tried again.
        pendingBytes = nullptr;
        pendingSize = 0;
    }
    return ok;
}

bool GeometryBuffer::ensureAndUpload() {
    // Only growth forces a new allocation; smaller geometry reuses the larger buffer.
    if ((!buffer || pendingSize > size()) && !create()) return false;
    if (!needsUpload) return true;
    return write();
}

// The first attempt keeps a buffer that is large enough, the second starts from a fresh
// allocation. Without pending bytes both attempts fail, and the existing buffer is destroyed as
// well.
bool GeometryBuffer::uploadRetryingOnce() {
    const void* bytes = pendingBytes;
    const VkDeviceSize bytesSize = pendingSize;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) destroy();
        setPending(bytes, bytesSize);
        if (buffer && bytesSize > size()) destroy();
        if ((buffer || create()) && write()) return true;
    }
    // Ends with no buffer but with the bytes pending again, so a later call can start over; the
    // caller must keep them alive until then.
    destroy();
    setPending(bytes, bytesSize);
    return false;
}

ArrayBuffer::ArrayBuffer(VulkanContext& context, VkBufferUsageFlags usageFlags) : GpuBuffer(context), usage(usageFlags) {
    setProperty(BufferProperty::PreferDeviceMemory, true);
    setProperty(BufferProperty::UploadAsync, true);
}

// A pending size of 0 still yields a 4-byte buffer.
bool ArrayBuffer::create() { return allocateBuffer(pendingSize, usage, uploadFriendlyDeviceMemory()); }

bool ArrayBuffer::write() {
    if (!pendingBytes) return false;
    const bool ok = upload(pendingBytes, pendingSize);
    if (ok) {
        pendingBytes = nullptr;
        pendingSize = 0;
    }
    return ok;
}

// Sized once; a later, larger upload makes a new buffer rather than writing past the end.
bool ArrayBuffer::ensureAndUpload() {
    if (!buffer) return create() && write();
    if (!needsUpload) return true;
    // Creating sets needsUpload again and discards the old contents, which is fine here because
    // write replaces them from the start.
    if (pendingSize > size() && !create()) return false;
    return write();
}

IndexArrayBuffer::IndexArrayBuffer(VulkanContext& context)
    : ArrayBuffer(context, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                               VK_BUFFER_USAGE_INDEX_BUFFER_BIT) {}

VertexArrayBuffer::VertexArrayBuffer(VulkanContext& context)
    : ArrayBuffer(context, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) {}

bool MeshIndexBuffer::create() {
    return allocateBuffer(bytes(),
                          VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                              VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                          uploadFriendlyDeviceMemory());
}

bool MeshIndexBuffer::write() { return upload(bytesData(), bytes()); }

bool MeshIndexBuffer::ensureAndUpload() {
    // Any change of size, smaller or larger, makes a new buffer, so the allocated size follows the
    // index data exactly apart from the floor of 4.
    if ((!buffer || size() != std::max<VkDeviceSize>(bytes(), 4)) && !create()) return false;
    if (!needsUpload) return true;
    return write();
}
