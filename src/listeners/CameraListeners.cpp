/*
 * Turns camera and view events into jobs on a structure's camera, then raises the viewport message
 * the job returned and, for some events, an undo entry. The function an event is bound to in
 * connect decides whether this code records history, insists on a unit cell, or hands a newly
 * active view to the viewport. Messages and snapshots travel as further events on the window's
 * bus, so without a window the jobs still run but nothing is shown or recorded.
 */
#include "listeners/ListenerGroups.h"

#include "commands/CameraJobs.h"
#include "commands/MainWindowServices.h"
#include "scene/Structure.h"
#include "scene/undo/HistorySnapshot.h"
#include "vulkan/ViewportManager.h"

#include <memory>
#include <string>

namespace {

// An empty message means the job had nothing to say, so no event is raised. The text is taken by
// value and moved into the event, which is why callers give theirs up with std::move.
void showMessage(MainWindowServices* mainWindow, const StructureEvent& head, std::string message) {
    if (mainWindow && !message.empty())
        mainWindow->eventBus().trigger(ShowViewportMessageEvent{{head.structure}, std::move(message), 1.5});
}

// Adds one entry of the Cameras kind. It does not check that anything changed: whoever calls it
// has already decided that the step belongs in the history.
void pushCamerasSnapshot(MainWindowServices* mainWindow, const StructureEvent& head) {
    if (mainWindow)
        mainWindow->eventBus().trigger(
            PushUndoSnapshotEvent{{head.structure}, 1, static_cast<std::uint16_t>(SnapshotKind::Cameras), 0});
}

// Runs the event's job and shows its message; false when it did not run.
template <class E>
bool runJobAndShow(MainWindowServices* mainWindow, E& event) {
    std::string message;
    // The message is declared outside the lambda so that it outlives the camera handle and can be
    // shown after the job has finished. If the job did not run it is still empty, and showMessage
    // stays silent.
    const bool ran = runCameraJob(event, [&](CameraHandle& camera) { message = applyCameraJob(camera, event); });
    showMessage(mainWindow, event, std::move(message));
    return ran;
}

// The answer starts as false and is set only from inside the job, so a structure the job cannot
// reach counts as not periodic.
bool isPeriodic(const StructureEvent& event) {
    bool periodic = false;
    runStructureJob(event, [&](Structure* structure) { periodic = hasValidUnitCell(*structure); });
    return periodic;
}

// The structure's viewport, when it has one, renders the view from now on.
void pointViewportAt(MainWindowServices* mainWindow, const StructureEvent& head, std::uint32_t view) {
    // The viewport holds its structure's binding weakly here: the lock keeps it alive for the
    // assignment, and a structure without a viewport simply changes nothing.
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    if (!viewports) return;
    if (const std::shared_ptr<ViewBinding> binding = viewports->findByStructure(head.structure).lock())
        binding->camera = view;
}

// Runs the job; a view it made active is handed to the viewport, then its message shows.
template <class E>
void switchView(MainWindowServices* mainWindow, E& event) {
    std::string message;
    std::uint32_t shown = kNullEntity;
    runCameraJob(event, [&](CameraHandle& camera) {
        // Reading the active camera on both sides of the job tells whether the job switched views.
        // If it was 4 and becomes 7, shown is 7 and the viewport follows; if 4 stays 4, shown
        // remains kNullEntity and the viewport keeps its camera.
        const std::uint32_t before = camera.structure->cameraManager.activeCamera();
        message = applyCameraJob(camera, event);
        const std::uint32_t after = camera.structure->cameraManager.activeCamera();
        if (after != before) shown = after;
    });
    if (shown != kNullEntity) pointViewportAt(mainWindow, event, shown);
    showMessage(mainWindow, event, std::move(message));
}

// Binds one member function of the group to one event type. The listener's parameter must be a
// reference to the same E, so a templated listener names its event a second time in its own
// argument.
template <class E, auto Listener>
void connectOne(EventBus& bus, CameraListeners& group) {
    bus.sink<E>().template connect<Listener>(group);
}

} // namespace

// For steps that leave no undo entry here, so a long run of pans, zooms or rotations does not fill
// the history.
template <class E>
void CameraListeners::moveView(E& event) {
    runJobAndShow(mainWindow, event);
}

// As moveView, but with an undo entry. The snapshot comes after the job, so it records the camera
// as the job left it.
template <class E>
void CameraListeners::changeView(E& event) {
    runJobAndShow(mainWindow, event);
    pushCamerasSnapshot(mainWindow, event);
}

// Directions given by the cell mean nothing without a valid unit cell, so in that case there is no
// job, no message and no undo entry.
template <class E>
void CameraListeners::alignViewToCell(E& event) {
    if (!isPeriodic(event)) return;
    runJobAndShow(mainWindow, event);
    pushCamerasSnapshot(mainWindow, event);
}

void CameraListeners::resetRotation(ResetRotationEvent& event) {
    runJobAndShow(mainWindow, event);
    // Just the value 1 asks for an entry; resetView relies on this to keep the history unchanged
    // when its own event says so.
    if (event.pushUndo == 1) pushCamerasSnapshot(mainWindow, event);
}

void CameraListeners::resetView(ResetViewEvent& event) {
    ResetRotationEvent rotation;
    // Copies the shared CameraEvent part, so the rotation reset addresses the same target as the
    // incoming event. Fields that belong to ResetRotationEvent alone keep their defaults, apart
    // from pushUndo below.
    static_cast<CameraEvent&>(rotation) = event;
    // The two flags have opposite senses: keepClean 1 gives pushUndo 0 and no entry, while any
    // other value gives pushUndo 1.
    rotation.pushUndo = event.keepClean == 1 ? 0 : 1;
    resetRotation(rotation);
    std::string message;
    runStructureJob(event, [&](Structure* structure) { message = applyResetView(*structure, event); });
    showMessage(mainWindow, event, std::move(message));
}

void CameraListeners::resetZoom(ResetZoomEvent& event) {
    std::string message;
    runStructureJob(event, [&](Structure* structure) { message = applyResetZoom(*structure, event); });
    showMessage(mainWindow, event, std::move(message));
    // A reset made while opening, marked by a nonzero flag, adds no entry, so the user cannot undo
    // back past it.
    if (event.opening == 0) pushCamerasSnapshot(mainWindow, event);
}

void CameraListeners::activateView(ActivateViewEvent& event) { switchView(mainWindow, event); }
void CameraListeners::createView(CreateViewEvent& event) { switchView(mainWindow, event); }

void CameraListeners::connect(EventBus& bus) {
    connectOne<ActivateViewEvent, &CameraListeners::activateView>(bus, *this);
    connectOne<CreateViewEvent, &CameraListeners::createView>(bus, *this);
    connectOne<PanViewLeftEvent, &CameraListeners::moveView<PanViewLeftEvent>>(bus, *this);
    connectOne<PanViewRightEvent, &CameraListeners::moveView<PanViewRightEvent>>(bus, *this);
    connectOne<PanViewUpEvent, &CameraListeners::moveView<PanViewUpEvent>>(bus, *this);
    connectOne<PanViewDownEvent, &CameraListeners::moveView<PanViewDownEvent>>(bus, *this);
    connectOne<ZoomViewInEvent, &CameraListeners::moveView<ZoomViewInEvent>>(bus, *this);
    connectOne<ZoomViewOutEvent, &CameraListeners::moveView<ZoomViewOutEvent>>(bus, *this);
    connectOne<PanViewEvent, &CameraListeners::moveView<PanViewEvent>>(bus, *this);
    connectOne<RotateViewUpEvent, &CameraListeners::moveView<RotateViewUpEvent>>(bus, *this);
    connectOne<RotateViewDownEvent, &CameraListeners::moveView<RotateViewDownEvent>>(bus, *this);
    connectOne<RotateViewLeftEvent, &CameraListeners::moveView<RotateViewLeftEvent>>(bus, *this);
    connectOne<RotateViewRightEvent, &CameraListeners::moveView<RotateViewRightEvent>>(bus, *this);
    connectOne<RollViewRightEvent, &CameraListeners::moveView<RollViewRightEvent>>(bus, *this);
    connectOne<RollViewLeftEvent, &CameraListeners::moveView<RollViewLeftEvent>>(bus, *this);
    connectOne<RotateViewEvent, &CameraListeners::moveView<RotateViewEvent>>(bus, *this);
    connectOne<RotateViewByVectorEvent, &CameraListeners::moveView<RotateViewByVectorEvent>>(bus, *this);
    connectOne<ResetRotationEvent, &CameraListeners::resetRotation>(bus, *this);
    connectOne<ResetViewEvent, &CameraListeners::resetView>(bus, *this);
    connectOne<ResetZoomEvent, &CameraListeners::resetZoom>(bus, *this);

    connectOne<SetViewDirectionEvent, &CameraListeners::changeView<SetViewDirectionEvent>>(bus, *this);
    connectOne<LookAlongZEvent, &CameraListeners::changeView<LookAlongZEvent>>(bus, *this);
    connectOne<SetProjectionEvent, &CameraListeners::changeView<SetProjectionEvent>>(bus, *this);
    connectOne<ToggleProjectionEvent, &CameraListeners::changeView<ToggleProjectionEvent>>(bus, *this);
    connectOne<SetOrthographicProjectionEvent, &CameraListeners::changeView<SetOrthographicProjectionEvent>>(bus,
                                                                                                            *this);
    connectOne<SetPerspectiveProjectionEvent, &CameraListeners::changeView<SetPerspectiveProjectionEvent>>(bus, *this);
    connectOne<ModifyCameraDataEvent, &CameraListeners::changeView<ModifyCameraDataEvent>>(bus, *this);
    // Unlike its neighbours this event goes to moveView, so it changes the camera without an undo
    // entry.
    connectOne<ModifyCameraDataBEvent, &CameraListeners::moveView<ModifyCameraDataBEvent>>(bus, *this);
    connectOne<CenterViewOnCameraEntityEvent, &CameraListeners::changeView<CenterViewOnCameraEntityEvent>>(bus, *this);
    connectOne<CenterViewOnEntityEvent, &CameraListeners::changeView<CenterViewOnEntityEvent>>(bus, *this);
    connectOne<LookAlongCrystalDirectionEvent, &CameraListeners::alignViewToCell<LookAlongCrystalDirectionEvent>>(
        bus, *this);
    connectOne<LookAlongCellAxisBEvent, &CameraListeners::alignViewToCell<LookAlongCellAxisBEvent>>(bus, *this);
    connectOne<LookAlongCellAxisCEvent, &CameraListeners::alignViewToCell<LookAlongCellAxisCEvent>>(bus, *this);
}
