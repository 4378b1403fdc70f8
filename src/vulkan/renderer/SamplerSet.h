#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>

class VulkanContext;

// The renderer's eight fixed samplers, by index: 0, 1 linear with a transparent black
// border; 2 nearest, clamped to the edge (integer images); 3 nearest with an opaque
// white border (depth); 4, 5, 6 linear, clamped; 7 nearest, clamped.
class SamplerSet {
public:
    static constexpr std::size_t kCount = 8;

    SamplerSet(VulkanContext& context, void* owner) : context_(context), owner_(owner) {}
    SamplerSet(const SamplerSet&) = delete;
    SamplerSet& operator=(const SamplerSet&) = delete;

    // True when all eight were made; those made before a failure stay for destroy().
    bool create();
    // Destroys the samplers that exist; nothing the second time.
    void destroy();

    VkSampler sampler(std::size_t index) const { return samplers_[index]; }
    void* owner() const { return owner_; }
    // The settings of sampler `index`.
    static VkSamplerCreateInfo createInfo(std::size_t index);

private:
    VulkanContext& context_;
    void* owner_;
    std::array<VkSampler, kCount> samplers_{};
};
