/*
 * Keeps one GPU buffer that holds pixel data and has room for the culling rows; ensure replaces it
 * when a requested size outgrows it, and destroy drops it together with its texel view.
 */
#include "vulkan/renderer/SplatBuffer.h"

#include "vulkan/TexelBufferView.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/FrameSharedBuffer.h"

#include <algorithm>

bool SplatBuffer::ensure(std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0 || !context_.hasDevice()) return false;
    const SharedBufferFit fit = checkSharedBuffer(context_, buffer_.get(), w <= capacityWidth_ && h <= capacityHeight_, usedThisFrame_);
    // An outcome other than Fits or Replace fails and leaves the buffer alone.
    if (fit != SharedBufferFit::Replace) return fit == SharedBufferFit::Fits;
    destroy();
    // Room for a little growth, so that a view being resized does not wait at every step.
    const std::uint32_t capacityWidth = std::max(w + w / 8, capacityWidth_);
    // Neither axis shrinks: after 1920x1080 made room for 2160x1215, a request for 800x1400 gives
    // 2160x1575.
    const std::uint32_t capacityHeight = std::max(h + h / 8, capacityHeight_);
    auto made = std::make_unique<DeviceBuffer>(
        context_, bytesFor(capacityWidth, capacityHeight) + VkDeviceSize{kCullingRowCount} * kCullingRowBytes,
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT |
            VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT);
    if (!made->create() || made->deviceAddress == 0) {
        made->destroy();
        return false;
    }
    buffer_ = std::move(made);
    pixelTexels_ = createTexelView(context_, buffer_->buffer, buffer_->size(), VK_FORMAT_R32G32_UINT, 8);
    capacityWidth_ = capacityWidth;
    capacityHeight_ = capacityHeight;
    usedThisFrame_ = true;
    return true;
}

void SplatBuffer::destroy() {
    // The view goes before its buffer. The capacities stay, so the next buffer is at least as
    // large; the content flags are reset, as they describe the old buffer.
    destroyTexelView(context_, pixelTexels_);
    if (buffer_) buffer_->destroy();
    buffer_.reset();
    filled = false;
    pixelsClear = false;
}
