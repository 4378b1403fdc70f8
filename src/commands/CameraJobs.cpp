/*
 * Turns each camera event into calls on the view's CameraHandle and hands back the message to
 * show, or an empty string for none. Pans and zooms share moveAndUpdate, projection changes share
 * setProjection, directions taken from the unit cell use cellVectors and lookAlong, and centring
 * uses centreOn. Resetting and fitting work on the structure instead and resolve the event's
 * camera themselves. Locks on registryMutex are short and taken inside, so the caller must hold
 * none.
 */
#include "commands/CameraJobs.h"

#include "scene/SceneContext.h"
#include "scene/SceneMath.h"
#include "scene/camera/CameraReset.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/camera/ViewFraming.h"
#include "scene/reference/UnitCell.h"
#include "scene/undo/HistorySnapshot.h"

#include <array>
#include <cmath>
#include <mutex>
#include <shared_mutex>

using Scene::Vec3f;
using Scene::operator*;
using Scene::operator+;

std::uint32_t resolveEventCamera(const Structure& structure, std::uint32_t camera) {
    // Only the bits of kActiveCamera are compared, so an id with all of them set means the active
    // camera whatever its other bits hold.
    if ((camera & kActiveCamera) == kActiveCamera) return structure.cameraManager.activeCamera();
    return camera;
}

void markStructureModified(Structure& structure) {
    std::unique_lock lock(structure.registryMutex);
    structure.sceneContext()->modified = 1;
}

namespace {

// Pans and zooms leave the update to their caller.
template <class Move>
std::string moveAndUpdate(CameraHandle& camera, Move&& move) {
    // The move has to come first, because the update works from the camera data that the move
    // leaves behind.
    move();
    camera.update();
    return {};
}

std::string projectionMessage(const CameraHandle& camera) {
    // Only 0 reads as orthographic; every other type is reported as perspective.
    return camera.projectionType() == 0 ? "Orthographic Projection" : "Perspective Projection";
}

// The projection matrix follows the new type at once.
std::string setProjection(CameraHandle& camera, std::uint32_t type) {
    camera.setProjectionType(type);
    camera.partialUpdate();
    // The text is made from the type read back from the camera, so it tells the state that was
    // reached, not the one asked for.
    return projectionMessage(camera);
}

// The three cell vectors, copied under the registry lock.
std::array<Vec3f, 3> cellVectors(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    // Nine floats, three in a row for each vector: elements 0 to 2 are the first, 3 to 5 the
    // second and 6 to 8 the third.
    const std::array<float, 9>& o = structure.unitCellContext()->orthogonalisationF;
    return {Vec3f{o[0], o[1], o[2]}, Vec3f{o[3], o[4], o[5]}, Vec3f{o[6], o[7], o[8]}};
}

// Looks along d with r as the screen's vertical: rows r × d, r and d.
std::string lookAlong(CameraHandle& camera, const Vec3f& d, const Vec3f& r) {
    // With r = (0, 1, 0) and d = (0, 0, 1) the cross product is (1, 0, 0), which gives the
    // identity matrix. The rows form a rotation only if d and r have unit length and are
    // perpendicular; neither is checked here.
    camera.setRotationMatrix(Scene::matrixFromRows(Scene::cross(r, d), r, d));
    return {};
}

std::string centreOn(CameraHandle& camera, const Vec3f& target, bool asRotationCentre) {
    // The distance is read before anything moves and is then used as the offset along z: target
    // (1, 2, 3) with distance 10 puts the position at (1, 2, 13). The rotation is not touched.
    const float distance = camera.read<float>([](const Scene::CameraData& c) { return c.distance; });
    camera.modifyCameraData([&](Scene::CameraData& c) { c.position = {target[0], target[1], target[2] + distance}; });
    camera.modifyCameraData([&](Scene::CameraData& c) { c.lookAt = target; });
    camera.update();
    if (asRotationCentre) {
        camera.setRotationCenter(target);
        camera.update();
    }
    return {};
}

} // namespace

namespace {

void activate(Structure& structure, std::uint32_t view) {
    structure.cameraManager.setActiveCamera(view);
    // Locked only now, so setActiveCamera runs without the lock and the lock covers just the
    // redraw flag.
    std::unique_lock lock(structure.registryMutex);
    structure.sceneContext()->redrawRequested = 1;
}

} // namespace

std::string applyCameraJob(CameraHandle& camera, const ActivateViewEvent& event) {
    if (camera.structure->cameraManager.activeCamera() == camera.entity) return {};
    activate(*camera.structure, camera.entity);
    return event.showMessage == 1 ? "Activated View: " + camera.name() : "";
}

std::string applyCameraJob(CameraHandle& camera, const CreateViewEvent&) {
    const CameraHandle copy = camera.structure->viewManager.createCopy(camera.entity);
    // When no copy could be made, the current view stays active and no message is shown.
    if (copy.isNull()) return {};
    activate(*camera.structure, copy.entity);
    return "View Created";
}

std::string applyCameraJob(CameraHandle& camera, const PanViewLeftEvent& event) {
    return moveAndUpdate(camera, [&] { camera.panLeft(event.amount); });
}
std::string applyCameraJob(CameraHandle& camera, const PanViewRightEvent& event) {
    return moveAndUpdate(camera, [&] { camera.panRight(event.amount); });
}
std::string applyCameraJob(CameraHandle& camera, const PanViewUpEvent& event) {
    return moveAndUpdate(camera, [&] { camera.panUp(event.amount); });
}
std::string applyCameraJob(CameraHandle& camera, const PanViewDownEvent& event) {
    return moveAndUpdate(camera, [&] { camera.panDown(event.amount); });
}
std::string applyCameraJob(CameraHandle& camera, const ZoomViewInEvent& event) {
    return moveAndUpdate(camera, [&] { camera.zoomIn(event.amount); });
}
std::string applyCameraJob(CameraHandle& camera, const ZoomViewOutEvent& event) {
    return moveAndUpdate(camera, [&] { camera.zoomOut(event.amount); });
}
std::string applyCameraJob(CameraHandle& camera, const ModifyCameraDataEvent&) {
    return moveAndUpdate(camera, [] {});
}
std::string applyCameraJob(CameraHandle& camera, const ModifyCameraDataBEvent&) {
    return moveAndUpdate(camera, [] {});
}
std::string applyCameraJob(CameraHandle& camera, const PanViewEvent& event) {
    return moveAndUpdate(camera, [&] { camera.panByOffset(event.dx, event.dy); });
}

// This and the turns below go straight to the handle, without the separate update call that pans
// and zooms need.
std::string applyCameraJob(CameraHandle& camera, const RotateViewUpEvent& event) {
    camera.rotateUp(event.angle);
    return {};
}
std::string applyCameraJob(CameraHandle& camera, const RotateViewDownEvent& event) {
    camera.rotateDown(event.angle);
    return {};
}
std::string applyCameraJob(CameraHandle& camera, const RotateViewLeftEvent& event) {
    camera.rotateLeft(event.angle);
    return {};
}
std::string applyCameraJob(CameraHandle& camera, const RotateViewRightEvent& event) {
    camera.rotateRight(event.angle);
    return {};
}
std::string applyCameraJob(CameraHandle& camera, const RollViewRightEvent& event) {
    camera.rollRight(event.angle);
    return {};
}
std::string applyCameraJob(CameraHandle& camera, const RollViewLeftEvent& event) {
    camera.rollLeft(event.angle);
    return {};
}
std::string applyCameraJob(CameraHandle& camera, const RotateViewEvent& event) {
    camera.rotate(event.angle, event.axis);
    return {};
}
std::string applyCameraJob(CameraHandle& camera, const RotateViewByVectorEvent& event) {
    camera.rotate(event.angle, event.vector);
    return {};
}
std::string applyCameraJob(CameraHandle& camera, const ResetRotationEvent& event) {
    camera.resetRotation();
    return event.showMessage == 1 ? "Reset Rotation" : "";
}

std::string applyCameraJob(CameraHandle& camera, const SetViewDirectionEvent& event) {
    const std::array<float, 9>& m = event.rotation;
    camera.setRotationMatrix(Scene::matrixFromRows({m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}));
    return {};
}

std::string applyCameraJob(CameraHandle& camera, const LookAlongZEvent& event) {
    const float s = event.reverse ? -1.0f : 1.0f;
    // The third row, where lookAlong puts its d, is (-1, 0, 0), or (1, 0, 0) in reverse. Both
    // entries with s change sign together, so the determinant stays s * s = 1 and the matrix
    // remains a proper rotation.
    camera.setRotationMatrix(Scene::matrixFromRows({0.0f, 0.0f, s}, {0.0f, 1.0f, 0.0f}, {-s, 0.0f, 0.0f}));
    return {};
}

std::string applyCameraJob(CameraHandle& camera, const LookAlongCrystalDirectionEvent& event) {
    const std::array<Vec3f, 3> cell = cellVectors(*camera.structure);
    // The direction is u, v and w steps along the three cell vectors. In a cubic cell of edge 4, u
    // = v = 1 and w = 0 give (4, 4, 0), normalised to about (0.71, 0.71, 0).
    const Vec3f d = Scene::normalizedOrUnchanged(cell[0] * event.u + cell[1] * event.v + cell[2] * event.w);
    // Both forms are perpendicular to d, as their dot product with it cancels to 0. The larger of
    // x and z picks the form, because the other could vanish: for d = (0, 0, 1) the second would
    // be (0, 0, 0), while the first gives (0, 1, 0).
    const Vec3f r = std::fabs(d[2]) > std::fabs(d[0]) ? Vec3f{0.0f, d[2], -d[1]} : Vec3f{-d[1], d[0], 0.0f};
    return lookAlong(camera, d, Scene::normalizedOrUnchanged(r));
}

std::string applyCameraJob(CameraHandle& camera, const LookAlongCellAxisBEvent& event) {
    const float sign = event.reverse ? -1.0f : 1.0f;
    const Vec3f d = Scene::normalizedOrUnchanged(cellVectors(*camera.structure)[1] * sign);
    // In reverse both d and the vertical change sign, so their cross product stays the same and
    // the view makes a half turn about its horizontal row.
    return lookAlong(camera, d, Vec3f{0.0f, 0.0f, -sign});
}

std::string applyCameraJob(CameraHandle& camera, const LookAlongCellAxisCEvent& event) {
    const float sign = event.reverse ? -1.0f : 1.0f;
    const Vec3f d = Scene::normalizedOrUnchanged(cellVectors(*camera.structure)[2] * sign);
    // The cross product is perpendicular to d by construction: d = (0, 0, 1) gives the vertical
    // (0, 1, 0). It is normalised because a d that leans towards x yields a vector shorter than 1.
    return lookAlong(camera, d, Scene::normalizedOrUnchanged(Scene::cross(d, Vec3f{1.0f, 0.0f, 0.0f})));
}

std::string applyCameraJob(CameraHandle& camera, const SetProjectionEvent& event) {
    // The field is passed on as the type itself, so 0 gives orthographic and 1 gives perspective.
    return setProjection(camera, event.orthographic);
}
// Only the lowest bit of the current type counts and is inverted: 0 becomes 1, 1 becomes 0, and 4
// would become 1.
std::string applyCameraJob(CameraHandle& camera, const ToggleProjectionEvent&) {
    // Any type other than perspective counts as orthographic, so 5 toggles to 0.
    return setProjection(camera, ~static_cast<std::uint32_t>(camera.projectionType()) & 1u);
}
// The names of these two events are swapped on purpose: this one sets perspective.
std::string applyCameraJob(CameraHandle& camera, const SetOrthographicProjectionEvent&) {
    return setProjection(camera, 1);
}
// Swapped like the one above: this one sets orthographic.
std::string applyCameraJob(CameraHandle& camera, const SetPerspectiveProjectionEvent&) {
    return setProjection(camera, 0);
}

std::string applyCameraJob(CameraHandle& camera, const CenterViewOnCameraEntityEvent& event) {
    if (!camera.structure->viewManager.isView(event.entity)) return {};
    // The target is the other view's position; the rotation centre of this view stays where it
    // was.
    return centreOn(camera, CameraHandle(camera.structure, event.entity).position(), false);
}
std::string applyCameraJob(CameraHandle& camera, const CenterViewOnEntityEvent& event) {
    return centreOn(camera, event.point, true);
}

std::string applyResetView(Structure& structure, const ResetViewEvent& event) {
    ResetCamera{resolveEventCamera(structure, event.camera)}.execute(structure);
    // This must follow the reset, or a flag set during it would survive. The lock ends with the
    // block, before the history is touched.
    if (event.keepClean == 1) {
        std::unique_lock lock(structure.registryMutex);
        structure.sceneContext()->modified = 0;
    }
    if (event.storeAsBase == 1)
        structure.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::Cameras), 0.0, true, true);
    return event.showMessage == 1 ? "Reset View" : "";
}

std::string applyResetZoom(Structure& structure, const ResetZoomEvent& event) {
    // The camera is resolved here, since this job does not pass through runCameraJob.
    FitView{resolveEventCamera(structure, event.camera), 0.1f, event.fitMode}.execute(structure);
    return event.showMessage == 1 ? "Reset Zoom" : "";
}
