/*
 * Builds the process-wide context and takes it down again. The constructor publishes itself
 * through g_currentAppContext, applies the early switches, finds the program folder, sets up
 * logging and Qt's identity, then loads the required files; startupOk turns true only when the
 * path registry and both file loads succeed. The free functions here reach the context through
 * currentAppContext and have to cope with a null one.
 */
#include "appcore/AppContext.h"

#include "appcore/CommandLine.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "environment/PathRegistry.h"
#include "environment/ProgramVersion.h"
#include "platform/ProcessInfo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

namespace {
AppContext* g_currentAppContext = nullptr;
}

AppContext* currentAppContext() { return g_currentAppContext; }

std::vector<std::string> copyArguments(int argc, char** argv) {
    std::vector<std::string> result;
    // A null entry becomes an empty string, so the indices still match argv.
    for (int i = 0; i < argc; ++i) result.emplace_back(argv[i] ? argv[i] : "");
    return result;
}

ExecutablePaths queryExecutablePaths() {
    const std::string exe = Platform::executablePath();
    // Without a known path both fields stay empty, and setPluginPaths then adds nothing. A path
    // "/opt/v/app" gives the folder "/opt/v".
    if (exe.empty()) return {};
    const std::filesystem::path p = pathFromUtf8(exe);
    return {exe, pathToUtf8(p.parent_path())};
}

void setPluginPaths() {
    // The system's plug-in folder stays (Qt cannot start without its platform plug-in);
    // only program-owned absolute folders are added in front. The working folder is
    // never a library path: plug-ins would load from wherever a file was opened.
    const AppContext* context = currentAppContext();
    if (!context || context->applicationDirectory.empty()) return;
    const std::filesystem::path dir = pathFromUtf8(context->applicationDirectory);
    // The error_code overload reports a failed lookup as false instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(dir / "Plugins", ec))
        QCoreApplication::addLibraryPath(QString::fromStdString(pathToUtf8(dir / "Plugins")));
}

void setUpApplicationIdentity() {
    setPluginPaths();
    // Unbuffered, so text already printed is not lost if the process ends abruptly.
    std::setbuf(stderr, nullptr);
    std::setbuf(stdout, nullptr);
    attachLogConsole();
    qInstallMessageHandler(LogMessageHandler);
    QCoreApplication::setApplicationName(QStringLiteral("Vexoral"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vexoral Tesk"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vexoral.app"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(ProgramVersion::text.data(),
                                                              static_cast<int>(ProgramVersion::text.size())));
}

AppContext::AppContext(int argc, char** argv)
    : startSteady(std::chrono::steady_clock::now()), startSystem(std::chrono::system_clock::now()),
      versionCode(ProgramVersion::code), versionMajor(ProgramVersion::major), versionMinor(ProgramVersion::minor),
      versionPatch(ProgramVersion::patch), platformName(Platform::platformName()),
      architectureName(Platform::architectureName()), arguments(copyArguments(argc, argv)) {
    // Set before the rest of the body because setPluginPaths looks up the context. It also reads
    // applicationDirectory, which therefore has to be filled in before setUpApplicationIdentity
    // runs.
    g_currentAppContext = this;
    setLogClockStart(startSteady);
    prescanArguments(argc, argv);
    const ExecutablePaths paths = queryExecutablePaths();
    executablePath = paths.executablePath;
    applicationDirectory = paths.applicationDirectory;
    setUpApplicationIdentity();
    // The first line also tells, before anything else, whether the log file can be written.
    qCInfo(logCategoryApp, "Vexoral v%s on %s (%s)", ProgramVersion::text.data(), platformName.data(),
           architectureName.data());

    PathRegistry& registry = PathRegistry::instance();
    registry.setProgramDirectory(applicationDirectory);
    if (!registry.initialize()) return;

    // Both run even if the first fails, and the list of missing files is read only afterwards, so
    // one message covers both.
    const bool required = checkRequiredDataFiles(filePreloader);
    const bool cache = preloadPipelineCache(filePreloader);
    if (required && cache) {
        startupOk = true;
        return;
    }
    std::string message = "The following list of required files could not be found:\n\n";
    for (const std::string& file : filePreloader.missingFiles()) message += fmt::format("{:s}\n", file);
    showFatalErrorBox(message.c_str());
}

void AppContext::adoptApplication(std::unique_ptr<QApplication> app) { application = std::move(app); }

AppContext::~AppContext() {
    // The message handler and the box presenter are dropped before the QApplication goes, so its
    // teardown no longer reaches them.
    qInstallMessageHandler(nullptr);
    g_currentAppContext = nullptr;
    setMessageBoxPresenter({});
    application.reset();
    // Then, by member order, the preloader (waiting for reads still running) and the
    // open files.
}

double secondsSinceProgramStart() {
    // Fixed at the first call and taken before the clock is read below, so without a context the
    // first result is close to 0. A difference of 1,500,000,000 ns is returned as 1.5.
    static const std::chrono::steady_clock::time_point fallback = std::chrono::steady_clock::now();
    const AppContext* context = currentAppContext();
    const auto start = context ? context->startSteady : fallback;
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
           1e9;
}
