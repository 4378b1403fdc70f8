#include "scene/operations/Hybridization.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scene/ParallelChunks.h"
#include "scene/analysis/ShapeMeasure.h"
#include "scene/operations/CellFilling.h"
#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

std::uint8_t code(Structure& s, std::uint32_t atom) {
    std::shared_lock lock(s.registryMutex);
    const auto* h = s.registry.tryGet<Scene::AtomHybridizationComponent>(toEntity(atom));
    return h != nullptr ? h->value : 0;
}

struct Centre {
    const char* name;
    std::uint8_t element;
    std::uint8_t ligand;
    std::vector<Scene::Vec3d> directions;
    double distance;
    std::uint8_t expected;
};

class HybridizationCentreTest : public ::testing::TestWithParam<Centre> {};

TEST_P(HybridizationCentreTest, CodeFromTheCoordination) {
    const Centre& c = GetParam();
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto centre = addAtom(*s, c.element, {1, 2, 3});
    for (const auto& d : c.directions) {
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const auto ligand = addAtom(*s, c.ligand, {1 + c.distance * d[0] / l, 2 + c.distance * d[1] / l, 3 + c.distance * d[2] / l});
        s->bondManager.create(centre, ligand, 1, BondCreateMode::Plain);
    }
    updateStructure(*s);
    EXPECT_TRUE(DetermineHybridization{}.execute(*s));
    EXPECT_EQ(code(*s, centre), c.expected);
}

const std::vector<Scene::Vec3d> octahedron{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const double bent = 104.5 * 3.14159265358979 / 180.0;

INSTANTIATE_TEST_SUITE_P(
    Centres, HybridizationCentreTest,
    ::testing::Values(Centre{"Water", 8, 1, {{1, 0, 0}, {std::cos(bent), std::sin(bent), 0}}, 0.96, 5},
                      Centre{"Carbonyl", 8, 6, {{1, 0, 0}}, 1.2, 3}, Centre{"Nitrile", 7, 6, {{1, 0, 0}}, 1.14, 2},
                      Centre{"Chloride", 17, 6, {{1, 0, 0}}, 3.0, 5}, Centre{"LoneChloride", 17, 6, {}, 1.0, 10},
                      Centre{"TransitionMetal", 26, 8, octahedron, 2.0, 8},
                      Centre{"HeavyMainGroup", 16, 9, octahedron, 1.56, 8},
                      Centre{"LightCentre", 6, 9, octahedron, 1.5, 5},
                      Centre{"LinearXenon", 54, 9, {{1, 0, 0}, {-1, 0, 0}}, 2.0, 7},
                      Centre{"TetrahedralCarbon", 6, 1, {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}}, 1.09, 5},
                      Centre{"TrigonalCarbon", 6, 1, {{1, 0, 0}, {-0.5, 0.866, 0}, {-0.5, -0.866, 0}}, 1.09, 3},
                      Centre{"PyramidalNitrogen", 7, 1, {{0.94, 0, -0.34}, {-0.47, 0.81, -0.34}, {-0.47, -0.81, -0.34}}, 1.01, 5},
                      Centre{"FlattenedPyramid", 7, 1, {{0.99, 0, -0.1}, {-0.5, 0.86, -0.1}, {-0.5, -0.86, -0.1}}, 1.01, 3},
                      Centre{"BentHeavyCentre", 34, 9, {{1, 0, 0}, {0, 1, 0}}, 1.8, 5},
                      Centre{"LinearCarbon", 6, 8, {{1, 0, 0}, {-1, 0, 0}}, 1.16, 2},
                      Centre{"SquarePlanarMetal", 78, 17, {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, 2.3, 6},
                      Centre{"SquarePlanarLightCentre", 6, 1, {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, 1.09, 5},
                      Centre{"CollinearThree", 7, 1, {{1, 0, 0}, {-1, 0, 0}, {2, 0, 0}}, 1.01, 10},
                      Centre{"TwoLigandsOnOnePoint", 6, 1, {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1.09, 10}),
    [](const ::testing::TestParamInfo<Centre>& row) { return std::string(row.param.name); });

// An environment moved step by step from one ideal shape towards another gets the code of
// the shape the exhaustive measures put first (its own table code when within 5, none
// otherwise; a tie goes to the shape listed first), along the way and on both sides of each
// point where the first shape or the code changes, found to the last bit.
struct Between {
    const char* name;
    std::uint8_t centre;
    std::uint8_t from;  // shape ids, of one ligand count
    std::uint8_t to;
    double distance;
    std::vector<std::uint8_t> codes;  // this centre's code for each shape of that count, in list order
};

class HybridizationBetweenShapesTest : public ::testing::TestWithParam<Between> {};

TEST_P(HybridizationBetweenShapesTest, CodeOfTheShapeMeasuredFirst) {
    const Between& c = GetParam();
    const std::vector<Scene::Vec3d> a = idealShapeVertices(c.from);
    const std::vector<Scene::Vec3d> b = idealShapeVertices(c.to);
    ASSERT_EQ(a.size(), b.size());
    const std::vector<std::uint8_t> shapes = shapesForVertexCount(a.size() - 1);
    ASSERT_EQ(shapes.size(), c.codes.size());
    // Turned about an oblique axis, away from the centre's own axes.
    const double ca = std::cos(0.7), sa = std::sin(0.7), cb = std::cos(1.9), sb = std::sin(1.9);
    const Scene::Vec3d origin{1.25, -2.5, 3.75};
    const auto environment = [&](double t) {
        std::vector<Scene::Vec3d> points{origin};
        for (std::size_t i = 1; i < a.size(); ++i) {
            Scene::Vec3d p;
            for (int k = 0; k < 3; ++k) p[k] = c.distance * ((1.0 - t) * a[i][k] + t * b[i][k]);
            const Scene::Vec3d r{ca * p[0] - sa * p[1], sa * p[0] + ca * p[1], p[2]};
            points.push_back({origin[0] + r[0], origin[1] + cb * r[1] - sb * r[2], origin[2] + sb * r[1] + cb * r[2]});
        }
        return points;
    };
    // The points as a structure holds them, the ligands in the order the centre's bonds are
    // read (the last made first): at a tie the order of the sums decides the last bit.
    const auto stored = [&](const std::vector<Scene::Vec3d>& points) {
        auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
        std::vector<Scene::Vec3d> out;
        for (const Scene::Vec3d& p : points) {
            const auto atom = addAtom(*s, 9, p);
            std::shared_lock lock(s->registryMutex);
            out.push_back(s->registry.tryGet<Scene::CoordinateComponent>(toEntity(atom))->value);
        }
        std::reverse(out.begin() + 1, out.end());
        return out;
    };
    // The first shape by exhaustive measure and the code that gives.
    const auto firstShape = [&](double t) {
        std::vector<Scene::Vec3d> points = environment(t);
        const std::vector<CShMResult> rows = computeShapeMeasures(stored(points));
        return rows.empty() ? CShMResult{} : rows.front();
    };
    const auto expected = [&](double t) -> std::uint8_t {
        const CShMResult first = firstShape(t);
        if (first.shape == 0 || first.measure > 5.0) return 10;
        const auto at = std::find(shapes.begin(), shapes.end(), first.shape);
        return c.codes[static_cast<std::size_t>(at - shapes.begin())];
    };
    const auto determined = [&](double t) {
        const std::vector<Scene::Vec3d> points = environment(t);
        auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
        const auto centre = addAtom(*s, c.centre, points[0]);
        for (std::size_t i = 1; i < points.size(); ++i)
            s->bondManager.create(centre, addAtom(*s, 9, points[i]), 1, BondCreateMode::Plain);
        updateStructure(*s);
        DetermineHybridization{}.execute(*s);
        return code(*s, centre);
    };
    constexpr int kSteps = 40;
    std::set<std::uint8_t> seen;
    for (int step = 0; step <= kSteps; ++step) {
        const double t = static_cast<double>(step) / kSteps;
        seen.insert(expected(t));
        EXPECT_EQ(determined(t), expected(t)) << c.name << " at " << t;
        if (step == 0) continue;
        double lo = static_cast<double>(step - 1) / kSteps;
        double hi = t;
        // Where the first shape or the code changes (a fit crossing 5).
        const auto outcome = [&](double at) { return std::pair(firstShape(at).shape, expected(at)); };
        const auto atLo = outcome(lo);
        if (outcome(hi) == atLo) continue;
        for (int i = 0; i < 200 && std::nextafter(lo, hi) < hi; ++i) {
            const double mid = 0.5 * (lo + hi);
            (outcome(mid) == atLo ? lo : hi) = mid;
        }
        EXPECT_EQ(determined(lo), expected(lo)) << c.name << " just before " << hi;
        EXPECT_EQ(determined(hi), expected(hi)) << c.name << " just after " << lo;
    }
    EXPECT_GE(seen.size(), 2u) << c.name << ": the path should cross from one code to another";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HybridizationBetweenShapesTest,
    // Shapes by catalogue id: L-2 1, vT-2 2, vOC-2 3, vTP-2 4; TP-3 5, vT-3 6; SP-4 9, T-4 10;
    // TBPY-5 15, SPY-5 16; OC-6 20, TPR-6 21.
    ::testing::Values(Between{"FlatteningNitrogen", 7, 6, 5, 1.01, {3, 5, 5, 5}},
                      Between{"BendingOxygen", 8, 1, 3, 0.96, {2, 5, 5, 3}},
                      Between{"BendingSelenium", 34, 1, 2, 1.8, {7, 5, 5, 3}},
                      Between{"SquareToTetrahedralPlatinum", 78, 9, 10, 2.3, {6, 5, 7, 7}},
                      Between{"SquareToTetrahedralCarbon", 6, 9, 10, 1.5, {5, 5, 5, 5}},
                      Between{"TwistingPhosphorus", 15, 15, 16, 2.0, {10, 8, 7, 8, 7}},
                      Between{"OctahedronToPrismSulfur", 16, 20, 21, 1.56, {10, 10, 8, 0, 10}}),
    [](const ::testing::TestParamInfo<Between>& row) { return std::string(row.param.name); });

TEST(HybridizationTest, ElementPassAndKeptCodes) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto h = addAtom(*s, 1, {0, 0, 0});
    const auto q = addAtom(*s, 0, {5, 0, 0});
    const auto ca = addAtom(*s, 20, {10, 0, 0});
    const auto mg = addAtom(*s, 12, {15, 0, 0});
    const auto ar = addAtom(*s, 18, {20, 0, 0});
    const auto kr = addAtom(*s, 36, {25, 0, 0});
    const auto kept = addAtom(*s, 6, {30, 0, 0});
    {
        std::unique_lock lock(s->registryMutex);
        s->registry.emplaceOrReplace<Scene::AtomHybridizationComponent>(toEntity(kept), std::uint8_t{3});
    }
    updateStructure(*s);
    DetermineHybridization{}.execute(*s);
    EXPECT_EQ(code(*s, h), 1);
    EXPECT_EQ(code(*s, q), 10);
    EXPECT_EQ(code(*s, ca), 1);
    EXPECT_EQ(code(*s, mg), 10);  // no neighbour in the geometry pass
    EXPECT_EQ(code(*s, ar), 10);
    EXPECT_EQ(code(*s, kr), 10);
    EXPECT_EQ(code(*s, kept), 3);
    DetermineHybridization reset;
    reset.resetAll = 1;
    reset.execute(*s);
    EXPECT_EQ(code(*s, kept), 10);
}

TEST(HybridizationTest, TrigonalPrismOfAMainGroupCentreGetsNothing) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto centre = addAtom(*s, 16, {0, 0, 0});
    const auto prism = idealShapeVertices(21);
    for (std::size_t i = 1; i < prism.size(); ++i) {
        const auto& p = prism[i];
        const auto ligand = addAtom(*s, 9, {1.6 * p[0], 1.6 * p[1], 1.6 * p[2]});
        s->bondManager.create(centre, ligand, 1, BondCreateMode::Plain);
    }
    updateStructure(*s);
    DetermineHybridization{}.execute(*s);
    EXPECT_EQ(code(*s, centre), 0);
}

// Codes written to the storage at once leave the unit-cell atoms and their drawn copies as
// giving each site its code one at a time does: the same code read everywhere, held by the
// same atoms, every copy still reading through its site.
TEST(HybridizationTest, CodesWrittenAtOnceLeaveTheCopiesAsOneSiteAtATime) {
    // A methane across the cell's corner: the carbon has eight drawn copies, each hydrogen four.
    const double h = 1.09 / 10.0 / std::sqrt(3.0);
    const std::vector<Site> sites{{6, {0, 0, 0}, "C1"},           {1, {h, h, h}, "H1"},
                                  {1, {1 - h, 1 - h, h}, "H2"},   {1, {1 - h, h, 1 - h}, "H3"},
                                  {1, {h, 1 - h, 1 - h}, "H4"},   {8, {0.5, 0.5, 0.5}, "O1"}};
    // With `shared`, two hydrogens carry one serial, as symmetry copies of one site do: the
    // second is then not measured but takes the first one's code.
    const auto filled = [&](bool shared) {
        auto s = periodicStructure(10, 10, 10, 90, 90, 90, sites);
        if (shared) {
            const EntityList cell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
            std::unique_lock lock(s->registryMutex);
            AtomHandle(s.get(), cell[2]).setAtomSerial(AtomHandle(s.get(), cell[1]).atomSerial());
        }
        FillCellRange fill;
        EXPECT_TRUE(fill.execute(*s));
        s->neighbourPairCache.rebuild();
        return s;
    };
    const auto state = [](Structure& s) {
        std::vector<std::tuple<std::uint32_t, std::uint8_t, bool, ecs::Entity>> rows;
        EntityList all = s.entityLists.copy(&EntityListCache::unitCellAtoms);
        const EntityList drawn = s.entityLists.copy(&EntityListCache::atoms);
        all.insert(all.end(), drawn.begin(), drawn.end());
        std::shared_lock lock(s.registryMutex);
        const auto* storage = s.registry.find<Scene::AtomHybridizationComponent>();
        for (const std::uint32_t atom : all) {
            const auto* held = s.registry.tryGet<Scene::AtomHybridizationComponent>(toEntity(atom));
            rows.emplace_back(atom, held != nullptr ? held->value : 0,
                              storage != nullptr && storage->contains(toEntity(atom)), s.registry.siteOf(toEntity(atom)));
        }
        return rows;
    };
    for (const bool shared : {false, true}) {
        auto atOnce = filled(shared);
        DetermineHybridization{}.execute(*atOnce);
        auto oneByOne = filled(shared);
        const EntityList unitCell = atOnce->entityLists.copy(&EntityListCache::unitCellAtoms);
        ASSERT_EQ(unitCell, oneByOne->entityLists.copy(&EntityListCache::unitCellAtoms));
        for (const std::uint32_t atom : unitCell)
            if (const std::uint8_t c = code(*atOnce, atom); c != 0) assignHybridization(*oneByOne, atom, c);
        const auto expected = state(*oneByOne);
        ASSERT_GT(expected.size(), 2 * sites.size());  // the copies are there
        EXPECT_EQ(state(*atOnce), expected) << (shared ? "with" : "without") << " a shared serial";
        EXPECT_EQ(code(*atOnce, unitCell.front()), 5);
    }
}

// The measurements run in blocks over the cores: a cell of many small environments, each
// a little distorted so that close and poor fits both occur, gets the same code for every
// atom on one thread and on all of them.
TEST(HybridizationTest, OneThreadAndManyGiveEveryAtomTheSameCode) {
    struct Ligand {
        std::uint8_t element;
        Scene::Vec3d direction;
        double distance;
    };
    struct Environment {
        std::uint8_t centre;
        std::vector<Ligand> ligands;
    };
    const double t = 1.0 / std::sqrt(3.0);
    const std::vector<Environment> kinds{
        {8, {{1, {1, 0, 0}, 0.96}, {1, {std::cos(bent), std::sin(bent), 0}, 0.96}}},                  // water
        {6, {{1, {t, t, t}, 1.09}, {1, {-t, -t, t}, 1.09}, {1, {-t, t, -t}, 1.09}, {1, {t, -t, -t}, 1.09}}},  // methane
        {6, {{8, {1, 0, 0}, 1.21}, {1, {-0.5, 0.866, 0}, 1.1}, {1, {-0.5, -0.866, 0}, 1.1}}},      // carbonyl carbon
        {7, {{1, {0.94, 0, -0.34}, 1.01}, {1, {-0.47, 0.81, -0.34}, 1.01}, {1, {-0.47, -0.81, -0.34}, 1.01}}},  // amine
        {26, {{9, {1, 0, 0}, 1.9}, {9, {-1, 0, 0}, 1.9}, {9, {0, 1, 0}, 1.9}, {9, {0, -1, 0}, 1.9},
              {9, {0, 0, 1}, 1.9}, {9, {0, 0, -1}, 1.9}}},  // octahedral metal
        {16, {{9, {1, 0, 0}, 1.6}, {9, {-0.5, 0.866, 0}, 1.6}, {9, {-0.5, -0.866, 0}, 1.6}, {9, {0, 0, 1}, 1.6},
              {9, {0, 0, -1}, 1.6}}},  // trigonal bipyramid
    };
    constexpr int kPerAxis = 7;
    constexpr double kEdge = 7.0 * kPerAxis;
    std::vector<Site> sites;
    std::uint32_t seed = 12345;
    const auto jitter = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) - 0.5) * 0.5;
    };
    for (int i = 0; i < kPerAxis; ++i)
        for (int j = 0; j < kPerAxis; ++j)
            for (int k = 0; k < kPerAxis; ++k) {
                const Environment& kind = kinds[(i + 2 * j + 3 * k) % kinds.size()];
                const Scene::Vec3d centre{7.0 * i + 3.5, 7.0 * j + 3.5, 7.0 * k + 3.5};
                sites.push_back({kind.centre, {centre[0] / kEdge, centre[1] / kEdge, centre[2] / kEdge}, ""});
                for (const Ligand& l : kind.ligands) {
                    Scene::Vec3d d{l.direction[0] + jitter(), l.direction[1] + jitter(), l.direction[2] + jitter()};
                    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    for (int a = 0; a < 3; ++a) d[a] = centre[a] + l.distance * d[a] / length;
                    sites.push_back({l.element, {d[0] / kEdge, d[1] / kEdge, d[2] / kEdge}, ""});
                }
            }
    const auto codes = [&](unsigned threads) {
        auto s = periodicStructure(kEdge, kEdge, kEdge, 90, 90, 90, sites);
        s->neighbourPairCache.rebuild();
        chunkThreadLimit() = threads;
        DetermineHybridization{}.execute(*s);
        chunkThreadLimit() = 0;
        std::vector<std::uint8_t> out;
        for (std::uint32_t atom : s->entityLists.copy(&EntityListCache::unitCellAtoms)) out.push_back(code(*s, atom));
        return out;
    };
    const std::vector<std::uint8_t> serial = codes(1);
    ASSERT_EQ(serial.size(), sites.size());
    // Every kind of answer occurs: by element, sp3, sp2, none close enough, octahedral.
    std::set<std::uint8_t> seen(serial.begin(), serial.end());
    EXPECT_GE(seen.size(), 5u);
    EXPECT_EQ(codes(8), serial);
    EXPECT_EQ(codes(0), serial);
}

}  // namespace
