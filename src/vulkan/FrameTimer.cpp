/*
 * Turns steady-clock stamps into a frame's duration and its start-to-start interval, then adds
 * both to bounded histories and recomputes their statistics. Call start first, then beginFrame and
 * update in turn for each frame, because update measures from the stamp beginFrame left.
 */
#include "vulkan/FrameTimer.h"

#include <algorithm>
#include <numeric>

void FrameTimer::start() {
    *this = FrameTimer();
    // The history peaks at 299 entries, so append never has to reallocate.
    frames_.history.reserve(kHistoryLength + 1);
    intervals_.history.reserve(kHistoryLength + 1);
    frameStart_ = std::chrono::steady_clock::now();
    frameEnd_ = frameStart_;
}

void FrameTimer::beginFrame() {
    const auto now = std::chrono::steady_clock::now();
    intervalMicroseconds_ = std::chrono::duration<double, std::micro>(now - frameStart_).count();
    frameStart_ = now;
}

void FrameTimer::update() {
    frameEnd_ = std::chrono::steady_clock::now();
    frameMicroseconds_ = std::chrono::duration<double, std::micro>(frameEnd_ - frameStart_).count();
    frameMilliseconds_ = static_cast<float>(frameMicroseconds_ / 1000.0);
    intervalMilliseconds_ = static_cast<float>(intervalMicroseconds_ / 1000.0);
    append(frames_, frameMilliseconds_);
    append(intervals_, intervalMilliseconds_);
}

// A full history drops its oldest value before the push, so the range is never empty when the
// minimum and maximum are dereferenced.
void FrameTimer::append(Series& series, float value) {
    while (series.history.size() > kHistoryLength - 1) series.history.erase(series.history.begin());
    series.history.push_back(value);
    const auto [lo, hi] = std::minmax_element(series.history.begin(), series.history.end());
    series.minimum = *lo;
    series.maximum = *hi;
    series.mean = std::accumulate(series.history.begin(), series.history.end(), 0.0f) /
                  static_cast<float>(series.history.size());
}
