/*
 * Checks that wrapFractional maps a coordinate into [0, 1), for single doubles and for each
 * component of a vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/SceneMath.h"

using Scene::wrapFractional;

TEST(SceneMathTest, WrapFractionalLandsInTheHalfOpenUnitInterval) {
    struct Case {
        const char* name;
        double in;
        double expected;
    };
    const Case cases[] = {
        {"inside stays", 0.25, 0.25},
        {"zero stays", 0.0, 0.0},
        {"one is the next cell's zero", 1.0, 0.0},
        {"whole negative cell", -2.0, 0.0},
        {"negative comes from the top", -0.25, 0.75},
        {"several cells up", 3.5, 0.5},
        // A single subtraction would give exactly 1.0 here.
        {"tiny negative rounds to zero, not one", -1e-17, 0.0},
        {"largest double below one stays", std::nextafter(1.0, 0.0), std::nextafter(1.0, 0.0)},
    };
    for (const Case& c : cases) {
        const double got = wrapFractional(c.in);
        // Exact comparison is intended: -1e-17 + 1 rounds to 1.0 in double, and a tolerance could
        // hide that forbidden upper end.
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_TRUE(got >= 0.0 && got < 1.0) << c.name;
    }
    // NaN compares false with everything, so it can't be a table row and is checked to pass
    // through instead.
    EXPECT_TRUE(std::isnan(wrapFractional(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(wrapFractional(Scene::Vec3d{-0.25, 1.0, -1e-17}), (Scene::Vec3d{0.75, 0.0, 0.0}));
}
