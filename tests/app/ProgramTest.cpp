/*
 * Starts the built program as a child process and checks its exit code, its two output streams and
 * the files it leaves in its configuration folder. Each start goes through the run overload that
 * takes an environment, which adds the settings that keep the program apart from the user's own
 * and from waiting for a click. The other two helpers only prepare that environment, one with a
 * platform that works without a display, one with no display at all. Runs within one test share a
 * configuration folder; each test begins with a new one.
 */
#include "environment/ProgramVersion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// What one run gave. The exit code is -1 when the program did not end in time or never started, -2
// when it crashed or was killed by a signal, and the program's own code otherwise.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program with its own empty configuration folder; message boxes are logged
// instead of shown so nothing waits for a click.
class ProgramTest : public ::testing::Test {
protected:
    ProgramRun run(const QStringList& args, const QString& exe = QStringLiteral(VX_EXECUTABLE), int timeoutMs = 60000) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without an X display the offscreen platform replaces whatever was set, so these tests
        // also run on a machine with no screen.
        if (!env.contains("DISPLAY")) env.insert("QT_QPA_PLATFORM", "offscreen");
        return run(args, env, exe, timeoutMs);
    }
    // As from a terminal over SSH: no display of any kind and no platform chosen.
    ProgramRun runWithoutDisplay(const QStringList& args, const QString& display = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each of these can point the program to a display or a platform, so one left over from
        // the developer's session would change the result.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            env.remove(name);
        // Set after the removal, which would otherwise take it away again.
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        return run(args, env);
    }
    ProgramRun run(const QStringList& args, QProcessEnvironment env, const QString& exe = QStringLiteral(VX_EXECUTABLE),
                   int timeoutMs = 60000) {
        QProcess p;
        // Written last, so these two win over whatever the caller's environment holds. It is a
        // copy, so the caller's stays as it was.
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("VEXORAL_NONINTERACTIVE", "1");
        p.setProcessEnvironment(env);
        p.start(exe, args);
        ProgramRun r;
        // Also false when the program could not be started. The failure is recorded with
        // ADD_FAILURE because FAIL returns without a value and cannot be used in a function that
        // returns one.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            // Collects the killed process before p is destroyed.
            p.waitForFinished();
            ADD_FAILURE() << "the program did not end: " << args.join(' ').toStdString();
            return r;
        }
        // The exit code means nothing after a crash, so -2 marks it and cannot be taken for a
        // normal ending.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
    QString logFile() const { return config.path() + "/Vexoral Tesk/Logs/Vexoral.log"; }
    static QString readAll(const QString& path) {
        QFile f(path);
        // A file that cannot be opened gives a null string, which equals an empty one and contains
        // no text.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir config;
};

TEST_F(ProgramTest, HelpPrintsTheOptionsAndEndsWithoutVulkan) {
    const ProgramRun r = run({"--help", "--reset"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* text : {"--software-GPU", "Selects a virtual GPU (software rendering).", "--num-threads <N>",
                             "The structure file to open."})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(text))) << text << "\n" << r.out.toStdString();
    EXPECT_FALSE(readAll(logFile()).contains("Vexoral.VLK")) << "no Vulkan instance is created for the help text";
    // The first start wrote the version file, even for the help text.
    EXPECT_EQ(readAll(config.path() + "/Vexoral Tesk/Config/Version.dat"), QStringLiteral("Vexoral v2026.11.1"));
}

TEST_F(ProgramTest, VersionPrintsAndEnds) {
    const ProgramRun r = run({"-version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("2026.11.1")) << r.out.toStdString();
}

// The folder does not exist, so the file cannot be created. The exit code is 1 in spite of --help:
// the log file is dealt with before the help could end the run with 0.
TEST_F(ProgramTest, UnopenableLogFileEndsStartUp) {
    const ProgramRun r = run({"--log-to-file", "/nonexistent-folder/x.log", "--help"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Cannot open the log file '/nonexistent-folder/x.log' for writing. The application "
                               "will be terminated now."))
        << r.err.toStdString();
}

// Copies the program alone into a new folder that has Config but no Fonts, and starts it there.
// The program looks for Fonts beside its own executable, so the build's folder does not help it.
TEST_F(ProgramTest, MissingFontsFolderStopsBeforeTheApplicationExists) {
    QTemporaryDir install;
    const fs::path dir = install.path().toStdString();
    fs::create_directories(dir / "Config");
    fs::copy_file(VX_EXECUTABLE, dir / "vexoral");
    const ProgramRun r = run({"--help"}, QString::fromStdString((dir / "vexoral").string()));
    EXPECT_EQ(r.exitCode, 1);
    // The message has the path with symbolic links resolved, which can differ from the temporary
    // folder's name. canonical needs a path that exists, so Fonts is appended afterwards.
    const std::string expected = "The required directory '" + (fs::canonical(dir) / "Fonts").string() +
                                 "' was not found.\n\nPlease ensure that the directory exists and re-run the application.";
    EXPECT_TRUE(r.err.contains(QString::fromStdString(expected))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Vexoral - Fatal Error!"));
    EXPECT_TRUE(r.out.isEmpty()) << "the help text is never reached";
}

// Help, version and command-line errors are answered before Qt looks for a display;
// anything else ends with one line instead of Qt's abort.
TEST_F(ProgramTest, WithoutADisplayAnswersOrEndsWithOneLine) {
    struct Case {
        const char* name;
        QStringList args;
        QString display; // empty: unset
        int exitCode;
        // Null and empty differ here: {} makes a null string and skips the comparison, while ""
        // demands that nothing was printed.
        QString out;        // the whole standard output; null: not compared
        const char* errHas; // null: standard error stays empty
    };
    const QString exe = QStringLiteral(VX_EXECUTABLE);
    const QString unusedDisplay = QStringLiteral(":7391");
    // Display 7391 must have no socket file, as a server there could answer and the last row would
    // not get its error.
    ASSERT_FALSE(QFile::exists("/tmp/.X11-unix/X7391")) << "the test needs display :7391 to be free";
    // A command-line error goes to standard output and the display problem to standard error, so
    // those two rows expect text on both.
    const Case cases[] = {
        {"help", {"--help"}, {}, 0, {}, nullptr},
        {"version", {"-version"}, {}, 0, QString::fromStdString(std::string(versionInformationText()) + "\n"), nullptr},
        {"help behind Qt's own platform option", {"-platform", "xcb", "--help"}, {}, 0, {}, nullptr},
        {"bad option", {"--bogus"}, {}, 1,
         "Error while parsing the command line arguments. Unknown option 'bogus'.\n", "DISPLAY is not set"},
        {"exclusive GPU options", {"--dedicated-GPU", "--software-GPU"}, {}, 1,
         "Error! The selection of GPUs is mutually exclusive.\n", "DISPLAY is not set"},
        {"plain start", {}, {}, 1, "", "DISPLAY is not set"},
        {"a display no server answers", {"a.cif"}, unusedDisplay, 1, "", "no X server answers at display ':7391'"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = runWithoutDisplay(c.args, c.display);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << " (-2: killed by a signal)\n" << r.err.toStdString();
        if (!c.out.isNull()) {
            EXPECT_EQ(r.out, c.out) << c.name;
        }
        if (!c.errHas) {
            EXPECT_TRUE(r.err.isEmpty()) << c.name << ": " << r.err.toStdString();
            continue;
        }
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.errHas))) << c.name << ": " << r.err.toStdString();
        // One line feed, and that at the very end, means exactly one complete line.
        EXPECT_EQ(r.err.count('\n'), 1) << c.name << ": one line\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith('\n')) << c.name;
    }
    // The help text is the one the full parse prints, with the program named as started.
    const ProgramRun help = runWithoutDisplay({"--help"});
    // The usage line repeats the path the program was started with, so exe has to be the same
    // string that run uses by default.
    EXPECT_TRUE(help.out.startsWith("Usage: " + exe + " [options] filename\n")) << help.out.toStdString();
    for (const char* text : {"--software-GPU", "--num-threads <N>", "The structure file to open."})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(text))) << text;
}

} // namespace
