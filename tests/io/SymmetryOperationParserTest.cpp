/*
 * Checks the parser that turns a coordinate triplet such as "-y, x-y, z" into a 3x3 rotation and a
 * translation. Accepted texts go through expectOperation, which compares both parts with expected
 * numbers. Rejected texts have no error channel: the parser answers with an all-zero operation,
 * which isInvalid and hasZeroRowOrColumn must both recognise.
 */
#include <gtest/gtest.h>

#include <array>

#include "io/formats/SymmetryOperationParser.h"

namespace {

using Rows = std::array<double, 9>;
using Shift = std::array<double, 3>;

// The rotation is stored row by row, one row per part of the triplet: in "-y, x-y, z" the second
// part x-y is elements 3 to 5, which are 1, -1, 0.
void expectOperation(const char* text, const Rows& rotation, const Shift& translation) {
    const SymmetryOperation op = parseSymmetryOperation(text);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(op.rotation[i], rotation[i]) << text << " element " << i;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(op.translation[i], translation[i], 1e-12) << text << " shift " << i;
    }
}

bool isInvalid(const SymmetryOperation& op) {
    for (double v : op.rotation) {
        if (v != 0.0) {
            return false;
        }
    }
    return op.translation == Shift{0, 0, 0};
}

constexpr Rows kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

TEST(SymmetryOperationParserTest, ValidTriplets) {
    expectOperation("x, y, z", kIdentity, {0, 0, 0});
    expectOperation("X,Y,Z", kIdentity, {0, 0, 0});
    expectOperation("x,\ty,\tz", kIdentity, {0, 0, 0});
    expectOperation("-y, x-y, z", {0, -1, 0, 1, -1, 0, 0, 0, 1}, {0, 0, 0});
    expectOperation("-x+1/2, y+1/2, -z+1/2", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0.5, 0.5, 0.5});
    expectOperation("1/2-x, 1/2+y, 1/2-z", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0.5, 0.5, 0.5});
    expectOperation("0.5-X, -Y, 0.5+Z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0.5, 0, 0.5});
    expectOperation("x+.25, y, z", kIdentity, {0.25, 0, 0});
    expectOperation("x+1.0, y, z", kIdentity, {1, 0, 0});
    expectOperation("x+0.333, y, z", kIdentity, {0.333, 0, 0});
    expectOperation("x + 1 / 2, y, z", kIdentity, {0.5, 0, 0});
    expectOperation("1 + x, y, z", kIdentity, {1, 0, 0});
    // Repeated terms add up: x+x gives the coefficient 2, and 1/2+1/4 the shift 0.75.
    expectOperation("x+x, 1/2+1/4+y, z", {2, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0.75, 0});
    expectOperation("  - x , + y , z  ", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
}

TEST(SymmetryOperationParserTest, BlanksAfterFractionsAndDecimalsAreAccepted) {
    // Real files write "1/2 + x"; a blank after a number is no different from one after
    // a letter.
    expectOperation("1/2 + x, 1/2 + y, z", kIdentity, {0.5, 0.5, 0});
    expectOperation("0.25 - x, y, z", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.25, 0, 0});
    expectOperation("x, y+1/2 , z", kIdentity, {0, 0.5, 0});
}

TEST(SymmetryOperationParserTest, InvalidTextsGiveAllZeros) {
    // Some of these are close to accepted texts: x+1.0 is valid but x+1.5 and x+2.0 are not, and
    // "x, x, x" reads well but leaves the y and z columns empty.
    for (const char* text : {"", "   ", "x,y", "x, y", "x, y, z, x", "x,,y", "x, y, z+", "x, x, x", "2x, y, z",
                             "x2+y, y, z", "x+1.5, y, z", "x+2.0, y, z", "x+12, y, z", "x+1/12, y, z",
                             "x+1/0, y, z", "x+., y, z", "x++y, y, z", "x+ , y, z", "x*2, y, z", "a, b, c",
                             "x+1/2a, y, z", "x, y, z;"}) {
        const SymmetryOperation op = parseSymmetryOperation(text);
        EXPECT_TRUE(isInvalid(op)) << '"' << text << '"';
        EXPECT_TRUE(hasZeroRowOrColumn(op)) << text;
    }
}

TEST(SymmetryOperationParserTest, ZeroRowOrColumnTest) {
    EXPECT_FALSE(hasZeroRowOrColumn(parseSymmetryOperation("x,y,z")));
    // x+y, x+y, z has no zero row or column although it is singular.
    EXPECT_FALSE(hasZeroRowOrColumn(parseSymmetryOperation("x+y, x+y, z")));
    // The y terms cancel, so the second row is 1, 0, 0 like the first. An all-zero result would
    // pass this check as well.
    EXPECT_TRUE(hasZeroRowOrColumn(parseSymmetryOperation("x, x+y-y, z")));  // no y column
}
