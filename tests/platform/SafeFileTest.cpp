/*
 * Replaces files through a writer that is opened, written to and committed, or through the single
 * call that takes the whole contents. Space limits, a full tmpfs, a locked folder, a link and
 * devices make the replacement fail or take another route. The failure checks draw on the old
 * contents, the number of entries in the folder and the error text, which must equal the system's
 * message for the expected errno.
 */
#include "platform/SafeFile.h"

#include "platform/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs apart; a folder left over under the
        // same name is emptied first.
        dir = fs::temp_directory_path() / ("vx-safe-file-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        // Only the top folder gets its rights back here, so a test that locks a folder inside it
        // must unlock that one itself.
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }
    // A file that cannot be opened reads as an empty string, so a match with non-empty text also
    // shows that the file exists.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::size_t entries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
        return n;
    }
    fs::path dir;
};

TEST_F(SafeFileTest, ReplacesTheFileWholeAndKeepsItsPermissions) {
    const fs::path target = dir / "doc.vxr";
    put(target, "old contents");
    ::chmod(target.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(Platform::writeFileSafely(target, std::string_view("new"), error)) << error;
    EXPECT_EQ(read(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), 1u) << "no temporary file is left";
}

// Every way a write can fail leaves the old file byte for byte and no temporary file.
TEST_F(SafeFileTest, AFailedWriteLeavesTheOldFileAsItWas) {
    const std::string old(20000, 'o');
    const std::string replacement(50000, 'n');
    struct Case {
        const char* name;
        std::uint64_t spaceLeft; // bytes the file system still takes
        std::size_t chunks;      // the replacement written in this many pieces
    };
    const Case cases[] = {
        {"no space at all", 0, 1},
        {"space for part of one write", 8192, 1},
        {"space runs out between writes", 30000, 5},
        {"one byte short", replacement.size() - 1, 2},
    };
    for (const Case& c : cases) {
        const fs::path target = dir / "doc.vxr";
        put(target, old);
        // Declared outside the limit's scope so that error() can be asked afterwards. It is still
        // alive when the entries are counted, so the temporary file must be gone before the
        // destructor runs.
        Platform::SafeFileWriter writer(target);
        {
            Platform::ScopedFileSpaceLimit full(c.spaceLeft);
            ASSERT_TRUE(writer.open()) << c.name;
            // The division must come out even, or the tail would never be written. With 5 chunks a
            // piece is 10000 bytes, so 30000 bytes of space take three pieces and the fourth
            // fails.
            const std::size_t piece = replacement.size() / c.chunks;
            bool written = true;
            // The write stands left of the && so that later pieces are still offered after a
            // failure, and none of them may turn the result back to true.
            for (std::size_t i = 0; i < c.chunks; ++i)
                written = writer.write(replacement.data() + i * piece, piece) && written;
            EXPECT_FALSE(written) << c.name;
            EXPECT_FALSE(writer.commit()) << c.name << ": a failed write is never renamed over the target";
        }
        EXPECT_EQ(writer.error(), std::system_category().message(ENOSPC)) << c.name;
        EXPECT_EQ(read(target), old) << c.name;
        EXPECT_EQ(entries(), 1u) << c.name;
    }
    // Space enough: the same write goes through.
    Platform::ScopedFileSpaceLimit roomy(replacement.size());
    std::string error;
    // The limit equals the 50000 bytes of the replacement, one more than in the last case, so an
    // exact fit has to succeed.
    EXPECT_TRUE(Platform::writeFileSafely(dir / "doc.vxr", replacement, error)) << error;
    EXPECT_EQ(read(dir / "doc.vxr"), replacement);
}

// The same on a real file system that is full or nearly so: the kernel's own "no space"
// at the write, the old file byte for byte and nothing else left behind.
TEST(SafeFileOnAFullDiskTest, TheOldFileStaysWholeAndTheWriteSaysWhy) {
    testfs::SmallFileSystem disk;
    VX_REQUIRE_SMALL_FILE_SYSTEM(disk);
    const std::string old(14000, 'o');
    const std::string replacement(60000, 'n');
    const std::uint64_t leaves[] = {0, 8192};
    for (const std::uint64_t leave : leaves) {
        SCOPED_TRACE(std::to_string(leave) + " bytes free");
        const fs::path target = disk.path() / "doc.vxr";
        // The filler of the round before would leave no room for the 14000 old bytes.
        disk.release();
        { std::ofstream(target, std::ios::binary | std::ios::trunc) << old; }
        // The old file's stream is closed by now, so its pages are already taken and the filler
        // gets only what remains.
        disk.fill(leave);
        ASSERT_LE(disk.freeBytes(), leave);
        std::string error;
        EXPECT_FALSE(Platform::writeFileSafely(target, replacement, error));
        EXPECT_EQ(error, std::system_category().message(ENOSPC));
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
        EXPECT_EQ(disk.entries(), 1u) << "the part written is removed";
    }
    disk.release();
    std::string error;
    EXPECT_TRUE(Platform::writeFileSafely(disk.path() / "doc.vxr", replacement, error)) << error;
}

TEST_F(SafeFileTest, FailuresToStartSayWhy) {
    std::string error;
    EXPECT_FALSE(Platform::writeFileSafely(dir / "missing" / "x.vxr", std::string_view("x"), error));
    EXPECT_EQ(error, std::system_category().message(ENOENT));
    EXPECT_FALSE(Platform::writeFileSafely(dir, std::string_view("x"), error)) << "a folder is not replaced";
    EXPECT_TRUE(fs::is_directory(dir));
    if (::geteuid() != 0) { // root may write anywhere
        const fs::path locked = dir / "locked";
        fs::create_directories(locked);
        put(locked / "x.vxr", "kept");
        // The folder can be entered but takes no new entries, while the file inside stays
        // writable. A fallback that wrote straight into the file would succeed, and the check for
        // "kept" would catch it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(Platform::writeFileSafely(locked / "x.vxr", std::string_view("new"), error))
            << "without the right to the folder there is no writing onto the file instead";
        EXPECT_EQ(error, std::system_category().message(EACCES));
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(read(locked / "x.vxr"), "kept");
    }
    // An abandoned writer removes its file.
    {
        Platform::SafeFileWriter writer(dir / "abandoned.vxr");
        ASSERT_TRUE(writer.open());
        writer.write(std::string_view("half"));
    }
    EXPECT_FALSE(fs::exists(dir / "abandoned.vxr"));
    EXPECT_EQ(entries(), ::geteuid() != 0 ? 1u : 0u) << "nothing but the locked folder";
}

TEST_F(SafeFileTest, ALinkKeepsPointingAtTheReplacedFile) {
    fs::create_directories(dir / "real");
    put(dir / "real" / "doc.jvxr", "old");
    // A relative link is resolved from the folder that holds it, so this one leads to the file
    // under "real" whatever the working directory is.
    fs::create_symlink("real/doc.jvxr", dir / "link.jvxr");
    std::string error;
    ASSERT_TRUE(Platform::writeFileSafely(dir / "link.jvxr", std::string_view("new"), error)) << error;
    // A rename over the link itself would leave a regular file here and the old text in the real
    // one.
    EXPECT_TRUE(fs::is_symlink(dir / "link.jvxr"));
    EXPECT_EQ(read(dir / "real" / "doc.jvxr"), "new");
}

TEST_F(SafeFileTest, ADeviceIsWrittenInPlaceAndItsErrorsCount) {
    std::string error;
    EXPECT_TRUE(Platform::writeFileSafely("/dev/null", std::string_view("gone"), error)) << error;
    // Had the device been replaced by a rename, a regular file would now stand in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(Platform::writeFileSafely("/dev/full", std::string(100000, 'x'), error));
        EXPECT_EQ(error, std::system_category().message(ENOSPC));
    }
}

} // namespace
