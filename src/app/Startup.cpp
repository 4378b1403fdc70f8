/*
 * Takes the process from its raw arguments to the restart loop and back to an exit code. The
 * context, the user files and a pre-scan of the command line come first, so that help, version or
 * an unusable display can end the run before a QApplication exists. The application, the message
 * boxes, the processor check, the settings, the full parse and the mesh store follow, and a
 * failure in several of these steps ends the run early. A termination signal takes its own path:
 * it writes recovery copies, closes the windows and then asks for the quit.
 */
#include "app/Startup.h"

#include "app/DisplayCheck.h"
#include "app/MainWindow.h"
#include "app/RestartLoop.h"
#include "app/StartupSettings.h"
#include "app/TerminationSignals.h"
#include "appcore/AppContext.h"
#include "appcore/CommandLine.h"
#include "appcore/StructureCallbacksImpl.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "environment/ProgramVersion.h"
#include "environment/SettingsReset.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "io/native/RecoveryCopies.h"
#include "platform/MemoryAdvice.h"
#include "platform/ProcessorFeatures.h"
#include "vulkan/renderdata/GpuMeshStore.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSslSocket>
#include <QThread>

#include <fmt/format.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The message-box presenter of the GUI application. With VEXORAL_NONINTERACTIVE set
// (scripted runs under a virtual display) boxes are logged instead of blocking.
void presentMessageBox(MessageBoxKind kind, const std::string& title, const std::string& text, QWidget* parent) {
    if (qEnvironmentVariableIsSet("VEXORAL_NONINTERACTIVE")) {
        qCInfo(logCategoryApp, "Message box '%s': %s", title.c_str(), text.c_str());
        return;
    }
    const QString t = QString::fromStdString(title);
    const QString m = QString::fromStdString(text);
    if (kind == MessageBoxKind::Warning)
        QMessageBox::warning(parent, t, m, QMessageBox::Ok, QMessageBox::NoButton);
    else
        QMessageBox::critical(parent, t, m, QMessageBox::Ok, QMessageBox::NoButton);
}

void logCVarError(CVarError error, const char* name) {
    if (error != CVarError::Ok) qCWarning(logCategoryApp, "Could not define CVar '%s'.", name);
}

// Help, version and a bad command line are answered before Qt needs a display; a
// start without one ends here with one line, since Qt would abort. Returns the exit
// code when the program ends.
std::optional<int> answerWithoutApplication(const EarlyCommandLineAnswer& early,
                                            const std::vector<std::string>& arguments) {
    if (early.result == CommandLineResult::ShowHelp || early.result == CommandLineResult::ShowVersion) {
        std::cout << early.text << '\n';
        return 0;
    }
    // An error is printed but does not end the run by itself. The full parse comes later, shows
    // its error in a box and is told not to print it a second time.
    if (early.result == CommandLineResult::Error) {
        std::cout << early.text << '\n';
        std::cout.flush();
    }
    // Reached after a printed error as well as after a good command line, so a bad command line
    // without a usable display ends with code 1.
    const DisplayCheck display = checkDisplay(arguments, processEnvironment);
    if (display.usable) return std::nullopt;
    qCCritical(logCategoryApp, "%s", display.problem.c_str());
    std::fprintf(stderr, "%s\n", display.problem.c_str());
    return 1;
}

// The full parse over what Qt left of the command line: files to open, the thread limit
// and the GPU choice; an error is shown and start-up goes on. False: the help or version
// text was printed and the program ends.
bool takeCommandLine(bool errorPrinted) {
    CommandLineOptions options;
    QString error;
    switch (options.parse(error)) {
    case CommandLineResult::Proceed:
        // The files are only noted in the launch options here; the start-up file jobs take them
        // from there and open them once frames are running.
        if (const AppContext* context = currentAppContext())
            for (std::string& file : positionalFileBytes(options.positionalFiles(), context->arguments))
                launchOptions().filesToOpen.push_back(std::move(file));
        return true;
    case CommandLineResult::Error:
        if (!errorPrinted) {
            std::cout << error.toStdString() << '\n';
            std::cout.flush();
        }
        showMessageBox(MessageBoxKind::Critical, "Vexoral - Error!", error.toStdString());
        return true;
    case CommandLineResult::ShowVersion:
        std::cout << versionInformationText() << '\n';
        return false;
    case CommandLineResult::ShowHelp:
        std::cout << options.helpText().toStdString() << '\n';
        return false;
    }
    // A result that none of the cases handles counts as a go-ahead.
    return true;
}

} // namespace

int runVexoral(int argc, char** argv) {
    Platform::configureAllocator();
    auto context = std::make_unique<AppContext>(argc, argv);
    if (!context->startupOk) return 1;
    if (!prepareUserFiles()) return 1;
    const EarlyCommandLineAnswer early = prescanCommandLine(argc, argv);
    if (const std::optional<int> exitCode = answerWithoutApplication(early, context->arguments)) return *exitCode;

    // QApplication keeps a reference to the argument count and needs it for its whole lifetime. A
    // static meets that on every way out of this function.
    static int appArgc = 0;
    appArgc = argc;
    context->adoptApplication(std::make_unique<QApplication>(appArgc, argv));
    // Has to follow the creation of the application, because the presenter shows QMessageBox
    // widgets.
    setMessageBoxPresenter(presentMessageBox);
    setUpProcess();

    if (const std::string_view missing = Platform::missingProcessorFeature(Platform::queryCpuid()); !missing.empty()) {
        reportMissingProcessorFeature(missing);
        return 1;
    }
    if (!initializeApplication()) return 1;
    // Help or version text printed by this parse is a normal end, hence exit code 0 and not 1.
    if (!takeCommandLine(early.result == CommandLineResult::Error)) return 0;
    // The built-in meshes outlive every renderer of the restart loop.
    if (!createProcessMeshStore()) return 1;

    installTerminationSignalHandler(quitForSignal);
    const int result = runRestartLoop();
    destroyProcessMeshStore();
    // Removed before the context is released, because quitForSignal looks up the current context
    // and writes out its structures.
    removeTerminationSignalHandler();
    context.reset();
    return result;
}

void quitForSignal(int signal) {
    qCInfo(logCategoryApp, "Ending on signal %d.", signal);
    // Nobody can answer a question now: unsaved work goes to recovery copies instead.
    static bool recovered = false;
    if (AppContext* context = currentAppContext(); context && !recovered) {
        // Set before the writing starts, so a second signal writes no copies, even if it is
        // handled while the first ones are being written. It still closes the windows and asks for
        // the quit again.
        recovered = true;
        writeRecoveryCopies(context->structures, recoveryFolder());
    }
    // A dialog runs an event loop of its own, which would hold the quit up.
    QApplication::closeAllWindows();
    if (MainWindow* window = currentMainWindow()) window->requestQuitForSignal();
    else QCoreApplication::exit(0);
}

// Runs after the QApplication is created: on Unix its constructor sets the C library's locale from
// the environment, and the setlocale calls here must have the last word.
void setUpProcess() {
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    // A default-constructed QLocale now follows the C conventions, so 1.5 keeps its point on a
    // system set to a decimal comma.
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyScript, QLocale::AnyTerritory));
    // Not every system has the locale generated; a UTF-8 C locale keeps numbers and text alike.
    const char* locale = "en_US.UTF-8";
    if (!std::setlocale(LC_ALL, locale)) {
        locale = "C.UTF-8";
        if (!std::setlocale(LC_ALL, locale)) qCWarning(logCategoryApp, "Could not set a UTF-8 locale.");
        else qCInfo(logCategoryApp, "The locale en_US.UTF-8 is missing; using C.UTF-8.");
    }
    // Exports the last name tried, which is C.UTF-8 even when neither locale could be set. Child
    // processes inherit it.
    qputenv("LC_ALL", locale);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "1");
}

void reportMissingProcessorFeature(std::string_view name) {
    const std::string text =
        fmt::format("The CPU does not support the {:s} instruction sets. The application will be terminated now.", name);
    showFatalErrorBox(text.c_str());
}

bool prepareUserFiles() {
    static std::optional<bool> prepared;
    // initializeApplication calls this again after runVexoral has. The second call stops here, so
    // the version file is not rewritten and a requested reset does not run twice.
    if (prepared) return *prepared;
    LogOptions& log = logOptions();
    if (log.logFileFailed) {
        const std::string text = fmt::format(
            "Cannot open the log file '{:s}' for writing. The application will be terminated now.", log.logFilePath);
        showFatalErrorBox(text.c_str());
        prepared = false;
        return false;
    }
    // The default applies only when no path was chosen before. The path must be settled before the
    // pending lines are written.
    if (log.logFilePath.empty()) log.logFilePath = defaultLogFilePath();
    writePendingLogLines();
    writeVersionFile();
    // Comes before initializeApplication loads the start-up settings, so that they are read in the
    // state the reset leaves behind.
    if (launchOptions().resetSettings) resetSettingsAndCaches(launchOptions().resetSettings);
    prepared = true;
    return true;
}

// Fails only when prepareUserFiles does. A CVar that cannot be defined and missing SSL support are
// logged, and start-up goes on.
bool initializeApplication() {
    if (!prepareUserFiles()) return false;
    SettingsStore& store = SettingsStore::instance();
    if (!store.isDefined("Vexoral.Version"))
        logCVarError(store.defineCVar(CVar("Vexoral.Version", CVarValue::string(std::string(ProgramVersion::text)), "",
                                           CVarFlagReadOnly)),
                     "Vexoral.Version");
    logCVarError(store.defineIntCVar("Vexoral.VersionMajor", ProgramVersion::major, "", CVarFlagReadOnly),
                 "Vexoral.VersionMajor");
    logCVarError(store.defineIntCVar("Vexoral.VersionMinor", ProgramVersion::minor, "", CVarFlagReadOnly),
                 "Vexoral.VersionMinor");
    logCVarError(store.defineIntCVar("Vexoral.VersionPatch", ProgramVersion::patch, "", CVarFlagReadOnly),
                 "Vexoral.VersionPatch");

    FilePreloader& preloader = currentAppContext()->filePreloader;
    loadStartupSettings(preloader);
    // Stands after the settings load, which supplies the choice, and before the first pass creates
    // its instance, since the Vulkan loader looks at such layer variables at that time.
    if (getVulkanFixAMDSwitchableGraphics()) qputenv("DISABLE_LAYER_AMD_SWITCHABLE_GRAPHICS_1", "1");
    store.loadThemes(preloader);
    loadReferenceDataAndCallbacks();

    if (!QSslSocket::supportsSsl())
        qCCritical(logCategoryApp, "Qt6 runtime does not support SSL. Updater will not work.");
    return true;
}
