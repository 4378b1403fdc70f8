#include "commands/StructureCycling.h"

#include <gtest/gtest.h>

namespace {

struct CycleCase {
    const char* name;
    std::size_t count;
    std::size_t current; // count or more: no current structure
    bool reverse;
    std::size_t expected;
};

class CycleTarget : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CycleTarget, WrapsAtBothEnds) {
    const CycleCase& c = GetParam();
    EXPECT_EQ(cycleTarget(c.count, c.current, c.reverse), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tab, CycleTarget,
    ::testing::Values(CycleCase{"TabFromLast", 3, 2, false, 0},       // Tab from the last gives the first
                      CycleCase{"ShiftTabFromLast", 3, 2, true, 1},   // Shift+Tab from the last
                      CycleCase{"ShiftTabFromFirst", 3, 0, true, 2},  // Shift+Tab from the first gives the last
                      CycleCase{"TabFromFirst", 3, 0, false, 1},
                      CycleCase{"TabWithoutCurrent", 3, 3, false, 0},      // none current: Tab gives the first
                      CycleCase{"ShiftTabWithoutCurrent", 3, 3, true, 1},  // and Shift+Tab the one before the last
                      CycleCase{"TabInPair", 2, 1, false, 0}, CycleCase{"ShiftTabInPair", 2, 0, true, 1}),
    [](const ::testing::TestParamInfo<CycleCase>& row) { return std::string(row.param.name); });

} // namespace
