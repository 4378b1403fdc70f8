#include "ProgramSandbox.h"
#include "app/FrameStatistics.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace {

TEST(FrameStatistics, RequestedFramesIsAWholeNumberAboveZero) {
    const std::map<std::string, std::optional<std::uint32_t>> cases = {
        {"", std::nullopt},    {"0", std::nullopt},  {"-3", std::nullopt}, {"12x", std::nullopt},
        {" 5", std::nullopt},  {"abc", std::nullopt}, {"1", 1u},           {"250", 250u},
        {"99999999999", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        const auto frames = FrameStatistics::requestedFrames(
            [&](const char* name) -> std::optional<std::string> {
                if (std::string(name) == "VEXORAL_FRAME_STATS") return value;
                return std::nullopt;
            });
        EXPECT_EQ(frames, expected) << "'" << value << "'";
    }
    EXPECT_EQ(FrameStatistics::requestedFrames([](const char*) { return std::nullopt; }), std::nullopt);
}

// Waits while nothing is ready, turns through the warm-up without timing it, then times
// every frame until both the frame count and the timed seconds are reached.
TEST(FrameStatistics, WaitsWarmsUpThenTimesUntilFramesAndSecondsAreBothReached) {
    FrameStatistics stats(4);
    double t = 100.0;
    EXPECT_EQ(stats.afterFrame(t, false), FrameStatistics::Step::Wait);
    EXPECT_EQ(stats.afterFrame(t += 1.0, false), FrameStatistics::Step::Wait);
    EXPECT_EQ(stats.afterFrame(t += 0.1, true), FrameStatistics::Step::Turn);  // warm-up starts
    const double warmupStart = t;
    // Not ready again in the warm-up (a turn's own update): it goes on turning.
    while (t < warmupStart + FrameStatistics::kWarmupSeconds - 0.5)
        EXPECT_EQ(stats.afterFrame(t += 0.5, false), FrameStatistics::Step::Turn);
    EXPECT_TRUE(stats.frameMilliseconds().empty());
    EXPECT_EQ(stats.afterFrame(t += 0.5, true), FrameStatistics::Step::Turn);  // timing starts here
    // Four frames of 1 s reach the count and the seconds together at the fourth.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stats.afterFrame(t += 1.0, true), FrameStatistics::Step::Turn);
    EXPECT_EQ(stats.afterFrame(t += 1.0, true), FrameStatistics::Step::TurnTimingPasses);
    ASSERT_EQ(stats.frameMilliseconds().size(), 4u);
    EXPECT_NEAR(stats.frameMilliseconds()[0], 1000.0, 1e-6);
    // Then frames with the pass timestamps on, untimed, each pass keeping its least.
    for (std::uint32_t i = 1; i < FrameStatistics::kPassFrames; ++i) {
        stats.addPassTimes({2.0 + i % 3, 5.0 - i % 2});
        EXPECT_EQ(stats.afterFrame(t += 1.0, true), FrameStatistics::Step::TurnTimingPasses);
    }
    stats.addPassTimes({2.5, 4.5});
    EXPECT_EQ(stats.afterFrame(t += 1.0, true), FrameStatistics::Step::Finish);
    EXPECT_EQ(stats.afterFrame(t += 1.0, true), FrameStatistics::Step::Finish);
    EXPECT_EQ(stats.frameMilliseconds().size(), 4u);
    const std::string report = stats.report({"culling", "composite"});
    EXPECT_NE(report.find(" gpu_culling_ms=2.00 gpu_composite_ms=4.00"), std::string::npos) << report;
}

TEST(FrameStatistics, FastFramesRunForTheTimedSecondsAndTheReportSummarisesThem) {
    FrameStatistics stats(2);
    double t = 0.0;
    stats.afterFrame(t, true);  // the warm-up starts
    while (t < FrameStatistics::kWarmupSeconds) stats.afterFrame(t += 0.5, true);  // the last one starts the timing
    ASSERT_TRUE(stats.frameMilliseconds().empty());
    // Frames of 10, 20, 30 ms and so on, repeated until the timed seconds are over.
    FrameStatistics::Step step = FrameStatistics::Step::Turn;
    int frames = 0;
    const double timingStart = t;
    for (int i = 0; step == FrameStatistics::Step::Turn; ++i, ++frames)
        step = stats.afterFrame(t += 0.010 * (1 + i % 3), true);
    EXPECT_GE(t - timingStart, FrameStatistics::kTimedSeconds);
    EXPECT_LT(t - timingStart, FrameStatistics::kTimedSeconds + 0.031);
    const std::string report = stats.report();
    EXPECT_NE(report.find("frames=" + std::to_string(stats.frameMilliseconds().size())), std::string::npos) << report;
    EXPECT_NE(report.find("best_ms=10.00"), std::string::npos) << report;
    EXPECT_NE(report.find("median_ms=20.00"), std::string::npos) << report;
    EXPECT_NE(report.find("worst_ms=30.00"), std::string::npos) << report;
    EXPECT_NE(report.find("fps=50."), std::string::npos) << report;
}

TEST(FrameStatistics, NothingReadyForTheLongestWaitEndsTheRunWithoutTimes) {
    FrameStatistics stats(5);
    EXPECT_EQ(stats.afterFrame(0.0, false), FrameStatistics::Step::Wait);
    EXPECT_EQ(stats.afterFrame(FrameStatistics::kLongestWaitSeconds - 1.0, false), FrameStatistics::Step::Wait);
    EXPECT_EQ(stats.afterFrame(FrameStatistics::kLongestWaitSeconds + 1.0, false), FrameStatistics::Step::Finish);
    EXPECT_NE(stats.report().find("nothing was timed"), std::string::npos);
}

// The real program on the virtual display times a small file's frames by itself, prints
// them and ends with success.
TEST(FrameStatistics, TheProgramTimesItsFramesPrintsThemAndQuits) {
    VX_REQUIRE_DISPLAY();
    ProgramSandbox sandbox;
    const QString xyz = sandbox.writeWater();
    ASSERT_FALSE(xyz.isEmpty());
    QProcessEnvironment env = sandbox.environment();
    env.insert("VEXORAL_FRAME_STATS", "5");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VX_EXECUTABLE), {xyz});
    ASSERT_TRUE(program.waitForStarted());
    const bool finished = program.waitForFinished(240000);
    const QByteArray out = program.readAllStandardOutput();
    if (!finished) program.kill();
    ASSERT_TRUE(finished) << out.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << out.toStdString() << program.readAllStandardError().toStdString();
    const int at = out.indexOf("frame statistics: frames=");
    ASSERT_GE(at, 0) << out.toStdString();
    const int frames = std::atoi(out.constData() + at + static_cast<int>(std::strlen("frame statistics: frames=")));
    EXPECT_GE(frames, 5) << out.toStdString();
    EXPECT_NE(out.indexOf("median_ms="), -1) << out.toStdString();
    EXPECT_NE(out.indexOf("gpu_composite_ms="), -1) << out.toStdString();
}

// The CPU time given with the frames is reported per timed frame; a run that gave none, or a
// clock that went backwards, reports none.
TEST(FrameStatistics, ReportsTheCpuTimeOfATimedFrame) {
    struct Case {
        double cpuAtStart;
        double cpuAtEnd;
        const char* expected; // nullptr: no cpu_ms in the line
    };
    const Case cases[] = {{10.0, 10.6, " cpu_ms=150.00"}, {-1.0, -1.0, nullptr}, {10.0, 9.0, nullptr}};
    for (const Case& c : cases) {
        FrameStatistics stats(4);
        double t = 0.0;
        stats.afterFrame(t, true, 0.0);
        while (t < FrameStatistics::kWarmupSeconds) stats.afterFrame(t += 0.5, true, c.cpuAtStart);
        for (int i = 0; i < 3; ++i) stats.afterFrame(t += 1.0, true, c.cpuAtStart);
        ASSERT_EQ(stats.afterFrame(t += 1.0, true, c.cpuAtEnd), FrameStatistics::Step::TurnTimingPasses);
        const std::string report = stats.report();
        if (c.expected) EXPECT_NE(report.find(c.expected), std::string::npos) << report;
        else EXPECT_EQ(report.find("cpu_ms"), std::string::npos) << report;
    }
}

} // namespace
