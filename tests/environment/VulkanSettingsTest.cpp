/*
 * Exercises the path a Vulkan setting takes from TOML text to the process-wide settings store and
 * back out through the getters. Each test starts with a constructed settings object whose CVars
 * are defined in the store, then feeds it text directly or has it load a file by name. Results are
 * read from the store or from the free getter functions, which the tests expect to agree. The
 * object's own members hold initial values and do not follow what a file sets.
 */
#include "environment/VulkanSettings.h"

#include "environment/FilePreloader.h"

#include "SettingsTestSupport.h"

#include <optional>

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

class VulkanSettingsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        settings.emplace(); // defines the CVars in the fresh store
    }
    // The parse result is dereferenced unchecked, so the text must be valid TOML. The returned
    // flag tells whether a Vulkan table was found, not whether its keys were usable.
    bool visitText(const std::string& text) { return settings->visit(*parseTomlText(text)); }
    std::int32_t intValue(const char* name) { return SettingsStore::instance().getInt(name).value; }
    bool boolValue(const char* name) { return SettingsStore::instance().getBool(name).value; }

    // An optional delays construction until SetUp; a plain member would be built with the fixture,
    // before the base class had prepared the store.
    std::optional<VulkanSettings> settings;
};

TEST_F(VulkanSettingsTest, DefaultsBeforeAnyFile) {
    EXPECT_EQ(settings->alphaBufferSize, 1024);
    EXPECT_EQ(settings->deviceSelectionPolicy, 0);
    EXPECT_EQ(intValue("Vulkan.AlphaBufferSize"), 1024);
    EXPECT_EQ(intValue("Vulkan.MaxExportHeight"), 10000);
    EXPECT_FALSE(getVulkanEnableValidationLayer());
    EXPECT_TRUE(getVulkanEnableAdaptiveResize());
    EXPECT_TRUE(getVulkanEnablePipelineCache());
    EXPECT_TRUE(getVulkanEnableThreadedCommandBufferRecording());
    EXPECT_TRUE(getVulkanProbeVulkanLibrary());
    EXPECT_TRUE(getVulkanEnableVideoMemoryCheck());
    EXPECT_FALSE(getVulkanWaitForPresent());
    EXPECT_TRUE(getVulkanEnableAtomic64());
    EXPECT_TRUE(getVulkanEnableFloat16());
    EXPECT_TRUE(getVulkanFixAMDSwitchableGraphics());
    EXPECT_TRUE(getVulkanFixIntelMesaAtomic64());
    EXPECT_EQ(getVulkanFixIntelFloat16(), 1);
    EXPECT_EQ(getVulkanDeviceSelectionPolicy(), 0);
    EXPECT_FALSE(boolValue("Vulkan.ShowTimings"));
    EXPECT_TRUE(boolValue("Vulkan.EnableRaytracing"));
}

TEST_F(VulkanSettingsTest, IntegerKeysAreLimitedAndWrongTypesFollowTheirRule) {
    struct Case {
        const char* line;
        const char* cvar;
        // Stored before the visit. Where the key should take effect it differs from the expected
        // value, so a visit that writes nothing cannot pass.
        std::int32_t before;
        std::int32_t expected;
    };
    // Out-of-range integers are limited, but narrowing comes first: 4294967396 is 2^32 + 100 and
    // gives 100, not 4096. The policy behaves as if narrowed to an unsigned byte, so 256 becomes
    // 0, and -1 becomes 255 and then 6. A wrong type puts the plain integers back to their
    // defaults, while the policy keeps its stored 3.
    const Case cases[] = {
        {"AlphaBufferSize = 5000", "Vulkan.AlphaBufferSize", 7, 4096},
        {"AlphaBufferSize = -3", "Vulkan.AlphaBufferSize", 7, 0},
        {"AlphaBufferSize = 2.5", "Vulkan.AlphaBufferSize", 7, 1024},
        {"AlphaBufferSize = 4294967396", "Vulkan.AlphaBufferSize", 7, 100}, // low 32 bits
        {"MaxExportWidth = 70000", "Vulkan.MaxExportWidth", 7, 65535},
        {"MaxExportHeight = \"big\"", "Vulkan.MaxExportHeight", 7, 10000},
        {"FixIntelFloat16 = 7", "Vulkan.FixIntelFloat16", 0, 2},
        {"FixIntelFloat16 = \"x\"", "Vulkan.FixIntelFloat16", 0, 1},
        {"DeviceSelectionPolicy = 9", "Vulkan.DeviceSelectionPolicy", 3, 6},
        {"DeviceSelectionPolicy = 256", "Vulkan.DeviceSelectionPolicy", 3, 0},
        {"DeviceSelectionPolicy = -1", "Vulkan.DeviceSelectionPolicy", 3, 6},
        {"DeviceSelectionPolicy = 4", "Vulkan.DeviceSelectionPolicy", 3, 4},
        {"DeviceSelectionPolicy = \"four\"", "Vulkan.DeviceSelectionPolicy", 3, 3},
        {"devicesselectionpolicy = 5", "Vulkan.DeviceSelectionPolicy", 3, 3},
    };
    SettingsStore& store = SettingsStore::instance();
    for (const Case& c : cases) {
        ASSERT_EQ(store.setCVar(c.cvar, CVarValue::int32(c.before)), CVarError::Ok);
        // The visit succeeds even for a wrong type or an unknown key, because the table itself is
        // present.
        EXPECT_TRUE(visitText(std::string("[Vulkan]\n") + c.line + "\n"));
        EXPECT_EQ(intValue(c.cvar), c.expected) << c.line;
    }
}

TEST_F(VulkanSettingsTest, BooleanKeysAcceptBooleansAndIntegers) {
    struct Case {
        const char* line;
        bool before;
        bool expected;
    };
    // Any non-zero integer counts as true, negative ones included. Strings and floats leave the
    // old value, so 1.0 does not turn false into true, and key names are case-sensitive.
    const Case cases[] = {
        {"EnableFloat16 = 0", true, false},     {"EnableFloat16 = 2", false, true},
        {"EnableFloat16 = -2", true, false},    {"EnableFloat16 = false", true, false},
        {"EnableFloat16 = \"no\"", true, true}, {"EnableFloat16 = 1.0", false, false},
        {"ENABLEFLOAT16 = false", true, true},
    };
    for (const Case& c : cases) {
        SettingsStore::instance().setCVar("Vulkan.EnableFloat16", CVarValue::boolean(c.before));
        visitText(std::string("[Vulkan]\n") + c.line + "\n");
        EXPECT_EQ(getVulkanEnableFloat16(), c.expected) << c.line;
    }
}

TEST_F(VulkanSettingsTest, FileWithoutTheTableWarnsOnceAndKeepsTheDefaults) {
    EXPECT_FALSE(visitText("[Other]\nAlphaBufferSize = 5\n"));
    // A key of the right name that is not a table counts as a missing table.
    EXPECT_FALSE(visitText("Vulkan = 3\n"));
    // Each of the two visits warns once, hence two copies of the message.
    EXPECT_EQ(warnings(), (std::vector<std::string>(2, "No Vulkan settings found in config file ('Vulkan.toml')!")));
    EXPECT_EQ(intValue("Vulkan.AlphaBufferSize"), 1024);
}

TEST_F(VulkanSettingsTest, DeviceSelectionPolicyFromTheUserFileReachesItsGetter) {
    installProgramConfig("Vulkan.toml");
    writeText(userConfig() / "Vulkan.toml", "[Vulkan]\nDeviceSelectionPolicy = 4\n");
    FilePreloader preloader;
    EXPECT_TRUE(settings->loadTomlSettingsFile("Vulkan.toml", preloader));
    EXPECT_EQ(getVulkanDeviceSelectionPolicy(), 4);
    // The loaded 4 lives in the store; the member still shows its initial 0.
    EXPECT_EQ(settings->deviceSelectionPolicy, 0);
}

TEST_F(VulkanSettingsTest, BuiltInFileHoldsTheDefaults) {
    installProgramConfig("Vulkan.toml");
    FilePreloader preloader;
    // Moves the value off its default, so that the 10000 below can come only from the file.
    SettingsStore::instance().setCVar("Vulkan.MaxExportWidth", CVarValue::int32(1));
    EXPECT_TRUE(settings->loadTomlSettingsFile("Vulkan.toml", preloader));
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(intValue("Vulkan.MaxExportWidth"), 10000);
    EXPECT_EQ(getVulkanDeviceSelectionPolicy(), 0);
    EXPECT_TRUE(getVulkanEnableThreadedCommandBufferRecording());
}

TEST_F(VulkanSettingsTest, FixIntelFloat16GetterFallsBackToOne) {
    // Resetting after SetUp takes away the values defined there, so the getters must answer with
    // their own fallbacks, which is 1 here and not zero.
    SettingsStore::instance().resetForTesting();
    EXPECT_EQ(getVulkanFixIntelFloat16(), 1);
    EXPECT_EQ(getVulkanDeviceSelectionPolicy(), 0);
}

} // namespace
