#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scene/RectanglePicking.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// Readers that copy lists and read components under the shared lock, a writer that
// creates, edits, selects and deletes, and a frame thread that applies and purges, all
// on one structure. Run under ThreadSanitizer to check the locking; here it checks that
// nothing deadlocks and every reader sees consistent data.
TEST(ConcurrencyTest, ReadersWriterAndFrameUpdatesShareOneStructure) {
    Structure s(&elementCallbacks(), 0);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::atomic<int> inconsistent{0};

    auto reader = [&] {
        while (!done.load()) {
            const EntityList atoms = s.entityLists.copy(&EntityListCache::visibleAtoms);
            {
                std::shared_lock lock(s.registryMutex);
                for (std::uint32_t id : atoms) {
                    const ecs::Entity e = ecs::toEntity(id);
                    if (!s.registry.valid(e)) continue;  // purged since the copy
                    const AtomHandle atom(&s, id);
                    if (atom.atomicNumber() != 6 && atom.atomicNumber() != 8) inconsistent.fetch_add(1);
                    (void)atom.coordinate();
                }
                for (ecs::Entity bond : s.registry.view<Scene::BondComponent>()) {
                    (void)BondHandle(&s, ecs::toIntegral(bond)).bondFirstColor();
                }
            }
            for (std::uint32_t id : atoms) (void)EntityHandle(&s, id).isVisible();
            (void)pickEntitiesInRectangle(s, Scene::CameraData{}, 0.0f, 0.0f, 1.0f, 1.0f);
            reads.fetch_add(1);
        }
    };

    auto writer = [&] {
        // On a loaded machine the writer could finish before any reader ran once.
        while (reads.load() == 0) std::this_thread::yield();
        std::vector<std::uint32_t> mine;
        for (int i = 0; i < 400; ++i) {
            const AtomHandle atom = s.atomManager.create(i % 2 == 0 ? 6 : 8, {double(i), 0, 0}, "A");
            if (!mine.empty()) s.bondManager.create(mine.back(), atom.entity, 1, BondCreateMode::RefuseDuplicate);
            mine.push_back(atom.entity);
            {
                std::unique_lock lock(s.registryMutex);
                AtomHandle(atom).setAtomStyle(i % 7);
            }
            if (i % 3 == 0) EntityHandle(&s, atom.entity).setVisible(false);
            if (i % 5 == 0) s.selection.select(atom.entity, true);
            if (i % 11 == 0) s.deletionQueue.markDeleted(mine[mine.size() / 2]);
            if (i % 17 == 0) {
                std::lock_guard lock(s.deletionQueue.mutex);
                s.deletionQueue.markDeleted(s.entityLists.copy(&EntityListCache::selectedRenderables));
            }
        }
    };

    auto frames = [&] {
        while (!done.load()) updateStructureFrame(s);
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back(reader);
    threads.emplace_back(frames);
    std::thread writing(writer);
    writing.join();
    done = true;
    for (auto& t : threads) t.join();

    updateStructureFrame(s);
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // Every surviving bond still joins two living atoms.
    std::shared_lock lock(s.registryMutex);
    for (ecs::Entity bond : s.registry.view<Scene::BondComponent>()) {
        const BondHandle b(&s, ecs::toIntegral(bond));
        EXPECT_TRUE(s.registry.valid(ecs::toEntity(b.firstAtom())));
        EXPECT_TRUE(s.registry.valid(ecs::toEntity(b.secondAtom())));
    }
    EXPECT_TRUE(s.registry.find<Scene::DeletedComponent>()->empty());
}

}  // namespace
