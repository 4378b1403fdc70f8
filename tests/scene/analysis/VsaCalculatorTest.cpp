/*
 * Shoots rays from the origin past small sets of spheres and compares the open fraction with
 * geometry worked out by hand. compute() returns that fraction and fills the ray and cluster
 * lists, which the tests read afterwards. The result is a count of discrete rays, so comparisons
 * with a closed form need a tolerance that depends on the grid.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "scene/analysis/VsaCalculator.h"

namespace {

VsaCalculator calculator(std::uint32_t grid, double maxDistance = 5.0) {
    VsaCalculator c;
    c.gridSize = grid;
    c.maxDistance = maxDistance;
    return c;
}

// Fraction of the sphere of directions left open by caps of the given half-angles.
double openFraction(std::initializer_list<double> halfAngles) {
    // A cap of half-angle a covers (1 - cos a) / 2 of the sphere: 30 degrees covers 0.06699 and
    // leaves 0.93301. The caps must not overlap, or the shared part is subtracted twice.
    double open = 1.0;
    for (double a : halfAngles) open -= (1.0 - std::cos(a)) / 2.0;
    return open;
}

void expectConsistentClusters(const VsaCalculator& c, double vsa) {
    ASSERT_EQ(c.rayCluster.size(), c.visibleRays.size());
    ASSERT_EQ(static_cast<std::size_t>(c.clusterCount), c.clusters.size());
    double sum = 0.0;
    std::vector<std::size_t> counts(c.clusters.size(), 0);
    for (std::uint32_t k : c.rayCluster) ++counts.at(k);
    for (std::size_t i = 0; i < c.clusters.size(); ++i) {
        sum += c.clusters[i].ratio;
        // Ratios are shares of all rays shot, not of the visible ones, so they add up to the open
        // fraction rather than to 1.
        EXPECT_DOUBLE_EQ(c.clusters[i].ratio, static_cast<double>(counts[i]) / c.totalRays);
        if (i > 0) {
            EXPECT_GE(c.clusters[i - 1].ratio, c.clusters[i].ratio);
        }
    }
    EXPECT_NEAR(sum, vsa, 1e-12);
}

TEST(VsaCalculatorTest, RayCountsAreFibonacciNumbers) {
    // The counts are F(grid + 8): grid 0 gives F(8) = 21 and grid 12 gives F(20) = 6765.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {{0, 21}, {1, 34}, {12, 6765}, {15, 28657}};
    for (const auto& [grid, rays] : cases) {
        VsaCalculator c = calculator(grid);
        EXPECT_EQ(c.compute(nullptr, 0), 1.0);
        EXPECT_EQ(c.totalRays, rays);
        EXPECT_EQ(vsaRayCount(grid), static_cast<std::uint32_t>(rays));
        EXPECT_EQ(c.visibleRays.size(), static_cast<std::size_t>(rays));
        for (const auto& d : c.visibleRays) EXPECT_NEAR(std::hypot(d[0], d[1], d[2]), 1.0, 1e-12);
    }
}

TEST(VsaCalculatorTest, NoObstacleIsOneOpenCluster) {
    VsaCalculator c = calculator(12);
    EXPECT_EQ(c.compute(nullptr, 0), 1.0);
    ASSERT_EQ(c.clusterCount, 1);
    EXPECT_EQ(c.clusters[0].ratio, 1.0);
    EXPECT_EQ(c.clusters[0].id, 0);
    EXPECT_TRUE(std::all_of(c.rayCluster.begin(), c.rayCluster.end(), [](std::uint32_t k) { return k == 0; }));
}

// Against the closed-form solid angle of spherical caps.
TEST(VsaCalculatorTest, SpheresCoverTheirCaps) {
    const VsaObstacle one{0, 0, 2, 1};
    for (std::uint32_t grid : {12u, 15u}) {
        VsaCalculator c = calculator(grid);
        const double vsa = c.compute(&one, 1);
        // One ray of 6765 weighs about 1.5e-4, so the tolerance allows an error of about three
        // rays at grid 12 and five at grid 15.
        EXPECT_NEAR(vsa, openFraction({std::asin(0.5)}), grid == 12 ? 5e-4 : 2e-4);  // 0.93301
        EXPECT_EQ(c.clusterCount, 1);
        expectConsistentClusters(c, vsa);
    }
    const VsaObstacle two[] = {{0, 0, 3, 1}, {0, 0, -3, 1}};
    VsaCalculator c = calculator(12);
    const double vsa = c.compute(two, 2);
    EXPECT_NEAR(vsa, openFraction({std::asin(1.0 / 3.0), std::asin(1.0 / 3.0)}), 5e-4);  // 0.94281
    EXPECT_EQ(c.clusterCount, 1);
}

TEST(VsaCalculatorTest, AnEquatorialRingLeavesTwoOpenings) {
    std::vector<VsaObstacle> ring;
    for (int k = 0; k < 12; ++k) {
        // Neighbours stand 30 degrees apart and each sphere covers asin(1.5 / 2), about 48.6
        // degrees, around its centre, so the caps close into a belt without gaps.
        const double a = k * 3.14159265358979323846 / 6.0;
        ring.push_back({2.0 * std::cos(a), 2.0 * std::sin(a), 0.0, 1.5});
    }
    VsaCalculator c = calculator(12);
    const double vsa = c.compute(ring.data(), ring.size());
    ASSERT_EQ(c.clusterCount, 2);
    // With openings this close in size either pole may come first, so the loop below compares each
    // label with that of the first ray instead of expecting a fixed one.
    EXPECT_NEAR(c.clusters[0].ratio, c.clusters[1].ratio, 0.01);
    expectConsistentClusters(c, vsa);
    // The two openings are the two poles.
    for (std::size_t i = 0; i < c.visibleRays.size(); ++i)
        EXPECT_EQ(c.rayCluster[i], c.rayCluster[0] ^ ((c.visibleRays[i][2] > 0) != (c.visibleRays[0][2] > 0) ? 1u : 0u));
}

TEST(VsaCalculatorTest, BlockingRules) {
    // Two overlapping spheres around the atom block every direction.
    const VsaObstacle enclosing[] = {{1, 0, 0, 1.5}, {-1, 0, 0, 1.5}};
    // The origin is 1 from both centres and so inside both spheres; each shuts the half of the
    // directions on its own side.
    VsaCalculator buried = calculator(10);
    EXPECT_EQ(buried.compute(enclosing, 2), 0.0);
    EXPECT_TRUE(buried.visibleRays.empty());
    EXPECT_TRUE(buried.rayCluster.empty());
    EXPECT_EQ(buried.clusterCount, 0);

    // With the centre inside a sphere, the rays pointing away from it stay open.
    const VsaObstacle around{0.5, 0, 0, 1.0};
    VsaCalculator inside = calculator(12);
    EXPECT_NEAR(inside.compute(&around, 1), 0.5, 0.002);
    for (const auto& d : inside.visibleRays) EXPECT_LT(d[0], 0.0);

    // A sphere entered only beyond the ray's length blocks nothing.
    const VsaObstacle far{0, 0, 10, 1};
    VsaCalculator shortRays = calculator(12, 5.0);
    EXPECT_EQ(shortRays.compute(&far, 1), 1.0);
    // The sphere starts at distance 9, beyond a ray of 5 but within one of 20, where its cap hides
    // about 0.25 percent of the directions, some 17 rays.
    VsaCalculator longRays = calculator(12, 20.0);
    EXPECT_LT(longRays.compute(&far, 1), 1.0);
}

TEST(VsaCalculatorTest, BeyondGridSeventeenEveryRayIsItsOwnCluster) {
    const VsaObstacle far{0, 0, 50, 1};
    // With rays of length 5 the sphere at 50 blocks nothing. The same open sphere forms a single
    // cluster at grid 12.
    VsaCalculator c = calculator(18);
    const double vsa = c.compute(&far, 1);
    EXPECT_EQ(vsa, 1.0);
    EXPECT_EQ(c.clusterCount, c.totalRays);
}

TEST(VsaCalculatorTest, RadiusTables) {
    EXPECT_FLOAT_EQ(vsaCovalentRadius(1), 0.32f);
    EXPECT_FLOAT_EQ(vsaVanDerWaalsRadius(1), 1.10f);
    EXPECT_FLOAT_EQ(vsaVanDerWaalsRadius(55), 3.43f);
    EXPECT_FLOAT_EQ(vsaCovalentRadius(118), 1.57f);
    EXPECT_EQ(vsaCovalentRadius(119), 0.0f);
    EXPECT_FLOAT_EQ(vsaCovalentRadius(128 + 6), vsaCovalentRadius(6));
}

}  // namespace
