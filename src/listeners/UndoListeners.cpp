#include "listeners/ListenerGroups.h"

#include "appcore/AppContext.h"
#include "commands/MainWindowServices.h"
#include "commands/StructureEvent.h"
#include "commands/UndoJobs.h"
#include "scene/Structure.h"
#include "vulkan/ViewportManager.h"

#include <memory>
#include <mutex>

namespace {

// The structure's entity lists count as changed, so the next frame restarts the render
// lists that read what the history replaced (every list when it recorded nothing), and the
// view is drawn even when rendering is paused.
void markViewStale(MainWindowServices* mainWindow, const StructureEvent& head, Structure& structure) {
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    if (!viewports) return;
    const std::shared_ptr<ViewBinding> binding = viewports->findByStructure(head.structure).lock();
    if (!binding || binding->viewport.expired()) return;
    {
        std::lock_guard lock(structure.entityLists.updateMutex);
        structure.entityLists.listsChanged = 1;
        if (structure.entityLists.change.empty()) structure.entityLists.change = SceneChange::everything();
    }
    binding->forceRedraw = 1;
}

template <class E, class Job>
void runHistoryJob(E& event, Job job) {
    MainWindowServices* mainWindow = currentMainWindowServices();
    const UndoJobContext context{
        event, mainWindow, [&](Structure& structure) { markViewStale(mainWindow, event, structure); }};
    runStructureJob(event, [&](Structure* structure) { job(*structure, context); });
}

// Undo and Redo refresh the render data even when the history could not act; the view
// restarts what the document's change reaches, which markViewStale made sure is not empty.
template <class E>
void refreshRenderData(const E& event) {
    if (MainWindowServices* mainWindow = currentMainWindowServices()) {
        RefreshRenderDataEvent refresh{{event.structure}};
        refresh.followsDocument = true;
        mainWindow->eventBus().trigger(refresh);
    }
}

} // namespace

void DocumentCommandListeners::pushUndoSnapshot(PushUndoSnapshotEvent& event) {
    runStructureJob(event, [&](Structure* structure) {
        runPushUndoSnapshotJob(*structure, event, secondsSinceProgramStart());
    });
}

void DocumentCommandListeners::undo(UndoEvent& event) {
    runHistoryJob(event, runUndoJob);
    refreshRenderData(event);
}

void DocumentCommandListeners::redo(RedoEvent& event) {
    runHistoryJob(event, runRedoJob);
    refreshRenderData(event);
}

void DocumentCommandListeners::resetStructure(ResetStructureEvent& event) {
    runHistoryJob(event, runResetStructureJob);
}

void DocumentCommandListeners::restoreUndoSnapshot(RestoreUndoSnapshotEvent& event) {
    runStructureJob(event, [&](Structure* structure) { runRestoreUndoSnapshotJob(*structure, event.index); });
}
