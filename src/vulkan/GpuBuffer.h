#pragma once

#include <vk_mem_alloc.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

class VulkanContext;

enum class BufferProperty : std::uint32_t {
    KeepMapped = 0,
    PreferDeviceMemory = 1,
    HostVisible = 2,
    HostCached = 3,
    DeviceLocal = 4,
    HostCoherent = 5,
    UploadAsync = 7,
};

// Allocation policies of the buffer family.
VmaAllocationCreateInfo uploadFriendlyDeviceMemory();
VmaAllocationCreateInfo deviceMemory();
VmaAllocationCreateInfo mappedHostMemory();

// The base of every GPU buffer: the buffer, its memory, what that memory is, and the
// upload paths (memory copy into host-visible memory, an inline update for small
// uploads, a staging copy for the rest). Owners call destroy() before deletion.
class GpuBuffer {
public:
    // Inline updates carry at most this many bytes, in multiples of 4.
    static constexpr VkDeviceSize kInlineUpdateLimit = 65536;

    explicit GpuBuffer(VulkanContext& context);
    virtual ~GpuBuffer();
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;

    virtual bool create() = 0;
    virtual void destroy();
    virtual bool map();
    virtual void unmap();
    virtual bool write() = 0;
    virtual bool ensureAndUpload() = 0;
    virtual void queryMemoryProperties();
    virtual void flush();
    virtual void invalidate();

    // Copies into the mapping (mapping first when needed); flushes non-coherent memory.
    bool writeMapped(const void* bytes, VkDeviceSize size);
    // Copies into the start of a device-local buffer; the rest of the buffer becomes 0
    // on the staging path. False when size exceeds the buffer.
    bool uploadStaged(const void* bytes, VkDeviceSize size);
    // Host-visible: memory copy; otherwise the staged path.
    bool upload(const void* bytes, VkDeviceSize size);
    // Writes `size` bytes at `offset` and leaves every other byte of the buffer as it is: a
    // memory copy into host-visible memory (flushing that range when not coherent), otherwise
    // an inline update or a staging copy. The offset and size are multiples of 4. False when
    // the range exceeds the buffer.
    bool uploadRange(const void* bytes, VkDeviceSize offset, VkDeviceSize size);

    bool has(BufferProperty property) const;
    void setProperty(BufferProperty property, bool on);

    VkDeviceSize size() const { return bufferInfo.size; }
    VulkanContext& context() { return context_; }

    VkBuffer buffer = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VmaAllocation allocation = VK_NULL_HANDLE;
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    VmaAllocationCreateInfo allocationInfo{};
    VkDeviceAddress deviceAddress = 0;
    void* mapped = nullptr;
    bool needsUpload = true;

protected:
    // The staged paths: the bytes land at `offset`; with `zeroRest` every byte after them
    // becomes 0.
    bool copyThroughDevice(const void* bytes, VkDeviceSize offset, VkDeviceSize size, bool zeroRest);
    // Destroys an existing buffer, raises the size to at least 4 bytes, allocates,
    // reads the memory properties, marks the buffer for upload and, when the usage
    // asks for it, queries the device address.
    bool allocateBuffer(VkDeviceSize bytes, VkBufferUsageFlags usage, const VmaAllocationCreateInfo& policy);

    VulkanContext& context_;

private:
    std::shared_ptr<std::mutex> mutex_;
    std::unordered_set<std::uint32_t> properties_;
};

// A std::vector on the GPU. With PreferDeviceMemory it takes device memory (upload
// through the staging path when it is not host-visible); without, mapped host memory.
template <typename T> class VectorGpuBuffer : public GpuBuffer {
public:
    VectorGpuBuffer(VulkanContext& context, VkBufferUsageFlags usageFlags, VmaAllocationCreateInfo policy = {})
        : GpuBuffer(context), usage(usageFlags), policy_(policy) {}

    bool create() override { return createWithUsage(0); }
    bool createWithUsage(VkBufferUsageFlags extraUsage) {
        VkBufferUsageFlags flags = usage | extraUsage;
        VmaAllocationCreateInfo policy = policy_;
        if (has(BufferProperty::PreferDeviceMemory)) {
            if (policy.usage == 0) policy.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
            flags |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        } else {
            if (policy.usage == 0) policy.usage = VMA_MEMORY_USAGE_AUTO;
            policy.flags |= VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        }
        return allocateBuffer(bytes(), flags, policy);
    }
    bool write() override { return upload(data.data(), bytes()); }
    bool ensureAndUpload() override {
        if (!buffer && !create()) return false;
        if (!needsUpload) return true;
        if (size() != std::max<VkDeviceSize>(bytes(), 4) && !create()) return false;
        return write();
    }
    VkDeviceSize bytes() const { return static_cast<VkDeviceSize>(data.size() * sizeof(T)); }

    std::vector<T> data;
    VkBufferUsageFlags usage;

private:
    VmaAllocationCreateInfo policy_;
};

// A std::vector in host memory that is always written by a memory copy.
template <typename T> class HostVectorBuffer : public GpuBuffer {
public:
    HostVectorBuffer(VulkanContext& context, VkBufferUsageFlags usageFlags, VmaAllocationCreateInfo policy)
        : GpuBuffer(context), usage(usageFlags), policy_(policy) {}

    bool create() override { return allocateBuffer(bytes(), usage, policy_); }
    bool write() override {
        if (!buffer) return false;
        const bool wasMapped = mapped != nullptr;
        if (!wasMapped && !map()) return false;
        std::memcpy(mapped, data.data(), static_cast<std::size_t>(std::min(bytes(), size())));
        if (!has(BufferProperty::HostCoherent)) flush();
        if (!has(BufferProperty::KeepMapped)) unmap();
        needsUpload = false;
        return true;
    }
    bool ensureAndUpload() override {
        if ((!buffer || size() != std::max<VkDeviceSize>(bytes(), 4)) && !create()) return false;
        return write();
    }
    VkDeviceSize bytes() const { return static_cast<VkDeviceSize>(data.size() * sizeof(T)); }

    std::vector<T> data;
    VkBufferUsageFlags usage;

private:
    VmaAllocationCreateInfo policy_;
};

// A block of fixed size held in the object (uniform blocks, tables).
class BlockBuffer : public GpuBuffer {
public:
    BlockBuffer(VulkanContext& context, VkDeviceSize bytes, VkBufferUsageFlags usageFlags,
                VmaAllocationCreateInfo policy = uploadFriendlyDeviceMemory());

    bool create() override { return allocateBuffer(block.size(), usage, policy_); }
    bool write() override { return upload(block.data(), block.size()); }
    bool ensureAndUpload() override;

    std::vector<std::uint8_t> block;
    VkBufferUsageFlags usage;

private:
    VmaAllocationCreateInfo policy_;
};

// Written by the GPU only; create makes the buffer, write does nothing.
class DeviceBuffer : public GpuBuffer {
public:
    DeviceBuffer(VulkanContext& context, VkDeviceSize bytes, VkBufferUsageFlags usageFlags,
                 VmaAllocationCreateInfo policy = deviceMemory(), bool refuseEmpty = false)
        : GpuBuffer(context), requestedSize(bytes), usage(usageFlags), policy_(policy), refuseEmpty_(refuseEmpty) {}

    bool create() override {
        if (refuseEmpty_ && requestedSize == 0) return false;
        return allocateBuffer(requestedSize, usage, policy_);
    }
    bool write() override { return true; }
    bool ensureAndUpload() override { return buffer || create(); }

    VkDeviceSize requestedSize;
    VkBufferUsageFlags usage;

private:
    VmaAllocationCreateInfo policy_;
    bool refuseEmpty_;
};

// Vertex, index and indirect data handed over by its owner; the pending bytes are
// forgotten after the upload. It grows when the pending data outgrows it.
class GeometryBuffer : public GpuBuffer {
public:
    explicit GeometryBuffer(VulkanContext& context) : GpuBuffer(context) {}

    void setPending(const void* bytes, VkDeviceSize size) {
        pendingBytes = bytes;
        pendingSize = size;
        needsUpload = true;
    }
    bool create() override;
    bool write() override;
    bool ensureAndUpload() override;
    // Writes the pending bytes, growing the buffer as needed, and once more into a buffer made
    // anew when that failed. A buffer that still failed is destroyed, so that nothing draws
    // half-written or stale bytes; the pending bytes stay for a later try.
    bool uploadRetryingOnce();

    const void* pendingBytes = nullptr;
    VkDeviceSize pendingSize = 0;
};

// 16-bit indices or vertex bytes of a built-in mesh, uploaded once (asynchronously).
class ArrayBuffer : public GpuBuffer {
public:
    ArrayBuffer(VulkanContext& context, VkBufferUsageFlags usageFlags);

    void setPending(const void* bytes, VkDeviceSize size) {
        pendingBytes = bytes;
        pendingSize = size;
        needsUpload = true;
    }
    bool create() override;
    bool write() override;
    bool ensureAndUpload() override;

    const void* pendingBytes = nullptr;
    VkDeviceSize pendingSize = 0;
    VkBufferUsageFlags usage;
};

class IndexArrayBuffer : public ArrayBuffer {
public:
    explicit IndexArrayBuffer(VulkanContext& context);
    void setIndices(const std::uint16_t* indices, std::size_t count) {
        setPending(indices, static_cast<VkDeviceSize>(count * sizeof(std::uint16_t)));
    }
};

class VertexArrayBuffer : public ArrayBuffer {
public:
    explicit VertexArrayBuffer(VulkanContext& context);
};

// One of two index vectors, 32-bit (the default) or 16-bit.
class MeshIndexBuffer : public GpuBuffer {
public:
    explicit MeshIndexBuffer(VulkanContext& context) : GpuBuffer(context) {}

    bool create() override;
    bool write() override;
    bool ensureAndUpload() override;
    VkDeviceSize bytes() const {
        return use32Bit ? indices32.size() * sizeof(std::uint32_t) : indices16.size() * sizeof(std::uint16_t);
    }
    const void* bytesData() const {
        return use32Bit ? static_cast<const void*>(indices32.data()) : static_cast<const void*>(indices16.data());
    }

    std::vector<std::uint32_t> indices32;
    std::vector<std::uint16_t> indices16;
    bool use32Bit = true;
};
