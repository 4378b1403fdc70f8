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
        wait = std::max(wait, interval - activity.secondsSinceFrameStart);
    }
    return std::max(wait, 0.0);
}
