/*
 * Runs the per-frame document work on a small real document and checks what it leaves in the event
 * bus and the scene registry. A helper struct builds the document; the tests then mark entities or
 * attach update requests under the registry mutex and call either the whole frame function or the
 * request-clearing function alone. Locking is part of what is checked: one test keeps a reader on
 * the registry while the clearing runs on another thread.
 */
#include "appcore/StructureList.h"
#include "commands/DocumentFrameTasks.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

// A document of one atom and one label, updated once.
struct AtomAndLabel {
    StructureList list;
    std::shared_ptr<Structure> structure;
    std::uint32_t atom = 0;
    std::uint32_t label = 0;

    AtomAndLabel() {
        auto file = list.addFile().lock();
        structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        if (!structure) return;
        atom = structure->atomManager.create(6, {0, 0, 0}, "C1").entity;
        label = structure->labelManager.create().entity;
        // A failed creation or a failed update both end in a null structure, so one ASSERT on the
        // pointer covers them in the tests.
        if (!updateStructure(*structure)) structure.reset();
    }
};

struct QuitCounter {
    int quits = 0;
    void onQuit(const QuitApplicationEvent&) { ++quits; }
};

// One frame's document work: the queued events are delivered, marked entities are gone
// and the cached lists follow, update requests of listed labels are cleared.
TEST(DocumentFrameTasks, DeliversQueuedEventsPurgesAndClearsUpdateRequests) {
    // Declared before the bus that is built on it, so it is destroyed after the bus.
    std::recursive_mutex mutex;
    EventBus bus(nullptr, mutex);
    bus.createPools();
    QuitCounter counter;
    bus.sink<QuitApplicationEvent>().connect<&QuitCounter::onQuit>(counter);
    ASSERT_TRUE(bus.enqueue<QuitApplicationEvent>());

    AtomAndLabel document;
    ASSERT_TRUE(document.structure);
    StructureList& list = document.list;
    const std::shared_ptr<Structure>& structure = document.structure;
    const std::uint32_t atom = document.atom, label = document.label;
    {
        // The inner scope gives the mutex back before the frame function runs on this same thread.
        std::unique_lock lock(structure->registryMutex);
        structure->registry.emplaceOrReplace<Scene::UpdateRequestComponent>(ecs::toEntity(label));
    }
    ASSERT_TRUE(structure->deletionQueue.markDeleted(atom));

    runDocumentFrameTasks(&bus, list);

    EXPECT_EQ(counter.quits, 1);
    std::shared_lock lock(structure->registryMutex);
    EXPECT_FALSE(structure->registry.valid(ecs::toEntity(atom)));
    EXPECT_FALSE(structure->registry.contains<Scene::UpdateRequestComponent>(ecs::toEntity(label)));
    EXPECT_TRUE(structure->sceneContext()->modified);
}

// A frame whose listed entities ask for nothing leaves the registry to the readers that
// hold it (the views' list jobs); one that asks drops exactly the listed requests.
TEST(DocumentFrameTasks, ClearsOnlyListedRequestsAndWaitsForNoReaderWithoutThem) {
    AtomAndLabel document;
    ASSERT_TRUE(document.structure);
    const std::shared_ptr<Structure>& structure = document.structure;
    const std::uint32_t atom = document.atom, label = document.label;
    {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.emplaceOrReplace<Scene::UpdateRequestComponent>(ecs::toEntity(atom), 1);
    }
    {
        std::shared_lock reader(structure->registryMutex);
        auto cleared = std::async(std::launch::async, [&] { clearFrameUpdateRequests(*structure); });
        // If the clearing asked for exclusive access here, its thread would block on the reader
        // and this wait would time out after ten seconds.
        EXPECT_EQ(cleared.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Unlocking before the wait lets a blocked call finish, so a failure is reported and the
        // test does not hang.
        reader.unlock();
        cleared.wait();
    }
    {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.emplaceOrReplace<Scene::UpdateRequestComponent>(ecs::toEntity(label), 2);
    }
    // The label now has a request too, so this call has work to do; the atom's request from the
    // start must still be there afterwards.
    clearFrameUpdateRequests(*structure);
    std::shared_lock lock(structure->registryMutex);
    EXPECT_FALSE(structure->registry.contains<Scene::UpdateRequestComponent>(ecs::toEntity(label)));
    EXPECT_TRUE(structure->registry.contains<Scene::UpdateRequestComponent>(ecs::toEntity(atom)));
}

TEST(DocumentFrameTasks, RunsWithoutABusOrStructures) {
    StructureList list;
    // Nothing is asserted: the test passes when both calls return, first with an empty list and
    // then with a file to which no structure was added.
    runDocumentFrameTasks(nullptr, list);
    list.addFile();
    runDocumentFrameTasks(nullptr, list);
}

} // namespace
