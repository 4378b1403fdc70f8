/*
 * Opens the files named at start-up on Qt's global thread pool, with one job per file that polls
 * until the target is ready. Jobs and waiter share a process-wide running count and a cancel flag:
 * the wait raises the flag, then blocks until the count is zero.
 */
#include "app/StartupFiles.h"

#include "appcore/CommandLine.h"
#include "commands/EventBus.h"
#include "commands/Events.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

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

} // namespace

void startStartupFileJobs(StartupFileTarget target) {
    LaunchOptions& launch = launchOptions();
    StartupJobs& jobs = startupJobs();
    jobs.cancelled = false;
    for (const std::string& name : launch.filesToOpen) {
        {
            // Counted before the job is queued, so a wait that begins before the pool has started
            // the job still waits for it.
            std::lock_guard lock(jobs.mutex);
            ++jobs.running;
        }
        QThreadPool::globalInstance()->start([name, target] {
            StartupJobs& j = startupJobs();
            for (;;) {
                if (j.cancelled) break;
                if (target.bus && target.frameReady && target.frameReady()) {
                    // Raised at once without the bus mutex: the load runs here, beside the
                    // frames, and may wait for the user's answer on the GUI thread.
                    target.bus->trigger(OpenFileEvent{name, 0});
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Cancelled jobs pass through here as well; without their decrement the count would
            // never reach zero and the wait would not end.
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
