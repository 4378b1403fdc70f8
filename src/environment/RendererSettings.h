#pragma once

#include "environment/BackgroundPresets.h"
#include "environment/FontSettings.h"
#include "environment/FrameRateSettings.h"
#include "environment/RecentFiles.h"
#include "environment/RenderGraphSettings.h"
#include "environment/RendererOptions.h"
#include "environment/SelectionSettings.h"
#include "environment/SurfacePresets.h"
#include "environment/VulkanSettings.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class FilePreloader;

// The user preferences that are not plain CVars, loaded once at start-up and written
// back at every device tear-down. One process-wide instance; tests build their own.
class RendererSettings : public RendererOptions {
public:
    static RendererSettings& instance();

    RendererSettings();
    ~RendererSettings() override = default;

    // Every group of the settings file, the preset files, "Vulkan.toml" and "Renderer.toml".
    void loadAll(FilePreloader& preloader);
    // Every group back into the settings file, then the registered save hooks in order.
    void saveAll();

    // The reference data that lives above this layer (atomic data overrides, bond designs,
    // bond settings, bond-valence parameters) registers its savers here at start-up.
    void addSaveHook(std::function<void()> hook);

    FontSettings fontSettings;
    std::uint8_t modelQuality = 2;
    BackgroundPresets backgroundPresets;
    SurfacePresets surfacePresets;
    FrameRateSettings frameRateSettings;
    VulkanSettings vulkanSettings;
    RenderGraphSettings renderGraphSettings;
    RecentFiles recentFiles;
    SelectionSettings selectionSettings;

private:
    std::mutex hookMutex_;
    std::vector<std::function<void()>> saveHooks_;
};
