/*
 * Fills the user's Config and Cache folders with decoy files, calls resetSettingsAndCaches, and
 * checks which names survive. The bool passed in is a request flag that must come back false,
 * whether or not there was anything to delete. The deleting function can be passed as a second
 * argument, which lets one test simulate a failure on a single file. What the user would be told
 * is read back through boxes(), recorded by the fixture.
 */
#include "environment/SettingsReset.h"

#include "SettingsTestSupport.h"

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

namespace fs = std::filesystem;

class SettingsResetTest : public SettingsFixture {};

TEST_F(SettingsResetTest, DeletesSettingsFilesAndCachesOnly) {
    for (const char* name : {"BVS.json", "Vexoral.ini", "UI.ini", "BondDesigns.json", "Version.dat", "Vulkan.toml"})
        writeText(userConfig() / name, "x");
    // The match is an exact "Font_" prefix plus an exact ".png" ending, both case-sensitive, with
    // nothing needed between them: "Font_.png" goes, while "font_x.png", "Font_A.PNG" and
    // "Font_B.png.bak" stay.
    for (const char* name : {"PipelineCache.bin", "Font_Roboto Bold.png", "font_x.png", "Font_.png", "Font_A.PNG",
                             "Other.png", "Font_B.png.bak"})
        writeText(userCache() / name, "x");
    // A directory with a matching name must survive, and so must a matching file one level down,
    // because the cache folder is not searched recursively.
    fs::create_directories(userCache() / "Font_Dir.png");
    writeText(userCache() / "sub" / "Font_Deep.png", "x");

    bool reset = true;
    resetSettingsAndCaches(reset);
    EXPECT_FALSE(reset);

    for (const char* gone : {"BVS.json", "Vexoral.ini", "UI.ini"}) EXPECT_FALSE(fs::exists(userConfig() / gone)) << gone;
    for (const char* kept : {"BondDesigns.json", "Version.dat", "Vulkan.toml"})
        EXPECT_TRUE(fs::exists(userConfig() / kept)) << kept;
    for (const char* gone : {"PipelineCache.bin", "Font_Roboto Bold.png", "Font_.png"})
        EXPECT_FALSE(fs::exists(userCache() / gone)) << gone;
    for (const char* kept : {"font_x.png", "Font_A.PNG", "Other.png", "Font_B.png.bak", "Font_Dir.png", "sub/Font_Deep.png"})
        EXPECT_TRUE(fs::exists(userCache() / kept)) << kept;
    EXPECT_TRUE(fs::is_directory(userCache()));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(SettingsResetTest, NothingToDeleteShowsNothing) {
    bool reset = true;
    resetSettingsAndCaches(reset);
    EXPECT_FALSE(reset);
    EXPECT_TRUE(boxes().empty());
}

// Refuses to delete "Vexoral.ini" the way a read-only file would.
bool refuseIni(const fs::path& path, std::error_code& error) {
    // Returning false with the error set is how the deleter signals failure; other paths go on to
    // the real removal.
    if (path.filename() == "Vexoral.ini") {
        error = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    return removeFileFromDisk(path, error);
}

TEST_F(SettingsResetTest, UndeletableSettingsFileIsReportedAndTheRestGoesOn) {
    for (const char* name : {"Vexoral.ini", "UI.ini"}) writeText(userConfig() / name, "x");
    bool reset = true;
    resetSettingsAndCaches(reset, refuseIni);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, MessageBoxKind::Critical);
    // canonical() throws for a missing path, so building this text already depends on the file
    // having survived.
    EXPECT_EQ(boxes()[0].text, "Could not delete the settings file \"" + canonical(userConfig() / "Vexoral.ini") + "\".");
    EXPECT_TRUE(fs::exists(userConfig() / "Vexoral.ini"));
    EXPECT_FALSE(fs::exists(userConfig() / "UI.ini"));
}

} // namespace
