/*
 * Checks the text of a symmetry operation: each coordinate is one row of the rotation plus its
 * translation, and the three are joined by commas, as in x−y, x, z+1/3. The table covers signs,
 * rounding and rows that come out empty.
 */
#include "scene/text/SymmetryOperationText.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// Negative coefficients are written with this string, here U+2212, whereas a negative translation
// keeps the ASCII hyphen, as in −z-1/4.
constexpr const char* minus = "\u2212";

// The nine rotation values are given row by row: 1, -1, 0 at the start makes the first coordinate
// x−y.
SymmetryOperation operation(std::array<double, 9> rotation, std::array<double, 3> translation) {
    SymmetryOperation op;
    op.rotation = rotation;
    op.translation = translation;
    return op;
}

struct TextCase {
    const char* name;
    SymmetryOperation op;
    std::string expected;
};

class SymmetryOperationTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SymmetryOperationTextTest, WritesTheCoordinateTriplet) {
    EXPECT_EQ(symmetryOperationToText(GetParam().op, minus), GetParam().expected);
}

// 0.9996 is close enough to 1 to be written as +1, and 1e-9 close enough to 0 to be dropped. A NaN
// coefficient is neither above nor below 0, so it adds no term.
INSTANTIATE_TEST_SUITE_P(
    Table, SymmetryOperationTextTest,
    ::testing::Values(
        TextCase{"Identity", operation({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}), "x, y, z"},
        TextCase{"Inversion", operation({-1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 0, 0}), "\u2212x, \u2212y, \u2212z"},
        TextCase{"CombinedRowsAndThird", operation({1, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1.0 / 3.0}),
                 "x\u2212y, x, z+1/3"},
        TextCase{"MixedSignsHalfAndQuarter", operation({-1, 1, 0, 0, 1, 0, 0, 0, -1}, {0.5, 0, -0.25}),
                 "\u2212x+y+1/2, y, \u2212z-1/4"},
        // Only the sign of a coefficient counts.
        TextCase{"OnlySignsCount", operation({2, 0, 0, 0, -2, 0, 0, 0, 1}, {0, 0, 0}), "x, \u2212y, z"},
        TextCase{"TranslationsRounded", operation({1, 0, 0, 0, 1, 0, 0, 0, 1}, {1e-9, 0.9996, 0.5}), "x, y+1, z+1/2"},
        // A row of a translation only, and an empty row that starts the text with the separator.
        TextCase{"TranslationOnlyRow", operation({0, 0, 0, 0, 1, 0, 0, 0, 1}, {0.5, 0, 0}), "+1/2, y, z"},
        TextCase{"EmptyRow", operation({0, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}), ", y, z"},
        // No fraction within the tolerance: the translation is left out.
        TextCase{"TranslationWithoutFraction", operation({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.123, 0, 0}), "x, y, z"},
        TextCase{"NotANumberRowIsEmpty",
                 operation({std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}), ", y, z"}),
    [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

}  // namespace
