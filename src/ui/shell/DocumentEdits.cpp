/*
 * Records edits and selection changes as undo snapshots; the two public functions differ only in
 * the snapshot kind they pass on.
 */
#include "ui/shell/DocumentEdits.h"

#include "commands/Events.h"
#include "commands/UndoJobs.h"
#include "scene/Structure.h"
#include "ui/shell/EnqueueEvent.h"

namespace {

void push(MainWindowServices* mainWindow, const std::weak_ptr<Structure>& structure, SnapshotKind kind) {
    PushUndoSnapshotEvent event{{structure}, 1, static_cast<std::uint16_t>(kind), 0};
    if (mainWindow) {
        // Delivery is immediate and takes the event mutex, so the caller must not already hold it.
        triggerEvent(*mainWindow, std::move(event));
    } else if (const std::shared_ptr<Structure> held = structure.lock()) {
        // Without a main window the job runs directly on the structure, and an expired reference
        // records nothing.
        runPushUndoSnapshotJob(*held, event, 0.0);
    }
}

} // namespace

void recordDocumentEdit(MainWindowServices* mainWindow, const std::weak_ptr<Structure>& structure, SnapshotKind kind) {
    push(mainWindow, structure, kind);
}

void recordSelectionChange(MainWindowServices* mainWindow, const std::weak_ptr<Structure>& structure) {
    push(mainWindow, structure, SnapshotKind::Selection);
}
