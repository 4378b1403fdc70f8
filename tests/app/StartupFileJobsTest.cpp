#include "app/MainWindow.h"
#include "app/Startup.h"
#include "appcore/CommandLine.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A job waits for a main window whose first frame is done; a tear-down that comes
// first must not hang on it, and the job must not outlive the pass.
TEST(StartupFileJobs, TearDownEndsJobsThatAreStillWaiting) {
    int argc = 1;
    char arg0[] = "app_tests";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_EQ(currentMainWindow(), nullptr);
    launchOptions().filesToOpen = {"a.cif", "b.cif"};
    startStartupFileJobs(nullptr);
    EXPECT_TRUE(launchOptions().filesToOpen.empty()) << "a later pass opens no file again";

    const auto start = std::chrono::steady_clock::now();
    waitForStartupFileJobs();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
