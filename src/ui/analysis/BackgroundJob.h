#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <future>
#include <system_error>
#include <vector>

// One computation of a window off the GUI thread. Starting another supersedes the one
// running: that one is told to stop and its result is never taken. The work gets a stop
// flag to poll and a progress value (0 to 1) to set; the window polls for the result
// once per frame. Destroying the job stops every thread it started and waits for them.
class JobControl {
public:
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }
    void setProgress(float p) { progress_.store(p, std::memory_order_relaxed); }

private:
    template <class R> friend class BackgroundJob;
    std::atomic<bool> stop_{false};
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> done_{false};
};

template <class Result>
class BackgroundJob {
public:
    using Work = std::function<Result(JobControl&)>;

    BackgroundJob() = default;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    ~BackgroundJob() {
        supersede();
        for (Running& r : finishing_)
            if (r.finished.valid()) r.finished.wait();
    }

    void start(Work work) {
        supersede();
        auto state = std::make_shared<State>();
        current_ = state;
        Running r;
        r.state = state;
        auto run = [state, work = std::move(work)] {
            Result out = work(state->control);
            {
                std::lock_guard lock(state->mutex);
                state->result = std::move(out);
            }
            state->control.done_.store(true, std::memory_order_release);
        };
        try {
            r.finished = std::async(std::launch::async, run);
        } catch (const std::system_error&) {
            run();  // no thread to be had: the answer comes late, but it comes
        }
        finishing_.push_back(std::move(r));
    }

    // The result of the latest start, once, when it has finished.
    std::optional<Result> poll() {
        reap();
        if (!current_ || !current_->control.done_.load(std::memory_order_acquire)) return std::nullopt;
        std::optional<Result> out;
        {
            std::lock_guard lock(current_->mutex);
            out = std::move(current_->result);
        }
        current_.reset();
        return out;
    }

    bool running() const { return current_ != nullptr; }
    float progress() const { return current_ ? current_->control.progress_.load(std::memory_order_relaxed) : 1.0f; }
    // Stops the running computation; its result is dropped.
    void supersede() {
        if (current_) current_->control.stop_.store(true, std::memory_order_relaxed);
        current_.reset();
    }

private:
    struct State {
        JobControl control;
        std::mutex mutex;
        std::optional<Result> result;
    };
    struct Running {
        std::shared_ptr<State> state;
        std::future<void> finished;
    };
    // Waits for the threads that are done, so that superseded ones never pile up.
    void reap() {
        for (auto it = finishing_.begin(); it != finishing_.end();) {
            if (it->state->control.done_.load(std::memory_order_acquire)) {
                if (it->finished.valid()) it->finished.wait();
                it = finishing_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::shared_ptr<State> current_;
    std::vector<Running> finishing_;
};

// The line a window shows while its job runs: a progress bar with the text.
void drawJobProgress(float progress, const char* text);
