#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "scene/ParallelChunks.h"
#include "scene/operations/BondClassification.h"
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

using PairKey = std::tuple<std::uint32_t, std::uint32_t, int, int, int>;

std::map<PairKey, float> pairsFound(Structure& s, NeighbourPairCache::Search search) {
    s.neighbourPairCache.build(s.registry.ctx().get<Scene::BondDeterminationSettings>(), search);
    std::map<PairKey, float> found;
    std::uint32_t previousFirst = 0;
    for (const NeighbourPair& p : s.neighbourPairCache.allPairs()) {
        EXPECT_GE(p.firstAtom, previousFirst);
        previousFirst = p.firstAtom;
        EXPECT_TRUE(found.emplace(PairKey{p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2]}, p.distance).second);
    }
    return found;
}

// Every image of every pair within 5 Å, from a scan of translations far wider than any
// of these cells needs; images within 0.002 Å of the cut-off are left out.
std::map<PairKey, double> pairsScanned(Structure& s) {
    EntityList unitCell = s.entityLists.copy(&EntityListCache::unitCellAtoms);
    std::sort(unitCell.begin(), unitCell.end());
    std::vector<std::array<double, 3>> f;
    {
        std::shared_lock lock(s.registryMutex);
        for (std::uint32_t a : unitCell) f.push_back(s.registry.get<Scene::FractionalCoordinateComponent>(toEntity(a)).value);
    }
    const auto& cell = *s.unitCellContext();
    std::map<PairKey, double> expected;
    constexpr int kScan = 8;
    for (std::size_t u = 0; u < f.size(); ++u)
        for (std::size_t v = u; v < f.size(); ++v)
            for (int i = -kScan; i <= kScan; ++i)
                for (int j = -kScan; j <= kScan; ++j)
                    for (int k = -kScan; k <= kScan; ++k) {
                        if (u == v && i == 0 && j == 0 && k == 0) continue;
                        const auto c = cell.fractionalToCartesian(
                            {f[v][0] + i - f[u][0], f[v][1] + j - f[u][1], f[v][2] + k - f[u][2]});
                        const double d = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
                        if (d < 4.998) expected.emplace(PairKey{unitCell[u], unitCell[v], i, j, k}, d);
                        else if (d < 5.002) expected.emplace(PairKey{unitCell[u], unitCell[v], i, j, k}, -1.0);
                    }
    return expected;
}

struct ObliqueCase {
    const char* name;
    std::array<double, 6> cell;  // a, b, c, alpha, beta, gamma
    std::vector<optest::Site> sites;
    int randomSites;
    // An image the search must find: shift of the second site (index 1) seen from the first.
    std::array<int, 3> imageShift;
    double imageDistance;
};

// Both searches must find every image within the cut-off however oblique the cell, with
// the same shifts, including images several cells away along a long but slanted axis.
TEST(NeighbourPairCacheTest, DirectAndBinnedSearchFindEveryImageInObliqueCells) {
    const std::vector<ObliqueCase> cases = {
        // The (-0.6, 0.4, 0) image lies across the long a axis, closer than the plain difference.
        {"gamma 30", {11, 11, 20, 90, 90, 30}, {{6, {0, 0, 0}, ""}, {6, {0.4, 0.4, 0}, ""}}, 20, {-1, 0, 0}, 3.553},
        // Slabs across a and b are under 3 Å thick: the missed image is at a bond length.
        {"gamma 15", {11, 11, 20, 90, 90, 15}, {{6, {0, 0, 0}, ""}, {6, {0.45, 0.55, 0}, ""}}, 20, {-1, 0, 0}, 1.5795},
        // Every angle far from 90, every axis over 10 Å.
        {"triclinic", {12, 14, 11, 70, 100, 35}, {{8, {0.1, 0.2, 0.3}, ""}, {8, {0.6, 0.7, 0.8}, ""}}, 30, {0, 0, 0}, 0.0},
    };
    for (const ObliqueCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> frac(-0.2, 1.2);
        std::vector<optest::Site> sites = c.sites;
        for (int i = 0; i < c.randomSites; ++i) sites.push_back({6, {frac(rng), frac(rng), frac(rng)}, ""});
        auto s = optest::periodicStructure(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5], sites);
        const std::map<PairKey, double> expected = pairsScanned(*s);
        const std::map<PairKey, float> direct = pairsFound(*s, NeighbourPairCache::Search::Direct);
        const std::map<PairKey, float> binned = pairsFound(*s, NeighbourPairCache::Search::Binned);
        ASSERT_FALSE(s->neighbourPairCache.limitReached());
        EXPECT_GT(expected.size(), 100u);

        for (const auto& [name, found] : {std::pair{"direct", &direct}, std::pair{"binned", &binned}}) {
            SCOPED_TRACE(name);
            for (const auto& [key, d] : expected) {
                if (d < 0.0) continue;
                const auto it = found->find(key);
                ASSERT_NE(it, found->end()) << std::get<0>(key) << "-" << std::get<1>(key) << " shift " << std::get<2>(key)
                                            << " " << std::get<3>(key) << " " << std::get<4>(key) << " at " << d;
                EXPECT_NEAR(it->second, d, 1e-3);
            }
            for (const auto& [key, d] : *found) EXPECT_TRUE(expected.count(key)) << "beyond the cut-off at " << d;
        }
        EXPECT_EQ(direct.size(), binned.size());
        for (const auto& [key, d] : direct) EXPECT_TRUE(binned.count(key));

        if (c.imageDistance > 0.0) {
            EntityList unitCell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
            std::sort(unitCell.begin(), unitCell.end());
            const PairKey image{unitCell[0], unitCell[1], c.imageShift[0], c.imageShift[1], c.imageShift[2]};
            ASSERT_TRUE(direct.count(image));
            EXPECT_NEAR(direct.at(image), c.imageDistance, 1e-3);
        }
    }
}

struct BinnedCase {
    const char* name;
    std::array<double, 6> cell;  // a, b, c, alpha, beta, gamma
    std::vector<optest::Site> sites;
    int randomSites;
    // How many cells around the nearest image the scan tries along each axis; none below 0
    // (only the order and the thread counts are compared).
    int scan;
};

// The binned search against a scan of every pair and image, in cells whose bins wrap in
// every way: slabs of many bins, cells smaller than the cut-off (a bin holds the whole cell
// and partners lie cells away), a slab cell thin along one axis only, and atoms on the cell
// faces, edges and corners, where an atom and its image in the next cell are partners. The
// whole list is ordered by first atom, second atom and shift, the same to the last bit on
// one thread and on every core, and its bonds are those the rules give at each distance.
TEST(NeighbourPairCacheTest, BinnedSearchMatchesAScanOfEveryImageOnAnyThreadCount) {
    const std::vector<optest::Site> onFaces = {
        {6, {0, 0, 0}, ""},   {6, {1, 0, 0}, ""},       {8, {0.5, 0, 0}, ""}, {7, {0, 0.5, 1}, ""},
        {1, {0, 0.1, 0}, ""}, {6, {0.25, 1, 0.5}, ""},  {1, {1, 1, 1}, ""},   {8, {0.5, 0.5, 0}, ""},
        {6, {-0.0, 0.5, 0.5}, ""}, {1, {0.0, 0.6, 0.5}, ""},
    };
    const std::vector<BinnedCase> cases = {
        {"triclinic, many bins", {34, 37, 30, 70, 105, 80}, {}, 2200, 1},
        {"cell smaller than the cut-off", {3.1, 3.4, 2.9, 80, 95, 105}, {}, 6, 4},
        {"thin along c", {23, 25, 2.2, 90, 90, 120}, {}, 400, 3},
        {"atoms on the faces", {11, 11, 11, 90, 90, 90}, onFaces, 300, 1},
        {"atoms on the faces of a tiny cell", {2.5, 2.5, 2.5, 90, 90, 90}, onFaces, 0, 3},
        {"many atoms", {95, 90, 97, 85, 95, 100}, {}, 34000, -1},
    };
    const std::uint8_t elements[] = {6, 1, 8, 1, 7, 1};
    for (const BinnedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> frac(-0.1, 1.1);
        std::vector<optest::Site> sites = c.sites;
        for (int i = 0; i < c.randomSites; ++i) sites.push_back({elements[i % 6], {frac(rng), frac(rng), frac(rng)}, ""});
        auto s = optest::periodicStructure(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5], sites);
        const Scene::BondDeterminationSettings settings = s->registry.ctx().get<Scene::BondDeterminationSettings>();

        // Every image within the cut-off by brute force, with its distance; -1 within
        // 0.002 Å of the cut-off, where either answer is right.
        EntityList unitCell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
        std::sort(unitCell.begin(), unitCell.end());
        std::vector<std::array<double, 3>> f;
        std::map<std::uint32_t, std::uint8_t> elementOf;
        {
            std::shared_lock lock(s->registryMutex);
            for (std::uint32_t a : unitCell) {
                f.push_back(s->registry.get<Scene::FractionalCoordinateComponent>(toEntity(a)).value);
                elementOf[a] = s->registry.get<Scene::AtomDataComponent>(toEntity(a)).atomicNumber;
            }
        }
        const auto& cell = *s->unitCellContext();
        std::map<PairKey, double> expected;
        for (std::size_t u = 0; u < f.size() && c.scan >= 0; ++u)
            for (std::size_t v = u; v < f.size(); ++v) {
                int r[3];
                for (int a = 0; a < 3; ++a) r[a] = static_cast<int>(std::nearbyint(f[v][a] - f[u][a]));
                for (int i = -c.scan; i <= c.scan; ++i)
                    for (int j = -c.scan; j <= c.scan; ++j)
                        for (int k = -c.scan; k <= c.scan; ++k) {
                            const int sh[3] = {i - r[0], j - r[1], k - r[2]};
                            if (u == v && sh[0] == 0 && sh[1] == 0 && sh[2] == 0) continue;
                            const auto d3 = cell.fractionalToCartesian(
                                {f[v][0] + sh[0] - f[u][0], f[v][1] + sh[1] - f[u][1], f[v][2] + sh[2] - f[u][2]});
                            const double d = std::sqrt(d3[0] * d3[0] + d3[1] * d3[1] + d3[2] * d3[2]);
                            const PairKey key{unitCell[u], unitCell[v], sh[0], sh[1], sh[2]};
                            if (d < 4.998) expected.emplace(key, d);
                            else if (d < 5.002) expected.emplace(key, -1.0);
                        }
            }
        EXPECT_TRUE(c.scan < 0 || expected.size() > 20u);

        std::vector<std::vector<NeighbourPair>> wholeLists, bondLists;
        for (const unsigned threads : {1u, 0u}) {
            SCOPED_TRACE(threads == 1 ? "one thread" : "every core");
            chunkThreadLimit() = threads;
            s->neighbourPairCache.build(settings, NeighbourPairCache::Search::Binned);
            chunkThreadLimit() = 0;
            ASSERT_FALSE(s->neighbourPairCache.limitReached());
            wholeLists.push_back(s->neighbourPairCache.allPairs());
            bondLists.push_back(s->neighbourPairCache.bondedPairs());
            const std::vector<NeighbourPair>& all = wholeLists.back();
            std::set<PairKey> found;
            for (std::size_t i = 0; i < all.size(); ++i) {
                const NeighbourPair& p = all[i];
                const PairKey key{p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2]};
                if (i > 0) {
                    const NeighbourPair& q = all[i - 1];
                    EXPECT_LT(std::tuple(q.firstAtom, q.secondAtom, q.shift), std::tuple(p.firstAtom, p.secondAtom, p.shift));
                }
                found.insert(key);
                if (c.scan < 0) continue;
                const auto it = expected.find(key);
                ASSERT_NE(it, expected.end()) << "beyond the cut-off at " << p.distance;
                if (it->second >= 0.0) {
                    EXPECT_NEAR(p.distance, it->second, 1e-3);
                }
            }
            for (const auto& [key, d] : expected) {
                if (d < 0.0) continue;
                EXPECT_TRUE(found.count(key)) << std::get<0>(key) << "-" << std::get<1>(key) << " shift " << std::get<2>(key)
                                              << " " << std::get<3>(key) << " " << std::get<4>(key) << " at " << d;
            }
            // The covalent bonds (the hydrogen bonds also answer to angles) are the pairs the
            // rules bond at their distance, but for those within rounding of a rule's limit.
            std::set<PairKey> covalent;
            for (const NeighbourPair& p : bondLists.back())
                if (p.type == 1) covalent.insert({p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2]});
            for (const auto& [key, d] : expected) {
                if (d < 0.0) continue;
                const std::uint8_t a = elementOf[std::get<0>(key)], b = elementOf[std::get<1>(key)];
                const auto rule = [&](double at) { return classifyBondPair(a, b, static_cast<float>(at), settings); };
                if (rule(d - 1e-3) != rule(d + 1e-3)) continue;
                EXPECT_EQ(covalent.count(key) == 1, rule(d) == 1) << int(a) << "-" << int(b) << " at " << d;
            }
        }
        const auto same = [](const std::vector<NeighbourPair>& x, const std::vector<NeighbourPair>& y) {
            return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const NeighbourPair& p, const NeighbourPair& q) {
                       return p.firstAtom == q.firstAtom && p.secondAtom == q.secondAtom &&
                              std::bit_cast<std::uint32_t>(p.distance) == std::bit_cast<std::uint32_t>(q.distance) &&
                              p.shift == q.shift && p.type == q.type;
                   });
        };
        EXPECT_TRUE(same(wholeLists[0], wholeLists[1]));
        EXPECT_TRUE(same(bondLists[0], bondLists[1]));
    }
}

}  // namespace

namespace {

// Atoms crowded into one corner of a huge cell have few partners each but fall into one
// bin, so every atom would test every other: the search gives up after a fixed amount of
// work, the same on any machine, while the same atoms in a cell of their own size don't.
TEST(NeighbourPairCacheTest, CrowdedBinsOfAHugeCellStopAtAFixedAmountOfWork) {
    struct Case {
        const char* name;
        double edge;
        bool limited;
    };
    for (const Case& c : {Case{"huge cell", 1.0e5, true}, Case{"cell of the cluster", 100.0, false}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> position(0.0, 100.0);  // Å
        std::vector<optest::Site> sites;
        for (int i = 0; i < 20000; ++i)
            sites.push_back({6, {position(rng) / c.edge, position(rng) / c.edge, position(rng) / c.edge}, ""});
        auto s = optest::periodicStructure(c.edge, c.edge, c.edge, 90, 90, 90, sites);
        s->neighbourPairCache.rebuild();
        EXPECT_EQ(s->neighbourPairCache.limitReached(), c.limited);
        EXPECT_EQ(s->neighbourPairCache.allPairs().empty(), c.limited);
    }
}

}  // namespace

namespace {

// A coordinate pasted as 3e115 keeps no place in the cell: that atom gets no partners and
// the others keep theirs.
TEST(NeighbourPairCacheTest, AnAtomFarBeyondAnyCellHasNoPartners) {
    auto s = optest::periodicStructure(4, 4, 4, 90, 90, 90,
                                       {{6, {0.1, 0.1, 0.1}, ""}, {6, {0.4, 0.1, 0.1}, ""}, {8, {3.3e115, 0.3, 0.5}, ""}});
    s->neighbourPairCache.rebuild();
    ASSERT_FALSE(s->neighbourPairCache.limitReached());
    const EntityList unitCell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
    ASSERT_EQ(unitCell.size(), 3u);
    std::set<std::uint32_t> partnered;
    for (const NeighbourPair& p : s->neighbourPairCache.allPairs()) {
        partnered.insert(p.firstAtom);
        partnered.insert(p.secondAtom);
    }
    EXPECT_EQ(partnered.size(), 2u);
    EXPECT_FALSE(s->neighbourPairCache.allPairs().empty());
}

// The bonded pairs are indexed when the list is built: through rebuilds with other
// settings and a clear they must stay the bonds of the whole list, in its order.
TEST(NeighbourPairCacheTest, BondedPairsFollowTheWholeListThroughRebuildsAndClear) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> frac(0.0, 1.0);
    std::vector<Site> sites;
    for (int i = 0; i < 300; ++i) sites.push_back({static_cast<std::uint8_t>(i % 3 == 0 ? 8 : 6), {frac(rng), frac(rng), frac(rng)}, ""});
    auto s = periodicStructure(12, 13, 14, 90, 95, 90, sites);
    using Key = std::tuple<std::uint32_t, std::uint32_t, int, int, int, int>;
    const auto keys = [](const std::vector<NeighbourPair>& pairs, bool bondedOnly) {
        std::vector<Key> out;
        for (const NeighbourPair& p : pairs)
            if (!bondedOnly || p.type != 255) out.emplace_back(p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2], p.type);
        return out;
    };
    struct Stage {
        const char* name;
        float thrCov;  // < 0: clear instead of a build
    };
    for (const Stage stage : {Stage{"default tolerance", 0.3f}, Stage{"wide tolerance", 1.2f}, Stage{"narrow tolerance", 0.0f},
                              Stage{"cleared", -1.0f}}) {
        SCOPED_TRACE(stage.name);
        if (stage.thrCov < 0.0f) {
            s->neighbourPairCache.clear();
        } else {
            Scene::BondDeterminationSettings settings;
            settings.thrCov = stage.thrCov;
            s->neighbourPairCache.build(settings);
        }
        const std::vector<NeighbourPair> all = s->neighbourPairCache.allPairs();
        EXPECT_EQ(keys(s->neighbourPairCache.bondedPairs(), false), keys(all, true));
        if (stage.thrCov > 0.0f) {
            EXPECT_FALSE(keys(all, true).empty());
        }
    }
}

// A rebuild over an unchanged document keeps what it found; any change of what the search
// reads (a position, an element, the settings) is seen: the pairs are those a structure
// made with the change from the start finds.
TEST(NeighbourPairCacheTest, RebuildsSeeEveryChangeOfWhatTheSearchReads) {
    const std::vector<Site> sites{{6, {0.1, 0.1, 0.1}, ""}, {6, {0.3, 0.1, 0.1}, ""}, {8, {0.6, 0.6, 0.6}, ""},
                                  {1, {0.75, 0.6, 0.6}, ""}};
    using Key = std::tuple<std::uint32_t, std::uint32_t, int, int, int, int, float>;
    const auto keys = [](NeighbourPairCache& cache) {
        std::vector<Key> out;
        for (const NeighbourPair& p : cache.allPairs())
            out.emplace_back(p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2], p.type, p.distance);
        return out;
    };
    struct Change {
        const char* name;
        std::size_t site;
        std::array<double, 3> fractional;
        std::uint8_t element;
        float thrCov;
        bool changesPairs;  // whether the pairs found differ from the first build's
    };
    const Change changes[] = {{"nothing", 0, sites[0].fractional, 6, 0.3f, false},
                              {"a position", 1, {0.2, 0.1, 0.1}, 6, 0.3f, true},
                              {"an element", 1, sites[1].fractional, 2, 0.3f, false},
                              {"the settings", 0, sites[0].fractional, 6, 3.0f, true}};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        auto s = periodicStructure(5, 5, 5, 90, 90, 90, sites);
        Scene::BondDeterminationSettings settings;
        s->neighbourPairCache.build(settings);
        const std::vector<Key> before = keys(s->neighbourPairCache);
        ASSERT_FALSE(before.empty());

        std::vector<Site> changed = sites;
        changed[change.site].fractional = change.fractional;
        changed[change.site].element = change.element;
        auto fresh = periodicStructure(5, 5, 5, 90, 90, 90, changed);
        {
            const EntityList atoms = s->entityLists.copy(&EntityListCache::unitCellAtoms);
            const EntityList made = fresh->entityLists.copy(&EntityListCache::unitCellAtoms);
            ASSERT_EQ(atoms.size(), made.size());
            std::unique_lock lock(s->registryMutex);
            std::shared_lock freshLock(fresh->registryMutex);
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                const ecs::Entity e = ecs::toEntity(atoms[i]), from = ecs::toEntity(made[i]);
                const std::uint8_t z = fresh->registry.get<Scene::AtomDataComponent>(from).atomicNumber;
                s->registry.update<Scene::AtomDataComponent>(e, [&](Scene::AtomDataComponent& d) { d.atomicNumber = z; });
                s->registry.emplaceOrReplace<Scene::FractionalCoordinateComponent>(
                    e, fresh->registry.get<Scene::FractionalCoordinateComponent>(from));
                s->registry.assign<Scene::CoordinateComponent>(e, fresh->registry.get<Scene::CoordinateComponent>(from));
            }
        }
        settings.thrCov = change.thrCov;
        s->neighbourPairCache.build(settings);
        fresh->neighbourPairCache.build(settings);
        const std::vector<Key> after = keys(s->neighbourPairCache);
        // The two structures' ids are alike: both were made the same way.
        EXPECT_EQ(after, keys(fresh->neighbourPairCache));
        EXPECT_EQ(after != before, change.changesPairs);
    }
}

}  // namespace

namespace {

// Atoms of a jittered cubic lattice of `edge` Å with `perAxis` points a side, at the number
// density of `partners` atoms within 5 Å of each.
std::vector<optest::Site> latticeSites(int perAxis, double partners, std::uint32_t seed, double& edge) {
    const double spacing = std::cbrt(4.0 / 3.0 * 3.14159265358979 * 125.0 / partners);
    edge = spacing * perAxis;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.15, 0.15);  // of a spacing
    std::vector<optest::Site> sites;
    sites.reserve(static_cast<std::size_t>(perAxis) * perAxis * perAxis);
    for (int i = 0; i < perAxis; ++i)
        for (int j = 0; j < perAxis; ++j)
            for (int k = 0; k < perAxis; ++k)
                sites.push_back({static_cast<std::uint8_t>((i + j + k) % 3 == 0 ? 6 : 1),
                                 {(i + 0.5 + jitter(rng)) / perAxis, (j + 0.5 + jitter(rng)) / perAxis,
                                  (k + 0.5 + jitter(rng)) / perAxis},
                                 ""});
    return sites;
}

// Diamond's own 8 atoms in cells of 3.567 Å, `cells` a side.
std::vector<optest::Site> diamondSites(int cells) {
    const double basis[8][3] = {{0, 0, 0},       {0, 0.5, 0.5},    {0.5, 0, 0.5},    {0.5, 0.5, 0},
                                {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75}, {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
    std::vector<optest::Site> sites;
    sites.reserve(8u * cells * cells * cells);
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
            for (int k = 0; k < cells; ++k)
                for (const auto& b : basis)
                    sites.push_back({6, {(i + b[0]) / cells, (j + b[1]) / cells, (k + b[2]) / cells}, ""});
    return sites;
}

// The limits lie far above what real matter holds: an organic crystal with its hydrogens,
// diamond (the densest in atoms), ice, a crystal whose sites are listed three times over for
// disorder, and diamond beyond 100,000 atoms all get their pairs; cells packed far beyond any
// real solid still stop.
TEST(NeighbourPairCacheTest, RealDensitiesGetTheirPairsAndCraftedOnesStop) {
    struct Case {
        const char* name;
        std::vector<optest::Site> sites;
        double edge;
        bool limited;
        double partners;  // expected mean partners within 5 Å when not limited
    };
    std::vector<Case> cases;
    double edge = 0.0;
    cases.push_back({"organic with hydrogens, 60 partners, direct", latticeSites(12, 60, 1, edge), edge, false, 60});
    cases.push_back({"organic with hydrogens, 60 partners, binned", latticeSites(20, 60, 2, edge), edge, false, 60});
    cases.push_back({"ice, 48 partners", latticeSites(16, 48, 3, edge), edge, false, 48});
    cases.push_back({"threefold disorder, 180 partners", latticeSites(16, 180, 4, edge), edge, false, 180});
    cases.push_back({"diamond", diamondSites(8), 8 * 3.567, false, 92});
    cases.push_back({"diamond of 110,592 atoms", diamondSites(24), 24 * 3.567, false, 92});
    cases.push_back({"crafted: 700 partners each", latticeSites(16, 700, 5, edge), edge, true, 0});
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> anywhere(0.0, 1.0);
    std::vector<optest::Site> packed;
    for (int i = 0; i < 38400; ++i) packed.push_back({6, {anywhere(rng), anywhere(rng), anywhere(rng)}, ""});
    cases.push_back({"crafted: 38,400 atoms in 1000 cubic angstroms", packed, 10.0, true, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = optest::periodicStructure(c.edge, c.edge, c.edge, 90, 90, 90, c.sites);
        s->neighbourPairCache.rebuild();
        EXPECT_EQ(s->neighbourPairCache.limitReached(), c.limited);
        const std::size_t pairs = s->neighbourPairCache.allPairs().size();
        if (c.limited) {
            EXPECT_EQ(pairs, 0u);
            continue;
        }
        EXPECT_NEAR(2.0 * static_cast<double>(pairs) / static_cast<double>(c.sites.size()), c.partners, 0.1 * c.partners);
    }
}

}  // namespace

namespace {

using FullKey = std::tuple<std::uint32_t, std::uint32_t, int, int, int, int, float>;

std::vector<FullKey> fullKeys(const std::vector<NeighbourPair>& pairs, bool bondedOnly) {
    std::vector<FullKey> out;
    for (const NeighbourPair& p : pairs)
        if (!bondedOnly || p.type != 255)
            out.emplace_back(p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2], p.type, p.distance);
    return out;
}

// The binned search passes over pairs too far apart for any two elements present to bond;
// the direct one asks about every pair. Both keep the same bonds, each at the same
// distance to rounding, for mixtures whose farthest bonding pairs are metals, hydrogens or
// neither.
TEST(NeighbourPairCacheTest, DirectAndBinnedSearchKeepTheSameBonds) {
    const std::vector<std::vector<std::uint8_t>> mixtures{
        {1, 1, 6, 7, 8}, {1, 6, 8, 26, 29}, {11, 17, 55, 53}, {6, 6, 6, 14}};
    for (const std::vector<std::uint8_t>& elements : mixtures) {
        std::mt19937 rng(static_cast<std::uint32_t>(elements.back()));
        std::uniform_real_distribution<double> frac(-0.1, 1.1);
        std::vector<Site> sites;
        for (int i = 0; i < 600; ++i) sites.push_back({elements[i % elements.size()], {frac(rng), frac(rng), frac(rng)}, ""});
        const double edge = std::cbrt(600 / 0.06);
        auto s = periodicStructure(edge, edge * 1.1, edge * 0.9, 85, 100, 95, sites);
        const auto& settings = s->registry.ctx().get<Scene::BondDeterminationSettings>();
        // The two searches work a distance out along different sums: equal to rounding.
        const auto bonds = [&](NeighbourPairCache::Search search) {
            s->neighbourPairCache.build(settings, search);
            std::vector<std::tuple<std::uint32_t, std::uint32_t, int, int, int, int>> keys;
            std::vector<float> distances;
            for (const NeighbourPair& p : s->neighbourPairCache.bondedPairs()) {
                keys.emplace_back(p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2], p.type);
                distances.push_back(p.distance);
            }
            return std::pair(keys, distances);
        };
        const auto direct = bonds(NeighbourPairCache::Search::Direct);
        const auto binned = bonds(NeighbourPairCache::Search::Binned);
        EXPECT_GT(direct.first.size(), 50u) << int(elements.back());
        ASSERT_EQ(binned.first, direct.first) << int(elements.back());
        for (std::size_t i = 0; i < direct.second.size(); ++i) EXPECT_NEAR(binned.second[i], direct.second[i], 1e-4);
    }
}

// Only the bonds are held; the contacts are found again when asked for. Whichever way a
// caller reads the pairs (whole list, bonded ones, per atom) they must be the one list of
// the last build, bonds turned down by the metal and hydrogen-bond rules included, even
// after the atoms have moved without a rebuild.
TEST(NeighbourPairCacheTest, ContactsFoundAgainAgreeWithTheBondsOfTheLastBuild) {
    struct Case {
        const char* name;
        int sites;
        NeighbourPairCache::Search search;
    };
    for (const Case& c : {Case{"direct", 400, NeighbourPairCache::Search::Direct},
                          Case{"binned", 400, NeighbourPairCache::Search::Binned},
                          Case{"binned by count", 3000, NeighbourPairCache::Search::ByAtomCount}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(static_cast<std::uint32_t>(c.sites));
        std::uniform_real_distribution<double> frac(-0.1, 1.1);
        // Hydrogens beside oxygen and nitrogen give hydrogen bonds, the metals dative ones.
        const std::uint8_t elements[] = {1, 1, 1, 6, 7, 8, 26, 29, 1, 8};
        std::vector<Site> sites;
        for (int i = 0; i < c.sites; ++i) sites.push_back({elements[i % 10], {frac(rng), frac(rng), frac(rng)}, ""});
        const double edge = std::cbrt(c.sites / 0.09);
        auto s = periodicStructure(edge, edge * 1.1, edge * 0.9, 85, 100, 95, sites);
        const auto& settings = s->registry.ctx().get<Scene::BondDeterminationSettings>();
        s->neighbourPairCache.build(settings, c.search);
        ASSERT_FALSE(s->neighbourPairCache.limitReached());

        const std::vector<NeighbourPair> all = s->neighbourPairCache.allPairs();
        const std::vector<NeighbourPair> bonded = s->neighbourPairCache.bondedPairs();
        EXPECT_GT(all.size(), 10 * bonded.size());
        EXPECT_FALSE(bonded.empty());
        EXPECT_EQ(fullKeys(bonded, false), fullKeys(all, true));
        std::size_t visited = 0;
        s->neighbourPairCache.forEachBondedPair([&](const NeighbourPair& p) {
            ASSERT_LT(visited, bonded.size());
            EXPECT_EQ(fullKeys({p}, false), fullKeys({bonded[visited++]}, false));
        });
        EXPECT_EQ(visited, bonded.size());

        std::map<std::uint32_t, std::uint8_t> elementOf;
        {
            // The list first: its lock comes before the registry's.
            const EntityList unitCell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
            std::shared_lock lock(s->registryMutex);
            for (std::uint32_t a : unitCell)
                elementOf[a] = s->registry.get<Scene::AtomDataComponent>(toEntity(a)).atomicNumber & 0x7F;
        }
        // The atoms move; every read below must still give the list of the build.
        {
            std::unique_lock lock(s->registryMutex);
            for (const auto& [atom, element] : elementOf)
                s->registry.emplaceOrReplace<Scene::FractionalCoordinateComponent>(
                    toEntity(atom), Scene::Vec3d{frac(rng), frac(rng), frac(rng)});
        }
        EXPECT_EQ(fullKeys(s->neighbourPairCache.allPairs(), false), fullKeys(all, false));

        // Some pairs within bonding distance were turned down by the rules that follow it.
        std::size_t turnedDown = 0;
        for (const NeighbourPair& p : all)
            turnedDown += p.type == 255 &&
                          classifyBondPair(elementOf[p.firstAtom], elementOf[p.secondAtom], p.distance, settings) != 255;
        EXPECT_GT(turnedDown, 0u);

        // Per atom: first the pairs naming it second, their shift negated, then those naming it first.
        for (const auto& [atom, element] : elementOf) {
            std::vector<NeighbourPair> expected;
            for (NeighbourPair p : all)
                if (p.secondAtom == atom && p.firstAtom != atom) {
                    for (auto& x : p.shift) x = static_cast<std::int8_t>(-x);
                    expected.push_back(p);
                }
            for (const NeighbourPair& p : all)
                if (p.firstAtom == atom) expected.push_back(p);
            EXPECT_EQ(fullKeys(s->neighbourPairCache.pairsOf(atom), false), fullKeys(expected, false));
            EXPECT_EQ(fullKeys(s->neighbourPairCache.bondedPairsOf(atom), false), fullKeys(expected, true));
        }

        s->neighbourPairCache.clear();
        EXPECT_TRUE(s->neighbourPairCache.allPairs().empty());
        s->neighbourPairCache.build(settings, c.search);
        EXPECT_NE(fullKeys(s->neighbourPairCache.allPairs(), false), fullKeys(all, false));
    }
}

}  // namespace
