#include "appcore/StructureList.h"
#include "commands/DocumentFrameTasks.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

struct QuitCounter {
    int quits = 0;
    void onQuit(const QuitApplicationEvent&) { ++quits; }
};

// One frame's document work: the queued events are delivered, marked entities are gone
// and the cached lists follow, update requests of listed labels are cleared.
TEST(DocumentFrameTasks, DeliversQueuedEventsPurgesAndClearsUpdateRequests) {
    std::recursive_mutex mutex;
    EventBus bus(nullptr, mutex);
    bus.createPools();
    QuitCounter counter;
    bus.sink<QuitApplicationEvent>().connect<&QuitCounter::onQuit>(counter);
    ASSERT_TRUE(bus.enqueue<QuitApplicationEvent>());

    StructureList list;
    auto file = list.addFile().lock();
    const auto structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    ASSERT_TRUE(structure);
    const std::uint32_t atom = structure->atomManager.create(6, {0, 0, 0}, "C1").entity;
    const std::uint32_t label = structure->labelManager.create().entity;
    ASSERT_TRUE(updateStructure(*structure));
    {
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

TEST(DocumentFrameTasks, RunsWithoutABusOrStructures) {
    StructureList list;
    runDocumentFrameTasks(nullptr, list);
    list.addFile();
    runDocumentFrameTasks(nullptr, list);
}

} // namespace
