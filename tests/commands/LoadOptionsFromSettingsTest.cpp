/*
 * Checks how makeLoadOptions() turns the shared settings store into load options: with nothing
 * defined it returns built-in defaults, and a defined setting replaces the default of its option.
 * The settings must be in the store before the call, because the tests read the returned options
 * and do not touch the store afterwards.
 */
#include "commands/LoadOptionsFromSettings.h"

#include "environment/SettingsStore.h"

#include <gtest/gtest.h>

namespace {

class LoadOptionsFromSettings : public ::testing::Test {
protected:
    // The store is one instance for the whole process, so a setting left by one test would
    // otherwise show up as a wrong default in the next.
    void SetUp() override { SettingsStore::instance().resetForTesting(); }
    void TearDown() override { SettingsStore::instance().resetForTesting(); }
};

TEST_F(LoadOptionsFromSettings, MissingSettingsGiveTheDefaults) {
    const LoadOptions options = makeLoadOptions();
    EXPECT_EQ(options.unitCellColour, (std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_EQ(options.initialStructure, 2);
    EXPECT_TRUE(options.createReferenceAxes);
    EXPECT_FALSE(options.createUnitCellBox);
    EXPECT_FALSE(options.createUnitCellLabels);
    EXPECT_FALSE(options.createUnitCellVectors);
    EXPECT_TRUE(options.showHydrogen);
}

TEST_F(LoadOptionsFromSettings, DefinedSettingsOverrideEveryDefault) {
    SettingsStore& store = SettingsStore::instance();
    ASSERT_EQ(store.defineIntCVar("Default.View.InitialStructure", 5, "", 0), CVarError::Ok);
    const struct {
        const char* name;
        bool value;
    } flags[] = {{"Default.View.CreateReferenceAxes", false}, {"Default.View.CreateUnitCellBox", true},
                 {"Default.View.CreateUnitCellLabels", true}, {"Default.View.CreateUnitCellVectors", true},
                 {"Default.View.ShowHydrogen", false}};
    // Each flag is the opposite of its default, as 5 is not the default 2, so an option that
    // ignored its setting would fail below.
    for (const auto& flag : flags)
        ASSERT_EQ(store.defineCVar(CVar(flag.name, CVarValue::boolean(flag.value), "", 0)), CVarError::Ok);
    const LoadOptions options = makeLoadOptions();
    EXPECT_EQ(options.initialStructure, 5);
    EXPECT_FALSE(options.createReferenceAxes);
    EXPECT_TRUE(options.createUnitCellBox);
    EXPECT_TRUE(options.createUnitCellLabels);
    EXPECT_TRUE(options.createUnitCellVectors);
    EXPECT_FALSE(options.showHydrogen);
}

} // namespace
