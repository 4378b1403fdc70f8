/*
 * Takes a one-time snapshot of the Vulkan settings as plain values, so a CVar changed later does
 * not reach an already built VulkanOptions.
 */
#include "vulkan/VulkanOptions.h"

#include "environment/VulkanSettings.h"

VulkanOptions VulkanOptions::fromSettings() {
    VulkanOptions options;
    options.enableAdaptiveResize = getVulkanEnableAdaptiveResize();
    options.enablePipelineCache = getVulkanEnablePipelineCache();
    options.enableThreadedRecording = getVulkanEnableThreadedCommandBufferRecording();
    options.enableVideoMemoryCheck = getVulkanEnableVideoMemoryCheck();
    options.waitForPresent = getVulkanWaitForPresent();
    options.enableAtomic64 = getVulkanEnableAtomic64();
    options.fixIntelMesaAtomic64 = getVulkanFixIntelMesaAtomic64();
    options.enableFloat16 = getVulkanEnableFloat16();
    options.fixIntelFloat16 = getVulkanFixIntelFloat16();
    // pipelineCachePath is not read from a setting: it stays empty, which selects the default
    // file.
    return options;
}
