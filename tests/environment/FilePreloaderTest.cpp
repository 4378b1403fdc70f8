/*
 * Exercises the preloader: a file is requested with preload, or read at the first call of
 * contents, and the result stays until it is discarded or preloaded again. A result carries a
 * status besides its bytes, so an empty file, a missing one and an unreadable one can be told
 * apart. Paths that are no files are collected in a list of their own, which several threads may
 * add to at once. The last two tests go through the functions that choose the files to preload,
 * and use waitFor to see which paths were taken up.
 */
#include "environment/FilePreloader.h"

#include "SettingsTestSupport.h"

#include <sstream>
#include <thread>

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

// Built from iterators, so null bytes inside the file survive.
std::string bytesOf(const PreloadedFile& file) { return std::string(file.bytes.begin(), file.bytes.end()); }

class FilePreloaderTest : public SettingsFixture {};

TEST_F(FilePreloaderTest, PreloadedFileGivesItsBytesAndIsReadAgainAfterDiscard) {
    const std::string path = (root() / "a.toml").string();
    writeText(path, "first");
    FilePreloader preloader;
    ASSERT_TRUE(preloader.preload(path));
    const PreloadedFile& file = preloader.contents(path);
    EXPECT_EQ(file.status, PreloadedFile::Read);
    EXPECT_EQ(bytesOf(file), "first");

    preloader.discard(path);
    // After the discard no result is left to wait for, so the next contents call has to read the
    // file anew. The new text differs in length too, so an old size would show.
    EXPECT_FALSE(preloader.waitFor(path));
    writeText(path, "second, longer");
    EXPECT_EQ(bytesOf(preloader.contents(path)), "second, longer");
}

TEST_F(FilePreloaderTest, FileThatWasNeverPreloadedIsReadOnDemand) {
    const std::string path = (root() / "b.bin").string();
    // The length is given because the literal would otherwise end at the null byte, after one
    // character instead of three.
    writeText(path, std::string("x\0y", 3));
    FilePreloader preloader;
    const PreloadedFile& file = preloader.contents(path);
    EXPECT_EQ(file.status, PreloadedFile::Read);
    EXPECT_EQ(bytesOf(file), std::string("x\0y", 3));
    EXPECT_TRUE(preloader.missingFiles().empty());
}

TEST_F(FilePreloaderTest, MissingFileGivesTheSharedEmptyResultAndIsRecorded) {
    const std::string path = (root() / "missing.toml").string();
    FilePreloader preloader;
    const PreloadedFile& file = preloader.contents(path);
    // The address is compared, not just the content: failed lookups share one object.
    EXPECT_EQ(&file, &FilePreloader::emptyResult());
    EXPECT_EQ(file.status, PreloadedFile::NotAFile);
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_EQ(preloader.missingFiles(), std::vector<std::string>{path});
    // A folder is not a file either; an empty path is refused without a record.
    EXPECT_FALSE(preloader.preload(root().string()));
    EXPECT_FALSE(preloader.preload(""));
    // One record is the missing path from above, the other the folder.
    EXPECT_EQ(preloader.missingFiles().size(), 2u);
}

TEST_F(FilePreloaderTest, EmptyFileIsReadWithNoBytes) {
    const std::string path = (root() / "empty.toml").string();
    writeText(path, "");
    FilePreloader preloader;
    const PreloadedFile& file = preloader.contents(path);
    // The bytes are empty here as for a missing file; only the status tells the two apart.
    EXPECT_EQ(file.status, PreloadedFile::Read);
    EXPECT_TRUE(file.bytes.empty());
}

// Three ways to fail: no stream at all, a stream already in a failed state, and one that ends
// early.
std::unique_ptr<std::istream> failingOpen(const std::string&) { return nullptr; }
std::unique_ptr<std::istream> badStream(const std::string&) {
    auto stream = std::make_unique<std::istringstream>("content");
    stream->setstate(std::ios::failbit);
    return stream;
}
// Gives 3 bytes where the file on disk has 8.
std::unique_ptr<std::istream> shortRead(const std::string&) { return std::make_unique<std::istringstream>("abc"); }

// A file that cannot be opened or read completely must not look like a file of zeros.
TEST_F(FilePreloaderTest, ReadFailuresAreReportedAndGiveNoBytes) {
    const std::string path = (root() / "c.toml").string();
    // The file must exist, as a missing one gives NotAFile instead of Unreadable.
    writeText(path, "abcdefgh");
    for (FilePreloader::StreamOpener opener : {&failingOpen, &badStream, &shortRead}) {
        FilePreloader preloader(opener);
        const PreloadedFile& file = preloader.contents(path);
        EXPECT_EQ(file.status, PreloadedFile::Unreadable);
        EXPECT_TRUE(file.bytes.empty());
    }
}

TEST_F(FilePreloaderTest, MissingFilesFromManyThreadsAreAllRecorded) {
    FilePreloader preloader;
    std::vector<std::thread> threads;
    // Thread t uses the numbers t * 100 to t * 100 + 49, for instance 300 to 349 for t = 3, so no
    // two paths are equal and 8 * 50 = 400 records are due. t is captured by value because the
    // loop goes on changing it while the thread runs.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) preloader.contents((root() / ("m" + std::to_string(t * 100 + i))).string());
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(preloader.missingFiles().size(), 400u);
}

TEST_F(FilePreloaderTest, RepeatedPreloadKeepsOneResultWithTheLatestContent) {
    const std::string path = (root() / "d.toml").string();
    writeText(path, "one");
    FilePreloader preloader;
    ASSERT_TRUE(preloader.preload(path));
    writeText(path, "two");
    ASSERT_TRUE(preloader.preload(path));
    EXPECT_EQ(bytesOf(preloader.contents(path)), "two");
    // One discard is enough after two preloads, so the second took the place of the first.
    preloader.discard(path);
    EXPECT_FALSE(preloader.waitFor(path));
}

TEST_F(FilePreloaderTest, RequiredDataFilesAreHandedOverWhereTheyExist) {
    for (const char* name : {"Renderer.toml", "Themes.toml", "Vulkan.toml", "Backgrounds.toml"})
        writeText(programConfig() / name, name);
    writeText(userConfig() / "Vulkan.toml", "user copy");
    FilePreloader preloader;
    EXPECT_TRUE(checkRequiredDataFiles(preloader));
    EXPECT_TRUE(preloader.missingFiles().empty());
    EXPECT_TRUE(preloader.waitFor(canonical(programConfig() / "Backgrounds.toml")));
    EXPECT_TRUE(preloader.waitFor(canonical(userConfig() / "Vulkan.toml")));
    // The user copy hides the program copy, so only one of the two is preloaded.
    EXPECT_FALSE(preloader.waitFor(canonical(programConfig() / "Vulkan.toml")));
    // A file absent from the user folder is neither preloaded from there nor counted as missing,
    // as the program folder has it.
    EXPECT_FALSE(preloader.waitFor((userConfig() / "Backgrounds.toml").string()));
}

TEST_F(FilePreloaderTest, PipelineCacheIsPreloadedOnlyWhenPresent) {
    FilePreloader preloader;
    // An absent cache is no failure: the call succeeds and records nothing.
    EXPECT_TRUE(preloadPipelineCache(preloader));
    EXPECT_TRUE(preloader.missingFiles().empty());
    const std::string path = pipelineCacheFilePath();
    EXPECT_EQ(path, canonical(userCache()) + "/PipelineCache.bin");
    EXPECT_FALSE(preloader.waitFor(path));

    writeText(path, "cache");
    EXPECT_TRUE(preloadPipelineCache(preloader));
    EXPECT_EQ(bytesOf(preloader.contents(path)), "cache");
}

} // namespace
