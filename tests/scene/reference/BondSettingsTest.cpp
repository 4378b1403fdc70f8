/*
 * Follows the bond-detection settings along their path: defineCVars() puts them in the
 * SettingsStore, save() and then syncSettingsFile() carry them to Vexoral.ini, and
 * bondDeterminationSettingsFromCVars() collects them in a struct. Bonds.Threshold is the marker
 * for the whole group: whether it exists decides if the others are defined and if they are saved.
 * The store holds doubles and the struct floats, so the same setting is compared in two
 * precisions.
 */
#include "scene/reference/BondSettings.h"

#include <gtest/gtest.h>

#include "environment/SettingsTestSupport.h"

namespace {

using BondSettingsTest = settings_test::SettingsFixture;

// Runs parallel to expected[] in the first test: a name and its default must keep the same index,
// and the loop bound of 8 must follow a change in length.
const char* const kNames[] = {"Bonds.Threshold",         "Bonds.MinDistance",          "Bonds.MaxDistance",
                              "Bonds.BVTHydrogen",       "Bonds.BVTHydrogenBond",      "Bonds.BVTHydrogenBondAngle",
                              "Bonds.BVTDative",         "Bonds.BVTMetallophilic"};

TEST_F(BondSettingsTest, DefaultsAreFourDecimalValues) {
    BondSettings::defineCVars();
    const double expected[] = {0.3, 0.6, 4.5, 0.5, 0.05, 120.0, 0.15, 0.25};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(SettingsStore::instance().getDouble(kNames[i]).value, expected[i]) << kNames[i];

    BondSettings::save();
    SettingsStore::instance().syncSettingsFile();
    const std::string ini = settings_test::readText(userConfig() / "Vexoral.ini");
    for (const char* line : {"Threshold=0.3", "MinDistance=0.6", "MaxDistance=4.5", "BVTHydrogen=0.5",
                             "BVTHydrogenBond=0.05", "BVTHydrogenBondAngle=120", "BVTDative=0.15",
                             "BVTMetallophilic=0.25"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;

    const Scene::BondDeterminationSettings s = bondDeterminationSettingsFromCVars();
    EXPECT_EQ(s.thrCov, 0.3f);
    EXPECT_EQ(s.minDist, 0.6f);
    EXPECT_EQ(s.maxDist, 4.5f);
    EXPECT_EQ(s.thrDative, 0.15f);
    EXPECT_EQ(s.thrHydrogen, 0.5f);
    EXPECT_EQ(s.thrHBond, 0.05f);
    EXPECT_EQ(s.thrHBondAngle, 120.0f);
    EXPECT_EQ(s.thrMetallophilic, 0.25f);
}

TEST_F(BondSettingsTest, StoredValuesAreLoadedAndSavedUnchanged) {
    // The file is written before resetForTesting() so that defineCVars() meets stored values: 0.42
    // wins over the default 0.3, and the unparsable abc reads as 0.0, not as the default 4.5.
    settings_test::writeText(userConfig() / "Vexoral.ini", "[Bonds]\nThreshold=0.42\nMaxDistance=abc\n");
    SettingsStore::instance().resetForTesting();
    BondSettings::defineCVars();
    EXPECT_EQ(SettingsStore::instance().getDouble("Bonds.Threshold").value, 0.42);
    EXPECT_EQ(SettingsStore::instance().getDouble("Bonds.MaxDistance").value, 0.0);

    // Seven decimals show that saving does not round to the few digits the defaults need.
    ASSERT_EQ(SettingsStore::instance().setCVar("Bonds.MinDistance", CVarValue::float64(0.1234567)), CVarError::Ok);
    BondSettings::save();
    SettingsStore::instance().syncSettingsFile();
    EXPECT_NE(settings_test::readText(userConfig() / "Vexoral.ini").find("MinDistance=0.1234567"), std::string::npos);
    EXPECT_EQ(bondDeterminationSettingsFromCVars().minDist, 0.1234567f);
}

TEST_F(BondSettingsTest, DefinedThresholdSkipsTheDefinitions) {
    SettingsStore& store = SettingsStore::instance();
    // Two settings exist beforehand, one of them as an int32. defineCVars() then sets values
    // without defining anything: Threshold goes from 1.0 to 0.3, the undefined MinDistance is
    // logged as a failure, and so is BVTDative, which is of the wrong kind.
    ASSERT_EQ(store.defineCVar(CVar("Bonds.Threshold", CVarValue::float64(1.0))), CVarError::Ok);
    ASSERT_EQ(store.defineCVar(CVar("Bonds.BVTDative", CVarValue::int32(3))), CVarError::Ok);
    BondSettings::defineCVars();
    EXPECT_EQ(store.getDouble("Bonds.Threshold").value, 0.3);
    EXPECT_FALSE(store.isDefined("Bonds.MinDistance"));
    EXPECT_TRUE(logged("Could not set CVar 'Bonds.MinDistance'."));
    EXPECT_TRUE(logged("Could not set CVar 'Bonds.BVTDative'."));
    // Missing or mistyped CVars give their defaults.
    const Scene::BondDeterminationSettings s = bondDeterminationSettingsFromCVars();
    EXPECT_EQ(s.minDist, 0.6f);
    EXPECT_EQ(s.thrDative, 0.15f);
    EXPECT_EQ(store.getDouble("").error, CVarError::NotFound);
    EXPECT_EQ(store.getDouble("Bonds.BVTDative").error, CVarError::KindMismatch);
}

TEST_F(BondSettingsTest, NothingIsSavedWithoutTheThreshold) {
    SettingsStore& store = SettingsStore::instance();
    // MinDistance alone is not enough: save() leaves out the whole section while the threshold is
    // undefined.
    ASSERT_EQ(store.defineCVar(CVar("Bonds.MinDistance", CVarValue::float64(1.0))), CVarError::Ok);
    BondSettings::save();
    store.syncSettingsFile();
    EXPECT_EQ(settings_test::readText(userConfig() / "Vexoral.ini").find("Bonds"), std::string::npos);
}

}  // namespace
