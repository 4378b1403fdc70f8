#pragma once

#include <cstdint>
#include <string>

// The Vulkan CVars the device and the frame read, taken together so that tests can
// build a context without a settings store.
struct VulkanOptions {
    bool enableAdaptiveResize = true;
    bool enablePipelineCache = true;
    bool enableThreadedRecording = true;
    bool enableVideoMemoryCheck = true;
    bool waitForPresent = false;
    bool enableAtomic64 = true;
    bool fixIntelMesaAtomic64 = true;
    bool enableFloat16 = true;
    std::int32_t fixIntelFloat16 = 1;
    // Empty: the user cache folder's "PipelineCache.bin".
    std::string pipelineCachePath;

    // The current values of the "Vulkan." CVars (the settings must be loaded).
    static VulkanOptions fromSettings();
};
