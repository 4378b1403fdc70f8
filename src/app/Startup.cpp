#include "app/Startup.h"

#include "appcore/AppContext.h"
#include "appcore/CommandLine.h"
#include "app/MainWindow.h"
#include "app/StartupServices.h"
#include "app/TerminationSignals.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "environment/ProgramVersion.h"
#include "environment/SettingsStore.h"
#include "platform/ProcessorFeatures.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSslSocket>
#include <QThread>
#include <QThreadPool>

#include <fmt/format.h>

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <thread>

namespace {

// Start-up file jobs still running; tear-down waits for them before the window goes.
struct StartupJobs {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    std::atomic<bool> cancelled{false};
};

StartupJobs& startupJobs() {
    static StartupJobs jobs;
    return jobs;
}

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

} // namespace

void setUpProcess() {
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyScript, QLocale::AnyTerritory));
    // Not every system has the locale generated; a UTF-8 C locale keeps numbers and text alike.
    const char* locale = "en_US.UTF-8";
    if (!std::setlocale(LC_ALL, locale)) {
        locale = "C.UTF-8";
        if (!std::setlocale(LC_ALL, locale)) qCWarning(logCategoryApp, "Could not set a UTF-8 locale.");
        else qCInfo(logCategoryApp, "The locale en_US.UTF-8 is missing; using C.UTF-8.");
    }
    qputenv("LC_ALL", locale);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "1");
}

void reportMissingProcessorFeature(std::string_view name) {
    const std::string text =
        fmt::format("The CPU does not support the {:s} instruction sets. The application will be terminated now.", name);
    showFatalErrorBox(text.c_str());
}

bool initializeApplication() {
    LogOptions& log = logOptions();
    if (log.logFileFailed) {
        const std::string text = fmt::format(
            "Cannot open the log file '{:s}' for writing. The application will be terminated now.", log.logFilePath);
        showFatalErrorBox(text.c_str());
        return false;
    }
    if (log.logFilePath.empty()) log.logFilePath = defaultLogFilePath();
    writePendingLogLines();
    writeVersionFile();
    if (launchOptions().resetSettings) {
        launchOptions().resetSettings = false;
        resetUserSettingsAndCaches();
    }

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

    loadStartupSettings();
    if (vulkanFixAmdSwitchableGraphics()) qputenv("DISABLE_LAYER_AMD_SWITCHABLE_GRAPHICS_1", "1");
    store.loadThemes(currentAppContext()->filePreloader);
    loadReferenceData();

    if (!QSslSocket::supportsSsl())
        qCCritical(logCategoryApp, "Qt6 runtime does not support SSL. Updater will not work.");
    return true;
}


void startStartupFileJobs(MainWindow* window) {
    (void)window;
    LaunchOptions& launch = launchOptions();
    StartupJobs& jobs = startupJobs();
    jobs.cancelled = false;
    for (const std::string& name : launch.filesToOpen) {
        {
            std::lock_guard lock(jobs.mutex);
            ++jobs.running;
        }
        QThreadPool::globalInstance()->start([name] {
            StartupJobs& j = startupJobs();
            // Wait for a ready frame; a device or renderer re-creation (states 0 and 1)
            // or a tear-down (16) is not ready.
            for (;;) {
                if (j.cancelled) break;
                MainWindow* w = currentMainWindow();
                if (w && w->frameState() == 2) {
                    // Raised at once without the bus mutex: the load runs here, beside the
                    // frames, and may wait for the user's answer on the GUI thread.
                    openStartupFile(*w, name);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::lock_guard lock(j.mutex);
            --j.running;
            j.done.notify_all();
        });
    }
    launch.filesToOpen.clear();
}

void waitForStartupFileJobs() {
    StartupJobs& jobs = startupJobs();
    jobs.cancelled = true;
    std::unique_lock lock(jobs.mutex);
    jobs.done.wait(lock, [&] { return jobs.running == 0; });
}

void runFirstShowTasks(AppContext&) {
    startStartupFileJobs(currentMainWindow());
    checkForUpdatesIfDue();
}

int runRestartLoop(const std::function<void(MainWindow&)>& afterShow) {
    int result = 0;
    bool firstPass = true;
    RestartState& restart = restartState();
    do {
        restart.restartRequested = false;
        auto instance = std::make_unique<VulkanInstanceSetup>();
        if (!instance->create(vulkanEnableValidationLayer(), vulkanProbeVulkanLibrary())) {
            const std::string report = formatVulkanReport(*instance, "Cannot create Vulkan instance!", true);
            showFatalErrorBox(report.c_str());
            return 1;
        }
        const std::uint8_t policy =
            launchOptions().gpuPolicyFromCommandLine ? launchOptions().gpuPolicy : vulkanDeviceSelectionPolicy();
        VkPhysicalDevice device = instance->choosePhysicalDevice(policy, true);
        // A machine with only a software device still starts, unless the user asked for a kind.
        if (!device && policy == 0 && !launchOptions().gpuPolicyFromCommandLine)
            device = instance->chooseFallbackSoftwareDevice(true);
        if (!device) {
            const std::string message = instance->hasErrors()
                                            ? std::string()
                                            : std::string("No suitable GPU device found! Please consider updating "
                                                          "the driver of your graphics card.");
            const std::string report = formatVulkanReport(*instance, message, true);
            showFatalErrorBox(report.c_str());
            instance->destroyInstance();
            return 1;
        }
        instance->setChosenDevice(device);
        if (!instance->warnings().empty()) {
            const std::string report = formatVulkanReport(*instance, "", true);
            showWarningBox(report.c_str());
            instance->clearWarnings();
        }
        PhysicalDeviceInfo* info = instance->deviceInfo(device);
        auto window = std::make_unique<MainWindow>(*instance, *info);
        setCurrentMainWindow(window.get());

        if (firstPass) {
            SettingsStore::instance().restoreWindowGeometry(&window->window());
            SettingsStore::instance().showWindowFromSettings(&window->window());
        } else {
            window->window().setGeometry(restart.restartWindowRect);
            window->window().show();
        }
        firstPass = false;
        if (afterShow) afterShow(*window);

        result = QApplication::exec();

        waitForStartupFileJobs();
        window->shutdown();
        instance->destroyInstance();
        setCurrentMainWindow(nullptr);
        window.reset();
        instance.reset();
    } while (restart.restartRequested);
    return result;
}

int runVexoral(int argc, char** argv) {
    auto context = std::make_unique<AppContext>(argc, argv);
    if (!context->startupOk) return 1;

    static int appArgc = 0;
    appArgc = argc;
    context->adoptApplication(std::make_unique<QApplication>(appArgc, argv));
    setMessageBoxPresenter(presentMessageBox);
    setUpProcess();

    if (const std::string_view missing = Platform::missingProcessorFeature(Platform::queryCpuid()); !missing.empty()) {
        reportMissingProcessorFeature(missing);
        return 1;
    }
    if (!initializeApplication()) return 1;

    {
        CommandLineOptions options;
        QString error;
        switch (options.parse(error)) {
        case CommandLineResult::Proceed:
            for (const QString& file : options.positionalFiles()) launchOptions().filesToOpen.push_back(file.toStdString());
            break;
        case CommandLineResult::Error:
            std::cout << error.toStdString() << '\n';
            std::cout.flush();
            showMessageBox(MessageBoxKind::Critical, "Vexoral - Error!", error.toStdString());
            break;
        case CommandLineResult::ShowVersion:
            std::cout << versionInformationText() << '\n';
            return 0;
        case CommandLineResult::ShowHelp:
            std::cout << options.helpText().toStdString() << '\n';
            return 0;
        }
    }

    installTerminationSignalHandler([] {
        if (MainWindow* window = currentMainWindow()) window->requestQuit();
        else QCoreApplication::exit(0);
    });
    const int result = runRestartLoop();
    removeTerminationSignalHandler();
    context.reset();
    return result;
}
