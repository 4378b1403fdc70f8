#include "vulkan/FramePacing.h"

#include <algorithm>
#include <cmath>

double FramePacing::secondsUntilNextFrame(const FrameActivity& activity) {
    if (activity.quitPending) return 0.0;
    // Counted in frames as well as in time: a slow frame must not use up the settling alone.
    if (activity.eventsDelivered || activity.documentsChanging || activity.secondsSinceInput < kInputSettleSeconds)
        settleFrames_ = kSettleFrames;

    double wait = kNoFrameWanted;
    if (activity.secondsSinceInput < kInputSettleSeconds || activity.eventsQueued) wait = 0.0;
    if (settleFrames_ > 0) {
        --settleFrames_;
        wait = 0.0;
    }
    if (activity.viewsAwaitRedraw && viewWaitFrames_ < kMaxViewWaitFrames) {
        ++viewWaitFrames_;
        wait = 0.0;
    } else if (!activity.viewsAwaitRedraw) {
        viewWaitFrames_ = 0;
    }
    if (activity.backgroundWork) wait = std::min(wait, kBackgroundPollSeconds);
    // A preview past due was drawn by the frame that found it so, or its view is not drawn.
    if (activity.secondsUntilPreview > 0.0) wait = std::min(wait, activity.secondsUntilPreview);
    if (activity.interfaceRedraw >= 0.0) wait = std::min(wait, activity.interfaceRedraw);
    else wait = 0.0;

    // Continuous frames keep to the frame-rate limit.
    if (wait < kNoFrameWanted && activity.limitFps && std::isfinite(activity.maxFps) && activity.maxFps > 0.0f) {
        const double interval = 1.0 / std::clamp(static_cast<double>(activity.maxFps), 5.0, 300.0);
        const double now = activity.frameStart + activity.secondsSinceFrameStart;
        const double limited = std::max(nextStartUnderLimit(activity.frameStart, interval) - now, 0.0);
        if (wait > limited) {
            // Something else sets a later time, off the run's start times: the frame then
            // begins a run of its own.
            runInterval_ = 0.0;
        } else {
            wait = limited;
            aimedStart_ = now + limited;
        }
    } else {
        runInterval_ = 0.0;
    }
    return std::max(wait, 0.0);
}

double FramePacing::nextStartUnderLimit(double start, double interval) {
    // A frame a timer woke a little early still counts for the start time it was meant for.
    constexpr double kEarlySeconds = 0.0005;
    const bool run = runInterval_ == interval && start + kEarlySeconds >= runStart_ && start < aimedStart_ + interval;
    if (!run) {
        runStart_ = start;
        runInterval_ = interval;
    }
    const double taken = std::floor((start + kEarlySeconds - runStart_) / interval);
    return runStart_ + (taken + 1.0) * interval;
}
