#pragma once

#include <vk_mem_alloc.h>

#include <vulkan/vulkan.h>

#include <functional>

class VulkanContext;

// The one allocator of the logical device and the resource calls that go with it.
// Every failure is logged as a warning naming the call and its result.
class MemoryAllocator {
public:
    explicit MemoryAllocator(VulkanContext& context) : context_(context) {}
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

    bool create();
    void destroy();
    VmaAllocator handle() const { return allocator_; }

    VkResult createImage(const VkImageCreateInfo& imageInfo, const VmaAllocationCreateInfo& allocationInfo,
                         VkImage& image, VmaAllocation& allocation, VmaAllocationInfo* info = nullptr);
    VkResult createImageView(const VkImageViewCreateInfo& viewInfo, const VkAllocationCallbacks* callbacks,
                             VkImageView& view);
    void destroyImage(VkImageView& view, VkImage& image, VmaAllocation& allocation,
                      const VkAllocationCallbacks* callbacks = nullptr);
    VkResult createBuffer(const VkBufferCreateInfo& bufferInfo, const VmaAllocationCreateInfo& allocationInfo,
                          VkBuffer& buffer, VmaAllocation& allocation, VmaAllocationInfo* info = nullptr);
    bool mapMemory(VmaAllocation allocation, void*& pointer);

    // A test seam for the failure paths: a buffer it answers true for is refused as the
    // device would refuse it when out of memory. Set and cleared with no buffer being made.
    std::function<bool(const VkBufferCreateInfo&)> refuseBuffer;

    // The API version the allocator is created for, from the instance's version.
    static std::uint32_t allocatorApiVersion(int major, int minor);

private:
    VulkanContext& context_;
    VmaAllocator allocator_ = VK_NULL_HANDLE;
};

// Destroys the sampler already in the slot, then creates a new one into it.
VkResult createSampler(VulkanContext& context, const VkSamplerCreateInfo& samplerInfo, VkSampler& sampler);
