/*
 * Tests the message handler that writes Qt log messages to a file, together with the functions
 * that format a line. The fixture clears the logging state and installs the handler, then a test
 * sets options and logs through the usual Qt macros. Messages are held until a path is set; the
 * next message opens the file, and the held lines come first in it. The tests log a warning or
 * worse before they read the file, as these reach the disk at once.
 */
#include "environment/Logging.h"
#include "environment/TestFolders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// An absent file gives the same empty string as an empty one.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLoggingForTesting();
        previous = qInstallMessageHandler(LogMessageHandler);
    }
    void TearDown() override {
        // The handler goes first, so no message can reach it after the reset.
        qInstallMessageHandler(previous);
        resetLoggingForTesting();
    }
    QtMessageHandler previous = nullptr;
    TemporaryFolder folder;
};

TEST(LogLine, PlainAndColouredFormats) {
    // The time has five decimals and is padded to 12 characters, the number after it to 6.
    EXPECT_EQ(formatLogLine(2.5, 1234, "Vexoral.VLK", 'W', "x", false), "[     2.50000] [  1234] [Vexoral.VLK:W] x\n");
    // Colour codes enclose the three bracketed parts. Each is closed before the blank, so the
    // message itself stays plain.
    const std::string coloured = formatLogLine(2.5, 1234, "Vexoral.VLK", 'W', "x", true);
    EXPECT_EQ(coloured,
              "\x1b[1;32m[     2.50000]\x1b[0m \x1b[1;33m[  1234]\x1b[0m \x1b[1;37m[Vexoral.VLK:W]\x1b[0m x\n");
}

TEST(LogLine, TypeLetters) {
    EXPECT_EQ(logTypeLetter(QtDebugMsg), 'D');
    EXPECT_EQ(logTypeLetter(QtWarningMsg), 'W');
    EXPECT_EQ(logTypeLetter(QtCriticalMsg), 'C');
    EXPECT_EQ(logTypeLetter(QtFatalMsg), 'F');
    EXPECT_EQ(logTypeLetter(QtInfoMsg), 'I');
    EXPECT_EQ(logTypeLetter(static_cast<QtMsgType>(42)), '?');
}

TEST_F(LoggingTest, LinesBeforeThePathIsKnownReachTheFileInOrder) {
    qCInfo(logCategoryApp, "one");
    qCDebug(logCategoryUi, "two");
    qCWarning(logCategoryVulkan, "three");
    const auto path = folder.path() / "run.log";
    // A plain assignment, which writes nothing yet; the critical message below is what gets the
    // file opened.
    logOptions().logFilePath = path.string();
    qCCritical(logCategoryApp, "four");
    // Warnings and worse are flushed at once, so the file is complete now.
    const std::string text = readFile(path);
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 4u) << text;
    // Searched for rather than compared whole, since the first two fields vary from run to run.
    EXPECT_NE(got[0].find("[Vexoral.APP:I] one"), std::string::npos);
    EXPECT_NE(got[1].find("[Vexoral.UIH:D] two"), std::string::npos);
    EXPECT_NE(got[2].find("[Vexoral.VLK:W] three"), std::string::npos);
    EXPECT_NE(got[3].find("[Vexoral.APP:C] four"), std::string::npos);
    EXPECT_FALSE(logOptions().logFileFailed);
}

TEST_F(LoggingTest, MessageWithoutCategoryIsWrittenUnderTheApplicationCategory) {
    const auto path = folder.path() / "plain.log";
    logOptions().logFilePath = path.string();
    // Qt gives such a message the category "default", which the handler replaces.
    qWarning("bare");
    EXPECT_NE(readFile(path).find("[Vexoral.APP:W] bare"), std::string::npos) << readFile(path);
}

TEST_F(LoggingTest, UnopenableFileTurnsFileLoggingOff) {
    qCInfo(logCategoryApp, "pending");
    // The parent folder does not exist, so the open fails at the next message.
    logOptions().logFilePath = (folder.path() / "missing" / "x.log").string();
    qCWarning(logCategoryApp, "first");
    EXPECT_TRUE(logOptions().logFileFailed);
    EXPECT_FALSE(logOptions().logToFile);
    // A later good path changes nothing: the file is opened at most once per process.
    logOptions().logFilePath = (folder.path() / "late.log").string();
    qCWarning(logCategoryApp, "second");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "late.log"));
}

TEST_F(LoggingTest, NothingIsStoredWhenFileLoggingIsOff) {
    logOptions().logToFile = false;
    // No path is set yet, so with file logging on this line would be held. With it off the line
    // must be dropped and not turn up later.
    qCWarning(logCategoryApp, "dropped");
    logOptions().logToFile = true;
    const auto path = folder.path() / "after.log";
    logOptions().logFilePath = path.string();
    qCWarning(logCategoryApp, "kept");
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    // This also proves that the file was written, without which the check above would say little.
    EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST_F(LoggingTest, EachStartTruncatesTheOldFile) {
    const auto path = folder.path() / "old.log";
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the logging opens the file.
    std::ofstream(path) << "previous run\n";
    logOptions().logFilePath = path.string();
    qCWarning(logCategoryApp, "new run");
    EXPECT_EQ(readFile(path).find("previous run"), std::string::npos);
}

} // namespace
