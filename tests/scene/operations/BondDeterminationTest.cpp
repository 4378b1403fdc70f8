#include "scene/operations/BondDetermination.h"

#include <cmath>
#include <array>
#include <vector>
#include <string>
#include <algorithm>
#include <random>
#include <functional>
#include <set>
#include <shared_mutex>

#include <gtest/gtest.h>

#include "scene/ParallelChunks.h"
#include "scene/operations/BondClassification.h"
#include "scene/operations/BondNaming.h"
#include "scene/operations/CellFilling.h"
#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

TEST(DetermineBondsTest, ReplaceModeReportsDeletedBondsEvenWhenNothingIsFound) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto a = addAtom(*s, 6, {0, 0, 0});
    const auto b = addAtom(*s, 6, {1.5, 0, 0});
    updateStructure(*s);
    ASSERT_TRUE(determineStructureBonds(*s, {}, 1, 0));
    ASSERT_EQ(bonds(*s).size(), 1u);

    BondDeterminationReport report;
    EXPECT_FALSE(determineBonds(*s, {a}, {}, 1, 0, &report));
    EXPECT_EQ(report.deletedBonds, 1u);
    EXPECT_EQ(report.createdBonds, 0u);
    EXPECT_TRUE(bonds(*s).empty());
    EXPECT_FALSE(bonded(*s, a, b));
}

TEST(DetermineBondsTest, AddModeKeepsExistingPairsSingle) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto a = addAtom(*s, 6, {0, 0, 0});
    const auto b = addAtom(*s, 6, {1.5, 0, 0});
    const auto c = addAtom(*s, 6, {3.0, 0, 0});
    s->bondManager.create(a, b, 1, BondCreateMode::Plain);
    updateStructure(*s);
    BondDeterminationReport report;
    EXPECT_TRUE(determineStructureBonds(*s, {}, 0, 0, &report));
    EXPECT_EQ(report.createdBonds, 1u);
    EXPECT_EQ(bonds(*s).size(), 2u);
    EXPECT_TRUE(bonded(*s, b, c));
    EXPECT_FALSE(bonded(*s, a, c));  // 3 Å is beyond 0.76 + 0.76 + 0.3
    EXPECT_FALSE(determineStructureBonds(*s, {}, 0, 0));
}

// The cell list must find exactly the pairs that a full scan of all pairs finds.
TEST(DetermineBondsTest, CellListAgreesWithFullScan) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-6.0, 6.0);
    const std::uint8_t elements[] = {6, 7, 8, 16, 0};
    std::vector<std::pair<std::uint32_t, std::array<double, 3>>> made;
    for (int i = 0; i < 400; ++i) {
        const std::array<double, 3> p{coord(rng), coord(rng), coord(rng) * 3.0};
        const std::uint8_t z = elements[i % 5];
        made.emplace_back(addAtom(*s, z, {p[0], p[1], p[2]}), p);
    }
    updateStructure(*s);
    Scene::BondDeterminationSettings settings;
    settings.thrCov = 0.9f;
    determineStructureBonds(*s, settings, 1, 0);

    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
    const DeterminationWindow window(settings);
    for (std::size_t i = 0; i < made.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const std::uint8_t zi = elements[i % 5], zj = elements[j % 5];
            if (zi == 0 || zj == 0) continue;
            float d2 = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float d = static_cast<float>(made[i].second[k]) - static_cast<float>(made[j].second[k]);
                d2 += d * d;
            }
            if (!window.contains(d2)) continue;
            if (classifyBondPairForDetermination(zi, zj, std::sqrt(d2), settings) == 255) continue;
            expected.emplace(std::min(made[i].first, made[j].first), std::max(made[i].first, made[j].first));
        }
    }
    std::set<std::pair<std::uint32_t, std::uint32_t>> found;
    for (const BondView& b : bondViews(*s)) found.emplace(b.first, b.second);
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(found, expected);
}

// The search reaches only as far as the elements present can bond: it must still find
// every pair a full scan finds, for rules by radii and by bond valence, and for an atom
// list in any order with atoms named twice. The elements are chosen so that the metal
// and hydrogen-bond filters, which a full scan does not apply, have nothing to drop.
struct ScanCase {
    const char* name;
    std::vector<std::uint8_t> elements;
    float thrCov;
    float spread;  // Å, half-width of the box
    bool shuffledWithRepeats;
};

class SearchAgreesWithFullScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SearchAgreesWithFullScanTest, FindsThePairsOfAFullScan) {
    const ScanCase& c = GetParam();
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(-c.spread, c.spread);
    std::vector<std::pair<std::uint32_t, std::array<float, 3>>> made;
    std::vector<std::uint8_t> zs;
    for (int i = 0; i < 600; ++i) {
        const std::array<double, 3> p{coord(rng), coord(rng), coord(rng)};
        const std::uint8_t z = c.elements[static_cast<std::size_t>(i) % c.elements.size()];
        made.emplace_back(addAtom(*s, z, {p[0], p[1], p[2]}),
                          std::array<float, 3>{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        zs.push_back(z);
    }
    updateStructure(*s);
    Scene::BondDeterminationSettings settings;
    settings.thrCov = c.thrCov;
    std::vector<std::uint32_t> atoms;
    for (const auto& m : made) atoms.push_back(m.first);
    if (c.shuffledWithRepeats) {
        for (std::size_t i = 0; i < made.size(); i += 7) atoms.push_back(made[i].first);
        std::shuffle(atoms.begin(), atoms.end(), rng);
    }
    BondDeterminationReport report;
    determineBonds(*s, atoms, settings, 1, 0, &report);
    EXPECT_FALSE(report.perAtomLimitReached);

    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
    const DeterminationWindow window(settings);
    for (std::size_t i = 0; i < made.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            if (zs[i] == 0 || zs[j] == 0) continue;
            float d2 = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float d = made[i].second[k] - made[j].second[k];
                d2 += d * d;
            }
            if (!window.contains(d2)) continue;
            if (classifyBondPairForDetermination(zs[i], zs[j], std::sqrt(d2), settings) == 255) continue;
            expected.emplace(std::min(made[i].first, made[j].first), std::max(made[i].first, made[j].first));
        }
    std::set<std::pair<std::uint32_t, std::uint32_t>> found;
    for (const BondView& b : bondViews(*s)) found.emplace(b.first, b.second);
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.size(), bondViews(*s).size());  // no pair twice
}

INSTANTIATE_TEST_SUITE_P(
    Elements, SearchAgreesWithFullScanTest,
    ::testing::Values(ScanCase{"OrganicByRadii", {6, 7, 8, 16, 0}, 0.9f, 10.0f, false},
                      ScanCase{"HydrogenByValence", {1, 6, 1, 1}, 0.3f, 7.0f, false},
                      ScanCase{"MetalsByRadiiAndValence", {6, 26, 79, 79, 47}, 0.3f, 9.0f, false},  // Au-Au by valence
                      ScanCase{"ShuffledWithRepeats", {1, 6, 14, 0, 6}, 0.6f, 8.0f, true}),
    [](const ::testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

TEST(DetermineBondsTest, MetalWithManyEqualContactsBondsToAllTwelve) {
    // A cluster of fcc nickel (a = 3.52 Å): nearest neighbours at 2.49 Å, all bonded (groups
    // below 10 use radii; the determination accepts equal metals).
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const double a = 3.52;
    std::uint32_t centre = kNullEntity;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k)
                for (const auto& f : {std::array<double, 3>{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}}) {
                    const auto id = addAtom(*s, 28, {(i + f[0]) * a, (j + f[1]) * a, (k + f[2]) * a});
                    if (i == 0 && j == 0 && k == 0 && f[0] == 0 && f[1] == 0) centre = id;
                }
    updateStructure(*s);
    ASSERT_TRUE(determineStructureBonds(*s, {}, 1, 0));
    int contacts = 0;
    for (const BondView& b : bondViews(*s)) contacts += (b.first == centre || b.second == centre);
    EXPECT_EQ(contacts, 12);
}

struct HydrogenBondCase {
    const char* name;
    double angleDegrees;  // donor-hydrogen-acceptor
    float limit;
    bool created;
};

class HydrogenBondGeometryTest : public ::testing::TestWithParam<HydrogenBondCase> {};

TEST_P(HydrogenBondGeometryTest, AngleDecides) {
    const auto& c = GetParam();
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    s->bondDeterminationSettings()->thrHBondAngle = c.limit;
    const auto o1 = addAtom(*s, 8, {-0.96, 0, 0});
    const auto h = addAtom(*s, 1, {0, 0, 0});
    const double t = (180.0 - c.angleDegrees) * 3.14159265358979 / 180.0;
    const auto o2 = addAtom(*s, 8, {1.9 * std::cos(t), 1.9 * std::sin(t), 0});
    updateStructure(*s);
    Scene::BondDeterminationSettings settings = *s->bondDeterminationSettings();
    determineStructureBonds(*s, settings, 1, 0);
    EXPECT_TRUE(bonded(*s, o1, h));
    EXPECT_EQ(bonded(*s, h, o2), c.created);
}

INSTANTIATE_TEST_SUITE_P(Angles, HydrogenBondGeometryTest,
                         ::testing::Values(HydrogenBondCase{"StraightEnough", 170, 120, true},
                                           HydrogenBondCase{"TooBent", 110, 120, false},
                                           HydrogenBondCase{"NoLimit", 110, 0, true}),
                         [](const ::testing::TestParamInfo<HydrogenBondCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(DetermineBondsTest, HydrogenWithExistingCovalentBondGetsNoHydrogenBondInAddMode) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto o1 = addAtom(*s, 8, {-0.96, 0, 0});
    const auto h = addAtom(*s, 1, {0, 0, 0});
    const auto o2 = addAtom(*s, 8, {1.9, 0, 0});
    s->bondManager.create(o1, h, 1, BondCreateMode::Plain);
    updateStructure(*s);
    EXPECT_FALSE(determineStructureBonds(*s, {}, 0, 0));
    EXPECT_FALSE(bonded(*s, h, o2));
}

// Hydrogen bonds follow the geometry, not the order the atoms were made in: a hydrogen
// bonded to another hydrogen has it as its donor whichever of the two came first, and of
// two donors at one distance the more electronegative one is taken.
TEST(DetermineBondsTest, HydrogenBondsDoNotDependOnTheOrderOfTheAtoms) {
    struct Atom {
        std::uint8_t element;
        Scene::Vec3d position;
    };
    struct Case {
        const char* name;
        std::vector<Atom> atoms;
        std::size_t hydrogen, acceptor;  // into atoms
        bool created;
    };
    const Case cases[] = {
        // H2 beside an oxygen: the far hydrogen's donor is the near one, along the line.
        {"hydrogen molecule", {{1, {0, 0, 0}}, {1, {0.74, 0, 0}}, {8, {2.54, 0, 0}}}, 1, 2, true},
        // A hydrogen 1.0 Å from a nitrogen and a carbon: the nitrogen donates, and the
        // oxygen lies straight beyond it; seen from the carbon the angle is 90 degrees.
        {"nitrogen before carbon", {{1, {0, 0, 0}}, {7, {-1.0, 0, 0}}, {6, {0, -1.0, 0}}, {8, {1.8, 0, 0}}}, 0, 3, true},
    };
    for (const Case& c : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? ", reversed" : ""));
            auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
            std::vector<std::uint32_t> ids(c.atoms.size());
            for (std::size_t k = 0; k < c.atoms.size(); ++k) {
                const std::size_t i = reversed ? c.atoms.size() - 1 - k : k;
                ids[i] = addAtom(*s, c.atoms[i].element, {c.atoms[i].position[0], c.atoms[i].position[1], c.atoms[i].position[2]});
            }
            updateStructure(*s);
            determineStructureBonds(*s, *s->bondDeterminationSettings(), 1, 0);
            EXPECT_EQ(bonded(*s, ids[c.hydrogen], ids[c.acceptor]), c.created);
        }
    }
}

TEST(DetermineBondsTest, ShieldedMetalLigandIsDropped) {
    for (const auto& [carbonDistance, created] : {std::pair{2.2, false}, std::pair{2.09, true}}) {
        auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
        const auto fe = addAtom(*s, 26, {0, 0, 0});
        const auto o = addAtom(*s, 8, {2.0, 0, 0});
        const double t = 30.0 * 3.14159265358979 / 180.0;
        const auto c = addAtom(*s, 6, {carbonDistance * std::cos(t), carbonDistance * std::sin(t), 0});
        updateStructure(*s);
        determineStructureBonds(*s, {}, 1, 0);
        EXPECT_TRUE(bonded(*s, fe, o));
        EXPECT_EQ(bonded(*s, fe, c), created) << carbonDistance;
    }
}

TEST(DetermineBondsTest, NoPairsBeyondFiveAngstromOrWithElementZero) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    addAtom(*s, 0, {0, 0, 0});
    addAtom(*s, 0, {0.8, 0, 0});
    addAtom(*s, 79, {10, 0, 0});
    addAtom(*s, 79, {15.1, 0, 0});
    updateStructure(*s);
    Scene::BondDeterminationSettings settings;
    settings.maxDist = 20.0f;
    settings.thrMetallophilic = 0.0f;
    EXPECT_FALSE(determineStructureBonds(*s, settings, 1, 0));
}

// The bonds in creation order, as the connectivity storage holds them.
std::vector<std::array<std::uint32_t, 3>> bondsInCreationOrder(Structure& s) {
    std::vector<std::array<std::uint32_t, 3>> out;
    std::shared_lock lock(s.registryMutex);
    const auto* ends = s.registry.find<Scene::BondRecordComponent>();
    if (ends == nullptr) return out;
    for (std::size_t i = 0; i < ends->size(); ++i) {
        const ecs::Entity e = ends->at(i);
        out.push_back({ends->values()[i].first, ends->values()[i].second, s.registry.get<Scene::BondRecordComponent>(e).type});
    }
    return out;
}

// A list out of order, with repeats, and a long list of existing bonds are handled on every
// core: the bonds and their order must be those of the ascending list on one thread.
TEST(DetermineBondsTest, LargeUnorderedListMakesTheBondsOfTheOrderedOneOnAnyThreadCount) {
    struct Run {
        const char* name;
        bool unordered;
        unsigned threads;  // 0: every core
    };
    const Run runs[] = {{"ascending, one thread", false, 1}, {"unordered, one thread", true, 1}, {"unordered, every core", true, 0}};
    std::vector<std::array<std::uint32_t, 3>> reference;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
        constexpr int n = 28;  // 21952 carbons 1.5 Å apart: about 65000 bonds
        std::vector<std::uint32_t> atoms;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) atoms.push_back(addAtom(*s, 6, {1.5 * i, 1.5 * j, 1.5 * k}));
        updateStructure(*s);
        if (run.unordered) {
            for (std::size_t i = 0; i < atoms.size(); i += 5) atoms.push_back(atoms[i]);
            std::mt19937 rng(3);
            std::shuffle(atoms.begin(), atoms.end(), rng);
        }
        chunkThreadLimit() = run.threads;
        Scene::BondDeterminationSettings settings;
        determineBonds(*s, atoms, settings, 1, 0);
        // Again without replacing: every pair found is among the existing ones, which are
        // listed out of pair order and sorted on every core before they are dropped.
        EXPECT_FALSE(determineBonds(*s, atoms, settings, 0, 0));
        chunkThreadLimit() = 0;
        const auto made = bondsInCreationOrder(*s);
        if (reference.empty()) {
            reference = made;
            EXPECT_GT(reference.size(), 60000u);
        } else {
            EXPECT_TRUE(made == reference);
        }
    }
}

// The bonds a load makes and names on every core: ids, storage order, ends, types and names
// must be those of one thread, and each bulk name the one a bond named alone gets.
TEST(DetermineBondsTest, BondsAndNamesOnEveryCoreMatchOneThreadAndOneBondAtATime) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Structure>()> make;
        std::size_t bondTypes;  // covalent only, or hydrogen bonds too
        std::set<std::string> names;  // every name made, when the case lists them
    };
    const Case cases[] = {
        // Copies of a water cut by the cell face: bonds join copies of different cells.
        {"water copies across the cell faces",
         [] {
             auto s = periodicStructure(12, 12, 12, 90, 90, 90,
                                        {{8, {0.99, 0.5, 0.5}, "O1"}, {1, {0.07, 0.5, 0.5}, "H1"}, {1, {0.97, 0.5775, 0.5}, "H2"}});
             FillCellRange fill;
             fill.aMax = fill.bMax = fill.cMax = 12.0f;
             EXPECT_TRUE(fill.execute(*s));
             return s;
         },
         1,
         {"O1\u2013H1", "O1\u2013H2"}},
        // Straight O-H...O chains beside C-N pairs: enough hydrogen bonds that their
        // filter splits its work, and four elements to order within each name.
        {"hydrogen-bonded chains of several elements",
         [] {
             auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
             for (int z = 0; z < 30; ++z)
                 for (int y = 0; y < 30; ++y)
                     for (int x = 0; x < 40; ++x) {
                         const std::string n = std::to_string((z * 30 + y) * 40 + x);
                         addAtom(*s, 8, {2.8 * x, 3.6 * y, 3.6 * z}, "O" + n);
                         addAtom(*s, 1, {2.8 * x + 0.96, 3.6 * y, 3.6 * z}, "H" + n);
                         if (x % 8 == 0) {
                             addAtom(*s, 7, {2.8 * x + 1.4, 3.6 * y + 1.8, 3.6 * z + 1.8}, "N" + n);
                             addAtom(*s, 6, {2.8 * x + 2.87, 3.6 * y + 1.8, 3.6 * z + 1.8}, "C" + n);
                         }
                     }
             updateStructure(*s);
             return s;
         },
         2,
         {}},
    };
    struct Made {
        std::uint32_t bond, first, second;
        std::uint8_t type;
        std::string name;
        bool operator==(const Made&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Made>> runs;
        for (const unsigned threads : {1u, 0u}) {
            auto s = c.make();
            chunkThreadLimit() = threads;
            determineStructureBonds(*s, *s->bondDeterminationSettings(), 1, 0);
            NameBonds{}.execute(*s);
            chunkThreadLimit() = 0;
            std::vector<Made> made;
            {
                std::shared_lock lock(s->registryMutex);
                const auto* records = s->registry.find<Scene::BondRecordComponent>();
                ASSERT_NE(records, nullptr);
                for (std::size_t i = 0; i < records->size(); ++i) {
                    const auto& r = records->values()[i];
                    made.push_back({toId(records->at(i)), r.first, r.second, r.type, {}});
                }
            }
            for (Made& m : made) m.name = nameOf(*s, m.bond);
            EXPECT_EQ(bonds(*s).size(), made.size());
            // Each bond named on its own gets the name the bulk pass gave it.
            std::size_t differ = 0;
            for (const Made& m : made) {
                NameBond alone;
                alone.bond = m.bond;
                alone.overwrite = true;
                EXPECT_TRUE(alone.execute(*s));
                differ += nameOf(*s, m.bond) != m.name ? 1 : 0;
            }
            EXPECT_EQ(differ, 0u);
            runs.push_back(std::move(made));
        }
        EXPECT_GT(runs[0].size(), 3000u);
        EXPECT_TRUE(runs[0] == runs[1]);
        std::set<std::uint8_t> types;
        for (const Made& m : runs[0]) types.insert(m.type);
        EXPECT_EQ(types.size(), c.bondTypes);
        // The copies read their names through their site.
        if (!c.names.empty()) {
            std::set<std::string> names;
            for (const Made& m : runs[0]) names.insert(m.name);
            EXPECT_EQ(names, c.names);
        }
    }
}

}  // namespace
