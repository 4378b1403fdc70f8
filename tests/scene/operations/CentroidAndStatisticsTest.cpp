/*
 * Checks centroid creation and bond statistics on small scenes with hand-placed atoms, so that
 * each expected number can be worked out on paper. The tests add atoms, call updateStructure to
 * bring the scene up to date, run the operation and read the result from the registry. A centroid
 * is itself an atom and is found again by its name; the statistics are one object in the registry
 * context, absent until computed and dropped by later edits.
 */
#include <cfloat>

#include <gtest/gtest.h>

#include "scene/StructureUpdate.h"
#include "scene/operations/BondStatistics.h"
#include "scene/operations/CentroidOperations.h"
#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

// The member pointer picks which entity list is searched. Only the start of the name is tested,
// not the element, so a real atom named "Centroid 7" would be returned too.
std::vector<std::uint32_t> centroids(Structure& s, const EntityList EntityListCache::* list) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t a : s.entityLists.copy(list))
        if (nameOf(s, a).rfind("Centroid", 0) == 0) out.push_back(a);
    return out;
}

TEST(AddCentroidTest, PlainCentroidNamesNotesAndNumbers) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto a = addAtom(*s, 6, {0, 0, 0}, "C1");
    const auto b = addAtom(*s, 6, {2, 0, 0}, "C2");
    addAtom(*s, 6, {5, 5, 5}, "Centroid 7");  // not a dummy atom: not counted
    addAtom(*s, 0, {5, 5, 6}, "Centroi");     // too short: not counted
    s->selection.setSelected(a, true);
    updateStructure(*s);
    AddCentroid one;
    // One selected atom is not enough: the operation reports false.
    EXPECT_FALSE(one.execute(*s));

    s->selection.setSelected(b, true);
    updateStructure(*s);
    AddCentroid first;
    ASSERT_TRUE(first.execute(*s));
    std::uint32_t made = kNullEntity;
    for (std::uint32_t e : atoms(*s))
        if (nameOf(*s, e) == "Centroid 1") made = e;
    ASSERT_NE(made, kNullEntity);
    {
        // The block gives the lock back before the second run adds its atom to the registry.
        std::shared_lock lock(s->registryMutex);
        const auto e = toEntity(made);
        EXPECT_EQ(s->registry.get<Scene::AtomDataComponent>(e).atomicNumber, 0);
        EXPECT_EQ(s->registry.get<Scene::AtomRadiusComponent>(e).value, 0.25);
        EXPECT_EQ(s->registry.get<Scene::CoordinateComponent>(e).value, (Scene::Vec3d{1, 0, 0}));
    }
    EXPECT_EQ(EntityHandle(s.get(), made).noteView(), "Centroid of Atoms: C1, C2");
    AddCentroid second;
    ASSERT_TRUE(second.execute(*s));
    bool numberedTwo = false;
    // The number goes on from "Centroid 1"; had the carbon "Centroid 7" counted, neither 1 nor 2
    // would have come out.
    for (std::uint32_t e : atoms(*s)) numberedTwo = numberedTwo || nameOf(*s, e) == "Centroid 2";
    EXPECT_TRUE(numberedTwo);
}

TEST(AddCentroidTest, PeriodicCentroidOfAGeneralPositionInP1) {
    auto s = periodicStructure(5, 6, 7, 90, 90, 90, {{6, {0.1, 0.2, 0.3}, "C1"}, {6, {0.3, 0.2, 0.3}, "C2"}});
    // Site C1 lies at 0.1 × 5 = 0.5 Å along a, so 5.5 Å is its copy one cell further on; C2
    // likewise goes from 1.5 to 6.5 Å.
    const std::uint32_t selectedA = addAtom(*s, 6, {5.5, 1.2, 2.1}, "C1");  // in the next cell along a
    const std::uint32_t selectedB = addAtom(*s, 6, {6.5, 1.2, 2.1}, "C2");
    s->selection.setSelected(selectedA, true);
    s->selection.setSelected(selectedB, true);
    updateStructure(*s);
    AddCentroid op;
    op.periodic = 1;
    ASSERT_TRUE(op.execute(*s));
    EXPECT_EQ(centroids(*s, &EntityListCache::asymmetricUnitAtoms).size(), 1u);
    const auto cellCopies = centroids(*s, &EntityListCache::unitCellAtoms);
    EXPECT_EQ(cellCopies.size(), 1u);  // P1: one operator
    const auto shown = centroids(*s, &EntityListCache::atoms);
    ASSERT_EQ(shown.size(), 1u);
    // Locked only after the lists are copied, in the program's lock order.
    std::shared_lock lock(s->registryMutex);
    const auto e = toEntity(shown[0]);
    // The mean of 5.5 and 6.5 Å is 6.0 Å, or 6.0 / 5 = 1.2 cells; the stored fraction is brought
    // back into the cell as 0.2, while the position stays by the selected atoms.
    EXPECT_NEAR(s->registry.get<Scene::CoordinateComponent>(e).value[0], 6.0, 1e-9);  // among the selection
    EXPECT_NEAR(s->registry.get<Scene::FractionalCoordinateComponent>(e).value[0], 0.2, 1e-9);  // reduced
}

TEST(BondStatisticsTest, WaterGivesSortedPairEntries) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    addAtom(*s, 8, {0, 0, 0});
    addAtom(*s, 1, {0.96, 0, 0});
    addAtom(*s, 1, {-0.24, 0.93, 0});
    addAtom(*s, 6, {6, 0, 0});
    updateStructure(*s);
    ASSERT_TRUE(computeBondStatistics(*s));
    const auto* stats = s->registry.ctx().find<Scene::BondStatistics>();
    ASSERT_NE(stats, nullptr);
    std::vector<std::string> labels;
    for (const auto& e : stats->entries) labels.push_back(e.label);
    const std::string dots = "\u00B7\u00B7\u00B7";
    // A like pair needs two atoms of its element, so there is no C-C or O-O entry. The indices 3
    // and 1 used below rest on this order.
    EXPECT_EQ(labels, (std::vector<std::string>{"C" + dots + "H", "C" + dots + "O", "H" + dots + "H", "O" + dots + "H"}));
    const auto& oh = stats->entries[3];
    EXPECT_EQ(oh.totalCount, 2u);
    // The second hydrogen is at sqrt(0.24² + 0.93²) ≈ 0.9605 Å, hence the tolerance.
    EXPECT_NEAR(oh.meanDistance, 0.96f, 0.01f);
    const auto& co = stats->entries[1];
    EXPECT_EQ(co.totalCount, 0u);  // 6 Å: entry without counts
    // With nothing counted the minimum exceeds the maximum, so totalCount has to be looked at
    // before the range is used.
    EXPECT_EQ(co.minDistance, FLT_MAX);
    EXPECT_EQ(co.maxDistance, -FLT_MAX);
    EXPECT_EQ(co.meanDistance, 0.0f);
}

TEST(BondStatisticsTest, BinsAndRanges) {
    BondTypeDistances entry;
    initBondTypeDistances(entry);
    EXPECT_EQ(entry.binCentres.size(), 500u);
    // Bins are 0.01 Å wide and cover 0 to 5 Å: the last centre is 499.5 × 0.01.
    EXPECT_FLOAT_EQ(entry.binCentres[499], 4.995f);
    EXPECT_EQ(bondTypeLabel(8, 1), "O\u00B7\u00B7\u00B7H");
    EXPECT_EQ(bondTypeLabel(1, 1), "H\u00B7\u00B7\u00B7H");
    EXPECT_EQ(bondTypeLabel(0, 6), "Q\u00B7\u00B7\u00B7C");

    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    addAtom(*s, 6, {0, 0, 0});
    addAtom(*s, 6, {4.999, 0, 0});
    // The upper limit is exclusive: 4.999 Å falls in bin 499, while 5.0 Å and the 9.999 Å between
    // the outer atoms are left out.
    addAtom(*s, 6, {-5.0, 0, 0});
    updateStructure(*s);
    computeBondStatistics(*s);
    const auto& cc = s->registry.ctx().find<Scene::BondStatistics>()->entries.at(0);
    EXPECT_FLOAT_EQ(cc.bondMinDistance, 0.8f * 1.52f);
    EXPECT_FLOAT_EQ(cc.bondMaxDistance, 1.82f);
    EXPECT_EQ(cc.totalCount, 1u);
    EXPECT_EQ(cc.counts[499], 1.0f);

    auto periodic = periodicStructure(12, 12, 12, 90, 90, 90, {{6, {0.5, 0.5, 0.5}, "C1"}});
    computeBondStatistics(*periodic);
    ASSERT_NE(periodic->registry.ctx().find<Scene::BondStatistics>(), nullptr);
    // A lone atom forms no pair, yet the statistics object exists: its presence does not promise
    // an entry.
    EXPECT_TRUE(periodic->registry.ctx().find<Scene::BondStatistics>()->entries.empty());
}

// Statistics computed once must not outlive an edit of the atoms or bonds they count.
TEST(BondStatisticsTest, AnAtomOrBondChangeDropsTheStatistics) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const std::uint32_t o = addAtom(*s, 8, {0, 0, 0});
    const std::uint32_t h = addAtom(*s, 1, {0.96, 0, 0});
    updateStructure(*s);
    ASSERT_TRUE(computeBondStatistics(*s));
    ApplyPendingUpdate{}.execute(*s);  // nothing pending: the statistics stay
    ASSERT_NE(s->registry.ctx().find<Scene::BondStatistics>(), nullptr);
    addAtom(*s, 1, {-0.24, 0.93, 0});
    updateStructure(*s);
    EXPECT_EQ(s->registry.ctx().find<Scene::BondStatistics>(), nullptr);
    // Computed afresh, or the check after the bond change would pass on statistics already gone.
    ASSERT_TRUE(computeBondStatistics(*s));
    EXPECT_EQ(s->registry.ctx().find<Scene::BondStatistics>()->entries.back().totalCount, 2u);  // both O···H
    s->bondManager.create(o, h, 1, BondCreateMode::Plain);
    s->entityLists.markStructureChanged();
    updateStructure(*s);
    EXPECT_EQ(s->registry.ctx().find<Scene::BondStatistics>(), nullptr);
}

}  // namespace
