/*
 * Hands one present at a time to a worker thread, with mutex_ guarding the slot, the stop flag and
 * two counters. Equal counters mean idle; posted_ 3 with finished_ 2 means present 3 is waiting or
 * running. post(), wait() and stop() block until they are equal, and body() makes them equal
 * again.
 */
#include "vulkan/PresentThread.h"

PresentThread::~PresentThread() { stop(); }

void PresentThread::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    stopFlag_ = false;
    thread_ = std::thread([this] { body(); });
}

void PresentThread::stop() {
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) return;
        // A present handed over still goes out: its image and semaphores are in use until then.
        condition_.wait(lock, [this] { return finished_ == posted_; });
        stopFlag_ = true;
    }
    condition_.notify_all();
    thread_.join();
}

std::uint64_t PresentThread::post(std::function<void()> present, std::function<void(std::uint64_t)> done) {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return finished_ == posted_; });
    const std::uint64_t number = ++posted_;
    // Without a thread the callbacks run on the caller, unlocked as in body().
    if (!thread_.joinable()) {
        lock.unlock();
        if (present) present();
        if (done) done(number);
        lock.lock();
        finished_ = number;
        return number;
    }
    present_ = std::move(present);
    done_ = std::move(done);
    lock.unlock();
    condition_.notify_all();
    return number;
}

void PresentThread::wait() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return finished_ == posted_; });
}

std::uint64_t PresentThread::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void PresentThread::body() {
    std::unique_lock lock(mutex_);
    for (;;) {
        condition_.wait(lock, [this] { return stopFlag_ || finished_ != posted_; });
        if (finished_ != posted_) {
            const std::uint64_t number = posted_;
            std::function<void()> present = std::move(present_);
            std::function<void(std::uint64_t)> done = std::move(done_);
            present_ = nullptr;
            done_ = nullptr;
            // Unlocked, so finished() can answer meanwhile. finished_ rises only after done, so
            // wait() covers done too, and a callback that calls post(), wait() or stop() would
            // wait for itself.
            lock.unlock();
            if (present) present();
            if (done) done(number);
            lock.lock();
            finished_ = number;
            // One condition serves both the worker and the waiting callers, so all are woken to
            // check their own test.
            condition_.notify_all();
            continue;
        }
        if (stopFlag_) break;
    }
}
