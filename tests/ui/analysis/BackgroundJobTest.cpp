/*
 * Exercises a job that runs a callable apart from the calling thread and hands its result back
 * through polling. The long-running workers loop until their JobControl reports a stop request, so
 * they end only when a newer start or the job's destruction asks them to.
 */
#include "ui/analysis/BackgroundJob.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Gives up after 500 rounds of 2 ms, about a second, so a job that never delivers ends in a failed
// assertion and not an endless wait.
template <class R>
std::optional<R> waitFor(BackgroundJob<R>& job) {
    for (int n = 0; n < 500; ++n) {
        if (auto r = job.poll()) return r;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

TEST(BackgroundJobTest, ARecomputeSupersedesTheRunningOne) {
    BackgroundJob<int> job;
    EXPECT_FALSE(job.running());
    std::atomic<bool> firstStopped{false};
    job.start([&](JobControl& control) {
        while (!control.stopRequested()) std::this_thread::sleep_for(1ms);  // a long computation
        firstStopped = true;
        return 1;
    });
    EXPECT_TRUE(job.running());
    EXPECT_FALSE(job.poll().has_value());
    job.start([](JobControl& control) {
        control.setProgress(0.5f);
        return 2;
    });
    const std::optional<int> result = waitFor(job);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 2);  // never the superseded one's
    EXPECT_FALSE(job.running());
    EXPECT_FALSE(job.poll().has_value());  // taken once
    // The superseded worker may still be asleep when the second result arrives, so its flag gets a
    // bounded wait of its own.
    for (int n = 0; n < 500 && !firstStopped; ++n) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(firstStopped);
}

TEST(BackgroundJobTest, DestructionStopsAndJoins) {
    std::atomic<bool> stopped{false};
    {
        BackgroundJob<int> job;
        job.start([&](JobControl& control) {
            while (!control.stopRequested()) std::this_thread::sleep_for(1ms);
            stopped = true;
            return 0;
        });
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
