/*
 * Keeps two parallel sets of render images, onscreen and offscreen, addressed by the same small
 * index. The constructor sets the single-sampled formats and usages, the create and resize calls
 * set extents and make the images, and the lookups answer from the set that targetSet selects.
 * Indices 4 to 7 are multisampled and made only when sampleCount is at least 2. createOnscreen()
 * has to precede resizeOffscreen() when multisampling, because it alone calls
 * setMultisampledFormats(), which configures 4 to 7 in both sets.
 */
#include "vulkan/RenderTargets.h"

#include "vulkan/VulkanContext.h"

namespace {

constexpr VkImageUsageFlags TS = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
constexpr VkImageUsageFlags TD = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
constexpr VkImageUsageFlags SA = VK_IMAGE_USAGE_SAMPLED_BIT;
constexpr VkImageUsageFlags ST = VK_IMAGE_USAGE_STORAGE_BIT;
constexpr VkImageUsageFlags CA = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr VkImageUsageFlags DA = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
constexpr VkImageUsageFlags IA = VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;

// Used for both sets. The readback images are configured offscreen only, so resizeOffscreen() adds
// them in a list of its own.
constexpr std::uint8_t kSingleSampled[] = {0, 1, 2, 3, 8, 9, 10, RenderTargets::kEyeDepth};
constexpr std::uint8_t kMultisampled[] = {4, 5, 6, 7};


void configure(GpuImage& image, VkFormat format, VkImageUsageFlags usage) {
    image.setFormat(format);
    image.setUsage(usage);
}

} // namespace

RenderTargets::RenderTargets(VulkanContext& context) : context_(context) {
    for (std::size_t i = 0; i < onscreen_.size(); ++i) {
        onscreen_[i] = std::make_unique<GpuImage>(context, true);
        onscreen_[i]->initDefaults();
    }
    for (std::size_t i = 0; i < offscreen_.size(); ++i) {
        offscreen_[i] = std::make_unique<GpuImage>(context, false);
        offscreen_[i]->initDefaults();
    }
    auto both = [this](std::uint8_t index, VkFormat format, VkImageUsageFlags usage) {
        configure(*onscreen_[index], format, usage);
        configure(*offscreen_[index], format, usage);
    };
    both(0, VK_FORMAT_A2B10G10R10_UNORM_PACK32, TS | TD | SA | ST | CA | IA);
    both(1, VK_FORMAT_A2B10G10R10_UNORM_PACK32, TS | TD | SA | ST | CA | IA);
    both(2, VK_FORMAT_R32_UINT, TS | TD | SA | ST | CA | IA);
    both(3, VK_FORMAT_D32_SFLOAT, TS | TD | SA | DA | IA);
    both(8, VK_FORMAT_R8_UNORM, SA | ST | CA | IA);
    both(9, VK_FORMAT_R8_UNORM, SA | ST | CA | IA);
    both(kEyeDepth, VK_FORMAT_R32_SFLOAT, TS | ST | CA);
    // A copy of the colour target gives it a gradient background the scene pass kept.
    configure(*onscreen_[10], VK_FORMAT_A2B10G10R10_UNORM_PACK32, TD | SA | ST | CA | IA);
    // Index 10 differs between the sets: offscreen it holds 16 bits a channel and lacks TD, so it
    // cannot be a copy destination.
    configure(*offscreen_[10], VK_FORMAT_R16G16B16A16_UNORM, SA | ST | CA | IA);
    configure(*offscreen_[kReadbackSource], VK_FORMAT_R16G16B16A16_UNORM, SA | ST | CA | IA);
    // The texel is 64 bits wide like the source's, so a copy from the UNORM image keeps the bits:
    // 1.0 arrives as 65535.
    configure(*offscreen_[kReadbackImage], VK_FORMAT_R16G16B16A16_UINT, TD);
    // Vulkan allows no view of an image that has transfer usage alone.
    offscreen_[kReadbackImage]->createView = false;
}

RenderTargets::~RenderTargets() = default;

VkImage RenderTargets::image(std::uint8_t index) const {
    if (index >= kTargets) return VK_NULL_HANDLE;
    if (targetSet == Onscreen) return onscreen_[index]->image;
    if (targetSet == Offscreen) return offscreen_[index]->image;
    return VK_NULL_HANDLE;
}

VkImageView RenderTargets::imageView(std::uint8_t index) const {
    if (index >= kTargets) return VK_NULL_HANDLE;
    if (targetSet == Onscreen) return onscreen_[index]->view;
    if (targetSet == Offscreen) return offscreen_[index]->view;
    return VK_NULL_HANDLE;
}

VkFormat RenderTargets::format(std::uint8_t index) const {
    // image() checks the index and targetSet first, so the pick below sees only a valid index and
    // one of the two sets.
    if (!image(index)) return VK_FORMAT_UNDEFINED;
    return (targetSet == Onscreen ? onscreen_[index] : offscreen_[index])->imageInfo.format;
}

void RenderTargets::setMultisampledFormats() {
    VkImageUsageFlags colour = TS | TD | SA | CA | IA;
    // Multisampled storage images are an optional device feature, so ST is added only where the
    // device has it.
    if (context_.capabilities().contains(DeviceCapability::StorageImageMultisample)) colour |= ST;
    for (int s = 0; s < 2; ++s) {
        auto get = [&](std::uint8_t i) -> GpuImage& { return s == 0 ? *onscreen_[i] : *offscreen_[i]; };
        configure(get(4), VK_FORMAT_A2B10G10R10_UNORM_PACK32, colour);
        configure(get(5), VK_FORMAT_A2B10G10R10_UNORM_PACK32, colour);
        configure(get(6), VK_FORMAT_R32_UINT, colour);
        configure(get(7), VK_FORMAT_D32_SFLOAT, TS | TD | SA | DA | IA);
    }
}

bool RenderTargets::createOnscreen() {
    setMultisampledFormats();
    bool ok = true;
    for (std::uint8_t index : kSingleSampled) {
        onscreen_[index]->setExtentFromSource();
        // create() stands left of && so that the remaining images are still tried after one fails,
        // while the result keeps the failure.
        ok = onscreen_[index]->create() && ok;
    }
    if (sampleCount < 2) return ok;
    for (std::uint8_t index : kMultisampled) {
        GpuImage& image = *onscreen_[index];
        image.setSamples(sampleCountBits(sampleCount));
        image.setExtentFromSource();
        if (image.invalid) ok = image.create() && ok;
    }
    return ok;
}

// Extents are set on a whole group before any of it is created, and only images marked invalid are
// created again. Images with useRenderExtent ignore width and height. The sample count is not
// touched here, so for this set a changed sampleCount is applied by createOnscreen().
bool RenderTargets::resizeOnscreen(std::uint32_t width, std::uint32_t height) {
    bool ok = true;
    auto resize = [&](GpuImage& image) {
        if (image.useRenderExtent)
            image.setExtentFromSource();
        else
            image.setExtent(width, height);
    };
    for (std::uint8_t index : kSingleSampled) resize(*onscreen_[index]);
    for (std::uint8_t index : kSingleSampled)
        if (onscreen_[index]->invalid) ok = onscreen_[index]->create() && ok;
    if (sampleCount <= 1) return ok;
    for (std::uint8_t index : kMultisampled) resize(*onscreen_[index]);
    for (std::uint8_t index : kMultisampled)
        if (onscreen_[index]->invalid) ok = onscreen_[index]->create() && ok;
    return ok;
}

void RenderTargets::destroyOnscreen() {
    // The GpuImage objects themselves stay, since the lookups index them without a null check.
    for (auto& image : onscreen_) image->destroy();
}

bool RenderTargets::resizeOffscreen(std::uint32_t width, std::uint32_t height) {
    GpuImage& source = *offscreen_[kReadbackSource];
    source.setUsage(source.imageInfo.usage | TS);
    GpuImage& readback = *offscreen_[kReadbackImage];
    // Tiling is written straight into imageInfo, so the image is marked for re-creation by hand; a
    // later resize finds it linear already and skips this. Linear tiling gives the CPU plain rows
    // to read, while optimal tiling has a layout that depends on the driver.
    if (readback.imageInfo.tiling != VK_IMAGE_TILING_LINEAR) readback.invalid = true;
    readback.imageInfo.tiling = VK_IMAGE_TILING_LINEAR;
    readback.setUsage(TD);
    readback.allocationInfo = VmaAllocationCreateInfo{};
    readback.allocationInfo.flags =
        VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT | VMA_ALLOCATION_CREATE_MAPPED_BIT;
    readback.allocationInfo.usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST;
    // Host-visible memory is required because the image stays mapped. Cached memory speeds up CPU
    // reads but is only preferred, so its absence does not fail the allocation.
    readback.allocationInfo.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    readback.allocationInfo.preferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    readback.allocationInfo.priority = 1.0f;

    bool ok = true;
    const std::uint8_t order[] = {0, 1, 2, 3, 8, 9, 10, kEyeDepth, kReadbackSource, kReadbackImage};
    for (std::uint8_t index : order) offscreen_[index]->setExtent(width, height);
    for (std::uint8_t index : order)
        if (offscreen_[index]->invalid) ok = offscreen_[index]->create() && ok;
    if (sampleCount <= 1) return ok;
    for (std::uint8_t index : kMultisampled) {
        // This set has no separate create call, so the sample count is applied on each resize.
        offscreen_[index]->setSamples(sampleCountBits(sampleCount));
        offscreen_[index]->setExtent(width, height);
    }
    for (std::uint8_t index : kMultisampled)
        if (offscreen_[index]->invalid) ok = offscreen_[index]->create() && ok;
    return ok;
}

void RenderTargets::destroyOffscreen() {
    for (auto& image : offscreen_) image->destroy();
}

VkSampleCountFlagBits sampleCountBits(std::uint32_t count) {
    // Other counts, such as 3 or 16, fall back to one sample.
    switch (count) {
    case 2:
        return VK_SAMPLE_COUNT_2_BIT;
    case 4:
        return VK_SAMPLE_COUNT_4_BIT;
    case 8:
        return VK_SAMPLE_COUNT_8_BIT;
    default:
        return VK_SAMPLE_COUNT_1_BIT;
    }
}
