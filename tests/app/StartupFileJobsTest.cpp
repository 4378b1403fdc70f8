/*
 * Runs the startup file jobs against a bare event bus and a frame check that the test controls.
 * Each test fills launchOptions().filesToOpen, starts the jobs, and lets OpenRecorder collect the
 * paths of the OpenFileEvents that reach the bus. The jobs work on the global thread pool, so both
 * tests wait for that pool and for waitForStartupFileJobs() before they read the paths without the
 * lock.
 */
#include "app/StartupFiles.h"
#include "appcore/CommandLine.h"
#include "commands/EventBus.h"
#include "commands/Events.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct OpenRecorder {
    std::mutex mutex;
    std::vector<std::string> paths;
    void onOpen(const OpenFileEvent& event) {
        std::lock_guard lock(mutex);
        paths.push_back(event.path);
    }
};

class StartupFileJobs : public ::testing::Test {
protected:
    int argc = 1;
    char arg0[10] = "app_tests";
    char* argv[2] = {arg0, nullptr};
    // Declared after argc and argv, because QCoreApplication keeps referring to both for as long
    // as it lives.
    QCoreApplication app{argc, argv};
};

// A job waits for a main window whose first frame is done; a tear-down that comes
// first must not hang on it, and the job must not outlive the pass.
TEST_F(StartupFileJobs, TearDownEndsJobsThatAreStillWaiting) {
    std::recursive_mutex mutex;
    EventBus bus(nullptr, mutex);
    bus.createPools();
    OpenRecorder recorder;
    bus.sink<OpenFileEvent>().connect<&OpenRecorder::onOpen>(recorder);

    launchOptions().filesToOpen = {"a.cif", "b.cif"};
    startStartupFileJobs({[] { return false; }, &bus});
    EXPECT_TRUE(launchOptions().filesToOpen.empty()) << "a later pass opens no file again";

    const auto start = std::chrono::steady_clock::now();
    waitForStartupFileJobs();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(recorder.paths.empty()) << "no frame was ever ready";
}

TEST_F(StartupFileJobs, EachFileOpensOnceTheFrameIsReady) {
    std::recursive_mutex mutex;
    EventBus bus(nullptr, mutex);
    bus.createPools();
    OpenRecorder recorder;
    bus.sink<OpenFileEvent>().connect<&OpenRecorder::onOpen>(recorder);

    std::atomic<bool> ready{false};
    launchOptions().filesToOpen = {"a.cif", "b.cif"};
    // The jobs read the flag from pool threads while the test sets it, hence the atomic.
    startStartupFileJobs({[&ready] { return ready.load(); }, &bus});
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_TRUE(recorder.paths.empty()) << "nothing opens before the first frame";
    }
    ready = true;
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    waitForStartupFileJobs();
    std::vector<std::string> opened = recorder.paths;
    // The jobs may finish in either order, so only the set of paths is compared, not their
    // sequence.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"a.cif", "b.cif"}));
}

} // namespace
