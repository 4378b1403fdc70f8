/*
 * Checks two estimates of the bond valence parameter R0: one from the cation's element and charge
 * together with the anion's element, the other from the radii of two elements. They are separate
 * rules with different results: for sodium and chlorine the first gives 2.182, the second 2.2107.
 * Both return 0 where they have no estimate.
 */
#include <gtest/gtest.h>

#include "scene/analysis/BondValenceR0.h"
#include "scene/operations/BondClassification.h"

namespace {

// cation and anion are atomic numbers; state is the cation's signed charge.
struct R0Case {
    const char* name;
    std::uint8_t cation;
    std::int8_t state;
    std::uint8_t anion;
    double r0;
};

TEST(BondValenceR0Test, EstimatesFromGroupPeriodAndElectronCounts) {
    const R0Case cases[] = {
        {"Ni2+ O: eight d electrons", 28, 2, 8, 1.654},
        {"Cu2+ O: nine d electrons", 29, 2, 8, 1.675},
        {"Pb2+ O: lone pair", 82, 2, 8, 2.112},
        {"Si4+ O: base value only", 14, 4, 8, 1.624},
        {"Na+ Cl: anion term", 11, 1, 17, 2.182},
        {"Fe3+ Cl: weighted anion, five d electrons", 26, 3, 17, 2.069},
        {"U4+ O: lone pair and f term", 92, 4, 8, 2.1255},
        {"Mn4+ O: one d electron by rule", 25, 4, 8, 1.77},
        {"Mn2+ O", 25, 2, 8, 1.795},
        {"element 0 with chloride: corrections only", 0, 0, 17, 0.38},
        {"He0 O: no base value", 2, 0, 8, 0.0},
        {"Rf4+ O: no base value", 104, 4, 8, 0.0},
        {"Na2+: outside the range", 11, 2, 8, 0.0},
        {"F+: outside the range", 9, 1, 8, 0.0},
        {"Ne+: outside the range", 10, 1, 8, 0.0},
        {"beyond 118", 119, 0, 8, 0.0},
    };
    // The narrow tolerance makes a small change in any term that a row uses visible.
    for (const R0Case& c : cases) EXPECT_NEAR(estimateBondValenceR0(c.cation, c.state, c.anion), c.r0, 1e-9) << c.name;
}

TEST(BondValenceR0Test, RadiiRuleIsSymmetricAndSharesTheBondValenceTable) {
    EXPECT_NEAR(estimateBondValenceR0FromRadii(11, 17), 2.2107, 5e-5);
    for (std::uint8_t a : {1, 8, 11, 26, 92, 118})
        for (std::uint8_t b : {1, 7, 17, 53}) {
            EXPECT_EQ(estimateBondValenceR0FromRadii(a, b), estimateBondValenceR0FromRadii(b, a));
            // The same rule the bond classification uses, there in double precision.
            EXPECT_NEAR(estimateBondValenceR0FromRadii(a, b), bondValenceR0(a, b), 1e-5);
        }
    // Atomic numbers outside 1 to 118 give exactly 0, in either position.
    EXPECT_EQ(estimateBondValenceR0FromRadii(0, 8), 0.0);
    EXPECT_EQ(estimateBondValenceR0FromRadii(8, 119), 0.0);
}

}  // namespace
