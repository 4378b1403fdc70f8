#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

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
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("VEXORAL_NONINTERACTIVE", "1");
        if (!env.contains("DISPLAY")) env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(exe, args);
        ProgramRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the program did not end: " << args.join(' ').toStdString();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
    QString logFile() const { return config.path() + "/Vexoral Tesk/Logs/Vexoral.log"; }
    static QString readAll(const QString& path) {
        QFile f(path);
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

TEST_F(ProgramTest, UnopenableLogFileEndsStartUp) {
    const ProgramRun r = run({"--log-to-file", "/nonexistent-folder/x.log", "--help"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Cannot open the log file '/nonexistent-folder/x.log' for writing. The application "
                               "will be terminated now."))
        << r.err.toStdString();
}

TEST_F(ProgramTest, MissingFontsFolderStopsBeforeTheApplicationExists) {
    QTemporaryDir install;
    const fs::path dir = install.path().toStdString();
    fs::create_directories(dir / "Config");
    fs::copy_file(VX_EXECUTABLE, dir / "vexoral");
    const ProgramRun r = run({"--help"}, QString::fromStdString((dir / "vexoral").string()));
    EXPECT_EQ(r.exitCode, 1);
    const std::string expected = "The required directory '" + (fs::canonical(dir) / "Fonts").string() +
                                 "' was not found.\n\nPlease ensure that the directory exists and re-run the application.";
    EXPECT_TRUE(r.err.contains(QString::fromStdString(expected))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Vexoral - Fatal Error!"));
    EXPECT_TRUE(r.out.isEmpty()) << "the help text is never reached";
}

} // namespace
