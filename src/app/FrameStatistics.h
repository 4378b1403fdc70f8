#pragma once

#include "app/DisplayCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A developer's timing of the program's own frames, interface and present included: with
// VEXORAL_FRAME_STATS=N set, once the files opened at start are shown and the loop has
// turned the views for a warm-up, every frame turns the active view of each open structure
// a little about the vertical, for at least N frames and at least kTimedSeconds; the frame
// times then go to standard output and the program quits. A few frames more, after the
// timed ones, time each pass of the scene on the device (timestamps slow a software
// device's frame, so they stay out of the timed frames).
class FrameStatistics {
public:
    static constexpr double kWarmupSeconds = 3.0;
    static constexpr double kTimedSeconds = 3.0;
    static constexpr float kDegreesPerFrame = 2.0f;
    // Nothing was ever ready to turn: the run ends rather than spinning for good.
    static constexpr double kLongestWaitSeconds = 300.0;
    static constexpr std::uint32_t kPassFrames = 12;

    // What the loop does after a frame: nothing, turn the views, turn them with the pass
    // timestamps on (addPassTimes with what the frame's passes took), or report and quit.
    enum class Step { Wait, Turn, TurnTimingPasses, Finish };

    // The frame count asked for; nothing when the variable is unset, empty, not a whole
    // number or not above 0.
    static std::optional<std::uint32_t> requestedFrames(const EnvironmentLookup& environment);

    explicit FrameStatistics(std::uint32_t frames) : frames_(frames) {}

    // After every frame, at steady time `now` in seconds; `ready` when a structure is open
    // with a view and nothing it shows is still being built. Once the warm-up started the
    // views keep turning whatever `ready` says. `cpuSeconds`, when not negative, is the CPU
    // time all the process's threads have used so far: on a software device the frames'
    // work, which a busy machine stretches in wall time but hardly changes.
    Step afterFrame(double now, bool ready, double cpuSeconds = -1.0);

    // Milliseconds of each pass of one frame; each pass keeps its least.
    void addPassTimes(const std::vector<double>& ms);

    // One line: frames, seconds, frames per second, the least, median, mean and worst frame
    // in milliseconds, the CPU milliseconds a timed frame used (when the CPU time was given),
    // then the least time of each pass named (gpu_<name>_ms); or why nothing was timed.
    std::string report(const std::vector<std::string>& passNames = {}) const;

    const std::vector<double>& frameMilliseconds() const { return frameMs_; }

private:
    enum class Phase { Waiting, Warming, Timing, Passes, Done };
    std::uint32_t frames_;
    Phase phase_ = Phase::Waiting;
    double firstFrame_ = -1.0;
    double phaseStart_ = 0.0;
    double lastFrame_ = 0.0;
    double timingCpu_ = -1.0;
    double timedCpu_ = -1.0;
    std::uint32_t passFrames_ = 0;
    std::vector<double> frameMs_;
    std::vector<double> passMs_;
};
