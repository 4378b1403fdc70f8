#include "scene/StructureUpdate.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "scene/ParallelChunks.h"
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

void markDrawnValuesChanged(Structure& structure) {
    SceneChange what;
    what.add(ChangedKind::All, ChangedAspect::Appearance | ChangedAspect::Lighting);
    markDrawnValuesChanged(structure, what);
}

void markDrawnValuesChanged(Structure& structure, const SceneChange& what) {
    std::lock_guard lock(structure.entityLists.updateMutex);
    structure.entityLists.change.merge(what);
    structure.entityLists.listsChanged = 1;
}

bool RebuildCellIndex::execute(Structure& structure) const {
    if (!hasValidUnitCell(structure)) {
        structure.cellAtomIndex.clear();
        return false;
    }
    std::lock_guard listLock(structure.entityLists.updateMutex);
    std::shared_lock registryLock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    const EntityList& atoms = structure.entityLists.atoms;
    // Read on every core in fixed chunks, then entered in list order as one after another.
    std::vector<CellAtomIndex::Placed> placed(atoms.size());
    std::vector<std::uint8_t> kept(atoms.size(), 0);
    forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            const ecs::Entity e = toEntity(atoms[i]);
            if (!registry.valid(e)) continue;
            const auto* id = registry.tryGet<AtomIDComponent>(e);
            if (id == nullptr) continue;
            const auto* tuple = registry.tryGet<CellTupleComponent>(e);
            placed[i] = {tuple != nullptr ? tuple->value : CellAtomIndex::Cell{0, 0, 0}, static_cast<std::uint32_t>(id->id),
                         atoms[i]};
            kept[i] = 1;
        }
    });
    std::size_t out = 0;
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (kept[i] == 1) placed[out++] = placed[i];
    placed.resize(out);
    structure.cellAtomIndex.assign(placed);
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
