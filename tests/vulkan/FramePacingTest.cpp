#include "vulkan/FramePacing.h"

#include <gtest/gtest.h>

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

}  // namespace
