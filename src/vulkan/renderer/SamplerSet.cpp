/*
 * Builds the fixed samplers from one settings function and holds their handles until destroy().
 * create() stops at the first failure; destroy() walks every slot and skips the empty ones, so it
 * also serves after a partial create(). No destructor calls destroy(), so the owner has to, while
 * the device still exists.
 */
#include "vulkan/renderer/SamplerSet.h"

#include "environment/Logging.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanResult.h"

#include <QVulkanFunctions>

VkSamplerCreateInfo SamplerSet::createInfo(std::size_t index) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    const bool nearest = index == 2 || index == 3 || index == 7;
    info.magFilter = nearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    info.minFilter = info.magFilter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    const bool border = index <= 1 || index == 3;
    const VkSamplerAddressMode mode = border ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeU = mode;
    info.addressModeV = mode;
    info.addressModeW = mode;
    info.mipLodBias = 0.0f;
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.minLod = 0.0f;
    info.maxLod = 1000.0f;
    // Only the border modes of 0, 1 and 3 read this colour; sampler 2 clamps to the edge, so its
    // integer white has no effect. Outside a depth image sampler 3 returns 1.0.
    info.borderColor = index == 2   ? VK_BORDER_COLOR_INT_OPAQUE_WHITE
                       : index == 3 ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
                                    : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

// Each slot is overwritten without a look at what it holds, so a second create() needs a destroy()
// before it.
bool SamplerSet::create() {
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (!f) return false;
    // Index 1 comes first, then the others in order; 4 to 6 share one record.
    static constexpr std::size_t kOrder[] = {1, 0, 2, 3, 4, 5, 6, 7};
    const VkSamplerCreateInfo shared = createInfo(4);
    for (std::size_t index : kOrder) {
        const VkSamplerCreateInfo info = index >= 4 && index <= 6 ? shared : createInfo(index);
        const VkResult result = f->vkCreateSampler(context_.device().device(), &info, nullptr, &samplers_[index]);
        if (result != VK_SUCCESS) {
            // The handle is undefined after a failure; null makes destroy() pass over it.
            samplers_[index] = VK_NULL_HANDLE;
            qCWarning(logCategoryVulkan(), "vkCreateSampler() returned %s", vkResultName(result));
            return false;
        }
    }
    return true;
}

void SamplerSet::destroy() {
    QVulkanDeviceFunctions* f = context_.device().functions();
    for (VkSampler& sampler : samplers_) {
        if (sampler && f) f->vkDestroySampler(context_.device().device(), sampler, nullptr);
        sampler = VK_NULL_HANDLE;
    }
}
