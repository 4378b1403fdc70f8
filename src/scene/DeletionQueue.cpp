#include "scene/DeletionQueue.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/undo/EntityRemoval.h"

using namespace Scene;

namespace {

// Tags the living, untagged children of tagged entities until none is left.
bool spreadToChildren(ecs::Registry& registry) {
    bool any = false;
    for (;;) {
        std::vector<ecs::Entity> found;
        for (ecs::Entity parent : registry.view<DeletedComponent, ChildrenComponent>()) {
            for (std::uint32_t child : registry.get<ChildrenComponent>(parent).children) {
                const ecs::Entity c = toEntity(child);
                if (registry.valid(c) && !registry.contains<DeletedComponent>(c)) found.push_back(c);
            }
        }
        if (found.empty()) return any;
        for (ecs::Entity c : found) registry.emplace<DeletedComponent>(c);
        any = true;
    }
}

// Tags every untagged bond one of whose atoms is tagged, in the order of a view of the
// bonds (from the last slot to the first). The bonds are read on every core: a delete of a
// few atoms in a large structure walks them several times.
bool spreadToBonds(ecs::Registry& registry) {
    const ecs::Storage<BondRecordComponent>* bonds = registry.find<BondRecordComponent>();
    const ecs::SparseSet* deleted = registry.find<DeletedComponent>();
    if (bonds == nullptr || deleted == nullptr || deleted->empty()) return false;
    constexpr std::size_t kChunk = 16384;
    std::vector<std::vector<ecs::Entity>> found(chunkCount(bonds->size(), kChunk));
    forEachChunk(bonds->size(), kChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        for (std::size_t slot = end; slot-- > begin;) {
            const ecs::Entity bond = bonds->at(slot);
            if (deleted->contains(bond)) continue;
            const BondRecordComponent& atoms = bonds->get(bond);
            if (deleted->contains(toEntity(atoms.first)) || deleted->contains(toEntity(atoms.second)))
                found[chunk].push_back(bond);
        }
    });
    bool any = false;
    for (std::size_t chunk = found.size(); chunk-- > 0;) {
        for (const ecs::Entity b : found[chunk]) registry.emplace<DeletedComponent>(b);
        any = any || !found[chunk].empty();
    }
    return any;
}

// Survivors keep no link to a tagged entity: a child attached without its parent's
// set knowing of it loses the parent link, and parents forget tagged children.
// True when it changed any survivor.
bool detachSurvivors(ecs::Registry& registry) {
    const auto& deleted = *registry.find<DeletedComponent>();
    std::vector<ecs::Entity> orphans;
    for (ecs::Entity e : registry.view<ParentComponent>(ecs::exclude<DeletedComponent>)) {
        if (deleted.contains(toEntity(registry.get<ParentComponent>(e).parent))) orphans.push_back(e);
    }
    for (ecs::Entity e : orphans) registry.remove<ParentComponent>(e);
    std::vector<ecs::Entity> emptied;
    bool pruned = false;
    for (ecs::Entity e : registry.view<ChildrenComponent>(ecs::exclude<DeletedComponent>)) {
        auto& children = registry.get<ChildrenComponent>(e).children;
        pruned = std::erase_if(children, [&](std::uint32_t c) { return deleted.contains(toEntity(c)); }) != 0 || pruned;
        if (children.empty()) emptied.push_back(e);
    }
    for (ecs::Entity e : emptied) registry.remove<ChildrenComponent>(e);
    return pruned || !orphans.empty() || !emptied.empty();
}

}  // namespace

bool DeletionQueue::markDeleted(const std::vector<std::uint32_t>& entities, bool* survivorsChanged) {
    std::unique_lock lock(owner_->registryMutex);
    if (entities.empty()) return false;
    ecs::Registry& registry = owner_->registry;
    std::vector<std::uint32_t> ids;
    ids.reserve(entities.size());
    for (std::uint32_t id : entities) {
        const ecs::Entity e = toEntity(id);
        if (!isNullEntity(id) && registry.valid(e) && !registry.contains<DeletedComponent>(e)) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return false;
    for (std::uint32_t id : ids) registry.emplace<DeletedComponent>(toEntity(id));

    const bool detached = spreadAndDetach(registry);
    if (survivorsChanged != nullptr) *survivorsChanged = detached;
    return true;
}

bool DeletionQueue::spreadAndDetach(ecs::Registry& registry) {
    // To a fixed point, however deep the hierarchy: a bond tagged late may itself have
    // children, and a bond left untagged would outlive its atom.
    for (;;) {
        spreadToChildren(registry);
        if (!spreadToBonds(registry)) break;
        owner_->bondAngleTable.rebuildFlag = 1;
    }
    return detachSurvivors(registry);
}

bool DeletionQueue::markDeleted(std::uint32_t entity) {
    std::lock_guard lock(mutex);
    return markDeleted(std::vector<std::uint32_t>{entity});
}

bool DeletionQueue::purge() {
    std::lock_guard lock(mutex);
    {
        std::shared_lock registryLock(owner_->registryMutex);
        if (owner_->registry.find<DeletedComponent>()->empty()) return false;
    }
    {
        std::unique_lock registryLock(owner_->registryMutex);
        const auto& deleted = *owner_->registry.find<DeletedComponent>();
        if (deleted.empty()) return false;
        // Children and bonds attached to tagged entities since they were marked go with
        // them, so that no survivor is left naming a destroyed entity.
        spreadAndDetach(owner_->registry);
        owner_->registry.destroy(deleted.entities());
        owner_->sceneContext()->modified = 1;
    }
    owner_->entityLists.markStructureChanged();
    owner_->bondAngleTable.rebuildFlag = 1;
    return true;
}

bool DeletionQueue::purgeRecorded(std::vector<std::uint8_t>& record, bool* followed) {
    std::lock_guard lock(mutex);
    if (followed != nullptr) *followed = false;
    SceneChange what;
    EntityListCache& lists = owner_->entityLists;
    // Lists current before the removal follow it in place; others wait for their rebuild.
    std::unique_lock listLock(lists.updateMutex);
    const bool follow = followed != nullptr && lists.pendingUpdateLevel == 0;
    if (!follow) listLock.unlock();
    {
        std::unique_lock registryLock(owner_->registryMutex);
        // A survivor changed on the way is beyond the record: the whole-scene entry takes it.
        if (spreadAndDetach(owner_->registry)) return false;
        EntitySetChange traced;
        std::vector<CellAtomIndex::Placed> places;
        const bool indexCurrent = follow && owner_->cellAtomIndex.current();
        if (follow) {
            const auto tagged = owner_->registry.find<DeletedComponent>()->entities();
            std::vector<std::uint32_t> goes;
            goes.reserve(tagged.size());
            for (const ecs::Entity e : tagged) goes.push_back(toId(e));
            places = cellPlacesOf(*owner_, goes);
            traced.goneAtoms = lists.tallyAtoms(goes, true);
            traced.goneTallied = true;
        }
        if (!removeTaggedRecorded(*owner_, record, what, follow ? &traced : nullptr)) return false;
        owner_->sceneContext()->modified = 1;
        if (follow) {
            lists.followEntitySetChange(traced, what);
            followCellIndex(*owner_, places, indexCurrent);
            *followed = true;
        }
    }
    if (!follow) lists.raiseLevel(3, what);
    owner_->bondAngleTable.rebuildFlag = 1;
    return true;
}
