#include "listeners/ListenerGroups.h"

#include "appcore/AppContext.h"
#include "commands/StructureEvent.h"
#include "scene/Structure.h"

void DocumentCommandListeners::pushUndoSnapshot(PushUndoSnapshotEvent& event) {
    runStructureJob(event, [&](Structure* structure) {
        structure->undoHistory.push(event.kind, secondsSinceProgramStart(), event.advance != 0, event.storeAsBase != 0);
    });
}
