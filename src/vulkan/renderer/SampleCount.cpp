#include "vulkan/renderer/SampleCount.h"

#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/VulkanContext.h"

#include <algorithm>

std::uint32_t highestSampleCount(const DeviceCapabilitySet& capabilities) {
    if (capabilities.ids().empty() || !capabilities.contains(DeviceCapability::Msaa2x)) return 1;
    if (!capabilities.contains(DeviceCapability::Msaa4x)) return 2;
    return capabilities.contains(DeviceCapability::Msaa8x) ? 8 : 4;
}

std::uint32_t chooseSampleCount(const DeviceCapabilitySet& capabilities, std::uint32_t requested,
                                std::uint32_t forcedHighest) {
    if (requested == 0) return 1;
    const std::uint32_t highest = forcedHighest != 0 ? forcedHighest : highestSampleCount(capabilities);
    return std::min(highest, requested);
}

bool sampleCountChangeNeedsRecreation(std::uint32_t previous, std::uint32_t chosen, std::uint32_t frameState) {
    return chosen != previous && frameState != FrameState::NoDevice && frameState != FrameState::Creating;
}
