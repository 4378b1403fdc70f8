/*
 * Runs RendererSettings as a whole over the settings store and the program's own configuration
 * files. Construction defines the CVars and fills the records with defaults; loadAll() then reads
 * the files and stored values, and saveAll() writes the groups back and runs the save hooks. A
 * test therefore prepares the store first, calls build(), and loads after that. The set of enabled
 * option ids serves as a compact picture of the switches.
 */
#include "environment/RendererSettings.h"

#include "environment/DefaultViewSettings.h"
#include "environment/FilePreloader.h"

#include "SettingsTestSupport.h"

#include <optional>
#include <set>
#include <thread>

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

// Tries the ids 0 to 255 one by one, so an option that is on unexpectedly shows up in a comparison
// just as a missing one does.
std::set<int> enabledIds(const RendererOptions& options) {
    std::set<int> ids;
    for (int id = 0; id < 256; ++id)
        if (options.hasOption(static_cast<RendererOption>(id))) ids.insert(id);
    return ids;
}

class RendererSettingsTest : public SettingsFixture {
protected:
    // The built-in files must be in place before loadAll(), which would otherwise warn about a
    // missing Renderer.toml.
    void SetUp() override {
        SettingsFixture::SetUp();
        for (const char* name : {"Vulkan.toml", "Renderer.toml", "Backgrounds.toml", "Surfaces.toml", "Themes.toml"})
            installProgramConfig(name);
    }
    // A settings object over the store as it is now (defines its CVars there).
    RendererSettings& build() {
        settings.reset();
        settings.emplace();
        return *settings;
    }
    // Left empty until build(), so that a test can fill the store before the object is
    // constructed.
    std::optional<RendererSettings> settings;
    FilePreloader preloader;
};

TEST_F(RendererSettingsTest, ConstructionDefinesEveryGroupOfCVars) {
    RendererSettings& s = build();
    SettingsStore& store = SettingsStore::instance();
    for (const char* name : {"Default.View.ShowHydrogen", "Vulkan.AlphaBufferSize", "Vulkan.MaxExportHeight",
                             "Selections.FirstColor", "Renderer.ShowCrosshair"})
        EXPECT_TRUE(store.isDefined(name)) << name;
    // Construction alone gives two background presets and no surface preset. After loadAll() the
    // next test finds three and one.
    EXPECT_EQ(s.backgroundPresets.entries().size(), 2u);
    EXPECT_TRUE(s.surfacePresets.entries().empty());
    EXPECT_EQ(s.modelQuality, 2);
    EXPECT_EQ(s.fontSettings.fontFilename, "Roboto-Regular.ttf");
    EXPECT_EQ(s.frameRateSettings.maxFps, 60.0f);
    EXPECT_EQ(s.recentFiles.maxEntries, 16);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(RendererSettingsTest, EmptySettingsFileSwitchesOnTheDefaultOptions) {
    RendererSettings& s = build();
    s.loadAll(preloader);
    EXPECT_EQ(enabledIds(s), (std::set<int>{1, 2, 3, 4, 6, 7, 8, 10, 14, 15})); // 3 and 4 from Renderer.toml
    // The message is evaluated only when the expectation fails, and then the list has an entry, so
    // front() is not called on an empty list.
    EXPECT_TRUE(warnings().empty()) << warnings().front();

    // Presets and CVars are loaded: the built-in default preset, then the settings file's defaults.
    EXPECT_EQ(s.backgroundPresets.entries().size(), 3u);
    EXPECT_EQ(s.surfacePresets.entries().size(), 1u);
    const BackgroundDefaults d = getBackgroundDefaults();
    EXPECT_EQ(d.firstColor, (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1.0f}));
    EXPECT_EQ(d.style, 5);
}

TEST_F(RendererSettingsTest, StoredSwitchesOverrideTheDefaults) {
    SettingsStore& store = SettingsStore::instance();
    store.writeValue("Renderer", "Lighting", false);
    store.writeValue("Scrolling", "ReverseDirection", true);
    store.writeValue("Vexoral", "ShowAllStructures", false);
    store.writeValue("SSAO", "Quality", 0);
    writeText(userConfig() / "Renderer.toml", "[Vexoral.SSAO]\nBlur = false\n");
    RendererSettings& s = build();
    s.loadAll(preloader);
    // Compared with the defaults, the four switched-off settings remove 1, 3, 4 and 8, and the
    // reversed scrolling adds 13. Blur is off although the built-in Renderer.toml is installed
    // too, so the user's copy wins.
    EXPECT_EQ(enabledIds(s), (std::set<int>{2, 6, 7, 10, 13, 14, 15}));
}

// The hooks are lambdas without captures, so they record their calls in a variable at namespace
// scope. It outlives the test and is cleared before use.
std::vector<int> hookOrder;

TEST_F(RendererSettingsTest, SaveAllWritesEveryGroupThenRunsTheHooksInOrder) {
    SettingsStore& store = SettingsStore::instance();
    store.writeValue("Vexoral", "FirstRun", true);
    RendererSettings& s = build();
    s.loadAll(preloader);
    hookOrder.clear();
    s.addSaveHook([] { hookOrder.push_back(1); });
    s.addSaveHook([] { hookOrder.push_back(2); });
    // A null hook may be registered; saveAll() has to pass over it and still run the others in
    // order.
    s.addSaveHook(nullptr);

    s.toggleOption(RendererOption::Wireframe);
    s.setOption(RendererOption::Lighting, false);
    s.modelQuality = 4;
    s.frameRateSettings.msaaSamples = 8;
    s.frameRateSettings.msaaChosen = true;
    s.fontSettings.fontSize = 20.0f;
    store.setCVar("Default.View.InitialStructure", CVarValue::int32(4));
    setRendererShowCrosshair(true);
    s.renderGraphSettings.setAmbientOcclusionQuality(1, s);
    s.saveAll();

    EXPECT_EQ(hookOrder, (std::vector<int>{1, 2}));
    EXPECT_FALSE(store.readBool("Vexoral", "FirstRun", true));
    EXPECT_TRUE(store.readBool("Renderer", "Wireframe", false));
    EXPECT_FALSE(store.readBool("Renderer", "Lighting", true));
    // The test does not touch this setting, so true against the fallback false shows that
    // saveAll() also writes values nobody changed.
    EXPECT_TRUE(store.readBool("Camera", "AdjustCameraOnGrow", false));

    // A new process start reads back what was saved.
    store.syncSettingsFile();
    // The sync has to come before the reset, which drops what the store holds in memory. The
    // checks below then see only what reached the file, such as quality 1, which gives 20 samples
    // again.
    SettingsStore::instance().resetForTesting();
    RendererSettings& again = build();
    again.loadAll(preloader);
    EXPECT_TRUE(again.hasOption(RendererOption::Wireframe));
    EXPECT_FALSE(again.hasOption(RendererOption::Lighting));
    EXPECT_EQ(again.modelQuality, 4);
    EXPECT_EQ(again.frameRateSettings.msaaSamples, 8);
    EXPECT_EQ(again.fontSettings.fontSize, 20.0f);
    EXPECT_EQ(again.renderGraphSettings.parameters().ssaoSampleCount, 20);
    EXPECT_EQ(store.getInt("Default.View.InitialStructure").value, 4);
    EXPECT_TRUE(getRendererShowCrosshair());
}

TEST_F(RendererSettingsTest, OptionAccessIsSafeFromTwoThreads) {
    RendererSettings& s = build();
    std::thread reader([&] {
        // The reader ignores the value, since on and off are both valid while the other thread
        // toggles. The even number of toggles brings LOD back to off, so a lost one would show in
        // the last check.
        for (int i = 0; i < 20000; ++i) (void)s.hasOption(RendererOption::LOD);
    });
    for (int i = 0; i < 20000; ++i) s.toggleOption(RendererOption::LOD);
    reader.join();
    EXPECT_FALSE(s.hasOption(RendererOption::LOD));
}

} // namespace
