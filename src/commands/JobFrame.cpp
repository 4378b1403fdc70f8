/*
 * Delivers what a job raises after its change to the main window's event bus, and offers small
 * helpers for redraw requests and cached atom lists. Most follow-ups build an event around the
 * stored structure and pass it to raise, which either triggers it at once or posts it to the GUI
 * thread. The queued refresh goes its own way and waits in the bus.
 */
#include "commands/JobFrame.h"

#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"

#include <atomic>
#include <mutex>

// Only the structure is taken over from the head; without an explicit window the current one is
// looked up once, here.
JobFollowUps::JobFollowUps(const StructureEvent& head, MainWindowServices* mainWindow)
    : head_{head.structure}, mainWindow_(mainWindow ? mainWindow : currentMainWindowServices()) {}

JobFollowUps JobFollowUps::postedToGuiThread(const StructureEvent& head, MainWindowServices* mainWindow) {
    JobFollowUps followUps(head, mainWindow);
    followUps.posted_ = true;
    return followUps;
}

template <class E>
void JobFollowUps::raise(E event) const {
    if (!mainWindow_) return;
    if (!posted_) {
        mainWindow_->eventBus().trigger(std::move(event));
        return;
    }
    // The posted call captures the window pointer and the event but not this object, which may be
    // destroyed before the call runs.
    MainWindowServices* window = mainWindow_;
    // The lambda is mutable so that the captured event can be moved into trigger.
    window->postToGuiThread([window, event = std::move(event)]() mutable {
        std::lock_guard lock(window->eventBusMutex());
        window->eventBus().trigger(std::move(event));
    });
}

void JobFollowUps::message(std::string text) const {
    raise(ShowViewportMessageEvent{{head_.structure}, std::move(text), 1.5});
}

void JobFollowUps::snapshot(std::uint16_t kind) const { raise(PushUndoSnapshotEvent{{head_.structure}, 1, kind, 0}); }

void JobFollowUps::inspect(std::uint32_t entity) const { raise(InspectEntityEvent{{head_.structure}, entity, 0}); }

void JobFollowUps::refreshRenderData() const { raise(RefreshRenderDataEvent{{head_.structure}}); }

void JobFollowUps::refreshFollowingDocument() const {
    RefreshRenderDataEvent event{{head_.structure}};
    event.followsDocument = true;
    raise(std::move(event));
}

// Ignores posted_: the event is put in the queue directly from the calling thread, which is why
// the bus mutex is taken here.
void JobFollowUps::queueRefreshRenderData() const {
    if (!mainWindow_) return;
    std::lock_guard lock(mainWindow_->eventBusMutex());
    mainWindow_->eventBus().enqueue(RefreshRenderDataEvent{{head_.structure}});
}

void JobFollowUps::requestRedraw() const { raise(SetSceneContextFlagEvent{{head_.structure}}); }

void JobFollowUps::resetZoom(std::uint8_t fitMode) const {
    ResetZoomEvent event;
    event.structure = head_.structure;
    event.camera = 0xFFFFFFFFu;
    event.fitMode = fitMode;
    event.showMessage = 0;
    raise(std::move(event));
}

// Sets the scene's flag directly, without an event, so it also works when there is no main window.
void requestRedraw(Structure& structure) { structure.sceneContext()->redrawRequested.store(1); }
void requestRedraw(Structure* structure) {
    if (structure) requestRedraw(*structure);
}

std::vector<std::uint32_t> selectedAtomsOf(Structure& structure) {
    return structure.entityLists.copy(&EntityListCache::selectedAtoms);
}

std::vector<std::uint32_t> allAtomsOf(Structure& structure) {
    return structure.entityLists.copy(&EntityListCache::atoms);
}
