#pragma once

#include "vulkan/GpuImage.h"

#include <array>
#include <cstdint>
#include <memory>

// Vulkan's flag for a sample count of 1, 2, 4 or 8; one sample for anything else.
VkSampleCountFlagBits sampleCountBits(std::uint32_t count);

class VulkanContext;

// Every intermediate image the scene passes render into: twelve on-screen targets
// sized by the render extent, and the offscreen set of an export (twelve targets,
// the read-back source and the host-readable read-back image). Indices 4 to 7 are the
// multisampled counterparts of 0 to 3 and exist only with two samples or more; 11 holds
// the eye-space z of target 3, drawn beside it by single-sample scene passes or made of it
// by the occlusion.
class RenderTargets {
public:
    static constexpr std::size_t kTargets = 12;
    static constexpr std::uint8_t kEyeDepth = 11;
    static constexpr std::uint8_t kReadbackSource = 12;
    static constexpr std::uint8_t kReadbackImage = 13;
    enum : std::uint8_t { Onscreen = 0, Offscreen = 1 };

    explicit RenderTargets(VulkanContext& context);
    ~RenderTargets();
    RenderTargets(const RenderTargets&) = delete;
    RenderTargets& operator=(const RenderTargets&) = delete;

    // The target of the set chosen by targetSet; null above index 11 or for another set.
    VkImage image(std::uint8_t index) const;
    VkImageView imageView(std::uint8_t index) const;
    // The target's format in the chosen set; undefined where image() is null.
    VkFormat format(std::uint8_t index) const;
    GpuImage& onscreenImage(std::uint8_t index) { return *onscreen_[index]; }
    // Targets 0-11, then the read-back source (12) and the read-back image (13).
    GpuImage& offscreenImage(std::uint8_t index) { return *offscreen_[index]; }

    bool createOnscreen();
    bool resizeOnscreen(std::uint32_t width, std::uint32_t height);
    void destroyOnscreen();
    bool resizeOffscreen(std::uint32_t width, std::uint32_t height);
    void destroyOffscreen();

    // The renderer's sample count (1, 2, 4 or 8).
    std::uint32_t sampleCount = 1;
    std::uint8_t targetSet = Onscreen;

private:
    void setMultisampledFormats();

    VulkanContext& context_;
    std::array<std::unique_ptr<GpuImage>, kTargets> onscreen_;
    std::array<std::unique_ptr<GpuImage>, kTargets + 2> offscreen_;
};
