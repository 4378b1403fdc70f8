/*
 * Picks a multisample count by walking one table from the most samples to the fewest and returning
 * the first entry that qualifies, so the table must stay in descending order.
 */
#include "vulkan/renderer/SampleCount.h"

#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/VulkanContext.h"

#include <algorithm>

namespace {

struct OfferedCount {
    std::uint32_t samples;
    DeviceCapability capability;
};
constexpr OfferedCount kOfferedCounts[] = {
    {8, DeviceCapability::Msaa8x}, {4, DeviceCapability::Msaa4x}, {2, DeviceCapability::Msaa2x}};

} // namespace

std::uint32_t highestSampleCount(const DeviceCapabilitySet& capabilities) {
    for (const OfferedCount& offered : kOfferedCounts)
        if (capabilities.contains(offered.capability)) return offered.samples;
    return 1;
}

std::uint32_t chooseSampleCount(const DeviceCapabilitySet& capabilities, std::uint32_t requested,
                                std::uint32_t forcedHighest) {
    if (requested == 0) return 1;
    // The device is not asked here and the table is not used: forced 4 with request 8 gives 4,
    // with request 3 gives 3.
    if (forcedHighest != 0) return std::min(forcedHighest, requested);
    // Request 6 on a device with 8 and 4 skips 8 as too large and returns 4.
    for (const OfferedCount& offered : kOfferedCounts)
        if (offered.samples <= requested && capabilities.contains(offered.capability)) return offered.samples;
    return 1;
}

bool sampleCountChangeNeedsRecreation(std::uint32_t previous, std::uint32_t chosen, std::uint32_t frameState) {
    return chosen != previous && frameState != FrameState::NoDevice && frameState != FrameState::Creating;
}
