#pragma once

#include "vulkan/GpuBuffer.h"

#include <cstdint>
#include <memory>

class VulkanContext;

// One 64-bit word per view pixel into which the culling pass splats far atoms and bonds
// (depth high, list tag and record index low) and from which the main scene pass draws
// them: the device's vertex stage is the slow one, compute and fragment work are not.
// Before the pixels, the resolve's indexed indirect draw, a mask of the square tiles that
// splats touched and the list of those tiles, so that the resolve shades only them; after
// them the culling's table of lists that do not splat.
// Grown on the recording thread, kept across frames, shared by the views one after another.
class SplatBuffer {
public:
    explicit SplatBuffer(VulkanContext& context) : context_(context) {}
    ~SplatBuffer() { destroy(); }
    SplatBuffer(const SplatBuffer&) = delete;
    SplatBuffer& operator=(const SplatBuffer&) = delete;

    // Room for a width x height view; waits for the device before it replaces a smaller
    // buffer that earlier frames may still use. False when it cannot be made, or when it
    // would have to be replaced after a view of the frame being recorded already used it
    // (that view's commands name the old buffer): such a view draws every level instead.
    bool ensure(std::uint32_t width, std::uint32_t height);
    // A new frame's recording begins: nothing in it uses the buffer yet.
    void beginFrame() { usedThisFrame_ = false; }
    void destroy();

    const GpuBuffer* buffer() const { return buffer_.get(); }
    // The whole buffer as R32G32_UINT texels, one a pixel word, made and destroyed with the
    // buffer; null where the device offers no such view (the resolve then reads by address).
    VkBufferView pixelTexels() const { return pixelTexels_; }

    // Tiles are squares of this many pixels, each row of tiles starting a new mask word.
    static constexpr std::uint32_t kTileSize = 16;
    // The head: a VkDrawIndexedIndirectCommand of tile quads, then a VkDrawIndirectCommand of a
    // point a tile whose vertex count is the count of listed tiles (splat.glsl).
    static constexpr VkDeviceSize kHeadBytes = 48;
    static constexpr VkDeviceSize kPointDrawOffset = 20;
    static constexpr std::uint32_t tilesAcross(std::uint32_t pixels) { return (pixels + kTileSize - 1) / kTileSize; }
    static constexpr VkDeviceSize maskBytes(std::uint32_t width, std::uint32_t height) {
        return VkDeviceSize{4} * tilesAcross(height) * ((tilesAcross(width) + 31) / 32);
    }
    static constexpr VkDeviceSize listOffset(std::uint32_t width, std::uint32_t height) {
        return kHeadBytes + maskBytes(width, height);
    }
    // Kept 8-byte aligned for the 64-bit pixels.
    static constexpr VkDeviceSize pixelsOffset(std::uint32_t width, std::uint32_t height) {
        const VkDeviceSize end = listOffset(width, height) + VkDeviceSize{4} * tilesAcross(width) * tilesAcross(height);
        return (end + 7) / 8 * 8;
    }
    static constexpr VkDeviceSize bytesFor(std::uint32_t width, std::uint32_t height) {
        return pixelsOffset(width, height) + VkDeviceSize{width} * height * 8;
    }
    // Where this buffer's tile list and pixels start, the same for every view it serves, so
    // that a smaller view finds the pixel words a larger one left zero.
    VkDeviceSize listOffset() const { return listOffset(capacityWidth_, capacityHeight_); }
    VkDeviceSize pixelsOffset() const { return pixelsOffset(capacityWidth_, capacityHeight_); }
    // After the pixels, room for the culling blocks of the lists that one dispatch culls together.
    static constexpr VkDeviceSize kCullingRowBytes = 88;
    static constexpr std::uint32_t kCullingRowCount = 24;
    VkDeviceSize cullingRowsOffset() const { return bytesFor(capacityWidth_, capacityHeight_); }

    // Set by the culling pass of the view being recorded when it splatted into the buffer.
    bool filled = false;
    // Whether the recorded commands leave every pixel word of the buffer zero: a one-sample
    // resolve zeroes the pixels it reads, so only a new buffer, a splat that no resolve
    // followed, or a multisampled resolve (which keeps them) needs a clear of the whole buffer
    // (views of any size share it).
    bool pixelsClear = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Whether the resolve may read through the texel views where they exist; false keeps it on
    // the buffer addresses, as for buffers that the views cannot hold.
    bool texelReads = true;

private:
    VulkanContext& context_;
    std::unique_ptr<DeviceBuffer> buffer_;
    VkBufferView pixelTexels_ = VK_NULL_HANDLE;
    std::uint32_t capacityWidth_ = 0;
    std::uint32_t capacityHeight_ = 0;
    bool usedThisFrame_ = false;
};
