#include "scene/StructureUpdate.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/Tags.h"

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

namespace {

// Where the index places a live atom: its cell (the origin cell without a tuple), its atom id
// and itself; false for an entity that is gone or has no atom id.
bool placementOf(const ecs::Registry& registry, std::uint32_t atom, CellAtomIndex::Placed& placed) {
    const ecs::Entity e = toEntity(atom);
    if (!registry.valid(e)) return false;
    const auto* id = registry.tryGet<AtomIDComponent>(e);
    if (id == nullptr) return false;
    const auto* tuple = registry.tryGet<CellTupleComponent>(e);
    placed = {tuple != nullptr ? tuple->value : CellAtomIndex::Cell{0, 0, 0}, static_cast<std::uint32_t>(id->id), atom};
    return true;
}

// Locks: the caller holds updateMutex and registryMutex.
void rebuildCellIndexHeld(Structure& structure) {
    const ecs::Registry& registry = structure.registry;
    const EntityList& atoms = structure.entityLists.atoms;
    // Read on every core in fixed chunks, then entered in list order as one after another.
    std::vector<CellAtomIndex::Placed> placed(atoms.size());
    std::vector<std::uint8_t> kept(atoms.size(), 0);
    forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) kept[i] = placementOf(registry, atoms[i], placed[i]) ? 1 : 0;
    });
    std::size_t out = 0;
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (kept[i] == 1) placed[out++] = placed[i];
    placed.resize(out);
    structure.cellAtomIndex.assign(placed);
    // Over an atom list a full rebuild is still to redo, the index is only as good as the list.
    if (structure.entityLists.pendingUpdateLevel < 3) structure.cellAtomIndex.markCurrent();
}

// Each cell and atom id of `touched` names the last displayed atom that has it, or leaves the index.
void settleCellIndex(Structure& structure, const std::vector<CellAtomIndex::Placed>& touched) {
    const ecs::Registry& registry = structure.registry;
    const EntityList& atoms = structure.entityLists.atoms;
    using Key = std::pair<CellAtomIndex::Cell, std::uint32_t>;
    std::vector<Key> keys;
    keys.reserve(touched.size());
    for (const CellAtomIndex::Placed& p : touched) keys.emplace_back(p.cell, p.atomId);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::uint32_t> ids;
    for (const Key& k : keys) ids.push_back(k.second);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // The last displayed atom of each key, chunk by chunk on every core: a rebuild enters
    // them in list order, the last one winning.
    constexpr std::size_t kChunk = 16384;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> found(chunkCount(atoms.size(), kChunk));
    forEachChunk(atoms.size(), kChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        auto& mine = found[chunk];  // (key, list position)
        for (std::size_t i = begin; i < end; ++i) {
            const ecs::Entity e = toEntity(atoms[i]);
            const auto* id = registry.tryGet<AtomIDComponent>(e);
            if (id == nullptr || !std::binary_search(ids.begin(), ids.end(), static_cast<std::uint32_t>(id->id))) continue;
            if (!registry.valid(e)) continue;
            const auto* tuple = registry.tryGet<CellTupleComponent>(e);
            const Key key{tuple != nullptr ? tuple->value : CellAtomIndex::Cell{0, 0, 0}, static_cast<std::uint32_t>(id->id)};
            const auto at = std::lower_bound(keys.begin(), keys.end(), key);
            if (at != keys.end() && *at == key) mine.emplace_back(static_cast<std::size_t>(at - keys.begin()), i);
        }
    });
    std::vector<std::size_t> last(keys.size(), atoms.size());
    for (const auto& chunk : found)
        for (const auto& [key, position] : chunk) last[key] = position;
    std::vector<CellAtomIndex::Placed> set;
    std::vector<CellAtomIndex::Placed> erased;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (last[k] == atoms.size())
            erased.push_back({keys[k].first, keys[k].second, 0});
        else
            set.push_back({keys[k].first, keys[k].second, atoms[last[k]]});
    }
    structure.cellAtomIndex.settle(set, erased);
}

}  // namespace

bool RebuildCellIndex::execute(Structure& structure) const {
    if (!hasValidUnitCell(structure)) {
        structure.cellAtomIndex.clear();
        return false;
    }
    std::lock_guard listLock(structure.entityLists.updateMutex);
    std::shared_lock registryLock(structure.registryMutex);
    rebuildCellIndexHeld(structure);
    return true;
}

std::vector<CellAtomIndex::Placed> cellPlacesOf(const Structure& structure, const std::vector<std::uint32_t>& atoms) {
    std::vector<CellAtomIndex::Placed> places;
    const ecs::Registry& registry = structure.registry;
    const auto* atomPool = registry.find<AtomComponent>();
    if (atomPool == nullptr) return places;
    CellAtomIndex::Placed placed;
    for (const std::uint32_t atom : atoms)
        if (atomPool->contains(toEntity(atom)) && placementOf(registry, atom, placed)) places.push_back(placed);
    return places;
}

void followCellIndex(Structure& structure, const std::vector<CellAtomIndex::Placed>& touched, bool wasCurrent) {
    if (!hasValidUnitCell(structure)) {
        structure.cellAtomIndex.clear();
        return;
    }
    const ecs::Registry& registry = structure.registry;
    const EntityList& atoms = structure.entityLists.atoms;
    if (!touched.empty()) settleCellIndex(structure, touched);
    // An index that held what a rebuild gives holds it after the change it followed.
    if (wasCurrent) {
        structure.cellAtomIndex.markCurrent();
        return;
    }
    // Edits that change an atom's cell leave the index as it was: when it does not hold what
    // a rebuild gives, it is rebuilt now.
    const auto read = [&](std::size_t i, CellAtomIndex::Placed& p) { return placementOf(registry, atoms[i], p); };
    if (structure.cellAtomIndex.holdsExactly(atoms.size(), read))
        structure.cellAtomIndex.markCurrent();
    else
        rebuildCellIndexHeld(structure);
}

void confirmCellIndex(Structure& structure) {
    std::lock_guard listLock(structure.entityLists.updateMutex);
    if (structure.entityLists.pendingUpdateLevel != 0) return;
    std::shared_lock registryLock(structure.registryMutex);
    if (!hasValidUnitCell(structure) || structure.cellAtomIndex.current()) return;
    const ecs::Registry& registry = structure.registry;
    const EntityList& atoms = structure.entityLists.atoms;
    const auto read = [&](std::size_t i, CellAtomIndex::Placed& p) { return placementOf(registry, atoms[i], p); };
    if (structure.cellAtomIndex.holdsExactly(atoms.size(), read)) structure.cellAtomIndex.markCurrent();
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
