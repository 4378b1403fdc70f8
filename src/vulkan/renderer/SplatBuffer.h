#pragma once

#include "vulkan/GpuBuffer.h"

#include <cstdint>
#include <memory>

class VulkanContext;

// One 64-bit word per view pixel into which the culling pass splats far atoms and bonds
// (depth high, list tag and record index low) and from which the main scene pass draws
// them: the device's vertex stage is the slow one, compute and fragment work are not.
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
    // Four words bounding the splatted pixels, so that the scene pass draws only over those,
    // then the pixels.
    static constexpr VkDeviceSize kBoundsBytes = 16;
    static constexpr VkDeviceSize bytesFor(std::uint32_t width, std::uint32_t height) {
        return kBoundsBytes + VkDeviceSize{width} * height * 8;
    }

    // Set by the culling pass of the view being recorded when it splatted into the buffer.
    bool filled = false;
    // Whether the recorded commands leave every pixel word of the buffer zero: the resolve zeroes
    // the pixels it reads, so only a new buffer, or a splat that no resolve followed, needs a
    // clear of the whole buffer (views of any size share it).
    bool pixelsClear = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

private:
    VulkanContext& context_;
    std::unique_ptr<DeviceBuffer> buffer_;
    bool usedThisFrame_ = false;
};
