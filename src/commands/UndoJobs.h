#pragma once

#include "commands/StructureEvent.h"

#include <cstdint>
#include <functional>

class MainWindowServices;
class Structure;

// The jobs behind Undo, Redo, Reset Structure and restoring an entry by index. They run
// on the GUI thread; each takes the history's and the caches' locks itself, so the
// caller holds no structure lock. Messages and snapshots go out at once on the main
// window's bus (none without one). markViewStale is the viewport side of the rebuild:
// the structure's view, when it has one, rebuilds all its GPU-side data.
struct UndoJobContext {
    const StructureEvent& head;
    MainWindowServices* mainWindow = nullptr;
    std::function<void(Structure&)> markViewStale;
};

// The derived data no snapshot holds (entity lists, neighbour pairs, molecules, cell
// index), rebuilt after one was applied; then the view is marked stale and redrawn.
void rebuildAfterSnapshot(Structure& structure, const UndoJobContext& context);

// Each returns whether the history changed the structure; a history that cannot act
// changes nothing and shows nothing.
bool runUndoJob(Structure& structure, const UndoJobContext& context);
bool runRedoJob(Structure& structure, const UndoJobContext& context);
// Pushes a whole-scene snapshot after the reset so that the reset can be undone;
// "Reset Structure Failed" without a base snapshot.
bool runResetStructureJob(Structure& structure, const UndoJobContext& context);
// No rebuild and no message; the scene is redrawn whatever the result.
bool runRestoreUndoSnapshotJob(Structure& structure, std::uint64_t index);
