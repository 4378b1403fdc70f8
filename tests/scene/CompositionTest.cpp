/*
 * Checks the functions that sum up a set of atoms: the Hill-order formula, the counts and masses
 * per element, the centroid and the inertia tensor. Each test builds a small structure, collects
 * entity ids and hands both over. Components are changed under an exclusive registryMutex lock;
 * the formula, statistics and tensor calls then run under a shared lock that the test itself
 * holds.
 */
#include "scene/Composition.h"

#include <gtest/gtest.h>

#include "scene/components/AtomComponents.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

std::vector<std::uint32_t> atomsOf(Structure& s, std::initializer_list<std::uint8_t> elements) {
    std::vector<std::uint32_t> ids;
    double x = 0;
    for (std::uint8_t z : elements) ids.push_back(s.atomManager.create(z, {x++, 0, 0}, "").entity);
    return ids;
}

struct FormulaCase {
    // Becomes the suffix of the test's name, so it has to be unique in the table and free of
    // spaces and punctuation.
    const char* name;
    std::vector<std::uint8_t> elements;
    const char* formula;
};

class ChemicalFormulaTest : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(ChemicalFormulaTest, WritesHillOrder) {
    auto s = emptyStructure();
    std::vector<std::uint32_t> ids;
    for (std::uint8_t z : GetParam().elements) ids.push_back(s->atomManager.create(z, {0, 0, 0}, "").entity);
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(chemicalFormulaText(elementCountTable(ids, *s, false), " "), GetParam().formula);
}

// With carbon present, C comes first, then H, then the rest by symbol: {17, 6, 35, 1, 17, 6} gives
// C2, H, Br, Cl2. Without carbon, H has no special place, hence Cl before H. A count of one is not
// written.
INSTANTIATE_TEST_SUITE_P(
    Table, ChemicalFormulaTest,
    ::testing::Values(FormulaCase{"Ethanol", {6, 6, 8, 1, 1, 1, 1, 1, 1}, "C2 H6 O"},
                      FormulaCase{"Water", {1, 8, 1}, "H2 O"}, FormulaCase{"Methane", {1, 1, 6, 1, 1}, "C H4"},
                      FormulaCase{"HydrogenBeforeOxygen", {8, 1, 8}, "H O2"},
                      FormulaCase{"CarbonHydrogenThenAlphabetical", {17, 6, 35, 1, 17, 6}, "C2 H Br Cl2"},
                      FormulaCase{"ChlorineBeforeHydrogen", {17, 1, 8}, "Cl H O"}, FormulaCase{"Empty", {}, ""},
                      FormulaCase{"HeaviestElement", {118, 1}, "H Og"},
                      FormulaCase{"UnknownElementDropped", {119, 8}, "O"}),
    [](const ::testing::TestParamInfo<FormulaCase>& row) { return std::string(row.param.name); });

TEST(CompositionTest, AttachedHydrogensCountAndCarryTheirMass) {
    auto s = emptyStructure(&elementCallbacks());
    const auto ids = atomsOf(*s, {6});
    {
        // Confined to this block because the same thread locks the mutex again below, which would
        // block while the exclusive lock is held.
        std::unique_lock lock(s->registryMutex);
        AtomHandle(s.get(), ids[0]).setAttachedHydrogens(3);
        s->registry.emplace<Scene::OccupancyComponent>(ecs::toEntity(ids[0]), 0.5f);
    }
    std::shared_lock lock(s->registryMutex);
    const auto counts = elementCountTable(ids, *s, false);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].element, 1);
    EXPECT_EQ(counts[0].count, 3u);
    const auto stats = elementStatistics(ids, *s, true, false);
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].element, 6);
    EXPECT_EQ(stats[1].element, 1);
    // Occupancy scales the mass, 3 * 1.00794 * 0.5 = 1.51191, while the count above stays 3.
    EXPECT_NEAR(stats[1].mass, 3 * 1.00794 * 0.5, 1e-9);
    const double total = double(float(float(12.0107 + 3 * 1.00794) * 0.5f));
    EXPECT_NEAR(stats[0].mass + stats[1].mass, total, 1e-6);
}

TEST(CompositionTest, StatisticsLeaveOutElementsWithoutMass) {
    auto s = emptyStructure(&elementCallbacks());
    const auto ids = atomsOf(*s, {8, 0, 6});
    {
        std::unique_lock lock(s->registryMutex);
        // Zero occupancy leaves the oxygen no mass, so its row goes; element 0 keeps its row.
        s->registry.emplace<Scene::OccupancyComponent>(ecs::toEntity(ids[0]), 0.0f);
    }
    std::shared_lock lock(s->registryMutex);
    const auto plain = elementStatistics(ids, *s, false, true);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].element, 0);
    EXPECT_EQ(plain[1].element, 6);
}

TEST(CompositionTest, CentroidAndInertiaTensor) {
    auto s = emptyStructure(&elementCallbacks());
    std::vector<std::uint32_t> ids{s->atomManager.create(6, {-1, 0, 0}, "").entity,
                                   s->atomManager.create(6, {1, 0, 0}, "").entity};
    EXPECT_EQ(centroidOfEntities(ids, *s), (Scene::Vec3d{0, 0, 0}));
    EXPECT_EQ(centroidOfEntities({}, *s), (Scene::Vec3d{0, 0, 0}));
    EXPECT_EQ(centroidOfEntitiesF(ids, std::shared_ptr<Structure>{}), (Scene::Vec3f{0, 0, 0}));
    std::shared_lock lock(s->registryMutex);  // as callers hold it: no second lock may be taken
    const auto unit = inertiaTensor(ids, *s, true);
    EXPECT_EQ(unit[0], 0.0);
    // Both atoms lie one unit from the centroid along x: 0 about x, 1 + 1 = 2 about y and z.
    EXPECT_EQ(unit[5], 2.0);
    EXPECT_EQ(unit[10], 2.0);
    EXPECT_EQ(unit[1], 0.0);
    EXPECT_EQ(unit[15], 1.0);
    const auto weighted = inertiaTensor(ids, *s, false);
    EXPECT_NEAR(weighted[5], 2.0 * double(float(12.0107)), 1e-5);
    const auto single = inertiaTensor({ids[1]}, *s, true);
    // A lone atom has no moment because the tensor is taken about the centroid, whose x, here 1,
    // stands in entry 12.
    EXPECT_EQ(single[5], 0.0);
    EXPECT_EQ(single[12], 1.0);
    const auto none = inertiaTensor({}, *s, false);
    EXPECT_EQ(none[12], 0.0);
}

}  // namespace
