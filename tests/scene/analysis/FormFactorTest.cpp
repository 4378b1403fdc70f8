/*
 * Checks the form factor lookup, which takes an element and a charge and returns a coefficient row
 * that also says which element and charge it belongs to. A substituted row therefore shows up as a
 * difference between what was asked for and what was used.
 */
#include <gtest/gtest.h>

#include "scene/analysis/StructureFactors.h"

namespace {

struct LookupCase {
    const char* name;
    std::uint8_t element;
    std::int8_t charge;
    std::uint8_t usedElement;
    std::int8_t usedCharge;
    double a1, b1, c;
};

TEST(FormFactorTest, LooksUpIonsAndFallsBackToTheNeutralAtom) {
    const LookupCase cases[] = {
        {"hydrogen", 1, 0, 1, 0, 0.489918, 20.6593, 0.001305},
        {"oxide O1-", 8, -1, 8, -1, 4.1916, 12.8573, 21.9412},
        {"O2+ is not listed: neutral O", 8, 2, 8, 0, 3.0485, 13.2771, 0.2508},
        {"californium, the last element", 98, 0, 98, 0, 36.9185, 0.437533, 13.2674},
        {"charge clamped to 10", 26, 100, 26, 0, 11.7695, 4.7611, 1.03690},
        {"element 0 has no entry", 0, 0, 0, 0, 0, 0, 0},
        {"beyond californium", 99, 0, 0, 0, 0, 0, 0},
    };
    for (const LookupCase& c : cases) {
        const FormFactorCoefficients f = lookupFormFactor(c.element, c.charge);
        EXPECT_EQ(f.element, c.usedElement) << c.name;
        EXPECT_EQ(f.charge, c.usedCharge) << c.name;
        EXPECT_DOUBLE_EQ(f.a1, c.a1) << c.name;
        EXPECT_DOUBLE_EQ(f.b1, c.b1) << c.name;
        EXPECT_DOUBLE_EQ(f.c, c.c) << c.name;
    }
    // The table above compares a1, b1 and c; the last Gaussian of O1- is pinned here because both
    // its numbers are negative, and a lost sign on b4 would turn a growing term into a decaying
    // one.
    const FormFactorCoefficients o = lookupFormFactor(8, -1);
    EXPECT_DOUBLE_EQ(o.a4, -20.307);
    EXPECT_DOUBLE_EQ(o.b4, -0.01404);
    // f0(0) = a1 + a2 + a3 + a4 + c counts the electrons.
    for (std::uint8_t z : {1, 6, 8, 26, 56, 98}) {
        const FormFactorCoefficients f = lookupFormFactor(z, 0);
        // The allowance grows with the element: 0.07 electrons for carbon, 0.99 for californium.
        EXPECT_NEAR(f.a1 + f.a2 + f.a3 + f.a4 + f.c, z, 0.01 * z + 0.01) << int(z);
    }
}

}  // namespace
