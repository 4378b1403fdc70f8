#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Structure;

// The distance histogram of one element pair, 0 to 5 Å in 0.01 Å bins.
struct BondTypeDistances {
    float histogramStart = 0.0f;
    float histogramEnd = 5.0f;
    float binWidth = 0.01f;
    std::vector<float> binCentres;
    std::vector<float> counts;
    std::uint64_t totalCount = 0;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    float meanDistance = 0.0f;
    std::string label;
    float bondMinDistance = 0.0f;  // 0.8 × (r1 + r2)
    float bondMaxDistance = 0.0f;  // thrCov + r1 + r2
    std::uint8_t element1 = 0;
    std::uint8_t element2 = 0;
};

namespace Scene {
// A registry context of the structure; the entries sorted by label.
struct BondStatistics {
    std::vector<BondTypeDistances> entries;
};
}  // namespace Scene

void initBondTypeDistances(BondTypeDistances& entry);
// "C···O", "O···H": hydrogen last, else the less electronegative element first.
std::string bondTypeLabel(std::uint8_t e, std::uint8_t f);
// Rebuilds the structure's Scene::BondStatistics context: periodic structures from the
// neighbour pairs, others from every pair of atoms. A context that another thread added
// meanwhile is kept. Locks: registryMutex exclusive at the start and the end; the caller
// holds none.
bool computeBondStatistics(Structure& structure);
