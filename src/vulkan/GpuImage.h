#pragma once

#include <vk_mem_alloc.h>

#include <vulkan/vulkan.h>

#include <memory>
#include <mutex>
#include <vector>

class VulkanContext;

// An image with its view, sampler, memory and the records they are made from.
class GpuImage {
public:
    GpuImage(VulkanContext& context, bool useRenderExtent);
    ~GpuImage();
    GpuImage(const GpuImage&) = delete;
    GpuImage& operator=(const GpuImage&) = delete;

    // 2D R8G8B8A8_UNORM of the render (or swapchain) extent, sampled, colour
    // attachment and transfer source, dedicated device memory, linear clamped sampler.
    void initDefaults();
    // Destroys the previous objects, then makes image and (when createView) view.
    bool create();
    bool createSampler();
    // View, image, memory and sampler; marks the image invalid.
    void destroy();

    // Extent and sample count; each marks the image invalid when it changed.
    void setExtent(std::uint32_t width, std::uint32_t height);
    // The render extent or the swapchain extent, by useRenderExtent.
    void setExtentFromSource();
    void setSamples(VkSampleCountFlagBits samples);
    void setFormat(VkFormat format);
    void setUsage(VkImageUsageFlags usage);

    // The aspect of a view of this format and usage.
    static VkImageAspectFlags aspectFor(VkImageUsageFlags usage, VkFormat format);

    bool useRenderExtent;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VmaAllocation allocation = VK_NULL_HANDLE;
    bool invalid = true;
    bool createView = true;
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    VmaAllocationCreateInfo allocationInfo{};
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};

    VulkanContext& context() { return context_; }

private:
    VulkanContext& context_;
};

// The context's shared images: viewports register their output images here and keep
// weak references; removing an image destroys its Vulkan objects.
class GpuImageRegistry {
public:
    GpuImageRegistry() = default;
    ~GpuImageRegistry();
    GpuImageRegistry(const GpuImageRegistry&) = delete;
    GpuImageRegistry& operator=(const GpuImageRegistry&) = delete;

    std::weak_ptr<GpuImage> add(std::unique_ptr<GpuImage> image);
    void remove(const std::weak_ptr<GpuImage>& image);
    // Device tear-down: every image's Vulkan objects go, the entries stay.
    void releaseAll();
    std::size_t size() const;

private:
    mutable std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<GpuImage>> images_;
};
