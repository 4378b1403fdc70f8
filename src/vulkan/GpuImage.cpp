/*
 * Turns editable creation records into a Vulkan image with its view and sampler, and keeps a
 * locked list of shared images. Setters only edit the records and raise the invalid flag; create()
 * then builds image and view from them and clears the flag on success. The sampler has its own
 * path through createSampler() and is released in destroy(). Registry entries carry a deleter that
 * runs destroy(), so the context must still be usable when the last reference goes.
 */
#include "vulkan/GpuImage.h"

#include "vulkan/MemoryAllocator.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QVulkanFunctions>

#include <algorithm>

// Makes no Vulkan object and leaves the records zeroed apart from their sType, so they must be
// filled, usually by initDefaults(), before create().
GpuImage::GpuImage(VulkanContext& context, bool useRenderExtentFlag)
    : useRenderExtent(useRenderExtentFlag), context_(context) {}

// Destroying Vulkan objects is the owner's job (destroy()); the registry does it for its images.
GpuImage::~GpuImage() = default;

// Rewrites the four records and nothing else: existing objects and the invalid flag stay as they
// are until the next create().
void GpuImage::initDefaults() {
    imageInfo = VkImageCreateInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    // The extent is read once, here; after a resize setExtentFromSource() has to fetch it again.
    const VkExtent2D extent = useRenderExtent ? context_.renderExtent() : context_.presentExtent();
    imageInfo.extent = {extent.width, extent.height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Transfer destination is not among the uses, so copying into the image needs setUsage()
    // before create().
    imageInfo.usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

    viewInfo = VkImageViewCreateInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

    allocationInfo = VmaAllocationCreateInfo{};
    allocationInfo.flags = VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    allocationInfo.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    allocationInfo.priority = 1.0f;

    samplerInfo = VkSamplerCreateInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    samplerInfo.magFilter = VK_FILTER_LINEAR;
    samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.anisotropyEnable = VK_FALSE;
    samplerInfo.maxAnisotropy = 0.0f;
    samplerInfo.compareEnable = VK_FALSE;
    samplerInfo.compareOp = VK_COMPARE_OP_ALWAYS;
    samplerInfo.minLod = 0.0f;
    samplerInfo.maxLod = 1000.0f;
    samplerInfo.mipLodBias = 0.0f;
    samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
}

// The depth test comes first because a sampled depth image also matches the colour uses below. For
// example, depth attachment plus sampled with D32_SFLOAT falls to the default case and gives the
// depth aspect alone. A usage in neither group gives 0.
VkImageAspectFlags GpuImage::aspectFor(VkImageUsageFlags usage, VkFormat format) {
    if (usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) {
        switch (format) {
        case VK_FORMAT_D16_UNORM_S8_UINT:
        case VK_FORMAT_D24_UNORM_S8_UINT:
        case VK_FORMAT_D32_SFLOAT_S8_UINT:
            return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
        case VK_FORMAT_S8_UINT:
            return VK_IMAGE_ASPECT_STENCIL_BIT;
        default:
            return VK_IMAGE_ASPECT_DEPTH_BIT;
        }
    }
    const VkImageUsageFlags colourUses = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                         VK_IMAGE_USAGE_STORAGE_BIT;
    return (usage & colourUses) ? VK_IMAGE_ASPECT_COLOR_BIT : 0;
}

// The old image and view go before the new ones are tried, so a failure leaves no image and
// invalid stays true. The sampler is not touched.
bool GpuImage::create() {
    MemoryAllocator& allocator = context_.allocator();
    allocator.destroyImage(view, image, allocation);
    invalid = true;
    // setUsage() and setFormat() leave the aspect alone, so it is derived again here.
    viewInfo.subresourceRange.aspectMask = aspectFor(imageInfo.usage, viewInfo.format);
    // The device cannot make an image larger than its limit: clamp instead of failing.
    const std::uint32_t maxDimension = context_.physicalDevice().properties.limits.maxImageDimension2D;
    // A limit of 0 skips the clamp, which would otherwise shrink the extent to nothing. The
    // clamped size is written back, so imageInfo holds the size really made: 20000 wide under a
    // limit of 16384 becomes 16384.
    if (maxDimension > 0) {
        imageInfo.extent.width = std::min(imageInfo.extent.width, maxDimension);
        imageInfo.extent.height = std::min(imageInfo.extent.height, maxDimension);
    }
    // Vulkan forbids images with an empty side, so this counts as a failure.
    if (imageInfo.extent.width == 0 || imageInfo.extent.height == 0) return false;
    if (allocator.createImage(imageInfo, allocationInfo, image, allocation) != VK_SUCCESS) {
        image = VK_NULL_HANDLE;
        allocation = VK_NULL_HANDLE;
        return false;
    }
    viewInfo.image = image;
    if (!createView) {
        invalid = false;
        return true;
    }
    if (allocator.createImageView(viewInfo, nullptr, view) == VK_SUCCESS) {
        invalid = false;
        return true;
    }
    // An image without its requested view is not kept: the caller gets both or neither.
    view = VK_NULL_HANDLE;
    allocator.destroyImage(view, image, allocation);
    return false;
}

// The leading :: picks the free function, which this member's name would otherwise hide.
bool GpuImage::createSampler() { return ::createSampler(context_, samplerInfo, sampler) == VK_SUCCESS; }

void GpuImage::destroy() {
    if (sampler) {
        if (QVulkanDeviceFunctions* f = context_.device().functions())
            f->vkDestroySampler(context_.device().device(), sampler, nullptr);
        // Cleared so that a second destroy(), as after remove(), skips the sampler.
        sampler = VK_NULL_HANDLE;
    }
    context_.allocator().destroyImage(view, image, allocation);
    invalid = true;
}

// Never clears invalid: setting the same size again leaves an earlier pending change pending. The
// existing image keeps its old size until create().
void GpuImage::setExtent(std::uint32_t width, std::uint32_t height) {
    if (imageInfo.extent.width != width || imageInfo.extent.height != height || imageInfo.extent.depth != 1)
        invalid = true;
    imageInfo.extent = {width, height, 1};
}

void GpuImage::setExtentFromSource() {
    const VkExtent2D extent = useRenderExtent ? context_.renderExtent() : context_.presentExtent();
    setExtent(extent.width, extent.height);
}

void GpuImage::setSamples(VkSampleCountFlagBits samples) {
    if (imageInfo.samples != samples) invalid = true;
    imageInfo.samples = samples;
}

void GpuImage::setFormat(VkFormat format) {
    // Both records are compared because they are public and may have been edited apart; image and
    // view are kept on one format.
    if (imageInfo.format != format || viewInfo.format != format) invalid = true;
    imageInfo.format = format;
    viewInfo.format = format;
}

void GpuImage::setUsage(VkImageUsageFlags usage) {
    if (imageInfo.usage != usage) invalid = true;
    imageInfo.usage = usage;
}

GpuImageRegistry::~GpuImageRegistry() {
    std::lock_guard lock(mutex_);
    images_.clear();
}

// The registry holds the owning reference and the caller gets a weak one; a null image is not
// registered and gives an empty reference.
std::weak_ptr<GpuImage> GpuImageRegistry::add(std::unique_ptr<GpuImage> image) {
    if (!image) return {};
    // The last reference going destroys the Vulkan objects with the object.
    std::shared_ptr<GpuImage> shared(image.release(), [](GpuImage* p) {
        p->destroy();
        delete p;
    });
    std::lock_guard lock(mutex_);
    images_.push_back(shared);
    return shared;
}

void GpuImageRegistry::remove(const std::weak_ptr<GpuImage>& image) {
    std::shared_ptr<GpuImage> target = image.lock();
    if (!target) return;
    // The Vulkan objects go at once, even if someone else still holds the image. The local
    // reference outlives the lock, so a final delete here runs after the mutex is released.
    target->destroy();
    std::lock_guard lock(mutex_);
    images_.erase(std::remove(images_.begin(), images_.end(), target), images_.end());
}

// Weak references can still be locked afterwards, and the images can be built again from their
// records with create().
void GpuImageRegistry::releaseAll() {
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<GpuImage>& image : images_) image->destroy();
}

std::size_t GpuImageRegistry::size() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}
