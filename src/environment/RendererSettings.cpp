/*
 * Holds the single settings object that loads and saves the option set and the separate settings
 * groups in a fixed order. The options live in the inherited set and are stored by a table. Saving
 * ends with hooks that other code has registered.
 */
#include "environment/RendererSettings.h"

#include "environment/DefaultViewSettings.h"
#include "environment/SettingsStore.h"

namespace {

// Options without a row, such as Transparency, are neither read nor written through this table.
// The two occlusion options get their state from renderGraphSettings.load instead.
struct PersistedOption {
    RendererOption option;
    const char* group;
    const char* key;
    bool defaultValue;
};

// In loading and saving order.
constexpr PersistedOption kPersistedOptions[] = {
    {RendererOption::Lighting, "Renderer", "Lighting", true},
    {RendererOption::FXAA, "Renderer", "FXAA", true},
    {RendererOption::Wireframe, "Renderer", "Wireframe", false},
    {RendererOption::FaceCulling, "Renderer", "FaceCulling", true},
    {RendererOption::LOD, "Renderer", "LOD", true},
    {RendererOption::Notifications, "Renderer", "Notifications", true},
    {RendererOption::DimInactive, "Renderer", "DimInactive", false},
    {RendererOption::RenderOnDemand, "Renderer", "RenderOnDemand", true},
    {RendererOption::AdjustCameraOnGrow, "Camera", "AdjustCameraOnGrow", true},
    {RendererOption::HorizontalScrolling, "Scrolling", "HorizontalScrolling", false},
    {RendererOption::ReverseDirection, "Scrolling", "ReverseDirection", false},
    {RendererOption::ShowAllStructures, "Vexoral", "ShowAllStructures", true},
};

} // namespace

RendererSettings& RendererSettings::instance() {
    static RendererSettings settings;
    return settings;
}

RendererSettings::RendererSettings() {
    backgroundPresets.addBuiltins();
    defineDefaultViewCVars();
    // vulkanSettings defines the "Vulkan." CVars as it is built (member order).
    recentFiles.load();
    defineSelectionCVars();
}

void RendererSettings::addSaveHook(std::function<void()> hook) {
    // Calling an empty std::function throws, so an empty hook is refused here rather than failing
    // in saveAll.
    if (!hook) return;
    std::lock_guard lock(hookMutex_);
    saveHooks_.push_back(std::move(hook));
}

void RendererSettings::loadAll(FilePreloader& preloader) {
    SettingsStore& store = SettingsStore::instance();
    // Clears options without a row too, so it must come before the render graph settings switch
    // the occlusion options on.
    clearOptions();
    for (const PersistedOption& row : kPersistedOptions)
        setOption(row.option, store.readBool(row.group, row.key, row.defaultValue));

    fontSettings.load();
    backgroundPresets.load(preloader);
    loadDefaultViewSettings();
    surfacePresets.load(preloader);
    loadModelQuality(modelQuality);
    frameRateSettings.load();
    vulkanSettings.loadTomlSettingsFile("Vulkan.toml", preloader);
    // Passes this object as the option set that receives the occlusion switches.
    renderGraphSettings.load(*this);
    recentFiles.load();
    loadSelectionSettings();
}

void RendererSettings::saveAll() {
    SettingsStore& store = SettingsStore::instance();
    {
        // Reads the set directly because hasOption would lock the same non-recursive mutex again
        // and deadlock. Holding it across the loop makes the stored options one consistent
        // snapshot.
        std::lock_guard lock(*optionsMutex);
        for (const PersistedOption& row : kPersistedOptions)
            store.writeValue(row.group, row.key, enabledOptions.count(static_cast<std::uint8_t>(row.option)) != 0);
        store.writeValue("Vexoral", "FirstRun", false);
    }
    fontSettings.save();
    saveDefaultViewSettings();
    saveModelQuality(modelQuality);
    frameRateSettings.save();
    saveSelectionSettings();
    {
        // save() expects its caller to hold this mutex.
        std::lock_guard lock(recentFiles.mutex);
        recentFiles.save();
    }
    renderGraphSettings.save();

    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(hookMutex_);
        // The hooks are copied and run after the lock is released, so a hook may itself call
        // addSaveHook; one added that way first runs at the next save.
        hooks = saveHooks_;
    }
    for (const auto& hook : hooks) hook();
}
