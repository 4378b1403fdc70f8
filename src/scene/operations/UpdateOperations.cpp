/*
 * Runs batch operations over the entity lists cached in a structure. Each operation works from a
 * copy of its list, taken before it locks the registry or the deletion queue for its own changes.
 * Deletions apply pending updates, mark entities under the queue's mutex, purge after releasing
 * it, and apply updates again when the purge reports work. The component writers hold
 * registryMutex exclusively for their whole loop and recheck that an entity is valid before
 * touching it.
 */
#include "scene/operations/UpdateOperations.h"

#include <mutex>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"

using namespace Scene;

namespace {

void deleteListed(Structure& s, const EntityList EntityListCache::* list) {
    ApplyPendingUpdate{}.execute(s);
    const EntityList entities = s.entityLists.copy(list);
    bool marked = false;
    {
        // The inner block ends the lock before purge() runs, so the purge starts with the queue's
        // mutex released.
        std::lock_guard lock(s.deletionQueue.mutex);
        marked = s.deletionQueue.markDeleted(entities);
    }
    // With nothing marked, purge() is not called at all, and the second update runs only when the
    // purge returns true.
    if (marked && s.deletionQueue.purge()) ApplyPendingUpdate{}.execute(s);
}

}  // namespace

bool DeleteUnitCellAtoms::execute(Structure& structure) {
    deleteListed(structure, &EntityListCache::unitCellAtoms);
    structure.neighbourPairCache.clear();
    return true;
}

bool DeleteAsymmetricUnitAtoms::execute(Structure& structure) {
    deleteListed(structure, &EntityListCache::asymmetricUnitAtoms);
    return true;
}

bool RemoveLooseAtoms::execute(Structure& structure) {
    ApplyPendingUpdate{}.execute(structure);
    const EntityList atoms = structure.entityLists.copy(&EntityListCache::visibleAtoms);
    const BondsOfAtoms bonds = structure.bondManager.bondsOfAtoms(atoms);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        // bonds is parallel to atoms: entry i holds the bonds of atoms[i], and an empty entry
        // makes that atom loose.
        if (!bonds[i].empty()) continue;
        std::lock_guard lock(structure.deletionQueue.mutex);
        structure.deletionQueue.markDeleted(std::vector<std::uint32_t>{atoms[i]});
    }
    if (structure.deletionQueue.purge()) ApplyPendingUpdate{}.execute(structure);
    ApplyPendingUpdate{}.execute(structure);
    return true;
}

bool UpdateAtomTransforms::execute(Structure& structure) {
    const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
    std::unique_lock lock(structure.registryMutex);
    for (std::uint32_t atom : atoms) {
        // The list was copied before the lock was taken, so an entity in it may be gone by now.
        if (structure.registry.valid(toEntity(atom))) AtomHandle(&structure, atom).updateAtomModelMatrix();
    }
    return true;
}

bool RequestLabelUpdates::execute(Structure& structure) {
    const EntityList labels = structure.entityLists.copy(&EntityListCache::labels);
    std::unique_lock lock(structure.registryMutex);
    for (std::uint32_t label : labels) {
        if (isNullEntity(label) || !structure.registry.valid(toEntity(label))) continue;
        EntityHandle(&structure, label).setUpdateRequest(1);
    }
    return true;
}

bool ApplyEllipsoidStyle::execute(Structure& structure) {
    EntityList candidates = structure.entityLists.copy(&EntityListCache::selectedAtoms);
    if (candidates.empty()) candidates = structure.entityLists.copy(&EntityListCache::atoms);
    bool changed = false;
    std::unique_lock lock(structure.registryMutex);
    for (std::uint32_t atom : candidates) {
        const ecs::Entity e = toEntity(atom);
        if (!structure.registry.valid(e)) continue;
        const auto* displacement = structure.registry.tryGet<AtomDisplacementComponent>(e);
        const auto* style = structure.registry.tryGet<UnionStyleComponent>(e);
        if (displacement == nullptr || style == nullptr || (style->value != 1 && style->value != 2)) continue;
        const auto& u = displacement->tensor;
        // The first three tensor elements are averaged: 0.6, 0.6 and 0.45 give 0.55, which passes
        // a limit of 0.5. A mean equal to the limit leaves the style alone.
        if ((u[0] + u[1] + u[2]) / 3.0 > limit) {
            AtomHandle(&structure, atom).setAtomStyle(0);
            changed = true;
        }
    }
    // False here means that no atom changed style, not that the operation failed.
    return changed;
}
