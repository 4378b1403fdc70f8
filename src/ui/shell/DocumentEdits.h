#pragma once

#include "scene/undo/HistorySnapshot.h"

#include <memory>

class MainWindowServices;
class Structure;

// The one path of every change that Save writes, whichever window makes it: the change
// becomes one undo step of the given kind, and the push marks the document modified
// (runPushUndoSnapshotJob). Windows call it once per user action, after the change, with
// no structure lock held. Without a main window (a window drawn on its own) the push runs
// at once.
void recordDocumentEdit(MainWindowServices* mainWindow, const std::weak_ptr<Structure>& structure,
                        SnapshotKind kind = SnapshotKind::WholeScene);

// A selection change: an undo step of its own that leaves the unsaved mark alone.
void recordSelectionChange(MainWindowServices* mainWindow, const std::weak_ptr<Structure>& structure);
