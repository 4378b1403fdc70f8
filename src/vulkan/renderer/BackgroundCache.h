#pragma once

#include "vulkan/GpuImage.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

class VulkanContext;

// The gradient the background program last drew, kept from frame to frame in an image of the
// single-sampled colour target's format and size: while the view keeps its extent, style and
// colours, the background pass copies it into the colour target, at a small part of what the
// program costs the software device at every pixel. Shared by the views one after another;
// what it holds is noted as the commands that fill it are recorded.
class BackgroundCache {
public:
    // What the background program draws: its extent (the view's within the targets), style
    // and two colours.
    struct Drawn {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t style = 0;
        std::array<std::array<float, 4>, 2> colours{};
        bool operator==(const Drawn&) const = default;
    };

    explicit BackgroundCache(VulkanContext& context);
    ~BackgroundCache();
    BackgroundCache(const BackgroundCache&) = delete;
    BackgroundCache& operator=(const BackgroundCache&) = delete;

    // Makes the image at the render extent, forgetting what the last one held; false when it
    // cannot be made (the background pass then runs its program every frame).
    bool resize();
    void destroy();

    VkImage image() const { return image_.image; }
    VkImageView view() const { return image_.view; }
    // Whether a background of this extent fits the image.
    bool fits(std::uint32_t width, std::uint32_t height) const;
    // Whether the recorded commands leave the image holding this background, in the layout of
    // a copy's source.
    bool holds(const Drawn& drawn) const { return filled_ && drawn == drawn_; }
    void noteFilled(const Drawn& drawn) {
        drawn_ = drawn;
        filled_ = true;
    }

private:
    GpuImage image_;
    Drawn drawn_;
    bool filled_ = false;
};
