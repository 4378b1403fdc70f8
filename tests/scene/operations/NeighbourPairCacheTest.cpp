#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

// Large cells are binned; the binned search must find exactly the images a scan of every
// pair and every neighbouring cell finds, with the same shifts.
TEST(NeighbourPairCacheTest, BinnedSearchOfALargeObliqueCellFindsEveryImage) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> frac(-0.3, 1.3);  // some atoms outside the cell
    std::vector<Site> sites;
    for (int i = 0; i < 2300; ++i) sites.push_back({6, {frac(rng), frac(rng), frac(rng)}, ""});
    auto s = periodicStructure(26, 28, 30, 80, 85, 75, sites);
    s->neighbourPairCache.rebuild();

    EntityList unitCell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
    std::sort(unitCell.begin(), unitCell.end());
    std::vector<std::array<double, 3>> f;
    {
        std::shared_lock lock(s->registryMutex);
        for (std::uint32_t a : unitCell) f.push_back(s->registry.get<Scene::FractionalCoordinateComponent>(toEntity(a)).value);
    }
    const auto& cell = *s->unitCellContext();
    using Key = std::tuple<std::uint32_t, std::uint32_t, int, int, int>;
    std::set<Key> expected;
    for (std::size_t u = 0; u < f.size(); ++u) {
        for (std::size_t v = u; v < f.size(); ++v) {
            int r[3];
            for (int a = 0; a < 3; ++a) r[a] = static_cast<int>(std::nearbyint(f[v][a] - f[u][a]));
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int k = -1; k <= 1; ++k) {
                        const int sh[3] = {i - r[0], j - r[1], k - r[2]};
                        if (u == v && sh[0] == 0 && sh[1] == 0 && sh[2] == 0) continue;
                        const auto c = cell.fractionalToCartesian(
                            {f[v][0] + sh[0] - f[u][0], f[v][1] + sh[1] - f[u][1], f[v][2] + sh[2] - f[u][2]});
                        // Keep clear of the float rounding at the 5 Å border.
                        const double d2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
                        if (d2 < 24.99) expected.emplace(unitCell[u], unitCell[v], sh[0], sh[1], sh[2]);
                    }
        }
    }
    std::set<Key> found;
    std::uint32_t previousFirst = 0;
    for (const NeighbourPair& p : s->neighbourPairCache.allPairs()) {
        EXPECT_GE(p.firstAtom, previousFirst);
        previousFirst = p.firstAtom;
        found.emplace(p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2]);
    }
    EXPECT_GT(expected.size(), 1000u);
    for (const Key& k : expected) EXPECT_TRUE(found.count(k)) << std::get<0>(k) << " " << std::get<1>(k);
    EXPECT_LE(found.size(), expected.size() + expected.size() / 200);  // only border cases beyond
}

}  // namespace
