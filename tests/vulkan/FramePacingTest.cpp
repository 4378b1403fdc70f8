#include "vulkan/FramePacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace {

FrameActivity atRest() {
    FrameActivity activity;
    activity.secondsSinceInput = 30.0;
    activity.secondsSinceFrameStart = 0.0;
    activity.limitFps = false;
    return activity;
}

TEST(FramePacingTest, WhatKeepsFramesComingAndWhatLetsTheLoopRest) {
    struct Case {
        const char* name;
        void (*change)(FrameActivity&);
        double wait;
    };
    const Case cases[] = {
        {"nothing happens", [](FrameActivity&) {}, FramePacing::kNoFrameWanted},
        {"input a moment ago", [](FrameActivity& a) { a.secondsSinceInput = 0.2; }, 0.0},
        {"input long ago", [](FrameActivity& a) { a.secondsSinceInput = 2.0; }, FramePacing::kNoFrameWanted},
        {"events queued", [](FrameActivity& a) { a.eventsQueued = true; }, 0.0},
        {"events delivered", [](FrameActivity& a) { a.eventsDelivered = true; }, 0.0},
        {"a document changing", [](FrameActivity& a) { a.documentsChanging = true; }, 0.0},
        {"a view to draw again", [](FrameActivity& a) { a.viewsAwaitRedraw = true; }, 0.0},
        {"work on other threads", [](FrameActivity& a) { a.backgroundWork = true; },
         FramePacing::kBackgroundPollSeconds},
        {"an animation", [](FrameActivity& a) { a.interfaceRedraw = 0.0; }, 0.0},
        {"a fade that starts later", [](FrameActivity& a) { a.interfaceRedraw = 1.5; }, 1.5},
        {"a lagging preview due later", [](FrameActivity& a) { a.secondsUntilPreview = 0.7; }, 0.7},
        {"a preview past due (its view not drawn)", [](FrameActivity& a) { a.secondsUntilPreview = -0.2; },
         FramePacing::kNoFrameWanted},
        {"a preview due after a fade", [](FrameActivity& a) {
             a.interfaceRedraw = 0.3;
             a.secondsUntilPreview = 0.8;
         }, 0.3},
        {"a quit request", [](FrameActivity& a) { a.quitPending = true; }, 0.0},
    };
    for (const Case& c : cases) {
        FramePacing pacing;
        FrameActivity activity = atRest();
        c.change(activity);
        EXPECT_DOUBLE_EQ(pacing.secondsUntilNextFrame(activity), c.wait) << c.name;
    }
}

TEST(FramePacingTest, DeliveredEventsAndChangedDocumentsGetAFewFramesToSettle) {
    FramePacing pacing;
    FrameActivity delivered = atRest();
    delivered.eventsDelivered = true;
    EXPECT_EQ(pacing.secondsUntilNextFrame(delivered), 0.0);
    // The frames in which the jobs started there hand in their results.
    for (std::uint32_t i = 1; i < FramePacing::kSettleFrames; ++i)
        EXPECT_EQ(pacing.secondsUntilNextFrame(atRest()), 0.0) << "frame " << i;
    EXPECT_EQ(pacing.secondsUntilNextFrame(atRest()), FramePacing::kNoFrameWanted);
}

TEST(FramePacingTest, AViewThatNeverDrawsDoesNotKeepTheLoopTurning) {
    FramePacing pacing;
    FrameActivity waiting = atRest();
    waiting.viewsAwaitRedraw = true;
    for (std::uint32_t i = 0; i < FramePacing::kMaxViewWaitFrames; ++i)
        EXPECT_EQ(pacing.secondsUntilNextFrame(waiting), 0.0);
    EXPECT_EQ(pacing.secondsUntilNextFrame(waiting), FramePacing::kNoFrameWanted);
    // Once drawn, a later request gets its frames again.
    pacing.secondsUntilNextFrame(atRest());
    EXPECT_EQ(pacing.secondsUntilNextFrame(waiting), 0.0);
}

TEST(FramePacingTest, ContinuousFramesKeepToTheFrameRateLimit) {
    FramePacing pacing;
    FrameActivity moving = atRest();
    moving.interfaceRedraw = 0.0;
    moving.limitFps = true;
    moving.maxFps = 50.0f;
    moving.secondsSinceFrameStart = 0.005;
    EXPECT_NEAR(pacing.secondsUntilNextFrame(moving), 0.015, 1e-9);
    moving.secondsSinceFrameStart = 0.05;  // a slow frame: the next one at once
    EXPECT_EQ(pacing.secondsUntilNextFrame(moving), 0.0);
    moving.limitFps = false;
    moving.secondsSinceFrameStart = 0.0;
    EXPECT_EQ(pacing.secondsUntilNextFrame(moving), 0.0);
    // The limit never turns a rest into frames.
    FrameActivity rest = atRest();
    rest.limitFps = true;
    EXPECT_EQ(pacing.secondsUntilNextFrame(rest), FramePacing::kNoFrameWanted);
}

// Paced frames as the window runs them: each frame takes its duration, then the window waits
// what the pacing asks, in whole milliseconds and at least one (its timer's), and the frame
// starts a little after the timer (the event loop's turn). The average time from one frame's
// start to the next never goes below the limit's interval, and stays at it while the frames
// are shorter than it: their lateness does not add up. A frame longer than the interval
// takes what it takes, and the next one follows at once.
TEST(FramePacingTest, PacedFramesKeepTheLimitsRateOnAverageAndNeverExceedIt) {
    struct Case {
        const char* name;
        float maxFps;
        std::function<double(std::size_t)> duration; // of frame i, in seconds
    };
    constexpr double kTurn = 0.0003; // from the timer to the frame's start
    const Case cases[] = {
        {"short frames", 60.0f, [](std::size_t) { return 0.004; }},
        {"frames just under the interval", 60.0f, [](std::size_t) { return 0.015; }},
        {"frames of varying length", 60.0f, [](std::size_t i) { return 0.008 + 0.001 * double(i % 8); }},
        {"a slow frame now and then", 60.0f, [](std::size_t i) { return i % 10 == 3 ? 0.040 : 0.012; }},
        {"a high limit", 144.0f, [](std::size_t) { return 0.003; }},
        {"a low limit", 24.0f, [](std::size_t) { return 0.015; }},
        {"frames longer than the interval", 60.0f, [](std::size_t) { return 0.020; }},
    };
    for (const Case& c : cases) {
        FramePacing pacing;
        FrameActivity moving = atRest();
        moving.interfaceRedraw = 0.0;
        moving.limitFps = true;
        moving.maxFps = c.maxFps;
        const double interval = 1.0 / double(c.maxFps);
        constexpr std::size_t kFrames = 240;
        double start = 1000.0;
        const double first = start;
        // What the frames would take, each at least an interval.
        double atMost = 0.0;
        for (std::size_t i = 0; i < kFrames; ++i) {
            moving.frameStart = start;
            moving.secondsSinceFrameStart = c.duration(i);
            const double wait = pacing.secondsUntilNextFrame(moving);
            ASSERT_GE(wait, 0.0) << c.name;
            ASSERT_LE(wait, interval) << c.name << ", frame " << i;
            const double waited = wait > 0.0 ? std::max(std::ceil(wait * 1000.0), 1.0) / 1000.0 : 0.0;
            start += c.duration(i) + waited + kTurn;
            atMost += std::max(c.duration(i) + kTurn, interval);
        }
        const double average = (start - first) / double(kFrames);
        EXPECT_GE(average, interval * (1.0 - 1e-9)) << c.name << ": faster than the limit";
        EXPECT_LE(average, atMost / double(kFrames) + interval * 0.005) << c.name << ": slower than the frames";
    }
}

// A run of paced frames ends with a wait longer than the limit's or with a rest: the frame
// after it starts a run of its own, with no frame following it sooner than the interval.
TEST(FramePacingTest, AFrameAfterALongerWaitBeginsARunOfItsOwn) {
    const double interval = 1.0 / 60.0;
    struct Case {
        const char* name;
        void (*between)(FrameActivity&); // the activity of the frame before the gap
        double gap;                      // from that frame's start to the next one's
    };
    const Case cases[] = {
        {"a fade due later", [](FrameActivity& a) { a.interfaceRedraw = 0.2505; }, 0.2505},
        {"a rest until input", [](FrameActivity& a) { a.interfaceRedraw = FramePacing::kNoFrameWanted; }, 3.1234},
        {"the event loop held up", [](FrameActivity&) {}, 0.0571},
    };
    for (const Case& c : cases) {
        FramePacing pacing;
        FrameActivity moving = atRest();
        moving.interfaceRedraw = 0.0;
        moving.limitFps = true;
        moving.maxFps = 60.0f;
        double start = 50.0;
        for (int i = 0; i < 5; ++i) {
            moving.frameStart = start;
            moving.secondsSinceFrameStart = 0.010;
            start += 0.010 + pacing.secondsUntilNextFrame(moving);
        }
        FrameActivity before = moving;
        before.frameStart = start;
        before.secondsSinceFrameStart = 0.010;
        c.between(before);
        pacing.secondsUntilNextFrame(before);
        // The next frame, 10 ms long, some time after: a whole interval to the one after it.
        start += c.gap;
        moving.frameStart = start;
        moving.secondsSinceFrameStart = 0.010;
        EXPECT_NEAR(pacing.secondsUntilNextFrame(moving), interval - 0.010, 1e-9) << c.name;
    }
}

}  // namespace
