/*
 * Tests start-up in the file system: the registry checks the program folders, creates the user
 * folders and afterwards resolves paths in them. The fixture stages both places in temporary
 * folders and records the message boxes, so a failed start can be told by its text. The registry
 * is a single instance and is therefore reset before and after a test. Lookups answer with a code,
 * 0 for found, 2 for no such file and 3 for no such folder registered, and change the caller's
 * string only on 0.
 */
#include "environment/MessageBoxes.h"
#include "environment/PathRegistry.h"
#include "environment/ProgramVersion.h"
#include "environment/TestFolders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A staged program folder with the required subfolders, and an empty user folder.
class PathRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        PathRegistry::instance().resetForTesting();
        fs::create_directories(program.path() / "Config");
        fs::create_directories(program.path() / "Fonts");
        // Not created here. The name has a blank in it and ends with a slash, as the registry's
        // own paths do.
        user = (home.path() / "Vexoral Tesk").string() + "/";
        setMessageBoxPresenter([this](MessageBoxKind, const std::string&, const std::string& text, QWidget*) {
            boxes.push_back(text);
        });
    }
    void TearDown() override {
        // The presenter holds this and must not outlive the fixture.
        setMessageBoxPresenter({});
        PathRegistry::instance().resetForTesting();
    }
    // The stream is closed before the function returns. A missing parent folder leaves no file and
    // no error.
    static void touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }

    TemporaryFolder program, home;
    std::string user;
    std::vector<std::string> boxes;
};

TEST_F(PathRegistryTest, FirstStartCreatesTheUserFolders) {
    PathRegistry& r = PathRegistry::instance();
    ASSERT_TRUE(r.initialize(program.text(), user));
    for (const char* sub : {"Config", "Cache", "Logs"}) EXPECT_TRUE(fs::is_directory(fs::path(user) / sub)) << sub;
    EXPECT_TRUE(boxes.empty());
    const std::string config = r.directory(DirectoryKind::Config, DirectoryLocation::User);
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(config.back(), '/');
    // With the trailing slash the last path element is empty, so parent_path strips only the
    // slash. The expected path is canonical because the temporary folder may be reached through a
    // link.
    EXPECT_EQ(fs::path(config).parent_path(), fs::canonical(fs::path(user) / "Config"));
    // Optional program folders that are missing are simply not registered.
    EXPECT_EQ(r.directory(DirectoryKind::Examples, DirectoryLocation::Program), "");
    std::string out = "unchanged";
    EXPECT_EQ(r.getDirectory(DirectoryKind::Documentation, DirectoryLocation::UserThenProgram, out), 3);
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(r.initialize(program.text(), user)) << "a second call succeeds at once";
}

TEST_F(PathRegistryTest, MissingRequiredProgramFolderStopsStartUp) {
    // Config is left in place, so the message has to name Fonts.
    fs::remove(program.path() / "Fonts");
    EXPECT_FALSE(PathRegistry::instance().initialize(program.text(), user));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The required directory '" + (program.path() / "Fonts").string() +
                            "' was not found.\n\nPlease ensure that the directory exists and re-run the application.");
    // A failed start must not pass for a finished one, since a call on an initialised registry
    // succeeds at once.
    EXPECT_FALSE(PathRegistry::instance().initialised());
}

TEST_F(PathRegistryTest, EmptyProgramDirectoryFailsAtOnce) {
    EXPECT_FALSE(PathRegistry::instance().initialize("", user));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot find the main program directory ''.");
    EXPECT_FALSE(fs::exists(user)) << "nothing is created before the program folder is known";
}

TEST_F(PathRegistryTest, UserFolderThatIsAFileCannotBeCreated) {
    // A plain file as parent makes the creation fail whatever rights the test runs with.
    touch(home.path() / "blocker");
    const std::string blocked = (home.path() / "blocker" / "Vexoral Tesk").string() + "/";
    EXPECT_FALSE(PathRegistry::instance().initialize(program.text(), blocked));
    ASSERT_EQ(boxes.size(), 1u);
    // rfind at position 0 tests for a prefix. The rest is the error text of the system, which
    // varies.
    EXPECT_EQ(boxes[0].rfind("Cannot create the user directory '" + blocked + "'.\n\nError:\n", 0), 0u) << boxes[0];
}

TEST_F(PathRegistryTest, ResolveFileLooksInTheUserFolderFirst) {
    PathRegistry& r = PathRegistry::instance();
    ASSERT_TRUE(r.initialize(program.text(), user));
    touch(program.path() / "Config" / "Vulkan.toml");
    touch(fs::path(user) / "Config" / "Vulkan.toml");
    // A folder that bears the name of a file must not be taken for one.
    fs::create_directories(program.path() / "Config" / "Folder.toml");

    struct Case { DirectoryLocation location; const char* name; int code; fs::path expected; };
    // With copies in both places the user's wins, unless the program folder alone is asked for.
    // The expected path matters only where the code is 0.
    const Case cases[] = {
        {DirectoryLocation::UserThenProgram, "Vulkan.toml", 0, fs::path(user) / "Config" / "Vulkan.toml"},
        {DirectoryLocation::Program, "Vulkan.toml", 0, program.path() / "Config" / "Vulkan.toml"},
        {DirectoryLocation::User, "Missing.toml", 2, {}},
        {DirectoryLocation::Program, "Folder.toml", 2, {}},
    };
    for (const Case& c : cases) {
        // Fresh in each round, because resolveFile replaces the name by the full path when it
        // finds the file.
        std::string name = c.name;
        EXPECT_EQ(r.resolveFile(name, DirectoryKind::Config, c.location), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(fs::path(name), fs::canonical(c.expected));
        } else {
            EXPECT_EQ(name, c.name);
        }
    }
    std::string name = "x";
    // The staged program has no Examples folder, so the code is 3 and not 2.
    EXPECT_EQ(r.resolveFile(name, DirectoryKind::Examples, DirectoryLocation::Program), 3);
}

TEST_F(PathRegistryTest, VersionFileHoldsExactlyTheVersionText) {
    ASSERT_TRUE(PathRegistry::instance().initialize(program.text(), user));
    writeVersionFile();
    std::ifstream in(fs::path(user) / "Config" / "Version.dat", std::ios::binary);
    // Stream buffer iterators skip no blanks, so a stray line end would show. The extra
    // parentheses keep this from being parsed as a function declaration.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "Vexoral v2026.11.1");
    // 7 letters, a blank, the v and 9 characters of version: no line end and no null byte.
    EXPECT_EQ(content.size(), 18u);
}

TEST(ProgramHeader, ReplacesAnExistingHeader) {
    // The old value is a number. It is replaced as a whole, and the other key stays.
    nlohmann::json doc = {{"Vexoral", 5}, {"other", true}};
    writeProgramHeader(doc);
    EXPECT_EQ(doc["Vexoral"], (nlohmann::json{{"format", "1.0"}, {"program", "Vexoral"}, {"version", "2026.11.1"}}));
    EXPECT_TRUE(doc["other"].get<bool>());
    // Starts as null and becomes an object with the header as its one entry.
    nlohmann::json empty;
    writeProgramHeader(empty);
    EXPECT_EQ(empty.size(), 1u);
}

TEST(FormatByteSize, UsesBinaryUnits) {
    struct Case { std::uint64_t bytes; const char* text; };
    // The unit is chosen before rounding: 2^20 - 1 bytes is still below one MiB, and 1023.999 KiB
    // then rounds to 1024.00. Plain bytes get no decimals.
    const Case cases[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.00 KiB"}, {1572864, "1.50 MiB"},
                          {2147483648ull, "2.00 GiB"}, {(1ull << 20) - 1, "1024.00 KiB"}};
    for (const Case& c : cases) EXPECT_EQ(formatByteSize(c.bytes), c.text) << c.bytes;
}

} // namespace
