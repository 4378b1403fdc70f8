#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// Runs the UI's render step on a thread of its own while the frame thread records the
// scene. The thread is detached: `stopped` is the only sign that it has ended.
class RenderWorker {
public:
    // Without threaded recording no thread starts and the worker counts as stopped.
    RenderWorker(bool threaded, std::function<void()> renderStep);
    // Stops the thread first when it still runs.
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Hands one render step to the thread; without one, runs it here.
    void start();
    // Until the step is done or a stop was requested.
    void wait();
    // Asks the thread to end and polls every 100 ms until it has.
    void stop();

    bool stopped() const { return stopped_.load(); }
    bool threaded() const { return threaded_; }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable condition_;
    std::function<void()> renderStep_;
    bool workPending_ = false;
    bool stopRequested_ = false;
    std::atomic<bool> stopped_{false};
    bool threaded_;
};
