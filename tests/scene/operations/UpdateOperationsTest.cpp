/*
 * Runs update operations on small in-memory structures and checks what each leaves behind: live
 * entities, cached lists or atom styles. An edit reaches the caches and the operations through
 * updateStructure or a cache rebuild, so these calls stand between the setup and the operation
 * under test. The value returned by execute is checked as well.
 */
#include "scene/operations/UpdateOperations.h"

#include <gtest/gtest.h>

#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

TEST(UpdateOperationsTest, RemoveLooseAtomsKeepsBondedAndHiddenAtoms) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto a = addAtom(*s, 6, {0, 0, 0});
    const auto b = addAtom(*s, 6, {1.5, 0, 0});
    const auto loose = addAtom(*s, 6, {9, 0, 0});
    const auto hidden = addAtom(*s, 6, {-9, 0, 0});
    // The bond is what separates a and b from loose. The atom named hidden has no bond either and
    // survives only because it is invisible.
    s->bondManager.create(a, b, 13, BondCreateMode::Plain);
    EntityHandle(s.get(), hidden).setVisible(false);
    updateStructure(*s);
    EXPECT_TRUE(RemoveLooseAtoms{}.execute(*s));
    EXPECT_FALSE(s->entityPool.isAlive(loose));
    EXPECT_TRUE(s->entityPool.isAlive(a));
    EXPECT_TRUE(s->entityPool.isAlive(b));
    EXPECT_TRUE(s->entityPool.isAlive(hidden));
}

TEST(UpdateOperationsTest, DeleteUnitCellAtomsEmptiesTheNeighbourPairs) {
    auto s = periodicStructure(3, 20, 20, 90, 90, 90, {{6, {0.5, 0.5, 0.5}, "C1"}});
    s->neighbourPairCache.rebuild();
    // Without this check the empty result below could pass on a cache that was never filled.
    ASSERT_FALSE(s->neighbourPairCache.allPairs().empty());
    EXPECT_TRUE(DeleteUnitCellAtoms{}.execute(*s));
    EXPECT_TRUE(s->entityLists.copy(&EntityListCache::unitCellAtoms).empty());
    EXPECT_TRUE(s->neighbourPairCache.allPairs().empty());
    EXPECT_TRUE(DeleteAsymmetricUnitAtoms{}.execute(*s));
}

TEST(UpdateOperationsTest, EllipsoidStyleLimitActsOnSelectionFirst) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    std::vector<std::uint32_t> ids;
    // The limit is 0.5, so the three atoms lie above it, on it and above it.
    for (double u : {0.6, 0.5, 0.7}) {
        const auto id = addAtom(*s, 6, {u * 10, 0, 0});
        std::unique_lock lock(s->registryMutex);
        AtomHandle h(s.get(), id);
        h.setIsotropicDisplacement(u);
        h.setAtomStyle(1);
        ids.push_back(id);
    }
    updateStructure(*s);
    auto style = [&](std::uint32_t id) {
        std::shared_lock lock(s->registryMutex);
        return s->registry.get<Scene::UnionStyleComponent>(toEntity(id)).value;
    };
    // With ids[0] selected, ids[2] keeps style 1 although its 0.7 is over the limit too.
    s->selection.setSelected(ids[0], true);
    updateStructure(*s);
    ApplyEllipsoidStyle selected;
    EXPECT_TRUE(selected.execute(*s));
    EXPECT_EQ(style(ids[0]), 0);
    EXPECT_EQ(style(ids[2]), 1);
    s->selection.clearAll();
    updateStructure(*s);
    ApplyEllipsoidStyle all;
    EXPECT_TRUE(all.execute(*s));
    EXPECT_EQ(style(ids[1]), 1);  // exactly at the limit keeps its ellipsoid
    EXPECT_EQ(style(ids[2]), 0);
    // Nothing above the limit still has style 1, so a further run reports no change.
    EXPECT_FALSE(ApplyEllipsoidStyle{}.execute(*s));
}

}  // namespace
