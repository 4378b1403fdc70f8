#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Records one frame of the scene per go() on a thread of its own, so that the GUI
// thread can build the user interface meanwhile. Without threaded recording it is
// created stopped and never starts a thread.
class RenderThread {
public:
    // The recording runs under the thread's mutex.
    explicit RenderThread(std::function<void()> recordFrame, bool start);
    ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    void go();
    // Until the frame handed over by go() is recorded (or the thread stops).
    void wait();
    // Sets the stop request, wakes the thread and joins it; safe to call twice.
    void stop();

    bool running() const { return thread_.joinable(); }
    bool exited() const;

private:
    void body();

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::function<void()> recordFrame_;
    bool goFlag_ = false;
    bool stopFlag_ = false;
    bool exited_ = false;
    std::thread thread_;
};
