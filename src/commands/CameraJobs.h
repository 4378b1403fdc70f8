#pragma once

#include "commands/events/CameraEvents.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"

#include <cstdint>
#include <memory>
#include <string>

// The view an event names: its own id, or the structure's active camera when the
// index is all ones (kNullEntity when the structure has none). Locks: none held.
std::uint32_t resolveEventCamera(const Structure& structure, std::uint32_t camera);

// Marks the document as having unsaved changes. Locks: none held.
void markStructureModified(Structure& structure);

// Runs job(CameraHandle&) once on the event's view; an empty or expired structure or
// an id that is no view of it skips the job. After the job the structure is marked
// modified, changed or not, so a document becomes unsaved after a mere turn of the
// view. Returns whether the job ran. Locks: none held.
template <class Job>
bool runCameraJob(const CameraEvent& event, Job&& job) {
    bool ran = false;
    runStructureJob(event, [&](Structure* structure) {
        const std::uint32_t id = resolveEventCamera(*structure, event.camera);
        if (!structure->viewManager.isView(id)) return;
        CameraHandle camera(structure, id);
        job(camera);
        markStructureModified(*structure);
        ran = true;
    });
    return ran;
}

// One job per camera event. Each changes the view only through its handle and returns
// the viewport message to show afterwards, empty for none.

// Makes the event's view the active one and asks for a redraw; nothing at all when it
// already is. "Activated View: <name>" with showMessage.
std::string applyCameraJob(CameraHandle& camera, const ActivateViewEvent& event);
// A copy of the event's view becomes the active one; "View Created".
std::string applyCameraJob(CameraHandle& camera, const CreateViewEvent& event);

// Pan and zoom steps scale by the view's translation speed, turns by its rotation speed.
std::string applyCameraJob(CameraHandle& camera, const PanViewLeftEvent& event);
std::string applyCameraJob(CameraHandle& camera, const PanViewRightEvent& event);
std::string applyCameraJob(CameraHandle& camera, const PanViewUpEvent& event);
std::string applyCameraJob(CameraHandle& camera, const PanViewDownEvent& event);
std::string applyCameraJob(CameraHandle& camera, const ZoomViewInEvent& event);
std::string applyCameraJob(CameraHandle& camera, const ZoomViewOutEvent& event);
std::string applyCameraJob(CameraHandle& camera, const PanViewEvent& event);
std::string applyCameraJob(CameraHandle& camera, const RotateViewUpEvent& event);
std::string applyCameraJob(CameraHandle& camera, const RotateViewDownEvent& event);
std::string applyCameraJob(CameraHandle& camera, const RotateViewLeftEvent& event);
std::string applyCameraJob(CameraHandle& camera, const RotateViewRightEvent& event);
std::string applyCameraJob(CameraHandle& camera, const RollViewRightEvent& event);
std::string applyCameraJob(CameraHandle& camera, const RollViewLeftEvent& event);
// Degrees about the given axis, unscaled.
std::string applyCameraJob(CameraHandle& camera, const RotateViewEvent& event);
std::string applyCameraJob(CameraHandle& camera, const RotateViewByVectorEvent& event);
// "Reset Rotation" with showMessage.
std::string applyCameraJob(CameraHandle& camera, const ResetRotationEvent& event);

// The event's rows become the view rotation.
std::string applyCameraJob(CameraHandle& camera, const SetViewDirectionEvent& event);
std::string applyCameraJob(CameraHandle& camera, const LookAlongZEvent& event);
// These three read the structure's cell; their listeners run them on periodic
// structures only.
std::string applyCameraJob(CameraHandle& camera, const LookAlongCrystalDirectionEvent& event);
std::string applyCameraJob(CameraHandle& camera, const LookAlongCellAxisBEvent& event);
std::string applyCameraJob(CameraHandle& camera, const LookAlongCellAxisCEvent& event);
// Each answers with "{Orthographic|Perspective} Projection" for the state it leaves.
std::string applyCameraJob(CameraHandle& camera, const SetProjectionEvent& event);
std::string applyCameraJob(CameraHandle& camera, const ToggleProjectionEvent& event);
std::string applyCameraJob(CameraHandle& camera, const SetOrthographicProjectionEvent& event);
std::string applyCameraJob(CameraHandle& camera, const SetPerspectiveProjectionEvent& event);
// Change nothing, then run the camera's update (its derived matrices made again).
std::string applyCameraJob(CameraHandle& camera, const ModifyCameraDataEvent& event);
std::string applyCameraJob(CameraHandle& camera, const ModifyCameraDataBEvent& event);
// The view moves onto the target keeping its distance and rotation; the second also
// makes the target its rotation centre. A target entity that is no view moves nothing.
std::string applyCameraJob(CameraHandle& camera, const CenterViewOnCameraEntityEvent& event);
std::string applyCameraJob(CameraHandle& camera, const CenterViewOnEntityEvent& event);

// The two below work on the structure rather than through the runner; a camera that is
// no view of it is left alone. Locks: the caller holds none.

// Orients the event's view to the structure and frames it, after its listener has reset
// the rotation. keepClean clears the modified flag that reset set; storeAsBase records
// the views as the history's camera base. "Reset View" with showMessage.
std::string applyResetView(Structure& structure, const ResetViewEvent& event);
// Moves the view along its line of sight to frame the structure with a border of 0.1,
// as its fit mode allows. "Reset Zoom" with showMessage, framed or not.
std::string applyResetZoom(Structure& structure, const ResetZoomEvent& event);
