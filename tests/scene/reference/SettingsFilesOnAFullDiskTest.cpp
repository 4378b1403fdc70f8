/*
 * Drives the savers of SettingsStore, BondDesigns and BvsParameterTable against a disk without
 * room, and then again once room is made. The order of steps matters: good files are saved and
 * their bytes recorded, a setting and the design rules are changed in memory, and only then is the
 * disk filled. That way both a damaged old file and a lost change would show.
 */
#include "scene/reference/BondDesigns.h"
#include "scene/reference/BvsParameterTable.h"

#include "environment/SettingsStore.h"
#include "platform/SmallFileSystem.h"

#include <gtest/gtest.h>

#include "environment/SettingsTestSupport.h"

namespace {

class SettingsFilesOnAFullDiskTest : public settings_test::SettingsFixture {
protected:
    void TearDown() override {
        BvsParameterTable::instance().clear();
        SettingsFixture::TearDown();
    }
    std::vector<std::string> criticals() {
        std::vector<std::string> out;
        for (const auto& line : logs())
            if (line.type == QtCriticalMsg) out.push_back(line.text);
        return out;
    }
};

// The user's settings folder fills up while the program runs: the settings file, the
// bond designs and the bond-valence parameters each fail to save with a message and stay
// byte for byte; nothing half-written is left; once there is room, what was changed is
// written.
TEST_F(SettingsFilesOnAFullDiskTest, EachFileFailsWithAMessageAndKeepsItsOldBytes) {
    testfs::SmallFileSystem disk(userConfig());
    VX_REQUIRE_SMALL_FILE_SYSTEM(disk);
    const std::filesystem::path ini = userConfig() / "Vexoral.ini";
    const std::filesystem::path designs = userConfig() / "BondDesigns.json";
    const std::filesystem::path bvs = userConfig() / "BVS.json";
    settings_test::writeText(ini, "[Bonds]\nThreshold=0.3\n");
    SettingsStore& store = SettingsStore::instance();
    // Makes the store start again from the file just written, not from values it held before.
    store.resetForTesting();
    // No BondDesigns.json has been written yet, but load() still has to yield rules: the test
    // needs at least two of them further down.
    BondDesigns::instance().load();
    ASSERT_TRUE(BondDesigns::instance().save());
    BvsParameterTable::instance().clear();
    ASSERT_TRUE(BvsParameterTable::instance().save());
    const std::string oldIni = settings_test::readText(ini);
    const std::string oldDesigns = settings_test::readText(designs);
    const std::string oldBvs = settings_test::readText(bvs);
    ASSERT_FALSE(oldDesigns.empty());
    ASSERT_FALSE(oldBvs.empty());

    store.writeValue("Bonds", "Threshold", 0.5);
    std::vector<BondDesignRule> rules = BondDesigns::instance().rules();
    ASSERT_GT(rules.size(), 1u);
    // With one rule fewer, the unsaved list differs from the saved one by its length alone.
    rules.pop_back();
    BondDesigns::instance().setRules(rules);
    disk.fill();

    EXPECT_FALSE(store.saveSettingsFile());
    EXPECT_FALSE(warnings().empty()) << "the settings file's failure is logged";
    EXPECT_FALSE(BondDesigns::instance().save());
    EXPECT_FALSE(BvsParameterTable::instance().save());
    EXPECT_EQ(criticals(), (std::vector<std::string>{
                               "Could not save bond designs to file \"" + designs.string() + "\".",
                               "Could not save BVS parameters to file \"" + bvs.string() + "\".",
                           }));
    EXPECT_EQ(settings_test::readText(ini), oldIni);
    EXPECT_EQ(settings_test::readText(designs), oldDesigns);
    EXPECT_EQ(settings_test::readText(bvs), oldBvs);
    // The three are Vexoral.ini, BondDesigns.json and BVS.json; a temporary file left behind by a
    // failed save would make four.
    EXPECT_EQ(disk.entries(), 3u) << "no part-written file is left";

    disk.release();
    // No value is set again here, so the failed save must have kept the change pending.
    EXPECT_TRUE(store.saveSettingsFile());
    EXPECT_NE(settings_test::readText(ini).find("Threshold=0.5"), std::string::npos) << settings_test::readText(ini);
    EXPECT_TRUE(BondDesigns::instance().save());
    // Reads the rules back from the file, so that the count checks what was written and not the
    // list in memory.
    BondDesigns::instance().load();
    EXPECT_EQ(BondDesigns::instance().rules().size(), rules.size());
}

} // namespace
