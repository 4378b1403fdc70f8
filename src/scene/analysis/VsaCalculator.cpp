/*
 * Casts a fixed spread of rays from the origin, keeps those that no obstacle sphere blocks, and
 * groups the survivors into clusters of neighbouring directions. compute drives it all: it drops
 * obstacles out of reach, tests the rays, has linkedComponents join close directions through a
 * cell grid, then numbers, sizes and sorts the clusters. visibleRays and clusters are appended to,
 * so rays left from an earlier run would count in the new fraction. The radius tables at the end
 * are independent of the ray casting.
 */
#include "scene/analysis/VsaCalculator.h"

#include "scene/DisjointSets.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using Ray = std::array<double, 3>;

// Grid sizes beyond this would cast millions of rays; larger requests use it.
constexpr std::uint32_t kLargestGridSize = 20;

// Counts from F(1) = F(2) = 1, so F(8) = 21 is the smallest ray count and F(28) = 317811, at the
// largest grid size, the greatest.
std::uint32_t fibonacci(std::uint32_t n) {
    std::uint32_t a = 1, b = 1;
    for (std::uint32_t i = 2; i < n; ++i) {
        const std::uint32_t c = a + b;
        a = b;
        b = c;
    }
    return b;
}

// The largest squared distance (exclusive) between two ray directions that links them.
double clusterThreshold(std::uint32_t gridSize) {
    static constexpr double thresholds[18] = {
        1.871700774419901,    1.2933433910904821,    0.7602435528244236,    0.48099625369636073,
        0.30448590610539233,  0.1876693673624861,    0.11704437767976754,   0.07284219177898614,
        0.04513809957366262,  0.027932250164420844,  0.017245354886177122,  0.010669009488752967,
        0.006615064294620325, 0.0040965790683364905, 0.002535088879862464,  0.0015681040724922705,
        0.0009694812448180234, 0.0005992518049975723};
    return gridSize < 18 ? thresholds[gridSize] : 1.0000000000000002e-10;
}

// Single-linkage clusters at the threshold are the connected components of the graph
// that links rays closer than it; a grid of cells the threshold wide finds the links
// without comparing every pair.
std::vector<std::uint32_t> linkedComponents(const std::vector<Ray>& rays, double threshold) {
    // With cells as wide as the linking distance, two linked rays differ by less than one cell on
    // each axis, so looking at the 27 cells around a ray finds all its partners.
    const double cell = std::sqrt(threshold);
    auto cellOf = [cell](double v) { return static_cast<std::int64_t>(std::floor((v + 1.0) / cell)); };
    // Cell numbers are shifted up by 1 where they are used, so a neighbour's number runs from 0 to
    // span - 1 and no two cells share a key. For the widest threshold the cell is about 1.37 and
    // span is 4; for the narrowest, span is near 200000 and keys reach about 8e15, which needs the
    // 64-bit type.
    const std::int64_t span = cellOf(1.0) + 3;
    auto key = [span](std::int64_t x, std::int64_t y, std::int64_t z) { return (x * span + y) * span + z; };
    std::vector<std::pair<std::int64_t, std::uint32_t>> keyed;
    keyed.reserve(rays.size());
    for (std::uint32_t i = 0; i < rays.size(); ++i)
        keyed.emplace_back(key(cellOf(rays[i][0]) + 1, cellOf(rays[i][1]) + 1, cellOf(rays[i][2]) + 1), i);
    std::sort(keyed.begin(), keyed.end());

    DisjointSets sets(rays.size());
    for (std::uint32_t i = 0; i < rays.size(); ++i) {
        const std::int64_t cx = cellOf(rays[i][0]) + 1, cy = cellOf(rays[i][1]) + 1, cz = cellOf(rays[i][2]) + 1;
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const std::int64_t k = key(cx + dx, cy + dy, cz + dz);
                    // Pairs sort by key, then by ray index, so searching for index 0 lands on the
                    // first ray of the cell.
                    auto it = std::lower_bound(keyed.begin(), keyed.end(), std::make_pair(k, 0u));
                    for (; it != keyed.end() && it->first == k; ++it) {
                        const std::uint32_t j = it->second;
                        // Skips the ray itself and tests each pair once, from its higher index.
                        if (j >= i) continue;
                        const double ex = rays[i][0] - rays[j][0], ey = rays[i][1] - rays[j][1],
                                     ez = rays[i][2] - rays[j][2];
                        if (ex * ex + ey * ey + ez * ez < threshold) sets.join(i, j);
                    }
                }
    }
    std::vector<std::uint32_t> root(rays.size());
    for (std::uint32_t i = 0; i < rays.size(); ++i) root[i] = sets.find(i);
    return root;
}

}  // namespace

// Applies the same clamp as compute, so the result equals the totalRays of a run with that grid
// size.
std::uint32_t vsaRayCount(std::uint32_t gridSize) { return fibonacci(std::min(gridSize, kLargestGridSize) + 8); }

double VsaCalculator::compute(const VsaObstacle* obstacles, std::size_t count) {
    const std::uint32_t grid = std::min(gridSize, kLargestGridSize);
    const std::uint32_t n = fibonacci(grid + 8);
    const std::uint64_t g = fibonacci(grid + 6);
    totalRays = static_cast<std::int32_t>(n);
    constexpr double twoPi = 6.283185307179586;
    // A sphere whose nearest point lies beyond the ray's length blocks nothing, so only the
    // others are tested, with their squared lengths computed once.
    struct Near {
        double x, y, z, c2, r2;
    };
    std::vector<Near> near;
    for (std::size_t k = 0; k < count; ++k) {
        const VsaObstacle& o = obstacles[k];
        const double c2 = std::fma(o.z, o.z, std::fma(o.y, o.y, o.x * o.x));
        // With maxDistance 5, a sphere of radius 1.5 centred 7 away starts at 5.5 and is dropped.
        if (std::sqrt(c2) - o.radius > maxDistance) continue;
        near.push_back({o.x, o.y, o.z, c2, o.radius * o.radius});
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const double fz = std::fmod(static_cast<double>(i) / n, 1.0);
        // g is 64 bits wide because i * g reaches about 3.9e10 at the largest grid size, more than
        // 32 bits hold.
        const double fphi = std::fmod(static_cast<double>(i * g) / n, 1.0);
        // Equal steps in the cosine cut the sphere into bands of equal area, which keeps the rays
        // evenly spread; equal steps in theta would crowd them at the poles. Ray 0 has theta = π
        // and points along -z.
        const double theta = std::acos(2.0 * fz - 1.0);
        const double phi = twoPi * fphi;
        const Ray d{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        bool blocked = false;
        for (const Near& o : near) {
            // t is how far along the ray the sphere's centre projects, and p2 the squared distance
            // from that centre to the ray's line. A sphere of radius 1 at (0, 0, 4) gives t = 4
            // and p2 = 0 for the ray along +z, which enters it at 3 and is blocked when
            // maxDistance is 5.
            const double t = std::fma(o.z, d[2], std::fma(o.y, d[1], o.x * d[0]));
            if (t < 0.0) continue;
            const double p2 = std::fma(-t, t, o.c2);
            if (p2 > o.r2) continue;
            // The ray ends at maxDistance: it is blocked only where it enters the sphere before that.
            if (t - std::sqrt(o.r2 - p2) <= maxDistance) {
                blocked = true;
                break;
            }
        }
        if (!blocked) visibleRays.push_back(d);
    }
    // Without obstacles all rays form one cluster and no linking is needed. The test is on count,
    // not on near: obstacles that are all out of reach still go through the clustering below.
    if (count == 0) {
        clusters.push_back({1.0, 0});
        rayCluster.assign(visibleRays.size(), 0);
        clusterCount = 1;
        return 1.0;
    }
    if (visibleRays.empty()) {
        clusterCount = 0;
        return 0.0;
    }

    const std::vector<std::uint32_t> root = linkedComponents(visibleRays, clusterThreshold(grid));
    // Numbered by the first ray of each cluster, in ray order.
    std::vector<std::int32_t> numberOfRoot(visibleRays.size(), -1);
    std::vector<std::int32_t> number(visibleRays.size());
    std::vector<std::uint32_t> sizes;
    for (std::size_t i = 0; i < visibleRays.size(); ++i) {
        // Maps a component's root to its cluster number, with -1 for a root not met yet. Roots 0,
        // 0, 2, 0 give the numbers 0, 0, 1, 0 and the sizes 3 and 1.
        std::int32_t& c = numberOfRoot[root[i]];
        if (c < 0) {
            c = static_cast<std::int32_t>(sizes.size());
            sizes.push_back(0);
        }
        number[i] = c;
        ++sizes[static_cast<std::size_t>(c)];
    }
    // Ratios are taken over all rays cast, so they add up to the returned fraction, not to 1.
    for (std::size_t c = 0; c < sizes.size(); ++c)
        clusters.push_back({static_cast<double>(sizes[c]) / n, static_cast<std::int32_t>(c)});
    // The stable sort leaves clusters of equal ratio in the order of their first rays.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const VsaCluster& a, const VsaCluster& b) { return a.ratio > b.ratio; });
    // Inverts the sort, from old number to new place. Sizes 2, 5, 1 sort to ids 1, 0, 2, so
    // position is {1, 0, 2} and rays of cluster 0 now refer to place 1.
    std::vector<std::uint32_t> position(clusters.size());
    for (std::size_t p = 0; p < clusters.size(); ++p) position[static_cast<std::size_t>(clusters[p].id)] = static_cast<std::uint32_t>(p);
    rayCluster.resize(visibleRays.size());
    for (std::size_t i = 0; i < visibleRays.size(); ++i) rayCluster[i] = position[static_cast<std::size_t>(number[i])];
    clusterCount = static_cast<std::int32_t>(clusters.size());
    return static_cast<double>(visibleRays.size()) / n;
}

namespace {

// Both tables have 128 entries so that an index masked to seven bits is always in range; the
// entries without an initialiser, 119 to 127, are 0.
constexpr std::array<float, 128> kCovalentRadii = {
    0.25f, 0.32f, 0.46f, 1.33f, 1.02f, 0.85f, 0.75f, 0.71f, 0.63f, 0.64f,  // 0–9
    0.67f, 1.55f, 1.39f, 1.26f, 1.16f, 1.11f, 1.03f, 0.99f, 0.96f, 1.96f,  // 10–19
    1.71f, 1.48f, 1.36f, 1.34f, 1.22f, 1.19f, 1.16f, 1.11f, 1.10f, 1.12f,  // 20–29
    1.18f, 1.24f, 1.21f, 1.21f, 1.16f, 1.14f, 1.17f, 2.10f, 1.85f, 1.63f,  // 30–39
    1.54f, 1.47f, 1.38f, 1.28f, 1.25f, 1.25f, 1.20f, 1.28f, 1.36f, 1.42f,  // 40–49
    1.40f, 1.40f, 1.36f, 1.33f, 1.31f, 2.32f, 1.96f, 1.80f, 1.63f, 1.76f,  // 50–59
    1.74f, 1.73f, 1.72f, 1.68f, 1.69f, 1.68f, 1.67f, 1.66f, 1.65f, 1.64f,  // 60–69
    1.70f, 1.62f, 1.52f, 1.46f, 1.37f, 1.31f, 1.29f, 1.22f, 1.23f, 1.24f,  // 70–79
    1.33f, 1.44f, 1.44f, 1.51f, 1.45f, 1.47f, 1.42f, 2.23f, 2.01f, 1.86f,  // 80–89
    1.75f, 1.69f, 1.70f, 1.71f, 1.72f, 1.66f, 1.66f, 1.68f, 1.68f, 1.65f,  // 90–99
    1.67f, 1.73f, 1.76f, 1.61f, 1.57f, 1.49f, 1.43f, 1.41f, 1.34f, 1.29f,  // 100–109
    1.28f, 1.21f, 1.22f, 1.36f, 1.43f, 1.62f, 1.75f, 1.65f, 1.57f};        // 110–118

constexpr std::array<float, 128> kVanDerWaalsRadii = {
    0.25f, 1.10f, 1.40f, 1.81f, 1.53f, 1.92f, 1.70f, 1.55f, 1.52f, 1.47f,  // 0–9
    1.54f, 2.27f, 1.73f, 1.84f, 2.10f, 1.80f, 1.80f, 1.75f, 1.88f, 2.75f,  // 10–19
    2.31f, 2.30f, 2.15f, 2.05f, 2.05f, 2.05f, 2.05f, 2.00f, 2.00f, 2.00f,  // 20–29
    2.10f, 1.87f, 2.11f, 1.85f, 1.90f, 1.83f, 2.02f, 3.03f, 2.49f, 2.40f,  // 30–39
    2.30f, 2.15f, 2.10f, 2.05f, 2.05f, 2.00f, 2.05f, 2.10f, 2.20f, 2.20f,  // 40–49
    1.93f, 2.17f, 2.06f, 1.98f, 2.16f, 3.43f, 2.68f, 2.50f, 2.48f, 2.47f,  // 50–59
    2.45f, 2.43f, 2.42f, 2.40f, 2.38f, 2.37f, 2.35f, 2.33f, 2.32f, 2.30f,  // 60–69
    2.28f, 2.27f, 2.25f, 2.20f, 2.10f, 2.05f, 2.00f, 2.00f, 2.05f, 2.10f,  // 70–79
    2.05f, 1.96f, 2.02f, 2.07f, 1.97f, 2.02f, 2.20f, 3.48f, 2.83f, 2.00f,  // 80–89
    2.40f, 2.00f, 2.30f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f,  // 90–99
    2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f,  // 100–109
    2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f, 2.00f};        // 110–118

}  // namespace

// The mask drops the top bit, so 200 reads entry 72.
float vsaCovalentRadius(std::uint8_t z) { return kCovalentRadii[z & 0x7F]; }
float vsaVanDerWaalsRadius(std::uint8_t z) { return kVanDerWaalsRadii[z & 0x7F]; }
