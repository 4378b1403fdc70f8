/*
 * Checks how the program's arguments become a result, an error text and process-wide switches. The
 * fixture drives the full parse, CommandLineOptions::parse, which writes into launchOptions(),
 * logOptions() and the global thread pool's limit. The last two tests drive the two prescans,
 * which work on a raw argc and argv instead of a QStringList. All of that state outlives a test,
 * so each test starts from default options, and those that change the pool limit get it put back
 * afterwards.
 */
#include "appcore/CommandLine.h"
#include "environment/Logging.h"
#include "environment/ProgramVersion.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Options parse against a fresh state each time: the switches are process-wide.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        launchOptions() = LaunchOptions{};
        logOptions() = LogOptions{};
        // The pool limit is not part of the option structs, so it is remembered here and restored
        // in TearDown; otherwise a limit set by one test would hold for the rest of the process.
        defaultThreads = QThreadPool::globalInstance()->maxThreadCount();
    }
    void TearDown() override {
        QThreadPool::globalInstance()->setMaxThreadCount(defaultThreads);
        launchOptions() = LaunchOptions{};
        logOptions() = LogOptions{};
    }
    CommandLineResult parse(QStringList args, QString& error) {
        // The parser takes the first entry as the program name. Without it the first real argument
        // of a test would be swallowed.
        args.prepend(QStringLiteral("vexoral"));
        return options.parse(args, error);
    }
    CommandLineOptions options;
    int defaultThreads = 0;
};

TEST_F(CommandLineTest, ThreadCountIsClampedOrRefused) {
    struct Case { const char* value; CommandLineResult result; int threads; };
    const int automatic = QThreadPool::globalInstance()->maxThreadCount();
    // Numbers are clamped to 1 through 128: 0 becomes 1 and 500 becomes 128, while 127 passes
    // unchanged. A negative number is refused rather than clamped, and "auto" is accepted in any
    // letter case. A refused value must leave the limit as it was.
    const Case cases[] = {
        {"0", CommandLineResult::Proceed, 1},
        {"7", CommandLineResult::Proceed, 7},
        {"127", CommandLineResult::Proceed, 127},
        {"500", CommandLineResult::Proceed, 128},
        {"auto", CommandLineResult::Proceed, automatic},
        {"AuTo", CommandLineResult::Proceed, automatic},
        {"-3", CommandLineResult::Error, automatic},
        {"x", CommandLineResult::Error, automatic},
    };
    for (const Case& c : cases) {
        // Each case starts from the automatic count. Without this, the 128 left by "500" would
        // still be in place when a later case expects the automatic count.
        QThreadPool::globalInstance()->setMaxThreadCount(automatic);
        // A new parser per case keeps the values parsed for one case out of the next.
        CommandLineOptions fresh;
        QString error;
        const QStringList args{QStringLiteral("vexoral"), QStringLiteral("--num-threads"), QString::fromUtf8(c.value)};
        EXPECT_EQ(fresh.parse(args, error), c.result) << c.value;
        EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), c.threads) << c.value;
        if (c.result == CommandLineResult::Error) {
            EXPECT_EQ(error, QStringLiteral("Error! The given maximum number of threads given by '%1' is invalid!")
                                 .arg(QString::fromUtf8(c.value)));
        }
    }
}

TEST_F(CommandLineTest, TwoGpuOptionsAreAnErrorAndTheSettingDecides) {
    QString error;
    // One option is written with two dashes and the other with one; both spellings are recognised,
    // so the pair still collides.
    EXPECT_EQ(parse({"--dedicated-GPU", "-software-GPU", "a.cif"}, error), CommandLineResult::Error);
    EXPECT_EQ(error, QStringLiteral("Error! The selection of GPUs is mutually exclusive."));
    // The flag stays false, so neither of the two options counts as a choice made on the command
    // line.
    EXPECT_FALSE(launchOptions().gpuPolicyFromCommandLine);
    EXPECT_TRUE(options.positionalFiles().isEmpty()) << "files named with a bad option are not opened";
}

TEST_F(CommandLineTest, OneGpuOptionChoosesThePolicy) {
    QString error;
    EXPECT_EQ(parse({"-software-GPU"}, error), CommandLineResult::Proceed);
    EXPECT_TRUE(launchOptions().gpuPolicyFromCommandLine);
    EXPECT_EQ(launchOptions().gpuPolicy, 4);
}

TEST_F(CommandLineTest, PositionalArgumentsStartingWithADashAreDropped) {
    QString error;
    // After "--" the parser takes everything as positional, so "-second.cif" gets past option
    // parsing and is dropped only by the check on its leading dash. "third.res" behind it is kept.
    EXPECT_EQ(parse({"first.cif", "--", "-second.cif", "third.res"}, error), CommandLineResult::Proceed);
    EXPECT_EQ(options.positionalFiles(), (QStringList{"first.cif", "third.res"}));
}

// A name that is not valid UTF-8 reaches the loader as the bytes the system passed, not
// as its decoded text with replacement characters; the same name twice keeps its order.
TEST_F(CommandLineTest, FilesKeepTheBytesTheSystemGaveThem) {
    // The byte E9 followed by a dot is not valid UTF-8, whereas E6 B0 B4 is one valid three-byte
    // character. The first name therefore needs its raw bytes, and the last must come through
    // unchanged as well.
    const std::vector<std::string> raw = {"vexoral", "--software-GPU", "caf\xE9.xyz", "-platform", "xcb",
                                          "plain.cif", "caf\xE9.xyz", "\xE6\xB0\xB4.cif"};
    QStringList decoded; // as the application leaves them: without Qt's own options
    for (std::size_t i = 1; i < raw.size(); ++i)
        if (raw[i] != "-platform" && raw[i] != "xcb") decoded.append(QString::fromLocal8Bit(raw[i].c_str()));
    QString error;
    ASSERT_EQ(options.parse(QStringList{"vexoral"} + decoded, error), CommandLineResult::Proceed) << error.toStdString();
    // The decoded list is shorter than the raw one, because "-platform" and "xcb" are gone and the
    // GPU option is no file. Names must therefore be matched by their text, not by their index.
    EXPECT_EQ(positionalFileBytes(options.positionalFiles(), raw),
              (std::vector<std::string>{"caf\xE9.xyz", "plain.cif", "caf\xE9.xyz", "\xE6\xB0\xB4.cif"}));
    EXPECT_NE(options.positionalFiles().front().toLocal8Bit().toStdString(), raw[2]) << "the text alone loses the byte";
    // A name without a counterpart among the raw arguments falls back to the bytes of its own
    // text.
    EXPECT_EQ(positionalFileBytes({QStringLiteral("missing.cif")}, raw), std::vector<std::string>{"missing.cif"});
}

TEST_F(CommandLineTest, UnknownOptionIsAnErrorWithQtsText) {
    QString error;
    EXPECT_EQ(parse({"--frobnicate", "a.cif"}, error), CommandLineResult::Error);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Error while parsing the command line arguments. "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("frobnicate")));
}

TEST_F(CommandLineTest, HelpWinsAndAppliesNothingElse) {
    QString error;
    // The two switches behind --help are valid, yet neither may take effect once help is the
    // answer.
    EXPECT_EQ(parse({"--help", "--log-to-stderr", "--reset"}, error), CommandLineResult::ShowHelp);
    EXPECT_FALSE(logOptions().logToStderr);
    EXPECT_FALSE(launchOptions().resetSettings);
    EXPECT_TRUE(options.helpText().contains(QStringLiteral("Selects a virtual GPU (software rendering).")));
}

TEST_F(CommandLineTest, VersionAndLoggingSwitches) {
    QString error;
    // Unlike help, a version request still applies the logging switches given with it.
    EXPECT_EQ(parse({"--version", "-log-to-file", "x.log", "--log-to-stdout"}, error), CommandLineResult::ShowVersion);
    EXPECT_TRUE(logOptions().logToStdout);
    EXPECT_TRUE(logOptions().logToFile);
    EXPECT_EQ(logOptions().logFilePath, "x.log");
}

TEST(PrescanArguments, LaterArgumentsWinAndNothingElseIsTouched) {
    launchOptions() = LaunchOptions{};
    logOptions() = LogOptions{};
    std::vector<std::string> storage = {"vexoral", "--log-to-file", "a.log", "-no-logfile", "-reset",
                                        "--log-to-stderr", "file.cif", "--log-to-file=b.log", "--log-to-file"};
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The count includes the closing null pointer, so the last "--log-to-file" is followed by a
    // null entry instead of a path. The scan has to cope with that entry and ignore the option.
    // File logging, switched on by "a.log" and off again by "-no-logfile", therefore stays off.
    prescanArguments(static_cast<int>(storage.size()) + 1, argv.data());
    EXPECT_FALSE(logOptions().logToFile);
    EXPECT_EQ(logOptions().logFilePath, "a.log") << "the joined form and a trailing option change nothing";
    EXPECT_TRUE(logOptions().logToStderr);
    EXPECT_FALSE(logOptions().logToStdout);
    EXPECT_TRUE(launchOptions().resetSettings);
    launchOptions() = LaunchOptions{};
    logOptions() = LogOptions{};
}

// The answers that need no application object, from the raw arguments; Qt's own
// options are left for the GUI application to take.
TEST(PrescanCommandLine, AnswersHelpVersionAndErrorsWithTheFullParsesTexts) {
    struct Case {
        const char* name;
        std::vector<std::string> args; // after the program path
        CommandLineResult result;
        std::string textStart; // empty: no text
    };
    // The program path given as "./vexoral" shows up in the usage line. In the row with
    // "-platform" and "-version", the second argument is consumed as the value of the first, so no
    // version is printed.
    const Case cases[] = {
        {"help", {"--help", "a.cif"}, CommandLineResult::ShowHelp, "Usage: ./vexoral [options] filename\n"},
        {"help with one dash", {"-h"}, CommandLineResult::ShowHelp, "Usage: ./vexoral [options] filename\n"},
        {"version", {"-version"}, CommandLineResult::ShowVersion, std::string(versionInformationText())},
        {"unknown option", {"--bogus"}, CommandLineResult::Error,
         "Error while parsing the command line arguments. Unknown option 'bogus'."},
        {"thread count", {"-n", "many"}, CommandLineResult::Error,
         "Error! The given maximum number of threads given by 'many' is invalid!"},
        {"files only", {"a.cif", "b.cif"}, CommandLineResult::Proceed, ""},
        {"Qt's options with and without a value",
         {"-platform", "offscreen", "--display", ":3", "-reverse", "-style=fusion", "a.cif"},
         CommandLineResult::Proceed, ""},
        {"a Qt option's value is not a file", {"-platform", "-version"}, CommandLineResult::Proceed, ""},
        {"Qt option last, without its value", {"a.cif", "-platform"}, CommandLineResult::Proceed, ""},
    };
    for (const Case& c : cases) {
        launchOptions() = LaunchOptions{};
        logOptions() = LogOptions{};
        std::vector<std::string> storage{"./vexoral"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        const EarlyCommandLineAnswer answer = prescanCommandLine(static_cast<int>(storage.size()), argv.data());
        EXPECT_EQ(answer.result, c.result) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.text.substr(0, c.textStart.size()), c.textStart) << c.name;
        // Comparing a prefix of length zero succeeds for any answer, so the rows that expect no
        // text need this check of their own.
        if (c.textStart.empty()) {
            EXPECT_TRUE(answer.text.empty()) << c.name;
        }
    }
    launchOptions() = LaunchOptions{};
    logOptions() = LogOptions{};
}

} // namespace
