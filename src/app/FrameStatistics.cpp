/*
 * Runs one measurement as a state machine that the caller advances once per frame: wait for
 * content, warm up, time whole frames, then time the passes. afterFrame returns what to do before
 * the next frame, and addPassTimes collects the minimum per pass on the side. report reads what
 * both left behind, so it belongs after Step::Finish. The phases only move forward, so one object
 * serves one run.
 */
#include "app/FrameStatistics.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <numeric>

std::optional<std::uint32_t> FrameStatistics::requestedFrames(const EnvironmentLookup& environment) {
    const std::optional<std::string> value = environment("VEXORAL_FRAME_STATS");
    if (!value || value->empty()) return std::nullopt;
    std::uint32_t frames = 0;
    const char* end = value->data() + value->size();
    // Reads digits only, so a sign or a space fails, and 12x stops short of the end.
    const auto [at, error] = std::from_chars(value->data(), end, frames);
    if (error != std::errc() || at != end || frames == 0) return std::nullopt;
    return frames;
}

FrameStatistics::Step FrameStatistics::afterFrame(double now, bool ready, double cpuSeconds) {
    if (firstFrame_ < 0.0) firstFrame_ = now;
    switch (phase_) {
    case Phase::Waiting:
        if (!ready) {
            if (now - firstFrame_ < kLongestWaitSeconds) return Step::Wait;
            phase_ = Phase::Done;
            return Step::Finish;
        }
        phase_ = Phase::Warming;
        phaseStart_ = now;
        return Step::Turn;
    case Phase::Warming:
        if (now - phaseStart_ >= kWarmupSeconds) {
            phase_ = Phase::Timing;
            phaseStart_ = now;
            // Timing starts here without recording a frame; the next call measures its frame from
            // this moment.
            lastFrame_ = now;
            timingCpu_ = cpuSeconds;
        }
        return Step::Turn;
    case Phase::Timing:
        frameMs_.push_back(1e3 * (now - lastFrame_));
        lastFrame_ = now;
        // Both limits must be met: 10 frames asked for at 20 ms each pass the count after 0.2 s
        // but run on to 3 s.
        if (frameMs_.size() >= frames_ && now - phaseStart_ >= kTimedSeconds) {
            if (timingCpu_ >= 0.0 && cpuSeconds >= timingCpu_) timedCpu_ = cpuSeconds - timingCpu_;
            phase_ = Phase::Passes;
            return Step::TurnTimingPasses;
        }
        return Step::Turn;
    case Phase::Passes:
        // The call that ended the timing already asked for the first pass frame, so 11 more from
        // here make 12.
        if (++passFrames_ < kPassFrames) return Step::TurnTimingPasses;
        phase_ = Phase::Done;
        return Step::Finish;
    case Phase::Done:
        break;
    }
    return Step::Finish;
}

void FrameStatistics::addPassTimes(const std::vector<double>& ms) {
    // Infinity lets a pass's first time win the minimum.
    if (passMs_.size() < ms.size()) passMs_.resize(ms.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < ms.size(); ++i) passMs_[i] = std::min(passMs_[i], ms[i]);
}

std::string FrameStatistics::report(const std::vector<std::string>& passNames) const {
    if (frameMs_.empty()) return "frame statistics: nothing was timed: no open structure with a view was ready";
    std::vector<double> sorted = frameMs_;
    std::sort(sorted.begin(), sorted.end());
    const double total = std::accumulate(sorted.begin(), sorted.end(), 0.0);
    const std::size_t n = sorted.size();
    // For 10, 12, 14 and 40 ms this gives 13.
    const double median = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    char line[256];
    std::snprintf(line, sizeof line,
                  "frame statistics: frames=%zu seconds=%.3f fps=%.2f best_ms=%.2f median_ms=%.2f mean_ms=%.2f "
                  "worst_ms=%.2f",
                  n, total * 1e-3, total > 0.0 ? 1e3 * static_cast<double>(n) / total : 0.0, sorted.front(), median,
                  total / static_cast<double>(n), sorted.back());
    std::string text = line;
    if (timedCpu_ >= 0.0) {
        std::snprintf(line, sizeof line, " cpu_ms=%.2f", 1e3 * timedCpu_ / static_cast<double>(n));
        text += line;
    }
    for (std::size_t i = 0; i < passMs_.size() && i < passNames.size(); ++i) {
        std::snprintf(line, sizeof line, " gpu_%s_ms=%.2f", passNames[i].c_str(), passMs_[i]);
        text += line;
    }
    return text;
}
