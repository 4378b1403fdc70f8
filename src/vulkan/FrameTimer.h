#pragma once

#include <chrono>
#include <vector>

// Frame durations and frame-to-frame intervals with a short history for the timing display.
class FrameTimer {
public:
    static constexpr std::size_t kHistoryLength = 299;

    void start();
    // At the start of a frame: stamps it and measures the interval since the previous start.
    void beginFrame();
    // At the end of a frame.
    void update();

    struct Series {
        std::vector<float> history;
        float mean = 0.0f;
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    double frameMicroseconds() const { return frameMicroseconds_; }
    // Since the start of the last frame.
    double secondsSinceFrameStart() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart_).count();
    }
    double intervalMicroseconds() const { return intervalMicroseconds_; }
    float frameMilliseconds() const { return frameMilliseconds_; }
    float intervalMilliseconds() const { return intervalMilliseconds_; }
    const Series& frames() const { return frames_; }
    const Series& intervals() const { return intervals_; }

private:
    static void append(Series& series, float value);

    std::chrono::steady_clock::time_point frameStart_{};
    std::chrono::steady_clock::time_point frameEnd_{};
    double frameMicroseconds_ = 0.0;
    double intervalMicroseconds_ = 0.0;
    float frameMilliseconds_ = 0.0f;
    float intervalMilliseconds_ = 0.0f;
    Series frames_;
    Series intervals_;
};
