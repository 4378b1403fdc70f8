/*
 * Checks that a symmetry operation is given the right geometric name, and that codes outside the
 * name table fall back to "Unknown". Matrices written by hand are combined with translations,
 * classified, and the resulting code is turned into a name for comparison. The middle test covers
 * the intrinsic translation alone, where whole lattice vectors still count, unlike in the naming.
 */
#include "scene/reference/SymmetryOperationType.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Leaving out the translation gives zero, so the pure rotations in the tables need one argument.
SymmetryOperation op(std::array<double, 9> rotation, std::array<double, 3> translation = {}) {
    SymmetryOperation o;
    o.rotation = rotation;
    o.translation = translation;
    return o;
}

// All matrices are row by row: each triple holds the x, y and z coefficients of one new
// coordinate. The barred ones are their rotations with every sign turned, hence determinant -1 in
// place of 1.
constexpr std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr std::array<double, 9> kInversion{-1, 0, 0, 0, -1, 0, 0, 0, -1};
constexpr std::array<double, 9> kMirrorY{1, 0, 0, 0, -1, 0, 0, 0, 1};        // x, −y, z
constexpr std::array<double, 9> kTwofoldZ{-1, 0, 0, 0, -1, 0, 0, 0, 1};      // −x, −y, z
constexpr std::array<double, 9> kThreefoldZ{0, -1, 0, 1, -1, 0, 0, 0, 1};    // −y, x − y, z
constexpr std::array<double, 9> kThreefoldBar{0, 1, 0, -1, 1, 0, 0, 0, -1};  // y, −x + y, −z
constexpr std::array<double, 9> kFourfoldZ{0, -1, 0, 1, 0, 0, 0, 0, 1};      // −y, x, z
constexpr std::array<double, 9> kFourfoldBar{0, 1, 0, -1, 0, 0, 0, 0, -1};   // y, −x, −z
constexpr std::array<double, 9> kSixfoldZ{1, -1, 0, 1, 0, 0, 0, 0, 1};       // x − y, x, z
constexpr std::array<double, 9> kSixfoldBar{-1, 1, 0, -1, 0, 0, 0, 0, -1};   // −x + y, −x, −z

// The trace alone cannot decide: the mirror and the 4-fold rotation both have trace 1, the 2-fold
// rotation and the 4-fold rotoinversion both -1. The sign of the determinant separates each pair.
TEST(SymmetryOperationTypeTest, OperationsAreNamedByTraceDeterminantAndIntrinsicTranslation) {
    struct Case {
        const char* name;
        SymmetryOperation operation;
        const char* expected;
    };
    // The translation that matters is what remains after applying an operation as often as its
    // order and dividing by that order. For the glide, (0, 0, 1/2) twice gives 1, so 1/2 remains
    // in the plane. For the mirror moved by y = 1/2, the steps +1/2 and -1/2 cancel. For the
    // 2-fold with (1, -1, 3/2), x and y cancel and 3/2 remains along z, which is 1/2 beyond a
    // whole cell and so a screw.
    const Case cases[] = {
        {"identity", op(kIdentity), "Identity"},
        {"centring translation", op(kIdentity, {0.5, 0.5, 0}), "Translation"},
        {"inversion", op(kInversion), "Inversion Center"},
        {"inversion off the origin", op(kInversion, {0.5, 0, 0}), "Inversion Center"},
        {"mirror", op(kMirrorY), "Mirror Plane"},
        {"glide", op(kMirrorY, {0, 0, 0.5}), "Glide Plane"},
        // a shift normal to the plane only moves the mirror
        {"mirror off the origin", op(kMirrorY, {0, 0.5, 0}), "Mirror Plane"},
        {"2-fold rotation", op(kTwofoldZ), "2-fold Rotation Axis"},
        {"2-fold screw", op(kTwofoldZ, {0, 0, 0.5}), "2-fold Screw Axis"},
        {"3-fold rotation", op(kThreefoldZ), "3-fold Rotation Axis"},
        {"3-fold screw", op(kThreefoldZ, {0, 0, 1.0 / 3.0}), "3-fold Screw Axis"},
        {"4-fold rotation", op(kFourfoldZ), "4-fold Rotation Axis"},
        {"4-fold screw", op(kFourfoldZ, {0, 0, 0.25}), "4-fold Screw Axis"},
        {"4-fold screw, half a cell", op(kFourfoldZ, {0, 0, 0.5}), "4-fold Screw Axis"},
        {"6-fold rotation", op(kSixfoldZ), "6-fold Rotation Axis"},
        {"6-fold screw", op(kSixfoldZ, {0, 0, 1.0 / 6.0}), "6-fold Screw Axis"},
        {"3-fold rotoinversion", op(kThreefoldBar), "3-fold Rotoinversion Axis"},
        {"4-fold rotoinversion", op(kFourfoldBar), "4-fold Rotoinversion Axis"},
        {"6-fold rotoinversion", op(kSixfoldBar), "6-fold Rotoinversion Axis"},
        {"trace off every integer", op({0.5, 0, 0, 0, 0, 0, 0, 0, 0}), "Unknown"},
        // a whole lattice vector is no intrinsic translation: neighbouring cells keep the name
        {"identity shifted by a cell", op(kIdentity, {1, 0, 0}), "Identity"},
        {"mirror shifted by a cell in its plane", op(kMirrorY, {1, 0, 0}), "Mirror Plane"},
        {"glide shifted by a cell", op(kMirrorY, {1, 0, 0.5}), "Glide Plane"},
        {"2-fold rotation shifted along its axis", op(kTwofoldZ, {0, 0, 1}), "2-fold Rotation Axis"},
        {"2-fold screw shifted by a cell", op(kTwofoldZ, {1, -1, 1.5}), "2-fold Screw Axis"},
        {"3-fold rotation shifted along its axis", op(kThreefoldZ, {0, 0, -1}), "3-fold Rotation Axis"},
        {"3-fold screw shifted by a cell", op(kThreefoldZ, {0, 0, 4.0 / 3.0}), "3-fold Screw Axis"},
        {"4-fold rotation shifted along its axis", op(kFourfoldZ, {0, 0, 2}), "4-fold Rotation Axis"},
        {"6-fold rotation shifted along its axis", op(kSixfoldZ, {0, 0, 1}), "6-fold Rotation Axis"},
    };
    for (const Case& c : cases) {
        // The code and its name are checked in one step, so a failure here may come from the
        // classification or from the name table.
        EXPECT_EQ(symmetryOperationTypeName(classifySymmetryOperation(c.operation)), c.expected) << c.name;
    }
}

TEST(SymmetryOperationTypeTest, IntrinsicTranslationCountsLatticeVectorsToo) {
    struct Case {
        const char* name;
        SymmetryOperation operation;
        int n;
        bool expected;
    };
    // With n = 2 the shift (1, 0, 0) in the mirror plane adds up to 2 and counts, whereas (0, 1/2,
    // 0) normal to it adds up to 0. The same normal kind of shift under the 2-fold axis is
    // reported for n = 0, because nothing is summed and cancelled there.
    const Case cases[] = {
        {"mirror shifted by a cell in its plane", op(kMirrorY, {1, 0, 0}), 2, true},
        {"mirror shifted normal to it", op(kMirrorY, {0, 0.5, 0}), 2, false},
        {"n of 0 reads the translation itself", op(kTwofoldZ, {0, 0.5, 0}), 0, true},
        {"n of 1 with no translation", op(kTwofoldZ), 1, false},
        {"2-fold screw", op(kTwofoldZ, {0, 0, 0.5}), 2, true},
    };
    for (const Case& c : cases) EXPECT_EQ(hasIntrinsicTranslation(c.operation, c.n), c.expected) << c.name;
}

TEST(SymmetryOperationTypeTest, CodesOutsideTheTableAreUnknown) {
    EXPECT_EQ(symmetryOperationTypeName(0u), "Unknown");
    // 16 is the last code with a name, so 17 tests the upper edge. The largest 32-bit value
    // catches a range check that wraps round.
    EXPECT_EQ(symmetryOperationTypeName(16u), "6-fold Rotoinversion Axis");
    EXPECT_EQ(symmetryOperationTypeName(17u), "Unknown");
    EXPECT_EQ(symmetryOperationTypeName(0xFFFFFFFFu), "Unknown");
}

}  // namespace
