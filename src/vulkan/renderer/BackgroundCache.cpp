/*
 * Owns one storage image and a flag telling whether its recorded contents can be reused; remaking
 * or destroying the image clears the flag.
 */
#include "vulkan/renderer/BackgroundCache.h"

#include "vulkan/VulkanContext.h"

BackgroundCache::BackgroundCache(VulkanContext& context) : image_(context, true) {
    image_.initDefaults();
    // The colour target's format (RenderTargets), written by the background program and copied.
    image_.setFormat(VK_FORMAT_A2B10G10R10_UNORM_PACK32);
    image_.setUsage(VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
}

BackgroundCache::~BackgroundCache() { destroy(); }

// The contents are forgotten even when the existing image is kept, so the next background has to
// be drawn again.
bool BackgroundCache::resize() {
    filled_ = false;
    image_.setExtentFromSource();
    if (image_.invalid || image_.image == VK_NULL_HANDLE) return image_.create();
    return true;
}

void BackgroundCache::destroy() {
    filled_ = false;
    if (image_.image != VK_NULL_HANDLE || image_.view != VK_NULL_HANDLE) image_.destroy();
}

// A smaller extent fits too; only holds compares it exactly.
bool BackgroundCache::fits(std::uint32_t width, std::uint32_t height) const {
    return image_.image != VK_NULL_HANDLE && !image_.invalid && width <= image_.imageInfo.extent.width &&
           height <= image_.imageInfo.extent.height;
}
