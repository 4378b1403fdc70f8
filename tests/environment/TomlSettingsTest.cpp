/*
 * Checks how a TomlSettingsVisitor finds, reads and parses a settings file through a FilePreloader
 * and then hands the root table to visit(). A bare file name is looked up in the user's and the
 * program's Config folders, while a full path is used directly. Missing, unreadable and malformed
 * files each give false, a warning of their own and no visit. RecordingVisitor keeps what visit()
 * saw, so the tests can tell a skipped visit from an empty table.
 */
#include "environment/TomlSettings.h"

#include "environment/FilePreloader.h"

#include "SettingsTestSupport.h"

#include <sstream>

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

struct RecordingVisitor : TomlSettingsVisitor {
    bool visit(const toml::table& root) override {
        ++visits;
        empty = root.empty();
        // value_or covers a missing table, a missing key and a value of another type alike, so the
        // lookup is harmless on an empty root.
        value = root["Vulkan"]["Source"].value_or(std::string());
        return true;
    }
    int visits = 0;
    bool empty = false;
    std::string value;
};

class TomlSettingsTest : public SettingsFixture {};

TEST_F(TomlSettingsTest, UserCopyWinsOverTheBuiltInOneAndIsDiscardedAfterwards) {
    writeText(programConfig() / "Vulkan.toml", "[Vulkan]\nSource = \"program\"\n");
    writeText(userConfig() / "Vulkan.toml", "[Vulkan]\nSource = \"user\"\n");
    FilePreloader preloader;
    RecordingVisitor visitor;
    EXPECT_TRUE(visitor.loadTomlSettingsFile("Vulkan.toml", preloader));
    EXPECT_EQ(visitor.value, "user");
    // False here means the preloader no longer holds the contents: loading discards them after
    // use.
    EXPECT_FALSE(preloader.waitFor(canonical(userConfig() / "Vulkan.toml")));
}

TEST_F(TomlSettingsTest, FullPathIsReadAsGiven) {
    writeText(programConfig() / "Backgrounds.toml", "[Vulkan]\nSource = \"full\"\n");
    FilePreloader preloader;
    RecordingVisitor visitor;
    EXPECT_TRUE(visitor.loadTomlSettingsFile(canonical(programConfig() / "Backgrounds.toml"), preloader));
    EXPECT_EQ(visitor.value, "full");
}

TEST_F(TomlSettingsTest, MissingFileIsReportedWithTheNameAsPassed) {
    FilePreloader preloader;
    RecordingVisitor visitor;
    EXPECT_FALSE(visitor.loadTomlSettingsFile("Vulkan.toml", preloader));
    EXPECT_EQ(visitor.visits, 0);
    // Comparing the whole list also proves that no second warning was logged. The name appears as
    // passed because there is no resolved path to show.
    EXPECT_EQ(warnings(), std::vector<std::string>{"Settings file ('Vulkan.toml') could not be found."});
}

TEST_F(TomlSettingsTest, MalformedFileIsReportedWithItsFullPath) {
    // A key without a value is a syntax error in TOML.
    writeText(programConfig() / "Vulkan.toml", "a = ");
    FilePreloader preloader;
    RecordingVisitor visitor;
    EXPECT_FALSE(visitor.loadTomlSettingsFile("Vulkan.toml", preloader));
    EXPECT_EQ(visitor.visits, 0);
    const std::string path = canonical(programConfig() / "Vulkan.toml");
    EXPECT_EQ(warnings(), std::vector<std::string>{"TOML-based settings file ('" + path + "') could not be parsed."});
}

TEST_F(TomlSettingsTest, EmptyFileReachesTheVisitorAsAnEmptyTable) {
    // An empty document is valid TOML, so this is a success with one visit, unlike the missing
    // file above.
    writeText(programConfig() / "Vulkan.toml", "");
    FilePreloader preloader;
    RecordingVisitor visitor;
    EXPECT_TRUE(visitor.loadTomlSettingsFile("Vulkan.toml", preloader));
    EXPECT_EQ(visitor.visits, 1);
    EXPECT_TRUE(visitor.empty);
}

// Stands in for opening the file and delivers 4 bytes where the file on disk has 28. The fragment
// would not parse either, so the "could not be read" warning shows that the short read is noticed
// before parsing.
std::unique_ptr<std::istream> shortRead(const std::string&) { return std::make_unique<std::istringstream>("[Vul"); }

TEST_F(TomlSettingsTest, UnreadableFileIsReportedAsSuchAndNeverVisited) {
    writeText(programConfig() / "Vulkan.toml", "[Vulkan]\nSource = \"program\"\n");
    FilePreloader preloader(&shortRead);
    RecordingVisitor visitor;
    EXPECT_FALSE(visitor.loadTomlSettingsFile("Vulkan.toml", preloader));
    EXPECT_EQ(visitor.visits, 0);
    const std::string path = canonical(programConfig() / "Vulkan.toml");
    EXPECT_EQ(warnings(), std::vector<std::string>{"TOML-based settings file ('" + path + "') could not be read."});
}

TEST(TomlParsing, ParseErrorsBecomeEmptyResultsWithADescription) {
    std::string error;
    // The error text is an optional out parameter; the calls below leave it out.
    EXPECT_FALSE(parseTomlText("a = ", &error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(parseTomlText("a = 1").has_value());
    EXPECT_FALSE(parseTomlFile("/nonexistent/file.toml").has_value());
}

} // namespace
