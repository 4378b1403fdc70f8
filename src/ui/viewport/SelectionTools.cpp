/*
 * Turns clicks and drags over a view into selecting, inspecting, centring and measuring. The click
 * handlers resolve the hovered view to a target, take the entity under the mouse, and then change
 * the structure's selection directly or enqueue events for the Inspector, the camera or the
 * selection undo step. The rubber band works through triggered events instead: press stores the
 * viewport and start pixel, move updates and shows the band, and release hides and finishes it. A
 * drag therefore needs a successful press first, and its viewport must stay stored until the
 * finishing events have gone out.
 */
#include "scene/entities/BondGeometry.h"
#include "ui/viewport/SelectionTools.h"

#include "commands/events/CameraEvents.h"
#include "commands/events/DocumentEvents.h"
#include "commands/events/InspectionEvents.h"
#include "commands/events/SelectionEvents.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/MoleculeOperations.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "ui/viewport/ToolTarget.h"
#include "vulkan/ViewportManager.h"

#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <shared_mutex>

namespace {

constexpr std::uint32_t kNoEntity = 0xFFFFFFFFu;

InspectEntityEvent inspect(const std::shared_ptr<Structure>& structure, std::uint32_t entity) {
    InspectEntityEvent event;
    event.structure = structure;
    event.entity = entity;
    return event;
}

PushUndoSnapshotEvent selectionSnapshot(const std::shared_ptr<Structure>& structure) {
    PushUndoSnapshotEvent event;
    event.structure = structure;
    event.kind = static_cast<std::uint16_t>(SnapshotKind::Selection);
    return event;
}

// The pixel position as the rubber-band events carry it.
std::array<std::uint32_t, 2> corner(std::int32_t x, std::int32_t y) {
    // Clamps before the cast, because a drag can leave the view on the left or top: x = -3 becomes
    // 0, where the bare cast would give 4294967293.
    return {static_cast<std::uint32_t>(std::max(x, 0)), static_cast<std::uint32_t>(std::max(y, 0))};
}

} // namespace

bool SelectObjectsTool::press(QMouseEvent* event) {
    // Cleared before the checks, so that a rejected press leaves nothing of an earlier drag
    // behind. The result is false even when the press is stored.
    reset();
    if (!event || event->flags().testFlag(Qt::MouseEventCreatedDoubleClick) || !anyStructureOpen()) return false;
    if (std::shared_ptr<ViewBinding> binding = pressedBinding(event)) {
        structure_ = binding->structure;
        viewport_ = binding->viewport;
        if (!structure_.expired()) {
            std::tie(pressX_, pressY_) = pixelPosition(event);
            lastX_ = pressX_;
            lastY_ = pressY_;
            pressed_ = true;
        }
    }
    return false;
}

bool SelectObjectsTool::move(QMouseEvent* event) {
    if (!event || !pressed_) return false;
    const auto [x, y] = pixelPosition(event);
    if (!started_) {
        // The larger of the two axis distances counts, so with a threshold of 5 a move by (4, 4)
        // is still a click and one by (5, 0) starts the band. Once started_ is set the test is
        // skipped, and moving back towards the press does not end the band.
        if (std::max(std::abs(x - pressX_), std::abs(y - pressY_)) < kDragThreshold) return false;
        started_ = true;
        slot()->captureButton(true);
    }
    applyDrag(pressX_, pressY_, x, y);
    event->accept();
    return false;
}

void SelectObjectsTool::applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) {
    lastX_ = x;
    lastY_ = y;
    // The corners go out as dragged, unsorted: corner2 lies left of or above corner1 when the
    // mouse moves that way. The update precedes the show event, so the band has its new corners
    // when it is shown.
    UpdateSelectionRectangleEvent update;
    update.corner1 = corner(x0, y0);
    update.corner2 = corner(x, y);
    update.viewport = viewport_;
    trigger(update);
    trigger(ShowSelectionRectangleEvent{viewport_});
}

bool SelectObjectsTool::release(QMouseEvent* event) {
    if (started_) {
        // Both events carry viewport_, which reset() empties, so the reset has to come last.
        trigger(HideSelectionRectangleEvent{viewport_});
        trigger(FinishRectangleSelectionEvent{viewport_});
        reset();
        return true;
    }
    reset();
    // A plain right click belongs to the context menu.
    if (slot()->button() != Qt::LeftButton) return false;
    return selectClicked(event);
}

// A plain click flips the one entity; with Ctrl the click acts on its molecule, after clearing the
// old selection unless Shift is held too.
bool SelectObjectsTool::selectClicked(QMouseEvent* event) {
    const ToolTarget target = toolTarget(hoveredBinding());
    if (!target) return false;
    Structure& structure = *target.structure;
    const std::uint32_t entity = hoveredEntityOf(structure);
    if (isNullEntity(entity) || !structure.entityPool.isAlive(entity) || !structure.selection.isSelectable(entity))
        return false;
    // Read before clearAll() below, which would otherwise make every entity look unselected and
    // lose the toggle.
    const bool wasSelected = structure.selection.isSelected(entity);
    if (!ctrlHeld(event)) {
        structure.selection.select(entity, !wasSelected);
        enqueue(inspect(target.structure, entity));
        return true;
    }
    const bool add = shiftHeld(event);
    if (!add && hasSelection(structure)) structure.selection.clearAll();
    {
        // Held by pointer because the mode is forced only with Shift, yet must last until
        // execute() has returned.
        std::unique_ptr<ForcedSelectionMode> forced;
        if (add) forced = std::make_unique<ForcedSelectionMode>(structure.selection, SelectionMode::Add);
        ToggleMoleculeSelection toggle;
        toggle.entity = entity;
        toggle.action = wasSelected ? 1u : 0u;
        toggle.execute(structure);
    }
    // The Inspector follows only an entity that was not selected before; the undo snapshot is
    // enqueued in both cases, after the change.
    if (!wasSelected) enqueue(inspect(target.structure, entity));
    enqueue(selectionSnapshot(target.structure));
    return true;
}

// The base class knows nothing of viewport_, so it is released here in addition to the base state.
void SelectObjectsTool::reset() {
    DragTool::reset();
    viewport_.reset();
}

// Once its input class is enabled, this reports the click as handled even when it hits no view or
// a dead entity.
bool InspectClickTool::clickRelease(QMouseEvent* event) {
    if (!input().enabledInputClasses.count(InputClass::AppPointer)) return false;
    if (event) event->accept();
    const ToolTarget target = toolTarget(hoveredBinding());
    if (!target) return true;
    Structure& structure = *target.structure;
    const std::uint32_t entity = hoveredEntityOf(structure);
    if (isNullEntity(entity)) {
        // The snapshot is tied to a real change: clicking empty space with nothing selected adds
        // no undo step, but still empties the Inspector.
        if (hasSelection(structure)) {
            structure.selection.clearAll();
            enqueue(selectionSnapshot(target.structure));
        }
        enqueue(inspect(target.structure, kNoEntity));
        return true;
    }
    if (!structure.entityPool.isAlive(entity)) return true;
    if (!shiftHeld(event)) {
        enqueue(inspect(target.structure, entity));
        return true;
    }
    const bool wasSelected = structure.selection.isSelected(entity);
    {
        // Add mode covers just this one call; the block ends it before the snapshot is enqueued.
        ForcedSelectionMode forced(structure.selection, SelectionMode::Add);
        structure.selection.select(entity, !wasSelected);
    }
    enqueue(selectionSnapshot(target.structure));
    if (!wasSelected) enqueue(inspect(target.structure, entity));
    return true;
}

namespace {

// The point the view centres on for an object, if it has one.
std::optional<Scene::Vec3f> centreOf(Structure& structure, std::uint32_t entity) {
    const bool vector = structure.vectorManager.isVector(entity);
    const bool surface = structure.surfaceManager.isSurface(entity);
    const bool box = structure.boxManager.isBox(entity);
    std::shared_lock lock(structure.registryMutex);
    // A coordinate takes precedence: surface and box centres are computed only for entities
    // without one. The registry stays locked for reading through all the handle reads below, up to
    // the return.
    if (const std::optional<Scene::Vec3d> coordinate = Scene::entityCoordinate(structure.registry, entity)) {
        Scene::Vec3f p = Scene::toFloat(*coordinate);
        if (vector) {
            const VectorHandle handle(&structure, entity);
            const std::int32_t style = handle.vectorStyle();
            // Styles 0 to 2 start at the coordinate: their middle lies half a length on.
            if (style >= 0 && style <= 2) {
                // The direction is scaled to unit length first, so that only vectorLength() sets
                // the distance: from (1, 0, 0) along (0, 0, 2) with length 3 the centre is (1, 0,
                // 1.5).
                const Scene::Vec3f direction = Scene::normalizedOrUnchanged(Scene::toFloat(handle.vectorDirection()));
                p = Scene::operator+(p, Scene::operator*(direction, handle.vectorLength() * 0.5f));
            }
        }
        return p;
    }
    if (surface) return Scene::toFloat(SurfaceHandle(&structure, entity).surfaceCenter());
    if (box) return boxCentreF(BoxHandle(&structure, entity));
    return std::nullopt;
}

} // namespace

bool CenterClickTool::clickRelease(QMouseEvent* event) {
    if (!input().enabledButtons.count(InputButton::Middle)) return false;
    if (event) event->accept();
    const ToolTarget target = toolTarget(hoveredBinding());
    if (!target) return true;
    Structure& structure = *target.structure;
    const std::uint32_t entity = hoveredEntityOf(structure);
    if (!structure.entityPool.isAlive(entity)) return true;
    const std::optional<Scene::Vec3f> point = centreOf(structure, entity);
    // An object without a centre leaves the camera alone, but the click still counts as handled.
    if (!point) return true;
    CenterViewOnEntityEvent centre;
    centre.structure = target.structure;
    centre.point = *point;
    centre.flag = 1;
    enqueue(centre);
    return true;
}

void MeasureTool::restart(Structure& structure, const std::shared_ptr<Structure>& shared) {
    picks_.clear();
    structure.selection.clearAll();
    enqueue(selectionSnapshot(shared));
}

bool MeasureTool::clickRelease(QMouseEvent* event) {
    if (event) event->accept();
    const ToolTarget target = toolTarget(hoveredBinding());
    if (!target) {
        picks_.clear();
        return true;
    }
    Structure& structure = *target.structure;
    // Entity numbers have meaning only within their own structure, so picks never carry over to
    // another one. An expired structure_ locks to null and counts as different too.
    if (structure_.lock() != target.structure) {
        picks_.clear();
        structure_ = target.structure;
    }
    const std::uint32_t entity = hoveredEntityOf(structure);
    if (structure.atomManager.isAtom(entity)) {
        const bool picked = std::find(picks_.begin(), picks_.end(), entity) != picks_.end();
        // Repeated atoms and those beyond the fourth are ignored without an undo step: with 7 and
        // 9 picked, another click on 7 changes nothing.
        if (!picked && picks_.size() < kMaxAtoms) {
            picks_.push_back(entity);
            {
                ForcedSelectionMode forced(structure.selection, SelectionMode::Add);
                structure.selection.select(entity, true);
            }
            enqueue(selectionSnapshot(target.structure));
        }
    } else {
        restart(structure, target.structure);
    }
    // A pick can stop being an atom between clicks, for instance when it is deleted; one such
    // entry discards the whole measurement. After a restart above, the list is empty and this does
    // not fire again.
    if (std::any_of(picks_.begin(), picks_.end(), [&](std::uint32_t atom) { return !structure.atomManager.isAtom(atom); }))
        restart(structure, target.structure);
    // Copied after every click on a view, including a restart, so the window's overlay follows the
    // picks. If the window is gone or of another type, the cast gives null and only the tool keeps
    // them.
    if (auto window = std::dynamic_pointer_cast<SceneViewportWindow>(target.binding->window.lock()))
        window->measureAtoms = picks_;
    return true;
}
