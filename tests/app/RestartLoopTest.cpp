#include "ProgramSandbox.h"
#include "appcore/AppContext.h"
#include "appcore/CommandLine.h"
#include "app/MainWindow.h"
#include "app/RestartLoop.h"
#include "app/Startup.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "environment/SettingsStore.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Queued as the interface queues them; the frame after delivers them.
template <class E> void queueFromTheInterface(MainWindow& window) {
    std::lock_guard lock(window.eventBusMutex());
    window.eventBus().enqueue(E{});
}

// The real restart loop in this process: a window under the virtual display, a
// restart event, then a quit event. The test binary sits in the staged program folder.
TEST(RestartLoop, RestartKeepsOpenFilesAndTheWindowPlace) {
    VX_REQUIRE_DISPLAY();
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("VEXORAL_NONINTERACTIVE", "1");

    static char arg0[] = "app_tests";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    auto context = std::make_unique<AppContext>(argc, argv);
    ASSERT_TRUE(context->startupOk);
    context->adoptApplication(std::make_unique<QApplication>(argc, argv));
    setUpProcess();
    ASSERT_TRUE(initializeApplication());
    launchOptions().gpuPolicy = 4;
    launchOptions().gpuPolicyFromCommandLine = true;

    const auto file = context->structures.addFile();
    ASSERT_FALSE(file.expired());

    int passes = 0;
    QRect secondPassGeometry;
    bool sameFileInSecondPass = false;
    const QRect placed(140, 120, 900, 640);
    const int result = runRestartLoop([&](MainWindow& window) {
        ++passes;
        // A lost event fails the test instead of hanging it.
        QTimer::singleShot(20000, &window.window(), [&window] { window.requestQuit(); });
        if (passes == 1) {
            // Timers live with the window, so a pass that ends early leaves none behind.
            QTimer::singleShot(300, &window.window(), [&window, placed] {
                window.window().setGeometry(placed);
                QTimer::singleShot(300, &window.window(),
                                   [&window] { queueFromTheInterface<RestartApplicationEvent>(window); });
            });
        } else {
            QTimer::singleShot(300, &window.window(), [&] {
                secondPassGeometry = window.window().geometry();
                sameFileInSecondPass = context->structures.fileCount() == 1 && !file.expired();
                queueFromTheInterface<QuitApplicationEvent>(window);
            });
        }
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(sameFileInSecondPass);
    EXPECT_EQ(secondPassGeometry.size(), placed.size());
    EXPECT_EQ(currentMainWindow(), nullptr);

    // Every pass wrote the settings back; the next start reads them.
    const QString ini = config.path() + "/Vexoral Tesk/Config/Vexoral.ini";
    QSettings saved(ini, QSettings::IniFormat);
    EXPECT_TRUE(saved.childGroups().contains("MainWindow")) << ini.toStdString();
    EXPECT_TRUE(saved.childGroups().size() >= 3) << saved.childGroups().join(',').toStdString();
    context.reset();
}

} // namespace
