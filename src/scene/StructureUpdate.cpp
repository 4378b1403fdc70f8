#include "scene/StructureUpdate.h"

#include <mutex>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"

using namespace Scene;

bool RequestUpdate::execute(Structure& structure) const {
    structure.entityLists.raiseLevel(level);
    return true;
}

bool ApplyPendingUpdate::execute(Structure& structure) const {
    std::uint8_t level = 0;
    {
        std::lock_guard lock(structure.entityLists.updateMutex);
        level = structure.entityLists.pendingUpdateLevel;
    }
    if (level != 0) structure.entityLists.rebuildEntityLists();
    return true;
}

bool updateStructure(Structure& structure) {
    RequestUpdate{3}.execute(structure);
    return ApplyPendingUpdate{}.execute(structure);
}

bool RebuildCellIndex::execute(Structure& structure) const {
    structure.cellAtomIndex.clear();
    if (!hasValidUnitCell(structure)) return false;
    std::lock_guard listLock(structure.entityLists.updateMutex);
    std::shared_lock registryLock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    for (std::uint32_t atom : structure.entityLists.atoms) {
        const ecs::Entity e = toEntity(atom);
        if (!registry.valid(e)) continue;
        const auto* tuple = registry.tryGet<CellTupleComponent>(e);
        const auto* id = registry.tryGet<AtomIDComponent>(e);
        if (id == nullptr) continue;
        const CellAtomIndex::Cell cell = tuple != nullptr ? tuple->value : CellAtomIndex::Cell{0, 0, 0};
        CellAtomIndex::CellEntry& entry = structure.cellAtomIndex.getOrInsert(cell);
        std::lock_guard indexLock(structure.cellAtomIndex.mutex);
        entry.atoms[static_cast<std::uint32_t>(id->id)] = atom;
    }
    return true;
}

FrameUpdateResult updateStructureFrame(Structure& structure) {
    FrameUpdateResult result;
    ApplyPendingUpdate{}.execute(structure);
    if (structure.deletionQueue.purge()) {
        result.purged = true;
        ApplyPendingUpdate{}.execute(structure);
        RebuildCellIndex{}.execute(structure);
    }
    result.bondAnglesStale = structure.bondAngleTable.rebuildFlag.load() == 1;
    return result;
}
