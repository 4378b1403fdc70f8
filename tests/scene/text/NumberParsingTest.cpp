/*
 * Checks the parsers that turn text fields into floats, doubles, integers and values with an
 * uncertainty in parentheses, and the splitting of a line into fields. Several tests preset the
 * outputs to values that no row expects, which tells a written zero from an output left alone.
 * Callers meet both: some failures write a result, while misplaced parentheses write nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "scene/text/NumberParsing.h"

TEST(NumberParsingTest, ParseFloatCases) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // A blank is taken before the number but not after it, a lone point counts as 0, and an
    // underflow such as 1e-50 succeeds with 0. The failing rows write 0 over the preset -7.
    const Case cases[] = {
        {"1.5", true, 1.5f},   {" 1.5", true, 1.5f},   {"1.5 ", false, 0.0f}, {".", true, 0.0f},
        {"", false, 0.0f},     {"1e-50", true, 0.0f},  {"0x10", true, 16.0f}, {"1,5", false, 0.0f},
        {"+2", true, 2.0f},    {"-0.25", true, -0.25f}, {"abc", false, 0.0f},
    };
    for (const Case& c : cases) {
        float value = -7.0f;
        EXPECT_EQ(parseFloat(c.text, value), c.ok) << c.text;
        EXPECT_FLOAT_EQ(value, c.value) << c.text;
    }
    float value = 0.0f;
    // 1e39 lies above the largest float, about 3.4e38. The call fails yet leaves infinity in the
    // output, and nan is likewise both refused and written.
    EXPECT_FALSE(parseFloat("1e39", value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_FALSE(parseFloat("nan", value));
    EXPECT_TRUE(std::isnan(value));
}

TEST(NumberParsingTest, ParseDoubleRejectsPartialAndNonFiniteFields) {
    double value = 1.0;
    EXPECT_TRUE(parseDouble("1e300", value));
    EXPECT_FALSE(parseDouble("1e400", value));
    EXPECT_FALSE(parseDouble("inf", value));
    EXPECT_FALSE(parseDouble("-nan", value));
    EXPECT_FALSE(parseDouble("1.2.3", value));
    EXPECT_TRUE(parseDouble("1e-400", value));
    EXPECT_EQ(value, 0.0);
    // Out of range without an exponent, or with one that does not say which way: strtod's
    // answer, zero for the tiny ones and infinity for the huge ones.
    const std::string zeros(400, '0');
    struct Range {
        std::string text;
        bool ok;
        double value;
    };
    // Digits and exponent have to be weighed together: 400 zeros and a 1 after the point are
    // 1e-401, and times 1e400 that is 0.1, an ordinary value. A 1 with 400 zeros and e-50 is still
    // 1e350, above the double limit of about 1.8e308.
    const Range ranges[] = {
        {"0." + zeros + "1", true, 0.0},
        {"-0." + zeros + "1", true, -0.0},
        {"." + zeros + "5e2", true, 0.0},
        {"0." + zeros + "1e400", true, 0.1},
        {"1" + zeros, false, HUGE_VAL},
        {"1" + zeros + "e-50", false, HUGE_VAL},
        {"0x0." + zeros + "1p0", true, 0.0},
        {"0x1p-2000", true, 0.0},
        {"0x1p2000", false, HUGE_VAL},
    };
    for (const Range& r : ranges) {
        double v = 7.0;
        EXPECT_EQ(parseDouble(r.text, v), r.ok) << r.text.substr(0, 12);
        EXPECT_DOUBLE_EQ(v, r.value) << r.text.substr(0, 12);
    }
    EXPECT_TRUE(parseDouble(".", value));
    EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(parseDouble("-.5", value));
    EXPECT_EQ(value, -0.5);
}

TEST(NumberParsingTest, ValueWithUncertainty) {
    struct Case {
        const char* text;
        bool ok;
        double value;
        double uncertainty;
    };
    // The digits in parentheses count units of the last decimal written, and an exponent scales
    // them too: 1.234(5) gives 5 × 0.001, and 1.5e-3(2) gives 2 × 0.1 × 0.001 = 0.0002.
    const Case cases[] = {
        {"1.234(5)", true, 1.234, 0.005}, {"12(3)", true, 12.0, 3.0},     {"0.10(12)", true, 0.10, 0.12},
        {"1.234", true, 1.234, 0.0},      {".", true, 0.0, 0.0},          {"1.5e-3(2)", true, 1.5e-3, 0.0002},
        {"10.523(4)", true, 10.523, 0.004}, {"?", false, 0.0, 0.0},       {"", false, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        double value = -1.0;
        double uncertainty = -1.0;
        EXPECT_EQ(parseValueWithUncertainty(c.text, value, uncertainty), c.ok) << c.text;
        EXPECT_NEAR(value, c.value, 1e-12) << c.text;
        EXPECT_NEAR(uncertainty, c.uncertainty, 1e-12) << c.text;
    }
    // Wrongly placed parentheses fail and leave both outputs alone.
    for (const char* text : {"(5)", "1.2(3", "1.234)", "1.2()", "1.2(3)x"}) {
        double value = 7.0;
        double uncertainty = 8.0;
        EXPECT_FALSE(parseValueWithUncertainty(text, value, uncertainty)) << text;
        EXPECT_EQ(value, 7.0) << text;
        EXPECT_EQ(uncertainty, 8.0) << text;
    }
    double value = 0.0;
    double uncertainty = 5.0;
    // A sign inside well-placed parentheses fails too, but here the value is written and the
    // uncertainty becomes 0.
    EXPECT_FALSE(parseValueWithUncertainty("1.2(-3)", value, uncertainty));
    EXPECT_DOUBLE_EQ(value, 1.2);
    EXPECT_EQ(uncertainty, 0.0);

    float f = 0.0f;
    float fu = 0.0f;
    EXPECT_TRUE(parseValueWithUncertainty("0.0345(12)", f, fu));
    EXPECT_FLOAT_EQ(f, 0.0345f);
    EXPECT_FLOAT_EQ(fu, 0.0012f);
    EXPECT_FALSE(parseValueWithUncertainty("1e39", f, fu));
}

TEST(NumberParsingTest, StrictIntegers) {
    std::int32_t value = 5;
    EXPECT_TRUE(parseIntStrict("-12", value));
    EXPECT_EQ(value, -12);
    EXPECT_TRUE(parseIntStrict("+7", value));
    EXPECT_EQ(value, 7);
    // Unlike parseFloat, this takes no leading blank. 2147483648 is one above the largest 32-bit
    // signed integer. The output is 0 after each failure.
    for (const char* bad : {"", "2147483648", "1.0", "12a", " 1", "+", "+-1"}) {
        EXPECT_FALSE(parseIntStrict(bad, value)) << bad;
        EXPECT_EQ(value, 0);
    }
    std::uint64_t count = 0;
    // 2^64 − 1 is the largest value that fits; one more fails instead of wrapping to 0.
    EXPECT_TRUE(parseUnsignedStrict("18446744073709551615", count));
    EXPECT_FALSE(parseUnsignedStrict("18446744073709551616", count));
    EXPECT_FALSE(parseUnsignedStrict("-1", count));
    EXPECT_FALSE(parseUnsignedStrict("1 ", count));
}

TEST(NumberParsingTest, FieldsSplitAtBlanksAndTabsOnly) {
    // The vertical tab does not separate here, so b and c stay in one field.
    const auto fields = splitFields(" a\t b\vc  d ");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "a");
    EXPECT_EQ(fields[1], "b\vc");
    EXPECT_EQ(fields[2], "d");
    EXPECT_EQ(splitFieldsLimited("1 2 3 4 5", 3).size(), 3u);
    EXPECT_TRUE(splitFields("  \t ").empty());
}
