/*
 * Checks that the application fills in every structure callback and that the element callbacks
 * return the built-in values.
 */
#include "appcore/StructureCallbacksImpl.h"

#include <gtest/gtest.h>

namespace {

TEST(StructureCallbacks, EveryFunctionIsSet) {
    const StructureCallbacks c = applicationStructureCallbacks();
    EXPECT_TRUE(c.elementColor && c.elementMass && c.covalentRadius && c.displayRadius && c.normalizedRadius &&
                c.vdwRadius && c.backgroundDefaults && c.writeDocumentInfo && c.bondDesign && c.bondSettings);
}

TEST(StructureCallbacks, BuiltInElementValuesWithoutUserOverrides) {
    const StructureCallbacks c = applicationStructureCallbacks();
    struct Case { std::uint8_t z; double display, vdw, covalent, mass; };
    // For carbon and oxygen the display radius is a fifth of the van der Waals radius, as in 0.2 *
    // 1.7 = 0.34. Elements 0 and 1 have values of their own: hydrogen shows 0.2, not 0.22. The
    // value 6 | 0x80 is 134 and must read as element 6.
    const Case cases[] = {
        {0, 0.1, 0.25, 0.25, 0.0},
        {1, 0.2, 1.1, 0.32, 1.00794},
        {6, 0.2 * 1.7, 1.7, 0.75, 12.0107},
        {6 | 0x80, 0.2 * 1.7, 1.7, 0.75, 12.0107}, // the top bit is ignored
        {8, 0.2 * 1.52, 1.52, 0.63, 15.9994},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(c.displayRadius(k.z), k.display, 1e-6) << int(k.z);
        EXPECT_NEAR(c.vdwRadius(k.z), k.vdw, 1e-6) << int(k.z);
        EXPECT_NEAR(c.covalentRadius(k.z), k.covalent, 1e-6) << int(k.z);
        EXPECT_NEAR(c.elementMass(k.z), k.mass, 1e-5) << int(k.z);
        EXPECT_EQ(c.normalizedRadius(k.z), 1.0);
    }
}

} // namespace
