/*
 * Checks the cached entity lists against the registry they are built from. Changes raise a pending
 * update level, and applying it rebuilds as much as the level asks for: 1 the selection lists, 2
 * the visible lists as well, 3 everything. A lower request does not reduce a higher one, and a
 * rebuild brings the level back to 0. Several tests obtain the same lists in two ways, partial
 * against full, one thread against many, in place against rebuilt, and require equal results. Some
 * write components directly under registryMutex, bypassing the calls that raise the level.
 */
#include "scene/EntityListCache.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "scene/ParallelChunks.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/Tags.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// Searches linearly: the lists follow atom ids or pool order, not entity ids, so a binary search
// could miss entries.
bool listed(const EntityList& list, std::uint32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// Replaces the id that creation gave the atom, so that a test can choose a sort order that differs
// from the creation order. The lock starts only after create has returned.
AtomHandle atomWithId(Structure& s, std::uint8_t z, std::int32_t id) {
    AtomHandle a = s.atomManager.create(z, {0, 0, 0}, "", AtomKind::Atom);
    std::unique_lock lock(s.registryMutex);
    s.registry.update<Scene::AtomIDComponent>(ecs::toEntity(a.entity), [&](Scene::AtomIDComponent& c) { c.id = id; });
    return a;
}

TEST(EntityListCacheTest, FullRebuildSortsAtomsAndTheirPool) {
    auto s = emptyStructure();
    const AtomHandle a5 = atomWithId(*s, 6, 5);
    const AtomHandle a2 = atomWithId(*s, 6, 2);
    const AtomHandle a9 = atomWithId(*s, 6, 9);
    updateStructure(*s);
    EXPECT_EQ(s->entityLists.atoms, (EntityList{a2.entity, a5.entity, a9.entity}));
    // The rebuild reorders the component pool itself, not just the list, so walking the pool
    // yields ids 2, 5, 9 too.
    EntityList iterated;
    for (ecs::Entity e : *s->registry.find<Scene::AtomComponent>()) iterated.push_back(ecs::toIntegral(e));
    EXPECT_EQ(iterated, s->entityLists.atoms);
}

TEST(EntityListCacheTest, UnitCellAtomsSortBySerialThenOperation) {
    auto s = emptyStructure();
    auto make = [&](std::int32_t serial, std::uint8_t op) {
        AtomHandle a = s->atomManager.create(8, {0, 0, 0}, "", AtomKind::UnitCell);
        std::unique_lock lock(s->registryMutex);
        s->registry.update<Scene::AtomIDComponent>(ecs::toEntity(a.entity), [&](Scene::AtomIDComponent& c) { c.serial = serial; });
        s->registry.update<Scene::AtomDataComponent>(ecs::toEntity(a.entity),
                                                   [&](Scene::AtomDataComponent& d) { d.symmetryOperation = op; });
        return a.entity;
    };
    // Created out of order: sorted by serial, then operation, the pairs (2,1), (1,3), (1,0), (2,0)
    // become (1,0), (1,3), (2,0), (2,1).
    const auto b1 = make(2, 1), a3 = make(1, 3), a0 = make(1, 0), b0 = make(2, 0);
    updateStructure(*s);
    EXPECT_EQ(s->entityLists.unitCellAtoms, (EntityList{a0, a3, b0, b1}));
    // Unit cell atoms have a list of their own and appear neither among the atoms nor among the
    // renderables.
    EXPECT_TRUE(s->entityLists.atoms.empty());
    EXPECT_TRUE(s->entityLists.renderables.empty());
}

TEST(EntityListCacheTest, SelectionOnlyRebuildLeavesTheOtherListsAlone) {
    auto s = emptyStructure(&elementCallbacks());
    const AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "C1");
    updateStructure(*s);
    // Unlike setSelected on a handle, the selection object's call raises the level.
    a.structure->selection.setSelected(a.entity, true);
    EXPECT_EQ(level(*s), 1);
    // A hidden atom the level-1 rebuild must not notice.
    {
        std::unique_lock lock(s->registryMutex);
        // Removed directly, since setVisible(false) would raise the level to 2 and get the visible
        // lists rebuilt.
        s->registry.remove<Scene::VisibleComponent>(ecs::toEntity(a.entity));
    }
    ApplyPendingUpdate{}.execute(*s);
    EXPECT_EQ(level(*s), 0);
    EXPECT_EQ(s->entityLists.selectedAtoms, (EntityList{a.entity}));
    EXPECT_TRUE(listed(s->entityLists.selectedRenderables, a.entity));
    EXPECT_EQ(s->entityLists.fullySelectedElements, (ElementList{6}));
    EXPECT_EQ(s->entityLists.visibleAtoms, (EntityList{a.entity}));  // still the last full rebuild
    EXPECT_TRUE(s->entityLists.fullyVisibleElements.empty());        // recomputed at every level
}

// Showing and hiding rebuilds the visible lists and the element tables only, and gives what
// a full rebuild gives; a change of anything else still asks for the full one.
TEST(EntityListCacheTest, VisibilityRebuildMatchesAFullRebuild) {
    auto s = emptyStructure(&elementCallbacks());
    std::vector<AtomHandle> atoms;
    // The first three are carbon, the rest oxygen, with ids 6 down to 1, so the sorted list runs
    // against creation order.
    for (std::int32_t i = 0; i < 6; ++i) atoms.push_back(atomWithId(*s, i < 3 ? 6 : 8, 6 - i));
    s->bondManager.create(atoms[0].entity, atoms[1].entity, 1, BondCreateMode::Plain);
    const std::uint32_t bond = s->bondManager.create(atoms[2].entity, atoms[3].entity, 1, BondCreateMode::Plain).entity;
    updateStructure(*s);
    const EntityList sorted = s->entityLists.atoms;

    for (const std::uint32_t e : {atoms[1].entity, atoms[3].entity, atoms[4].entity, bond}) EntityHandle(s.get(), e).setVisible(false);
    EntityHandle(s.get(), atoms[4].entity).setVisible(true);
    EXPECT_EQ(level(*s), 2);
    ApplyPendingUpdate{}.execute(*s);
    EXPECT_EQ(level(*s), 0);
    const EntityListCache& c = s->entityLists;
    // Returns copies, so that `partial` keeps its contents through the next rebuild. The element
    // table is converted to an EntityList to fit the same vector.
    const auto lists = [&] {
        return std::vector<EntityList>{c.visibleAtoms, c.visibleBonds, c.visibleRenderables, c.atoms, c.bonds,
                                       c.selectableAtoms, EntityList(c.fullyVisibleElements.begin(), c.fullyVisibleElements.end())};
    };
    const std::vector<EntityList> partial = lists();
    EXPECT_EQ(c.atoms, sorted);
    EXPECT_FALSE(listed(c.visibleAtoms, atoms[1].entity));
    EXPECT_TRUE(listed(c.visibleAtoms, atoms[4].entity));
    EXPECT_FALSE(listed(c.visibleBonds, bond));
    // Each element still has a hidden atom, atoms[1] among the carbons and atoms[3] among the
    // oxygens.
    EXPECT_TRUE(c.fullyVisibleElements.empty());
    updateStructure(*s);
    EXPECT_EQ(lists(), partial);

    // A selection on top of a visibility change is rebuilt with it; a structural change on
    // top of both takes the full rebuild.
    s->selection.setSelected(atoms[0].entity, true);
    s->entityLists.markSelectionChanged();
    EntityHandle(s.get(), atoms[1].entity).setVisible(true);
    EXPECT_EQ(level(*s), 2);
    // Level 2 includes the work of level 1, so the selection and the newly shown atom arrive in
    // one pass.
    ApplyPendingUpdate{}.execute(*s);
    EXPECT_EQ(c.selectedAtoms, (EntityList{atoms[0].entity}));
    EXPECT_TRUE(listed(c.visibleAtoms, atoms[1].entity));
    EntityHandle(s.get(), atoms[1].entity).setVisible(false);
    s->entityLists.markStructureChanged();
    EXPECT_EQ(level(*s), 3);
}

TEST(EntityListCacheTest, ElementTablesFollowVisibilityAndTheSevenBitNumber) {
    auto s = emptyStructure();
    std::vector<AtomHandle> carbons;
    for (int i = 0; i < 3; ++i) carbons.push_back(s->atomManager.create(6, {0, 0, 0}, ""));
    const AtomHandle odd = s->atomManager.create(200, {0, 0, 0}, "");
    updateStructure(*s);
    // The tables keep seven bits of the atomic number: 200 is listed as 200 - 128 = 72.
    EXPECT_EQ(s->entityLists.presentElements, (ElementList{6, 72}));
    EXPECT_TRUE(s->entityLists.fullySelectedElements.empty());

    carbons[1].setVisible(false);
    ApplyPendingUpdate{}.execute(*s);
    EXPECT_EQ(s->entityLists.presentElements, (ElementList{6, 72}));
    // One hidden carbon out of three takes 6 off this table, while presentElements ignores
    // visibility.
    EXPECT_EQ(s->entityLists.fullyVisibleElements, (ElementList{72}));
    carbons[1].setVisible(true);
    ApplyPendingUpdate{}.execute(*s);
    EXPECT_EQ(s->entityLists.fullyVisibleElements, (ElementList{6, 72}));
    (void)odd;
}

TEST(EntityListCacheTest, TaggedEntitiesLeaveEveryList) {
    auto s = emptyStructure();
    const AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "");
    s->selection.setSelected(a.entity, true);
    // Tagging alone is enough: the rebuild skips the entity although no purge has run and it was
    // selected before.
    s->deletionQueue.markDeleted(a.entity);
    updateStructure(*s);
    for (const EntityList* list : {&s->entityLists.atoms, &s->entityLists.renderables,
                                   &s->entityLists.selectedRenderables, &s->entityLists.visibleAtoms,
                                   &s->entityLists.selectableRenderables}) {
        EXPECT_FALSE(listed(*list, a.entity));
    }
    EXPECT_TRUE(a.isValid());  // alive until the purge
}

TEST(EntityListCacheTest, LevelRulesAndListsChanged) {
    auto s = emptyStructure();
    s->entityLists.listsChanged = 0;
    ApplyPendingUpdate{}.execute(*s);  // nothing pending: no rebuild
    EXPECT_EQ(s->entityLists.listsChanged, 0);
    s->entityLists.markSelectionChanged();
    s->boxManager.create();
    // The highest request wins: the new box raises 1 to 3, and the requests for 1 and 2 that
    // follow change nothing.
    EXPECT_EQ(level(*s), 3);
    s->entityLists.markSelectionChanged();
    EXPECT_EQ(level(*s), 3);
    RequestUpdate{2}.execute(*s);
    EXPECT_EQ(level(*s), 3);
    s->entityLists.rebuildEntityLists();
    EXPECT_EQ(s->entityLists.listsChanged, 1);
    EXPECT_EQ(s->entityLists.boxes.size(), 1u);

    // The rebuild has cleared the level, so it climbs from 1 to 2 here, and a request for 0 does
    // not reset it.
    s->entityLists.markSelectionChanged();
    RequestUpdate{2}.execute(*s);
    EXPECT_EQ(level(*s), 2);
    RequestUpdate{0}.execute(*s);
    EXPECT_EQ(level(*s), 2);
}

TEST(EntityListCacheTest, RenderablesRunInPoolOrder) {
    auto s = emptyStructure();
    const auto first = s->boxManager.create().entity;
    const auto second = s->labelManager.create().entity;
    updateStructure(*s);
    EXPECT_EQ(s->entityLists.renderables, (EntityList{first, second}));
    EXPECT_EQ(s->entityLists.selectableBoxes, (EntityList{first}));
    EXPECT_EQ(s->entityLists.visibleLabels, (EntityList{second}));
}

// Large enough for the lists to be filled on every core: each list comes out as one thread
// fills it, the pools sorted alike.
TEST(EntityListCacheTest, ListsOfALargeStructureDoNotDependOnTheThreadCount) {
    // Called twice to give two structures with the same entities in the same order, so that ids
    // and lists can be compared across them.
    const auto build = [] {
        auto s = emptyStructure(&elementCallbacks());
        std::vector<std::uint32_t> sources;
        for (int i = 0; i < 40; ++i) sources.push_back(atomWithId(*s, static_cast<std::uint8_t>(6 + i % 3), 40 - i).entity);
        std::vector<std::uint32_t> many;
        // 40 sources times 3500 make 140000 atoms; the bonds then join atoms 0 and 1, 3 and 4, 6
        // and 7 and so on, 46667 in all.
        for (int k = 0; k < 3500; ++k) many.insert(many.end(), sources.begin(), sources.end());
        const std::vector<std::uint32_t> atoms = s->atomManager.createCopies(many, AtomKind::Atom);
        s->atomManager.createCopies(sources, AtomKind::UnitCell);
        std::vector<BondRequest> bonds;
        for (std::size_t i = 1; i < atoms.size(); i += 3) bonds.push_back({atoms[i - 1], atoms[i], 1});
        s->bondManager.createPlain(bonds);
        s->boxManager.create();
        // Held to the end of the function: the loop writes the components directly, and the lock
        // is gone before updateStructure runs.
        std::unique_lock lock(s->registryMutex);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const ecs::Entity e = ecs::toEntity(atoms[i]);
            if (i % 7 == 0) s->registry.remove<Scene::VisibleComponent>(e);
            if (i % 5 == 0) s->registry.emplace<Scene::SelectedComponent>(e);
            // Tags the atom without the deletion queue, so its bonds stay untagged and remain
            // listed.
            if (i % 11 == 0) s->registry.emplace<Scene::DeletedComponent>(e);
        }
        return s;
    };
    auto serial = build();
    auto parallel = build();
    // Only the serial structure is updated under a limit of one thread; 0 removes the limit for
    // the other and for later tests.
    chunkThreadLimit() = 1;
    updateStructure(*serial);
    chunkThreadLimit() = 0;
    updateStructure(*parallel);
    // Keeps the comparison meaningful: on a small structure the lists might not be split between
    // threads at all.
    ASSERT_GT(serial->registry.entities().size(), 131072u);
    ASSERT_GT(serial->entityLists.bonds.size(), 40000u);
    const EntityListCache& a = serial->entityLists;
    const EntityListCache& b = parallel->entityLists;
    for (const auto list : {&EntityListCache::renderables, &EntityListCache::atoms, &EntityListCache::unitCellAtoms,
                            &EntityListCache::bonds, &EntityListCache::boxes, &EntityListCache::selectableRenderables,
                            &EntityListCache::selectableAtoms, &EntityListCache::selectableBonds,
                            &EntityListCache::selectedRenderables, &EntityListCache::selectedAtoms,
                            &EntityListCache::selectedBonds, &EntityListCache::visibleRenderables,
                            &EntityListCache::visibleAtoms, &EntityListCache::visibleBonds, &EntityListCache::visibleBoxes})
        EXPECT_EQ(a.*list, b.*list);
    for (const auto list :
         {&EntityListCache::presentElements, &EntityListCache::fullyVisibleElements, &EntityListCache::fullySelectedElements})
        EXPECT_EQ(a.*list, b.*list);
    // Compares the atom pools themselves, since a rebuild sorts them too and equal lists alone
    // would not prove an equal pool order.
    const auto slots = [](Structure& s) {
        const auto span = s.registry.find<Scene::AtomComponent>()->entities();
        return std::vector<ecs::Entity>(span.begin(), span.end());
    };
    EXPECT_EQ(slots(*serial), slots(*parallel));
}

// Bonds made while the lists are current are listed in place: every list as a full rebuild
// gives it, with hidden, selected and deleted atoms and older bonds around them.
TEST(EntityListCacheTest, BondsMadeOnCurrentListsAreListedAsARebuildListsThem) {
    auto s = emptyStructure(&elementCallbacks());
    std::vector<std::uint32_t> atoms;
    for (int i = 0; i < 30; ++i) atoms.push_back(atomWithId(*s, static_cast<std::uint8_t>(6 + i % 3), 30 - i).entity);
    s->bondManager.createPlain({{atoms[0], atoms[1], 1}, {atoms[2], atoms[3], 1}});
    s->boxManager.create();
    {
        std::unique_lock lock(s->registryMutex);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const ecs::Entity e = ecs::toEntity(atoms[i]);
            if (i % 4 == 0) s->registry.remove<Scene::VisibleComponent>(e);
            if (i % 5 == 0) s->registry.emplace<Scene::SelectedComponent>(e);
        }
        // Atom 7 is tagged but alive, so the request joining atoms 6 and 7 below still makes a
        // bond.
        s->registry.emplace<Scene::DeletedComponent>(ecs::toEntity(atoms[7]));
    }
    updateStructure(*s);
    std::vector<BondRequest> requests;
    // Pairs (4,5), (6,7) up to (28,29): 13 new bonds beside the two made earlier, 15 in the end.
    for (std::size_t i = 5; i < atoms.size(); i += 2) requests.push_back({atoms[i - 1], atoms[i], 1});
    bool listed = false;
    // `listed` reports whether the bonds went straight into the lists, in which case no update is
    // left pending.
    EXPECT_EQ(s->bondManager.createPlain(requests, &listed), requests.size());
    EXPECT_TRUE(listed);
    EXPECT_EQ(s->entityLists.pendingUpdateLevel, 0);
    EntityListCache& lists = s->entityLists;
    const std::vector<EntityList EntityListCache::*> all{
        &EntityListCache::renderables,         &EntityListCache::atoms,          &EntityListCache::bonds,
        &EntityListCache::boxes,               &EntityListCache::selectableRenderables, &EntityListCache::selectableBonds,
        &EntityListCache::selectableAtoms,     &EntityListCache::selectedRenderables, &EntityListCache::selectedBonds,
        &EntityListCache::visibleRenderables,  &EntityListCache::visibleBonds,   &EntityListCache::visibleAtoms};
    // Copies taken before the forced full rebuild, which overwrites the lists they are compared
    // with.
    std::vector<EntityList> inPlace;
    for (const auto list : all) inPlace.push_back(lists.*list);
    RequestUpdate{3}.execute(*s);
    ApplyPendingUpdate{}.execute(*s);
    for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(inPlace[k], lists.*all[k]) << "list " << k;
    EXPECT_EQ(lists.bonds.size(), 2 + requests.size());

    // Lists waiting for a rebuild are left to it.
    RequestUpdate{2}.execute(*s);
    // With level 2 pending, the new bond is not listed in place; the flag goes back to false and
    // the level rises to at least 3.
    EXPECT_EQ(s->bondManager.createPlain({{atoms[1], atoms[2], 1}}, &listed), 1u);
    EXPECT_FALSE(listed);
    EXPECT_GE(s->entityLists.pendingUpdateLevel, 3);
}

}  // namespace
