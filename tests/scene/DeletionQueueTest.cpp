/*
 * Exercises deletion as two steps: marking tags entities and whatever depends on them, and a later
 * purge destroys what is tagged. Tags spread from an atom to its bonds and from a parent to its
 * children, while links between survivors and tagged entities are cut. Tagged entities stay valid
 * until the purge, which also catches what was attached after the marking. The last tests follow
 * the active camera through a purge and run whole frame updates, where purge, list rebuild and
 * cell index come together.
 */
#include "scene/DeletionQueue.h"
#include "scene/ParallelChunks.h"

#include <gtest/gtest.h>

#include "scene/StructureUpdate.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// The list overload runs with the queue's mutex held by its caller; the tests call the single-id
// overload without it.
bool markList(Structure& s, const std::vector<std::uint32_t>& ids) {
    std::lock_guard lock(s.deletionQueue.mutex);
    return s.deletionQueue.markDeleted(ids);
}

// No survivor may name a destroyed entity.
void expectNoDanglingLinks(Structure& s) {
    // Takes the shared lock itself, so a caller must not hold registryMutex exclusively.
    std::shared_lock lock(s.registryMutex);
    const ecs::Registry& r = s.registry;
    for (ecs::Entity bond : r.view<Scene::BondRecordComponent>()) {
        const auto& atoms = r.get<Scene::BondRecordComponent>(bond);
        EXPECT_TRUE(r.valid(ecs::toEntity(atoms.first)));
        EXPECT_TRUE(r.valid(ecs::toEntity(atoms.second)));
    }
    // Parent links and child sets are checked apart, since a link can exist without an entry in
    // the parent's set.
    for (ecs::Entity child : r.view<Scene::ParentComponent>()) {
        EXPECT_TRUE(r.valid(ecs::toEntity(r.get<Scene::ParentComponent>(child).parent)));
    }
    for (ecs::Entity parent : r.view<Scene::ChildrenComponent>()) {
        for (std::uint32_t c : r.get<Scene::ChildrenComponent>(parent).children) EXPECT_TRUE(r.valid(ecs::toEntity(c)));
    }
}

TEST(DeletionQueueTest, MarkingIgnoresEmptyDeadAndTaggedIds) {
    auto s = emptyStructure();
    const auto box = s->boxManager.create().entity;
    EXPECT_FALSE(markList(*s, {}));
    EXPECT_FALSE(markList(*s, {kNullEntity, 0x00FFFFF0u}));
    // The result tells whether anything was newly tagged; a repeated id is tagged once, so the
    // pool holds one entry.
    EXPECT_TRUE(markList(*s, {box, box}));
    EXPECT_FALSE(s->deletionQueue.markDeleted(box));
    EXPECT_EQ(s->registry.find<Scene::DeletedComponent>()->size(), 1u);
}

TEST(DeletionQueueTest, AnAtomTakesItsBondsAlongButABondLeavesItsAtoms) {
    auto s = emptyStructure();
    const auto a = s->atomManager.create(6, {0, 0, 0}, "").entity;
    const auto b = s->atomManager.create(6, {1, 0, 0}, "").entity;
    const auto c = s->atomManager.create(6, {2, 0, 0}, "").entity;
    const auto ab = s->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    const auto bc = s->bondManager.create(b, c, 1, BondCreateMode::Plain).entity;
    // Cleared here so that a later 1 can come only from the marking, not from the bonds made
    // above.
    s->bondAngleTable.rebuildFlag = 0;

    EXPECT_TRUE(s->deletionQueue.markDeleted(ab));
    EXPECT_FALSE(EntityHandle(s.get(), a).isDeleted());
    EXPECT_EQ(s->bondAngleTable.rebuildFlag.load(), 0);  // the bond pass tagged nothing

    EXPECT_TRUE(s->deletionQueue.markDeleted(c));
    EXPECT_TRUE(EntityHandle(s.get(), bc).isDeleted());
    EXPECT_EQ(s->bondAngleTable.rebuildFlag.load(), 1);
}

// The bonds of tagged atoms are found on several threads and tagged in the order one walk
// of the bonds gives, which the removal's record follows: a chain long enough to be cut
// into chunks, cut at its ends, in its middle and across chunk edges.
TEST(DeletionQueueTest, BondsAreTaggedInOneOrderOnAnyNumberOfThreads) {
    constexpr std::size_t kAtoms = 70000;
    // Builds the same structure afresh for each thread limit; equal creation order gives equal
    // ids, which makes the returned orders comparable. The limit outlives the call, so it is set
    // back to 0 before returning.
    const auto taggedOrder = [&](unsigned threads) {
        chunkThreadLimit() = threads;
        auto s = emptyStructure();
        std::vector<std::uint32_t> atoms;
        for (std::size_t i = 0; i < kAtoms; ++i)
            atoms.push_back(s->atomManager.create(6, {1.5 * static_cast<double>(i), 0, 0}, "").entity);
        for (std::size_t i = 0; i + 1 < kAtoms; ++i) s->bondManager.create(atoms[i], atoms[i + 1], 1, BondCreateMode::Plain);
        // Bond i joins atoms i and i + 1. Atoms 16383 and 16385 therefore touch bonds 16382 to
        // 16385 and share none, so no bond is counted twice in the total below.
        EXPECT_TRUE(markList(*s, {atoms[0], atoms[16383], atoms[16385], atoms[35000], atoms[kAtoms - 1]}));
        std::vector<std::uint32_t> order;
        const auto& deleted = *s->registry.find<Scene::DeletedComponent>();
        // The pool is read slot by slot because the slots show the order in which the tags were
        // added.
        for (std::size_t slot = 0; slot < deleted.size(); ++slot) order.push_back(ecs::toIntegral(deleted.at(slot)));
        chunkThreadLimit() = 0;
        return order;
    };
    const std::vector<std::uint32_t> serial = taggedOrder(1);
    EXPECT_EQ(serial.size(), 5u + 8u);  // the atoms and their bonds, two each but at the ends
    EXPECT_EQ(taggedOrder(4), serial);
    EXPECT_EQ(taggedOrder(3), serial);
}

TEST(DeletionQueueTest, SpreadingReachesTheBottomOfADeepHierarchy) {
    auto s = emptyStructure();
    std::vector<std::uint32_t> chain;
    for (int i = 0; i < 12; ++i) {
        chain.push_back(s->atomManager.create(6, {double(i), 0, 0}, "").entity);
        if (i > 0) EntityHandle(s.get(), chain[i - 1]).addChild(chain[i]);
    }
    const auto outside = s->atomManager.create(8, {0, 5, 0}, "").entity;
    const auto deepBond = s->bondManager.create(chain.back(), outside, 1, BondCreateMode::Plain).entity;
    // A label hanging on the deep bond: tagged only once the bond is.
    LabelHandle label = s->labelManager.create(1);
    EntityHandle(s.get(), deepBond).addChild(label);

    // One id has to reach the whole chain, then the bond at its lower end, then the label under
    // that bond; the bond's other atom stays.
    EXPECT_TRUE(s->deletionQueue.markDeleted(chain.front()));
    for (std::uint32_t id : chain) EXPECT_TRUE(EntityHandle(s.get(), id).isDeleted());
    EXPECT_TRUE(EntityHandle(s.get(), deepBond).isDeleted());
    EXPECT_TRUE(label.isDeleted());
    EXPECT_FALSE(EntityHandle(s.get(), outside).isDeleted());

    EXPECT_TRUE(s->deletionQueue.purge());
    expectNoDanglingLinks(*s);
    EXPECT_TRUE(EntityHandle(s.get(), outside).isValid());
}

TEST(DeletionQueueTest, UnrelatedParentLinksSurviveADelete) {
    auto s = emptyStructure();
    const auto a = s->atomManager.create(6, {0, 0, 0}, "").entity;
    const auto b = s->atomManager.create(6, {1, 0, 0}, "").entity;
    LabelHandle c = s->labelManager.create(1);
    EntityHandle(s.get(), a).addChild(b);
    EntityHandle(s.get(), b).addChild(c);
    const auto other = s->boxManager.create().entity;

    s->deletionQueue.markDeleted(other);
    s->deletionQueue.purge();
    EXPECT_EQ(EntityHandle(s.get(), b).parent(), a);
    EXPECT_EQ(c.parent(), b);
}

TEST(DeletionQueueTest, SurvivorsForgetTaggedParentsAndChildren) {
    auto s = emptyStructure();
    const auto atom = s->atomManager.create(6, {0, 0, 0}, "").entity;
    const auto keeper = s->boxManager.create().entity;
    VectorHandle vector = s->vectorManager.create({0, 0, 0}, {0, 0, 1});
    {
        // Attached by a reader that writes the link directly, without a child set.
        std::unique_lock lock(s->registryMutex);
        s->registry.emplace<Scene::ParentComponent>(ecs::toEntity(vector.entity), atom);
    }
    const auto child = s->boxManager.create().entity;
    EntityHandle(s.get(), keeper).addChild(child);

    s->deletionQueue.markDeleted(atom);
    s->deletionQueue.markDeleted(child);
    // Links go when the parent or child is tagged, before any purge. The vector was in no child
    // set, so it loses its link but is not tagged; the keeper lost its only child, and the
    // component holding the empty set goes too.
    EXPECT_FALSE(vector.isDeleted());
    EXPECT_FALSE(vector.hasParent());
    EXPECT_FALSE(s->registry.contains<Scene::ChildrenComponent>(ecs::toEntity(keeper)));
    s->deletionQueue.purge();
    expectNoDanglingLinks(*s);
}

TEST(DeletionQueueTest, WhatIsAttachedAfterMarkingGoesAtThePurge) {
    auto s = emptyStructure();
    const auto a = s->atomManager.create(6, {0, 0, 0}, "").entity;
    const auto b = s->atomManager.create(6, {1, 0, 0}, "").entity;
    s->deletionQueue.markDeleted(a);
    const auto late = s->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    LabelHandle label = s->labelManager.create(1);
    EntityHandle(s.get(), a).addChild(label);
    // Attaching to a tagged atom does not tag the newcomer; the purge spreads the tags once more
    // before it destroys.
    EXPECT_FALSE(EntityHandle(s.get(), late).isDeleted());
    s->deletionQueue.purge();
    EXPECT_FALSE(EntityHandle(s.get(), late).isValid());
    EXPECT_FALSE(label.isValid());
    EXPECT_TRUE(EntityHandle(s.get(), b).isValid());
    expectNoDanglingLinks(*s);
    // A bond to an atom that is already gone is never made.
    EXPECT_TRUE(s->bondManager.create(a, b, 1, BondCreateMode::Plain).isNull());
}

TEST(DeletionQueueTest, PurgeDestroysOnceMarksModifiedAndInvalidatesHandles) {
    auto s = emptyStructure();
    const BoxHandle box = s->boxManager.create();
    updateStructure(*s);
    // Reset so that the purges can be told apart: one with nothing tagged leaves it 0, one that
    // destroys something sets it to 1.
    s->sceneContext()->modified = 0;
    EXPECT_FALSE(s->deletionQueue.purge());
    EXPECT_EQ(s->sceneContext()->modified, 0);

    s->deletionQueue.markDeleted(box.entity);
    // Shows that a purge does not lower a higher level already pending.
    RequestUpdate{5}.execute(*s);
    EXPECT_TRUE(s->deletionQueue.purge());
    EXPECT_EQ(s->sceneContext()->modified, 1);
    EXPECT_EQ(level(*s), 5);
    EXPECT_FALSE(s->deletionQueue.purge());
    EXPECT_FALSE(box.isValid());
    const BoxHandle reused = s->boxManager.create();
    // The low 24 bits are the index, which is used again; the bits above differ, so the old handle
    // stays invalid.
    EXPECT_EQ(reused.entity & 0xFFFFFFu, box.entity & 0xFFFFFFu);
    EXPECT_FALSE(box.isValid());
    EXPECT_FALSE(s->entityPool.isAlive(box.entity));
}

TEST(CameraManagerTest, ActiveCameraFollowsTheActiveTag) {
    auto s = emptyStructure();
    EXPECT_EQ(s->cameraManager.activeCamera(), kNullEntity);
    const auto older = s->viewManager.create().entity;
    const auto newer = s->viewManager.create().entity;
    // The first view became active on creation, and a second does not take over while one is
    // active.
    EXPECT_EQ(s->cameraManager.activeCamera(), older);
    EXPECT_EQ(EntityHandle(s.get(), newer).name(), "View 2");

    s->cameraManager.setActiveCamera(older);
    EXPECT_EQ(s->cameraManager.activeCamera(), older);
    s->cameraManager.setActiveCamera(newer);
    EXPECT_EQ(s->cameraManager.activeCamera(), newer);
    EXPECT_FALSE(EntityHandle(s.get(), older).isActive());

    // A tagged view stays active until the purge; then a new view takes over.
    s->deletionQueue.markDeleted(newer);
    EXPECT_EQ(s->cameraManager.activeCamera(), newer);
    s->deletionQueue.purge();
    // The older view does not step in; the place stays empty until the next view is created.
    EXPECT_EQ(s->cameraManager.activeCamera(), kNullEntity);
    const auto third = s->viewManager.create().entity;
    EXPECT_EQ(s->cameraManager.activeCamera(), third);

    const auto atom = s->atomManager.create(1, {0, 0, 0}, "").entity;
    // Naming an entity that is no view still takes the place from the current one, so no camera is
    // left active.
    s->cameraManager.setActiveCamera(atom);
    EXPECT_EQ(s->cameraManager.activeCamera(), kNullEntity);
}

TEST(StructureUpdateTest, FrameUpdatePurgesAppliesAndRebuildsTheCellIndex) {
    auto s = emptyStructure();
    setCell(*s, 5, 5, 5, 90, 90, 90);
    const auto a = s->atomManager.create(6, {0, 0, 0}, "").entity;
    const auto b = s->atomManager.create(6, {1, 0, 0}, "").entity;
    s->bondManager.create(a, b, 1, BondCreateMode::Plain);
    FrameUpdateResult first = updateStructureFrame(*s);
    EXPECT_FALSE(first.purged);
    EXPECT_TRUE(first.bondAnglesStale);
    EXPECT_EQ(s->entityLists.bonds.size(), 1u);

    s->deletionQueue.markDeleted(a);
    const FrameUpdateResult second = updateStructureFrame(*s);
    EXPECT_TRUE(second.purged);
    EXPECT_EQ(level(*s), 0);
    EXPECT_EQ(s->entityLists.atoms, (EntityList{b}));
    EXPECT_TRUE(s->entityLists.bonds.empty());
    // Checked first because getOrInsert would add a missing cell itself. Atom b at x = 1 lies
    // within the 5-unit cell, and the purged a is gone from the entry.
    ASSERT_TRUE(s->cellAtomIndex.contains({0, 0, 0}));
    EXPECT_EQ(s->cellAtomIndex.getOrInsert({0, 0, 0}).atoms.size(), 1u);
}

TEST(StructureUpdateTest, CellIndexStaysEmptyWithoutACell) {
    auto s = emptyStructure();
    s->atomManager.create(6, {0, 0, 0}, "");
    updateStructure(*s);
    // With no cell set, the rebuild reports false and adds no entry, not even for the atom at the
    // origin.
    EXPECT_FALSE(RebuildCellIndex{}.execute(*s));
    EXPECT_FALSE(s->cellAtomIndex.contains({0, 0, 0}));
}

}  // namespace
