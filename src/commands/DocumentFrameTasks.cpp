/*
 * Does the per-frame upkeep of the open structures: queued events are delivered first, then each
 * structure is brought up to date and its update requests are dropped. The requests are looked up
 * under a shared lock and removed under an exclusive one, so a frame with none to remove never
 * takes the exclusive lock here.
 */
#include "commands/DocumentFrameTasks.h"

#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/UnitCellAtoms.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

void clearFrameUpdateRequests(Structure& structure) {
    // The four lists are copied and joined before registryMutex is taken; the copies may name
    // entities that have since gone, hence the validity checks below.
    EntityList listed = structure.entityLists.copy(&EntityListCache::surfaces);
    const EntityList labels = structure.entityLists.copy(&EntityListCache::labels);
    const EntityList polyhedra = structure.entityLists.copy(&EntityListCache::polyhedra);
    const EntityList axes = structure.entityLists.copy(&EntityListCache::axes);
    listed.insert(listed.end(), labels.begin(), labels.end());
    listed.insert(listed.end(), polyhedra.begin(), polyhedra.end());
    listed.insert(listed.end(), axes.begin(), axes.end());
    if (listed.empty()) return;
    // Most frames have no request to drop: they are found under the shared lock, which the
    // views' list jobs of this frame also hold, so that the frame need not wait for those.
    std::vector<ecs::Entity> requested;
    {
        std::shared_lock lock(structure.registryMutex);
        const auto* requests = structure.registry.find<Scene::UpdateRequestComponent>();
        if (requests == nullptr || requests->empty()) return;
        for (const std::uint32_t id : listed) {
            const auto entity = ecs::toEntity(id);
            if (structure.registry.valid(entity) && requests->contains(entity)) requested.push_back(entity);
        }
    }
    if (requested.empty()) return;
    // A shared_mutex cannot be upgraded, so the shared lock was released before this one is taken.
    // Entities may be destroyed in that gap, which is why validity is tested a second time.
    std::unique_lock lock(structure.registryMutex);
    for (const ecs::Entity entity : requested)
        if (structure.registry.valid(entity)) structure.registry.remove<Scene::UpdateRequestComponent>(entity);
}

void syncStructureFrame(Structure& structure) {
    ApplyPendingUpdate{}.execute(structure);
    propagateSymmetryDeletions(structure);
    const FrameUpdateResult result = updateStructureFrame(structure);
    if (result.bondAnglesStale) structure.bondAngleTable.rebuild();
}

void forEachOpenStructure(StructureList& structures, void (*task)(Structure&)) {
    // Locking the reference keeps the structure alive until its task returns; one that has already
    // been closed is skipped.
    for (const StructureList::StructureRef& ref : structures.allStructures())
        if (const std::shared_ptr<Structure> structure = ref.structure.lock()) task(*structure);
}

void runDocumentFrameTasks(EventBus* bus, StructureList& structures) {
    // Events go first, so that what their listeners change is picked up by this frame's sync. A
    // null bus just skips the delivery.
    if (bus) bus->flush();
    forEachOpenStructure(structures, [](Structure& structure) {
        syncStructureFrame(structure);
        clearFrameUpdateRequests(structure);
    });
}
