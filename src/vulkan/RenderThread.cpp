/*
 * Hands frames to a worker through flags under one mutex: go() raises the frame flag, body()
 * records and lowers it, and wait() returns once it is down or a stop is requested.
 */
#include "vulkan/RenderThread.h"

RenderThread::RenderThread(std::function<void()> recordFrame, bool start) : recordFrame_(std::move(recordFrame)) {
    if (start)
        thread_ = std::thread([this] { body(); });
    else
        exited_ = true;
}

RenderThread::~RenderThread() { stop(); }

void RenderThread::go() {
    {
        std::lock_guard lock(mutex_);
        // Without a thread nobody would lower the flag again, and wait() would never return.
        if (!thread_.joinable() || stopFlag_) return;
        goFlag_ = true;
    }
    condition_.notify_all();
}

void RenderThread::wait() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return !goFlag_ || stopFlag_; });
}

void RenderThread::stop() {
    {
        std::lock_guard lock(mutex_);
        goFlag_ = false;
        stopFlag_ = true;
    }
    condition_.notify_all();
    // Joined, so that the owner may be destroyed right after.
    if (thread_.joinable()) thread_.join();
}

bool RenderThread::exited() const {
    std::lock_guard lock(mutex_);
    return exited_;
}

void RenderThread::body() {
    std::unique_lock lock(mutex_);
    for (;;) {
        condition_.wait(lock, [this] { return goFlag_ || stopFlag_; });
        if (stopFlag_) break;
        // The mutex stays held while recording, so go(), wait() and stop() called meanwhile block
        // until the frame is done.
        if (recordFrame_) recordFrame_();
        goFlag_ = false;
        condition_.notify_all();
    }
    exited_ = true;
    condition_.notify_all();
}
