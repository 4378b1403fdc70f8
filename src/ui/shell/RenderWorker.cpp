#include "ui/shell/RenderWorker.h"

#include <chrono>
#include <thread>
#include <utility>

RenderWorker::RenderWorker(bool threaded, std::function<void()> renderStep)
    : renderStep_(std::move(renderStep)), threaded_(threaded) {
    if (!threaded_) {
        stopped_ = true;
        return;
    }
    std::thread([this] { run(); }).detach();
}

RenderWorker::~RenderWorker() { stop(); }

void RenderWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        condition_.wait(lock, [this] { return stopRequested_ || workPending_; });
        if (stopRequested_) break;
        if (renderStep_) renderStep_();
        workPending_ = false;
        condition_.notify_all();
    }
    lock.unlock();
    // The owner may be destroyed as soon as this is seen: touch nothing after it.
    stopped_.store(true);
}

void RenderWorker::start() {
    if (!threaded_) {
        if (renderStep_) renderStep_();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        workPending_ = true;
    }
    condition_.notify_all();
}

void RenderWorker::wait() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return !workPending_ || stopRequested_; });
}

void RenderWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        workPending_ = false;
        stopRequested_ = true;
    }
    condition_.notify_all();
    while (!stopped_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
