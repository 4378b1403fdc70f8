#pragma once

#include "commands/StructureEvent.h"

#include <cstdint>
#include <functional>

class MainWindowServices;
class Structure;
struct PushUndoSnapshotEvent;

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

// Every edit of a document ends in an undo snapshot, whoever made it (a job, a tool, a
// menu, a dialog), so the snapshot is where the document is marked modified: a push
// that moves the history on (not the base record of a load or a new view) and records
// more than the selection. Selection changes leave the flag alone, as the camera moves
// set it themselves.
bool recordsAnEdit(const PushUndoSnapshotEvent& event);
// Marks the structure modified when the push records an edit, then pushes; the entry
// records the flag as it is afterwards. Locks: takes registryMutex, then the history's;
// the caller holds neither.
bool runPushUndoSnapshotJob(Structure& structure, const PushUndoSnapshotEvent& event, double timestamp);

// Each returns whether the history changed the structure; a history that cannot act
// changes nothing and shows nothing.
bool runUndoJob(Structure& structure, const UndoJobContext& context);
bool runRedoJob(Structure& structure, const UndoJobContext& context);
// Pushes a whole-scene snapshot after the reset so that the reset can be undone;
// "Reset Structure Failed" without a base snapshot.
bool runResetStructureJob(Structure& structure, const UndoJobContext& context);
// No rebuild and no message; the scene is redrawn whatever the result.
bool runRestoreUndoSnapshotJob(Structure& structure, std::uint64_t index);
