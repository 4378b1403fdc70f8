#pragma once

#include <cstdint>
#include <limits>

// What the frame loop knows after a frame about what may change on screen next.
struct FrameActivity {
    double secondsSinceInput = std::numeric_limits<double>::infinity();
    double secondsSinceFrameStart = 0.0;
    // When that frame began, in seconds on a steady clock: continuous frames are paced
    // against start times one interval apart on it.
    double frameStart = 0.0;
    bool quitPending = false;
    bool eventsQueued = false;       // events wait for the next frame's delivery
    bool eventsDelivered = false;    // the frame delivered events; their effects follow
    bool documentsChanging = false;  // a structure has changes the next frame applies
    bool viewsAwaitRedraw = false;   // a view was asked to be drawn again
    bool backgroundWork = false;     // jobs on other threads whose results a frame collects
    // Until the earliest preview that lags behind its view's image is due, in seconds.
    double secondsUntilPreview = std::numeric_limits<double>::infinity();
    // From the interface: 0 while its picture still changes or a layer animates.
    double interfaceRedraw = std::numeric_limits<double>::infinity();
    bool limitFps = true;
    float maxFps = 60.0f;
};

// Decides when the next frame is drawn: at once while anything moves or settles, after a
// wait for a change that is known to come, otherwise not before input or a wake-up asks.
// A program at rest therefore draws nothing.
class FramePacing {
public:
    static constexpr double kNoFrameWanted = std::numeric_limits<double>::infinity();
    // Frames keep coming this long after input: hover delays, a pick's round trip and
    // ImGui's popups settle within it.
    static constexpr double kInputSettleSeconds = 1.0;
    // Frames after input, after events were delivered or documents changed: jobs started
    // there hand in their results one frame later, and views drawn from them show one
    // more later.
    static constexpr std::uint32_t kSettleFrames = 3;
    // A view asked to be drawn again that stays asked (a window that never draws) does
    // not keep the loop turning for longer than this.
    static constexpr std::uint32_t kMaxViewWaitFrames = 10;
    // While work runs on other threads, frames poll for it at this interval.
    static constexpr double kBackgroundPollSeconds = 1.0 / 30.0;

    // Under the frame-rate limit, continuous frames start at times one interval apart,
    // counted from the first frame of their run: a frame that began late (a timer's
    // rounding, a slow frame before it) still takes the start time it was meant for, and
    // the next one keeps to the one after, so that lateness does not add up. A frame that
    // began a whole interval or more after the time it was meant for, or after a wait
    // longer than the limit's, begins a run of its own.
    // Seconds until the next frame: 0 at once, kNoFrameWanted until input or a wake-up.
    // Call once after every frame.
    double secondsUntilNextFrame(const FrameActivity& activity);

private:
    // The start time the limit lets the next frame have: the run's next after the one the
    // frame that began at `start` took.
    double nextStartUnderLimit(double start, double interval);

    std::uint32_t settleFrames_ = 0;
    std::uint32_t viewWaitFrames_ = 0;
    // The run of continuous frames under the limit: its first frame's start, the interval
    // its start times keep, and the start time the last wait aimed at (0 interval: no run).
    double runStart_ = 0.0;
    double runInterval_ = 0.0;
    double aimedStart_ = 0.0;
};
