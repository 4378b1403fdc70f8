/*
 * Turns key events into camera movements, tool choices and commands on the current structure.
 * Presses move the camera and repeat while a key is held, whereas tools and most commands wait for
 * the release, so that holding a key does not run them repeatedly. Both paths report whether they
 * consumed the key, and only then is the event accepted. X and P each remember the time of their
 * last release, which decides between their single and double action.
 */
#include "ui/viewport/ViewportKeyHandler.h"

#include "commands/Events.h"
#include "environment/RendererSettings.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CameraData.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/viewport/KeyHandlerSupport.h"
#include "ui/viewport/ViewportTool.h"

#include <mutex>
#include <shared_mutex>

using namespace keyinput;

namespace {

bool isArrow(int code) {
    return code == Qt::Key_Left || code == Qt::Key_Right || code == Qt::Key_Up || code == Qt::Key_Down;
}

} // namespace

bool ViewportKeyHandler::handle(QEvent* event) {
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) return false;
    // The cast is valid only because the type check above has let through nothing but key presses
    // and releases.
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const bool handled = event->type() == QEvent::KeyPress ? press(key) : release(key);
    if (handled) event->accept();
    return handled;
}

bool ViewportKeyHandler::press(const QKeyEvent& key) {
    const int code = key.key();
    const bool none = exactly(key, kNone);
    const bool shift = held(key, Qt::ShiftModifier);
    const bool ctrl = held(key, Qt::ControlModifier);
    // Arrows count as unmodified with the keypad flag that some platforms add to them.
    const bool arrowNone = exactlyIgnoringKeypad(key, kNone);
    const float rotateStep = shift ? 10.0f : 1.0f;
    const float rollStep = shift ? 30.0f : 1.0f;
    // Callers leave the event's first member empty; it is filled here with the current structure.
    // Returning true lets each case move the camera and consume the key in one statement.
    const auto camera = [&]<class E>(E event) {
        event.structure = currentStructure(*owner);
        trigger(*owner, std::move(event));
        return true;
    };
    switch (code) {
    case Qt::Key_A:
        if (none) return camera(PanViewLeftEvent{{}, 1.0f});
        break;
    case Qt::Key_D:
        if (none) return camera(PanViewRightEvent{{}, 1.0f});
        break;
    case Qt::Key_S:
        if (none) return camera(PanViewDownEvent{{}, 1.0f});
        if (shift) return camera(ZoomViewOutEvent{{}, 1.0f});
        break;
    case Qt::Key_W:
        if (none) return camera(PanViewUpEvent{{}, 1.0f});
        if (shift) return camera(ZoomViewInEvent{{}, 1.0f});
        break;
    case Qt::Key_Left:
        // Ctrl is tested before Shift, so Ctrl+Shift+Left rolls by 30 instead of rotating by 10.
        if (ctrl) return camera(RollViewLeftEvent{{}, rollStep});
        if (arrowNone || shift) return camera(RotateViewLeftEvent{{}, rotateStep});
        break;
    case Qt::Key_Right:
        if (ctrl) return camera(RollViewRightEvent{{}, rollStep});
        if (arrowNone || shift) return camera(RotateViewRightEvent{{}, rotateStep});
        break;
    case Qt::Key_Up:
        if (arrowNone || shift) return camera(RotateViewUpEvent{{}, rotateStep});
        break;
    case Qt::Key_Down:
        if (arrowNone || shift) return camera(RotateViewDownEvent{{}, rotateStep});
        break;
    default: break;
    }
    // Auto-repeats are dropped only after the switch, so a held key keeps moving the camera while
    // the commands below run once per press. Ctrl+A also arrives here, since its case above takes
    // only the unmodified key.
    if (key.isAutoRepeat()) return false;
    // For when no viewport window is active and the shortcuts left them.
    if (code == Qt::Key_Delete && none) {
        enqueue(*owner, about<DeleteSelectionEvent>(*owner));
        return true;
    }
    if (code == Qt::Key_A && exactly(key, Qt::ControlModifier)) {
        trigger(*owner, about<SelectAllEvent>(*owner));
        return true;
    }
    return false;
}

bool ViewportKeyHandler::release(const QKeyEvent& key) {
    // Qt can send releases for auto-repeats too; skipping them makes a long hold end in one
    // snapshot instead of many.
    if (key.isAutoRepeat()) return false;
    const int code = key.key();
    const bool none = exactly(key, kNone);
    const bool shiftOnly = exactly(key, Qt::ShiftModifier);
    const bool moveKey = code == Qt::Key_W || code == Qt::Key_A || code == Qt::Key_S || code == Qt::Key_D;
    // There is no return after the snapshot: movement keys match nothing further down, so their
    // release ends as not consumed.
    if (moveKey && (none || shiftOnly)) pushCameraSnapshot();
    if (isArrow(code) && (exactlyIgnoringKeypad(key, kNone) || held(key, Qt::ControlModifier) ||
                          held(key, Qt::ShiftModifier)))
        pushCameraSnapshot();
    if (code == Qt::Key_V && (none || shiftOnly)) {
        CycleAlignmentEvent cycle = about<CycleAlignmentEvent>(*owner);
        cycle.reverse = shiftOnly ? 1 : 0;
        enqueue(*owner, std::move(cycle));
        return true;
    }
    // Qt normally reports Shift+Tab as Key_Backtab, so both codes are accepted and the modifier
    // decides the direction.
    if ((code == Qt::Key_Tab || code == Qt::Key_Backtab) && (none || shiftOnly)) {
        enqueue(*owner, CycleActiveStructureEvent{static_cast<std::uint8_t>(shiftOnly ? 1 : 0)});
        return true;
    }
    if (code == Qt::Key_R && shiftOnly) {
        selectTool(ToolId::RollSight);
        return true;
    }
    if (code == Qt::Key_Delete && shiftOnly) {
        selectTool(ToolId::DeleteObjects);
        return true;
    }
    // The Shift combinations must be handled above this line, as from here on only unmodified keys
    // pass. Shift+R therefore picks RollSight, while plain R reaches the switch and picks
    // RotateCamera.
    if (!none) return false;
    switch (code) {
    case Qt::Key_C: {
        CompleteFragmentsEvent complete = about<CompleteFragmentsEvent>(*owner);
        complete.flag = RendererSettings::instance().hasOption(RendererOption::AdjustCameraOnGrow) ? 1 : 0;
        enqueue(*owner, std::move(complete));
        return true;
    }
    case Qt::Key_E: selectTool(ToolId::ExpandAtoms); return true;
    case Qt::Key_I: selectTool(ToolId::Measure); return true;
    case Qt::Key_M: selectTool(ToolId::MoveObjects); return true;
    case Qt::Key_P: penKey(); return true;
    case Qt::Key_Q: selectTool(ToolId::SelectObjects); return true;
    case Qt::Key_R: selectTool(ToolId::RotateCamera); return true;
    case Qt::Key_T: selectTool(ToolId::PanCamera); return true;
    case Qt::Key_X: resetKey(); return true;
    case Qt::Key_Z: selectTool(ToolId::ZoomCamera); return true;
    default: return false;
    }
}

void ViewportKeyHandler::pushCameraSnapshot() {
    PushUndoSnapshotEvent snapshot = about<PushUndoSnapshotEvent>(*owner);
    snapshot.advance = 1;
    snapshot.kind = static_cast<std::uint16_t>(SnapshotKind::Cameras);
    snapshot.storeAsBase = 0;
    trigger(*owner, std::move(snapshot));
}

void ViewportKeyHandler::selectTool(ToolId tool) {
    // Without a tool in slot 0 nothing changes, yet the release handler still consumes the key.
    if (ToolSlot* slot = owner->toolSlots[0]) slot->setTool(tool);
}

void ViewportKeyHandler::penKey() {
    const double now = owner->secondsSinceStart();
    // Releases at 10.0 s and 10.4 s select the drawing tool and then erase the drawing. The time
    // is stored on both branches, so a third release at 10.8 s counts as a double press again, but
    // with nothing left to erase it pushes no snapshot.
    if (now - lastPenKeyTime <= kDoublePressSeconds) {
        if (eraseDrawing()) pushCameraSnapshot();
    } else {
        selectTool(ToolId::DrawOnScreen);
    }
    lastPenKeyTime = now;
}

bool ViewportKeyHandler::eraseDrawing() {
    // The shared pointer keeps the structure alive throughout. It is declared before the lock and
    // so destroyed after it, which matters because the mutex belongs to the structure.
    const std::shared_ptr<Structure> structure = currentStructure(*owner).lock();
    if (!structure) return false;
    const std::uint32_t view = structure->cameraManager.activeCamera();
    if (!structure->viewManager.isView(view)) return false;
    // The lock is exclusive because the points are changed below. It ends with this function, so
    // penKey pushes its snapshot without holding it.
    std::unique_lock lock(structure->registryMutex);
    auto* drawing = structure->registry.tryGet<Scene::CameraOSDDrawingComponent>(toEntity(view));
    if (!drawing || drawing->points.empty()) return false;
    drawing->points.clear();
    // An erased drawing is a change to save and to undo.
    structure->sceneContext()->modified = 1;
    return true;
}

void ViewportKeyHandler::resetKey() {
    const double now = owner->secondsSinceStart();
    // The first release has already reset the zoom when a second one within half a second resets
    // the whole view, so a double press sends both events.
    if (now - lastResetKeyTime <= kDoublePressSeconds) {
        ResetViewEvent reset = about<ResetViewEvent>(*owner);
        reset.showMessage = 1;
        enqueue(*owner, std::move(reset));
    } else {
        ResetZoomEvent zoom = about<ResetZoomEvent>(*owner);
        zoom.fitMode = 1;
        zoom.showMessage = 1;
        enqueue(*owner, std::move(zoom));
    }
    lastResetKeyTime = now;
}
