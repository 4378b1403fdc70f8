/*
 * Checks how many threads the software device is given: chosen() makes the decision from plain
 * values, and apply() carries it into the environment variable.
 */
#include "vulkan/SoftwareDeviceThreads.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SoftwareDeviceThreadsTest, CapsThePoolUnlessTheUserChoseACount) {
    struct Case {
        unsigned hardware;
        bool set;
        std::optional<unsigned> count;
    };
    // A count the user set gives no value, whatever the hardware reports. Otherwise the hardware
    // count is used, held between 1 and kMost.
    const Case cases[] = {
        {15, false, SoftwareDeviceThreads::kMost},
        {64, false, SoftwareDeviceThreads::kMost},
        {SoftwareDeviceThreads::kMost, false, SoftwareDeviceThreads::kMost},
        {4, false, 4u},
        // An unknown count still leaves the device one thread of its own.
        {0, false, 1u},
        {15, true, std::nullopt},
        {0, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoftwareDeviceThreads::chosen(c.hardware, c.set), c.count) << c.hardware << (c.set ? " set" : "");
}

TEST(SoftwareDeviceThreadsTest, KeepsTheVariableTheUserSet) {
    // qgetenv() returns the same empty array for an unset and an empty variable, so this flag
    // decides how to restore it. The checks do not stop the test, so the restoring runs even after
    // a failure.
    const bool wasSet = qEnvironmentVariableIsSet("LP_NUM_THREADS");
    const QByteArray was = qgetenv("LP_NUM_THREADS");
    qputenv("LP_NUM_THREADS", "3");
    SoftwareDeviceThreads::apply();
    EXPECT_EQ(qgetenv("LP_NUM_THREADS"), "3");
    qunsetenv("LP_NUM_THREADS");
    SoftwareDeviceThreads::apply();
    EXPECT_EQ(qgetenv("LP_NUM_THREADS").toUInt(), *SoftwareDeviceThreads::chosen(std::thread::hardware_concurrency(), false));
    if (wasSet) qputenv("LP_NUM_THREADS", was);
    else qunsetenv("LP_NUM_THREADS");
}

} // namespace
