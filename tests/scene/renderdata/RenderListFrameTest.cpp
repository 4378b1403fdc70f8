/*
 * Checks buildRenderList as a frame calls it, with a reference to a structure that may be gone, a
 * list of gathered ids and an output vector used again from build to build. A false result means
 * that no build took place, while an empty gather is a successful build without records. The last
 * test runs four builder threads beside an editor thread on one structure.
 */
#include <gtest/gtest.h>

#include "RenderDataTestSupport.h"
#include "environment/RendererOptions.h"
#include "scene/renderdata/GatherTasks.h"

#include <atomic>
#include <thread>

namespace {

using namespace renderdatatest;

TEST(RenderListFrameTest, ClosedStructureGivesFalseAndAnEmptyList) {
    auto s = makeStructure();
    const auto atom = s->atomManager.create(6, {0, 0, 0}, "C").entity;
    std::weak_ptr<Structure> reference = s;
    // Three old records in the output show that a build replaces the contents instead of
    // appending: one atom must leave a size of 1.
    std::vector<InstanceRecord> out(3);
    const std::vector<std::uint32_t> ids{atom};
    EXPECT_TRUE(buildRenderList(0, reference, ids, out));
    EXPECT_EQ(out.size(), 1u);
    // Drops the test's strong reference, so the weak one can no longer be locked. The old record
    // must then go too.
    s.reset();
    EXPECT_FALSE(buildRenderList(0, reference, ids, out));
    EXPECT_TRUE(out.empty());
}

TEST(RenderListFrameTest, EmptyGatherIsABuildWithoutRecords) {
    auto s = makeStructure();
    std::vector<InstanceRecord> out(2);
    EXPECT_TRUE(buildRenderList(17, s, {}, out));
    EXPECT_TRUE(out.empty());
}

TEST(RenderListFrameTest, OnlySlotsZeroAndOneAreBuilt) {
    auto s = makeStructure();
    const std::vector<std::uint32_t> ids{s->atomManager.create(6, {0, 0, 0}, "C").entity};
    std::vector<InstanceRecord> out;
    // An id is eight times the kind plus the slot. 2, 6 and 7 are therefore unbuilt slots of kind
    // 0, 95 is the last slot of the last kind, and 96 and 200 lie past all kinds.
    for (const std::uint16_t id : {2, 6, 7, 95, 96, 200}) {
        EXPECT_FALSE(buildRenderList(id, s, ids, out)) << "list " << id;
        EXPECT_TRUE(out.empty());
    }
}

TEST(RenderListFrameTest, RebuildingAnUnchangedDocumentKeepsTheCapacity) {
    auto s = makeStructure();
    for (int i = 0; i < 50; ++i) s->atomManager.create(6, {double(i), 0, 0}, "C");
    s->entityLists.rebuildEntityLists();
    const RendererOptions options;
    std::vector<InstanceRecord> out;
    ASSERT_TRUE(buildRenderList(0, s, gatherRenderList(0, s, options), out));
    ASSERT_EQ(out.size(), 50u);
    // An unchanged address and capacity after the second build show that the vector's memory was
    // used again, not allocated anew.
    const InstanceRecord* storage = out.data();
    const std::size_t capacity = out.capacity();
    ASSERT_TRUE(buildRenderList(0, s, gatherRenderList(0, s, options), out));
    EXPECT_EQ(out.size(), 50u);
    EXPECT_EQ(out.data(), storage);
    EXPECT_EQ(out.capacity(), capacity);
}

TEST(RenderListFrameTest, EveryKindHasItsBuilder) {
    for (std::uint16_t kind = 0; kind < kRenderListKindCount; ++kind)
        EXPECT_NE(renderListBuilder(static_cast<RenderListKind>(kind)), nullptr) << "kind " << kind;
    // VectorHeads is kind 11: 11 * 8 + 1 = 89, and 95 = 11 * 8 + 7 splits back into kind 11 and
    // slot 7.
    EXPECT_EQ(renderListId(RenderListKind::VectorHeads, 1), 89);
    EXPECT_EQ(renderListKind(95), RenderListKind::VectorHeads);
    EXPECT_EQ(renderListSlot(95), 7);
}

// Builds on several threads, double bonds storing their planes, while an edit writes
// colours: every read is under the shared registry lock, the stores under the exclusive one.
// The edit keeps every atom opaque: a bond then lands in the opaque list whenever its
// build runs, so every double bond gets its plane however the threads are scheduled.
TEST(RenderListFrameTest, BuildsRunBesideEditsAndEachOther) {
    auto s = makeStructure();
    s->sceneContext()->visibility |= Scene::ShowMultipleBonds;
    std::vector<std::uint32_t> atoms;
    for (int i = 0; i < 40; ++i) atoms.push_back(s->atomManager.create(6, {1.3 * i, 0.1 * (i % 3), 0}, "C").entity);
    // The 39 bonds alternate between double and single starting with a double one, so i = 0, 2,
    // ..., 38 makes the 20 double bonds counted at the end.
    for (int i = 0; i + 1 < 40; ++i) s->bondManager.create(atoms[i], atoms[i + 1], i % 2 == 0 ? 2 : 1, BondCreateMode::Plain);
    s->entityLists.rebuildEntityLists();
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int round = 0; !stop.load(); ++round) {
            std::unique_lock lock(s->registryMutex);
            s->registry.patch<Scene::ColorComponent>(toEntity(atoms[round % 40]),
                                                     [&](auto& c) { c.value[0] = round % 2 == 0 ? 0.5f : 1.0f; });
        }
    });
    std::vector<std::thread> builders;
    for (std::uint16_t id : {0, 1, 16, 17}) {
        builders.emplace_back([&, id] {
            RendererOptions options;
            options.setOption(RendererOption::Transparency, true);
            // Options and output belong to each thread; the structure is what the threads share.
            std::vector<InstanceRecord> out;
            for (int i = 0; i < 50; ++i) buildRenderList(id, s, gatherRenderList(id, s, options), out);
        });
    }
    for (auto& t : builders) t.join();
    // The editor is stopped after the last builder has finished, so edits can overlap the builds
    // to the end.
    stop = true;
    editor.join();
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(s->registry.find<Scene::BondPlaneComponent>()->size(), 20u);
}

}  // namespace
