#pragma once

#include <cstdint>
#include <vector>

#include "scene/CellAtomIndex.h"

class Structure;
struct SceneChange;

// Raises pendingUpdateLevel to `level` when it is lower. Locks: updateMutex only.
struct RequestUpdate {
    std::uint8_t level = 3;
    bool execute(Structure& structure) const;
};

// Rebuilds the cached lists when an update is pending. Locks: the caller holds neither
// updateMutex nor registryMutex.
struct ApplyPendingUpdate {
    bool execute(Structure& structure) const;
};

// Requests level 3 and applies it at once, for edits whose effect on the lists the
// caller needs immediately.
bool updateStructure(Structure& structure);

// What entities are drawn with changed (colours, styles, radii, lighting), not which of them
// are listed: the views restart their render lists at the next frame; the lists stay as they
// are. Locks: updateMutex only.
void markDrawnValuesChanged(Structure& structure);
// The same for a change that says what it touched: the views redo only what reads it.
void markDrawnValuesChanged(Structure& structure, const SceneChange& what);

// Rebuilds the cell atom index from the displayed atoms' cell tuples and atom ids;
// false (with the index left empty) for a structure that is not periodic. Locks:
// updateMutex, then registryMutex shared, then the index's mutex.
struct RebuildCellIndex {
    bool execute(Structure& structure) const;
};

// The cell and atom id of each atom of `atoms` that the cell atom index holds or would hold,
// read while they are alive. Locks: the caller holds registryMutex.
std::vector<CellAtomIndex::Placed> cellPlacesOf(const Structure& structure, const std::vector<std::uint32_t>& atoms);

// The cell atom index after the atoms of `touched` (cellPlacesOf) left the displayed atoms or
// came back: what RebuildCellIndex gives. Each of their cells and atom ids names the last
// displayed atom that has it, as a rebuild enters them, or leaves the index. `wasCurrent`
// is what cellAtomIndex.current() said right before the removal or its undo: an index not
// known to be current then is checked whole, and rebuilt when it does not hold exactly
// what a rebuild enters. Locks: the caller holds updateMutex and registryMutex, with the
// lists current.
void followCellIndex(Structure& structure, const std::vector<CellAtomIndex::Placed>& touched, bool wasCurrent);

// Marks the cell atom index current when, over current lists, it holds exactly what a
// rebuild enters (after cell operations that entered their copies themselves), so that the
// next removal need not check it whole; changes nothing else. Locks: updateMutex, then
// registryMutex shared; the caller holds neither.
void confirmCellIndex(Structure& structure);

struct FrameUpdateResult {
    bool purged = false;             // the deletion queue destroyed entities
    bool bondAnglesStale = false;    // the bond-angle table waits for its rebuild
};

// The per-structure work of one frame, the same for the renderer and for tests: apply
// the pending update, purge the deletion queue and, when that destroyed entities, apply
// again and rebuild the cell index; then report whether the bond-angle table is stale.
// Locks: none held by the caller.
FrameUpdateResult updateStructureFrame(Structure& structure);
