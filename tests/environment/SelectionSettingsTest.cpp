/*
 * Checks the selection, hover, inspection and crosshair settings, which live as CVars in the
 * settings store. They must be defined before a getter or loadSelectionSettings() is used, so the
 * fixture does that in SetUp(), and a test that resets the store has to define them again.
 */
#include "environment/SelectionSettings.h"

#include "SettingsTestSupport.h"

#include <cmath>

namespace {

using settings_test::SettingsFixture;

class SelectionSettingsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        defineSelectionCVars();
    }
    SettingsStore& store = SettingsStore::instance();
};

TEST_F(SelectionSettingsTest, EmptySettingsFileGivesTheDefaults) {
    loadSelectionSettings();
    EXPECT_EQ(getSelectionsFirstColor(), (ColorRGBA{0, 1, 0, 0.5f}));
    EXPECT_EQ(getSelectionsSecondColor(), (ColorRGBA{1, 0, 1, 0.5f}));
    EXPECT_EQ(getRendererHoverEffectColor(), (ColorRGBA{1, 1, 1, 0.05f}));
    EXPECT_EQ(getRendererInspectionColor(), (ColorRGBA{1, 1, 1, 0.05f}));
    EXPECT_EQ(getRendererCrosshairColor(), (ColorRGBA{0.25f, 0.25f, 0.25f, 0.67f}));
    EXPECT_TRUE(getSelectionsShow());
    EXPECT_TRUE(getRendererShowHoverEffect());
    EXPECT_FALSE(getRendererShowCrosshair());
}

TEST_F(SelectionSettingsTest, ColoursAreClampedAndSwitchesRoundTrip) {
    // Out of range parts are accepted and limited, not refused: 1.5 becomes 1, and -0.5 and NaN
    // become 0.
    EXPECT_EQ(store.setCVar("Selections.FirstColor", CVarValue::colorRGBA({1.5f, -0.5f, NAN, 0.25f})), CVarError::Ok);
    EXPECT_EQ(getSelectionsFirstColor(), (ColorRGBA{1, 0, 0, 0.25f}));
    setRendererShowCrosshair(true);
    setSelectionsShow(false);
    saveSelectionSettings();
    // Alpha comes first in the name: 0.25 * 255 = 63.75 is rounded to 64, hex 40. Read back it is
    // 64 / 255 = 0.251, hence the tolerance below.
    EXPECT_EQ(store.readString("Selection", "FirstColor", ""), "#40ff0000");
    EXPECT_TRUE(store.readBool("Renderer", "ShowCrosshair", false));

    SettingsStore::instance().resetForTesting();
    defineSelectionCVars();
    loadSelectionSettings();
    EXPECT_TRUE(getRendererShowCrosshair());
    EXPECT_FALSE(getSelectionsShow());
    EXPECT_EQ(getSelectionsFirstColor()[0], 1.0f);
    EXPECT_NEAR(getSelectionsFirstColor()[3], 0.25f, 0.003f);
}

TEST_F(SelectionSettingsTest, SecondDefinitionLogsEachAndKeepsTheValues) {
    setRendererShowHoverEffect(false);
    defineSelectionCVars();
    // One warning for each of the eight CVars, as a refused definition does not stop the ones
    // after it.
    EXPECT_EQ(warnings().size(), 8u);
    EXPECT_TRUE(logged("Could not define CVar 'Renderer.CrosshairColor'."));
    EXPECT_FALSE(getRendererShowHoverEffect());
}

TEST(SelectionSettingsDeath, MissingCVarEndsTheProcess) {
    // This style runs the statement in a freshly started copy of the test program, so the reset
    // does not reach the store of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SettingsStore::instance().resetForTesting();
            getSelectionsShow();
        },
        "");
}

} // namespace
