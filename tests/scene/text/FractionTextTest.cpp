/*
 * Checks how a decimal value is written as a fraction: the text for a table of values, tolerances
 * and denominator limits, and the empty text for values that cannot be written. One parameterised
 * test passes each row straight to formatAsFraction and compares the whole string.
 */
#include "scene/text/FractionText.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// An empty expected text means that no fraction was found or the limit was refused. withSign puts
// a plus before zero and positive values; integerForm decides between 3 and 3/1.
struct FractionCase {
    const char* name;
    double value;
    bool withSign;
    double tolerance;
    int largestDenominator;
    bool integerForm;
    char separator;
    const char* expected;
};

class FractionTextTest : public ::testing::TestWithParam<FractionCase> {};

TEST_P(FractionTextTest, WritesTheFirstFractionWithinTolerance) {
    const FractionCase& c = GetParam();
    EXPECT_EQ(formatAsFraction(c.value, c.withSign, c.tolerance, c.largestDenominator, c.integerForm, c.separator),
              c.expected)
        << "value " << c.value;
}

// The integer part is folded back into the numerator: 1.7777778 is 1 + 7/9, written as 16:9. For
// 0.123 the nearest fraction up to 16 is 1/8 = 0.125, off by 0.002 and so outside the tolerance of
// 0.001.
INSTANTIATE_TEST_SUITE_P(
    Table, FractionTextTest,
    ::testing::Values(
        FractionCase{"Half", 0.5, false, 0.001, 16, true, '/', "1/2"},
        FractionCase{"NegativeHalf", -0.5, false, 0.001, 16, true, '/', "-1/2"},
        FractionCase{"NegativeImproper", -1.5, false, 0.001, 16, true, '/', "-3/2"},  // improper, sign applied once
        FractionCase{"Third", 0.3333, false, 0.001, 16, true, '/', "1/3"},
        FractionCase{"QuarterWithSign", 0.25, true, 0.001, 32, true, '/', "+1/4"},
        FractionCase{"ThreeQuartersWithSign", 0.75, true, 0.001, 32, true, '/', "+3/4"},
        FractionCase{"NearIntegerAsInteger", 2.9995, false, 0.001, 16, true, '/', "3"},  // the right bound 1/1 first
        FractionCase{"NearIntegerAsFraction", 2.9995, false, 0.001, 16, false, '/', "3/1"},
        FractionCase{"Zero", 0.0, false, 0.001, 16, true, '/', "0"},
        FractionCase{"ZeroWithSign", 0.0, true, 0.001, 16, true, '/', "+0"},
        FractionCase{"TinyNegativeIsZero", -0.0004, false, 0.001, 16, true, '/', "0"},   // no "-0"
        FractionCase{"NeedsLargerDenominator", 0.123, false, 0.001, 16, true, '/', ""},  // next mediant would need 17
        FractionCase{"Tenth", 0.1, false, 0.001, 16, true, '/', "1/10"},
        FractionCase{"LargestDenominatorBelowTwo", 2.0, false, 0.001, 1, true, '/', ""},  // largest denominator below 2
        FractionCase{"RatioSeparator", 1.7777778, false, 0.001, 20, true, ':', "16:9"},
        FractionCase{"NearOneWithSign", 0.9996, true, 0.001, 32, true, '/', "+1"}),
    [](const ::testing::TestParamInfo<FractionCase>& row) { return std::string(row.param.name); });

TEST(FractionTextEdgeTest, RefusesValuesWithoutAnIntegerPart) {
    EXPECT_EQ(formatAsFraction(std::numeric_limits<double>::quiet_NaN(), false, 0.001, 16, true, '/'), "");
    EXPECT_EQ(formatAsFraction(std::numeric_limits<double>::infinity(), false, 0.001, 16, true, '/'), "");
    // 1e300 is finite, but its integer part fits no built-in integer type.
    EXPECT_EQ(formatAsFraction(1e300, false, 0.001, 16, true, '/'), "");
}

}  // namespace
