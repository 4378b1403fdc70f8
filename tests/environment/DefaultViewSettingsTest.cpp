/*
 * Checks how the view defaults travel between the settings store, the stored settings and the
 * callers. The fixture defines the CVars before each test; a test then writes raw stored values or
 * sets CVars, calls load or save, and reads the result from the same store. Since the store is one
 * shared instance, a test that wants to see only what was saved has to reset it and define the
 * CVars again before loading.
 */
#include "environment/DefaultViewSettings.h"

#include "SettingsTestSupport.h"

namespace {

using settings_test::SettingsFixture;

class DefaultViewSettingsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        defineDefaultViewCVars();
    }
    SettingsStore& store = SettingsStore::instance();
};

TEST_F(DefaultViewSettingsTest, WithoutSettingsFileTheDefaultsHold) {
    loadDefaultViewSettings();
    EXPECT_EQ(store.getColorRGB("Default.View.BackgroundFirstColor").value, (ColorRGB{0.8f, 0.8f, 0.8f}));
    EXPECT_EQ(store.getColorRGB("Default.View.BackgroundSecondColor").value, (ColorRGB{0.545f, 0.565f, 0.58f}));
    EXPECT_EQ(store.getInt("Default.View.BackgroundType").value, 5);
    EXPECT_EQ(store.getInt("Default.View.InitialStructure").value, 2);
    EXPECT_TRUE(store.getBool("Default.View.CreateReferenceAxes").value);
    EXPECT_FALSE(store.getBool("Default.View.CreateUnitCellBox").value);
    EXPECT_FALSE(store.getBool("Default.View.CreateUnitCellVectors").value);
    EXPECT_FALSE(store.getBool("Default.View.CreateUnitCellLabels").value);
    EXPECT_TRUE(store.getBool("Default.View.ShowHydrogen").value);
    // Values that were never stored are no reason for a message.
    EXPECT_TRUE(logs().empty());
}

TEST_F(DefaultViewSettingsTest, StoredValuesAreClampedByTheValidators) {
    struct Case {
        const char* key;
        int stored;
        const char* cvar;
        int expected;
    };
    // Each key is driven past both ends of its range. A stored 12 must come out as 6, the upper
    // limit, and not as 2, the default, which shows that a value out of range is limited rather
    // than refused.
    for (const Case& c : {Case{"InitialStructure", -4, "Default.View.InitialStructure", 0},
                          Case{"InitialStructure", 12, "Default.View.InitialStructure", 6},
                          Case{"BackgroundType", 7, "Default.View.BackgroundType", 5},
                          Case{"BackgroundType", -3, "Default.View.BackgroundType", 0}}) {
        store.writeValue("DefaultView", c.key, c.stored);
        loadDefaultViewSettings();
        EXPECT_EQ(store.getInt(c.cvar).value, c.expected) << c.key << " " << c.stored;
    }
    // Text that is no colour ends as black, not as the default 0.8 grey.
    store.writeValue("DefaultView", "BackgroundFirstColor", QString("not a colour"));
    loadDefaultViewSettings();
    EXPECT_EQ(store.getColorRGB("Default.View.BackgroundFirstColor").value, (ColorRGB{0, 0, 0}));
}

TEST_F(DefaultViewSettingsTest, SavedValuesLoadBackUnchanged) {
    store.setCVar("Default.View.BackgroundFirstColor", CVarValue::colorRGB({1.0f, 0.0f, 0.2f}));
    store.setCVar("Default.View.BackgroundType", CVarValue::int32(4));
    store.setCVar("Default.View.InitialStructure", CVarValue::int32(6));
    store.setCVar("Default.View.ShowHydrogen", CVarValue::boolean(false));
    store.setCVar("Default.View.CreateUnitCellLabels", CVarValue::boolean(true));
    saveDefaultViewSettings();
    // 0.2 becomes 0.2 * 255 = 51 = 0x33. The same divisor 255 on loading gives back exactly 1.0
    // and 0.2, which the comparisons below need.
    EXPECT_EQ(store.readString("DefaultView", "BackgroundFirstColor", ""), "#ff0033");

    // Without the reset the checks could be met by the values set above, still in memory.
    SettingsStore::instance().resetForTesting();
    defineDefaultViewCVars();
    loadDefaultViewSettings();
    EXPECT_EQ(store.getColorRGB("Default.View.BackgroundFirstColor").value, (ColorRGB{1.0f, 0.0f, 0.2f}));
    EXPECT_EQ(store.getInt("Default.View.InitialStructure").value, 6);
    EXPECT_FALSE(store.getBool("Default.View.ShowHydrogen").value);
    EXPECT_TRUE(store.getBool("Default.View.CreateUnitCellLabels").value);

    const BackgroundDefaults d = getBackgroundDefaults();
    EXPECT_EQ(d.style, 4);
    // The colour CVar holds three components; the fourth, alpha, is added as 1.
    EXPECT_EQ(d.firstColor, (std::array<float, 4>{1.0f, 0.0f, 0.2f, 1.0f}));
    EXPECT_EQ(d.secondColor[3], 1.0f);
}

TEST_F(DefaultViewSettingsTest, SecondDefinitionIsReportedPerCVar) {
    defineDefaultViewCVars();
    // One warning for each of the nine CVars, since SetUp has already defined them.
    EXPECT_EQ(warnings().size(), 9u);
    EXPECT_TRUE(logged("Could not define CVar 'Default.View.ShowHydrogen'."));
}

TEST(DefaultViewLabels, NamesOfStylesAndModes) {
    EXPECT_EQ(backgroundStyleLabel(BackgroundStyle::SphericalGradient), "Spherical Gradient");
    EXPECT_EQ(backgroundStyleLabel(BackgroundStyle::HorizontalGradientCentered), "Horizontal Gradient (Centered)");
    EXPECT_EQ(initialStructureModeLabel(InitialStructureMode::Empty), "Empty (No Atoms)");
    EXPECT_EQ(initialStructureModeLabel(InitialStructureMode::Supercell222), "2\u00d72\u00d72 Supercell");
}

} // namespace
