#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A sphere that can block rays, centred relative to the atom whose solid angle is computed.
struct VsaObstacle {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double radius = 0.0;  // Å
};

struct VsaCluster {
    double ratio = 0.0;  // the cluster's rays / all rays cast
    std::int32_t id = 0;  // its number before sorting
};

// The visible solid angle of an atom: the fraction of F(gridSize + 8) evenly spread rays
// (Zaremba–Conroy–Wolfsberg) that leave the atom's centre without meeting a sphere within
// `maxDistance`, with the unblocked rays grouped into clusters of neighbouring directions.
// Plain numbers only; the owner empties the result vectors before each computation.
struct VsaCalculator {
    double maxDistance = 5.0;  // Å
    std::uint32_t gridSize = 10;
    std::vector<std::array<double, 3>> visibleRays;
    std::vector<std::uint32_t> rayCluster;  // per visible ray, its position in `clusters`
    std::vector<VsaCluster> clusters;       // by descending ratio
    std::int32_t totalRays = 0;
    std::int32_t clusterCount = 0;

    // The visible fraction, 0 to 1.
    double compute(const VsaObstacle* obstacles, std::size_t count);
};

// F(gridSize + 8), the number of rays of a grid size.
std::uint32_t vsaRayCount(std::uint32_t gridSize);

// Radii (Å) by element number (z & 0x7F) for the obstacles; 0 above 118.
float vsaCovalentRadius(std::uint8_t z);
float vsaVanDerWaalsRadius(std::uint8_t z);
