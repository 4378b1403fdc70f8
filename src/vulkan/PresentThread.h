#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Runs the frame's present on a thread of its own: on a software device the present waits
// for the device and then writes the whole image into the window system's connection, which
// the GUI thread need not sit out. One present at a time: post() hands it over, wait() is
// the point after which the queue and the swapchain are the caller's again.
class PresentThread {
public:
    PresentThread() = default;
    ~PresentThread();
    PresentThread(const PresentThread&) = delete;
    PresentThread& operator=(const PresentThread&) = delete;

    // Starts the thread; nothing when it runs.
    void start();
    // Waits for the present handed over, then joins the thread; safe to call twice.
    void stop();
    bool running() const { return thread_.joinable(); }

    // Hands `present` to the thread after the one before has returned; without a running
    // thread it runs here and now. `done` runs on the thread right after it, with the number
    // post() returned (numbers count up from 1 over the object's life).
    std::uint64_t post(std::function<void()> present, std::function<void(std::uint64_t)> done = {});
    // Until the present posted last has returned (at once when none is out).
    void wait();
    // The number of the present posted last that has returned.
    std::uint64_t finished() const;

private:
    void body();

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::function<void()> present_;
    std::function<void(std::uint64_t)> done_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    bool stopFlag_ = false;
    std::thread thread_;
};
