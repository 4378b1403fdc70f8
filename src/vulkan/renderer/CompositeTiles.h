#pragma once

#include "vulkan/GpuBuffer.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

class VulkanContext;

// The composite's tile list: the background copy of the composite runs over the whole view
// and lists the tiles (its workgroups) that show anything but background, and the lit copy
// runs over those alone through an indirect dispatch. Over a background of one colour the
// image is cleared to it instead, and a listing copy that writes no pixel does the listing;
// composing in place over the scene's colour target, which holds the background already,
// the listing copy needs neither the clear nor the background copy.
// Sparse views pay the lighting only where there is something to light; views whose tiles
// nearly all need it skip the listing.
// Layout: the indirect dispatch (4 words), the view's background (12 words), one mark per
// tile, the pixel list (the lit copy's indirect dispatch, the pixel count and the pixels),
// then from word `capacity` of the marks the list.
// Grown on the recording thread, kept across frames, shared by the views one after another.
class CompositeTiles {
public:
    static constexpr std::uint32_t kTileWidth = 8;
    static constexpr std::uint32_t kTileHeight = 8;
    static constexpr VkDeviceSize kHeadBytes = 64;
    // A view that listed more than this share of its tiles runs the whole-view dispatch... On
    // the software device the listing costs about a seventh of lighting the whole view, so a
    // view lit at under seven tenths of its tiles is cheaper listed.
    static constexpr double kWholeViewShare = 0.7;
    // ...and lists its tiles again at this recording, to see whether its view thinned out.
    static constexpr std::uint32_t kRecheckInterval = 16;

    explicit CompositeTiles(VulkanContext& context) : context_(context) {}
    ~CompositeTiles() { destroy(); }
    CompositeTiles(const CompositeTiles&) = delete;
    CompositeTiles& operator=(const CompositeTiles&) = delete;

    static constexpr std::uint32_t tileCount(std::uint32_t width, std::uint32_t height) {
        return ((width + kTileWidth - 1) / kTileWidth) * ((height + kTileHeight - 1) / kTileHeight);
    }
    static constexpr VkDeviceSize bytesFor(std::uint32_t tiles) { return kHeadBytes + VkDeviceSize{8} * tiles; }
    // The pixel list's head: the lit copy's indirect dispatch and the count of listed pixels.
    static constexpr std::uint32_t kPixelHeadWords = 4;
    // Views of more pixels list their tiles alone: a pixel list takes 8 bytes a pixel of
    // memory the host sees.
    static constexpr std::uint64_t kMostListedPixels = std::uint64_t{1} << 22;
    static constexpr bool listsPixels(std::uint32_t width, std::uint32_t height) {
        return std::uint64_t{width} * height <= kMostListedPixels;
    }
    // Entries for a width x height view: its tiles, and room for its pixels in the pixel list.
    static constexpr std::uint32_t entriesFor(std::uint32_t width, std::uint32_t height) {
        return tileCount(width, height) + (listsPixels(width, height) ? kPixelHeadWords + width * height : 0u);
    }
    // Where the pixel list's head starts, right after the tile marks.
    static constexpr VkDeviceSize pixelListOffset(std::uint32_t width, std::uint32_t height) {
        return kHeadBytes + VkDeviceSize{4} * tileCount(width, height);
    }
    bool holdsPixels(std::uint32_t width, std::uint32_t height) const {
        return listsPixels(width, height) && capacity_ >= entriesFor(width, height);
    }

    // Room for a width x height view, its pixel list included; waits for the device before it
    // replaces a smaller buffer. False when it cannot be made, or would have to be replaced after
    // a view of the frame being recorded used it: that view composes with the whole-view dispatch.
    bool ensure(std::uint32_t width, std::uint32_t height) { return ensureTiles(entriesFor(width, height)); }
    // The same for a list of `tiles` entries (and as many marks), for users with tiles of
    // their own.
    bool ensureTiles(std::uint32_t tiles);
    void beginFrame() { usedThisFrame_ = false; }
    void destroy();

    const GpuBuffer* buffer() const { return buffer_.get(); }
    std::uint32_t capacity() const { return capacity_; }

    // Whether the view's next on-screen composite lists its tiles; counts the recording.
    bool listsTiles(std::uint32_t viewportId);
    // A recording lists its tiles: an on-screen view's count is read back after its frame,
    // unless another listing (a preview, an export) replaces it first.
    void noteListing(std::uint32_t viewportId, std::uint32_t tiles, bool onScreenView) {
        pending_ = {viewportId, tiles, onScreenView};
    }
    // Reads what the listing noted has left in the buffer (the frame that wrote it is done).
    void readListing();
    // The tiles the last finished listing put on its list (tests, statistics).
    std::uint32_t listedTiles() const;

    // Off: every view composes with the whole-view dispatch (tests compare the two).
    bool enabled = true;

private:
    struct ViewHistory {
        bool wholeView = false;
        std::uint32_t sinceListing = 0;
    };
    struct Listing {
        std::uint32_t viewportId = 0;
        std::uint32_t tiles = 0;
        bool valid = false;
    };
    VulkanContext& context_;
    std::unique_ptr<DeviceBuffer> buffer_;
    std::uint32_t capacity_ = 0;
    bool usedThisFrame_ = false;
    Listing pending_;
    std::unordered_map<std::uint32_t, ViewHistory> views_;
};
