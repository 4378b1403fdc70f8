#pragma once

#include "environment/TomlSettings.h"

#include <cstdint>

// The "Vulkan." CVars, defined on construction and filled from "Vulkan.toml" (table
// "Vulkan") by visit(). They are never written back.
class VulkanSettings : public TomlSettingsVisitor {
public:
    VulkanSettings();
    bool visit(const toml::table& root) override;

    std::int32_t alphaBufferSize = 1024;
    // Only the constructor sets this; the GPU choice reads getVulkanDeviceSelectionPolicy().
    std::uint8_t deviceSelectionPolicy = 0;
};

bool getVulkanEnableValidationLayer();
bool getVulkanEnableAdaptiveResize();
bool getVulkanEnablePipelineCache();
bool getVulkanEnableThreadedCommandBufferRecording();
bool getVulkanProbeVulkanLibrary();
bool getVulkanEnableVideoMemoryCheck();
bool getVulkanWaitForPresent();
bool getVulkanEnableAtomic64();
bool getVulkanEnableFloat16();
bool getVulkanFixAMDSwitchableGraphics();
bool getVulkanFixIntelMesaAtomic64();
std::int32_t getVulkanFixIntelFloat16(); // 0..2; 1 when the CVar is missing
// The GPU choice policy 0..6 of "Vulkan.DeviceSelectionPolicy" (from "Vulkan.toml"),
// used when the command line names no GPU; 0 when the CVar is missing.
std::uint8_t getVulkanDeviceSelectionPolicy();
