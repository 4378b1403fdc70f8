/*
 * Keeps the shared tile buffer and decides, per view, whether listing tiles is worth it. The
 * device writes the number of listed tiles into the buffer's first word; readListing compares it
 * with the view's total, and listsTiles acts on the result in later frames.
 */
#include "vulkan/renderer/CompositeTiles.h"

#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/FrameSharedBuffer.h"

#include <algorithm>
#include <atomic>

bool CompositeTiles::ensureTiles(std::uint32_t tiles) {
    if (tiles == 0 || !context_.hasDevice()) return false;
    const SharedBufferFit fit = checkSharedBuffer(context_, buffer_.get(), tiles <= capacity_, usedThisFrame_);
    // Anything but Replace leaves the current buffer alone, even when it does not fit.
    if (fit != SharedBufferFit::Replace) return fit == SharedBufferFit::Fits;
    destroy();
    // Room for a little growth, so that a view being resized does not wait at every step.
    const std::uint32_t capacity = std::max(tiles + tiles / 4, capacity_);
    // Host-visible: the host reads back how many tiles a view listed.
    VmaAllocationCreateInfo policy = mappedHostMemory();
    policy.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    policy.preferredFlags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    auto made = std::make_unique<DeviceBuffer>(
        context_, bytesFor(capacity),
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
        policy);
    // The old buffer is already gone here, so a failure leaves none, with a capacity of 0. On
    // success, 1000 tiles get room for 1250.
    if (!made->create() || !made->map()) {
        made->destroy();
        return false;
    }
    buffer_ = std::move(made);
    capacity_ = capacity;
    usedThisFrame_ = true;
    return true;
}

void CompositeTiles::destroy() {
    if (buffer_) buffer_->destroy();
    buffer_.reset();
    capacity_ = 0;
    // A pending count lived in the buffer just released and can no longer be read.
    pending_.valid = false;
}

bool CompositeTiles::listsTiles(std::uint32_t viewportId) {
    if (!enabled) return false;
    ViewHistory& view = views_[viewportId];
    if (!view.wholeView) return true;
    // A view found mostly covered skips listing until the count reaches the interval, then lists
    // once to measure again.
    if (++view.sinceListing < kRecheckInterval) return false;
    view.sinceListing = 0;
    return true;
}

std::uint32_t CompositeTiles::listedTiles() const {
    if (!buffer_ || !buffer_->mapped) return 0;
    // Without coherent memory, the host could otherwise read an old cached value.
    if (!buffer_->has(BufferProperty::HostCoherent)) buffer_->invalidate();
    // The device wrote the word; a frame still running would only make a guess stale.
    return std::atomic_ref(*static_cast<std::uint32_t*>(buffer_->mapped)).load();
}

void CompositeTiles::readListing() {
    if (!pending_.valid || pending_.tiles == 0) return;
    pending_.valid = false;
    const std::uint32_t listed = listedTiles();
    ViewHistory& view = views_[pending_.viewportId];
    view.wholeView = static_cast<double>(listed) > kWholeViewShare * static_cast<double>(pending_.tiles);
    view.sinceListing = 0;
}
