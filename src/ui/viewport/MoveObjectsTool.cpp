/*
 * Moves atoms and other scene objects parallel to the screen as the mouse drags them. A press
 * notes the entity under the pointer, the start of the drag reads it again and checks it against
 * the selection, and each drag step turns its pixel delta into a shift scaled by the active
 * camera. A step moves the grabbed entity when nothing is selected and the selection otherwise.
 * Successful moves set moved_, which makes finishDrag push an undo snapshot and which reset
 * clears. The helpers lock registryMutex themselves, so moveEntity and moveSelection must be
 * entered without it.
 */
#include "ui/viewport/MoveObjectsTool.h"

#include "commands/events/DocumentEvents.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/entities/EntityStyle.h"
#include "scene/operations/SymmetryRestrictedMove.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/viewport/ToolTarget.h"
#include "vulkan/ViewportManager.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

using Scene::Vec3d;
using Scene::operator+;
using Scene::operator*;

namespace {

constexpr const char* kRestricted = "Move Objects: atom movement is restricted due to symmetry";
constexpr const char* kEquivalentAtoms = "Move Objects: symmetry-equivalent atoms are not independently movable.";

// What one pixel of mouse motion is worth in the active view: its right and up axes and
// the visible half extents at the target distance over the viewport's size.
struct ScreenScale {
    Scene::Vec3f right{1.0f, 0.0f, 0.0f};
    Scene::Vec3f up{0.0f, 1.0f, 0.0f};
    // Half extents of 0 make the world displacement zero for whatever delta comes in, which is
    // what a structure without an active view gets.
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    float width = 1.0f;
    float height = 1.0f;

    // The world displacement of a pixel delta (last minus current position).
    Vec3d displacement(std::int32_t dx, std::int32_t dy) const {
        // The delta is last minus current, so a move to the right has a negative dx and the minus
        // sign turns it into a shift along right. With halfWidth 8 and width 800, going from x 100
        // to 110 gives dx -10 and a shift of 0.2.
        const float g = -2.0f * std::abs(halfWidth) * static_cast<float>(dx) / width;
        // No minus sign here, because pixel y grows downwards: going from y 100 to 90 gives dy 10,
        // a shift along up.
        const float f = 2.0f * std::abs(halfHeight) * static_cast<float>(dy) / height;
        return Scene::toDouble(Scene::operator+(Scene::operator*(right, g), Scene::operator*(up, f)));
    }
};

ScreenScale screenScale(Structure& structure) {
    const std::uint32_t camera = structure.cameraManager.activeCamera();
    if (!structure.viewManager.isView(camera)) return {};
    return CameraHandle(&structure, camera).read<ScreenScale>([](const Scene::CameraData& data) {
        ScreenScale s;
        const Scene::Mat4f& r = data.rotationMatrix;
        s.right = {r[0], r[1], r[2]};
        s.up = {r[4], r[5], r[6]};
        s.halfWidth = data.halfWidth;
        s.halfHeight = data.halfHeight;
        // At least 1, since the displacement divides by the viewport size.
        s.width = static_cast<float>(std::max<std::uint32_t>(data.viewportSize[0], 1));
        s.height = static_cast<float>(std::max<std::uint32_t>(data.viewportSize[1], 1));
        return s;
    });
}

// Returns 0 both for a serial of 0 and for an atom without the component; callers treat either as
// an atom free of symmetry. It takes a shared lock, so it must not be called where registryMutex
// is already held.
std::int32_t asymmetricUnitIdOf(const Structure& structure, std::uint32_t atom) {
    std::shared_lock lock(structure.registryMutex);
    const auto* ids = structure.registry.tryGet<Scene::AtomIDComponent>(toEntity(atom));
    return ids != nullptr ? ids->serial : 0;
}

// Takes no lock of its own: moveEntity calls it while holding registryMutex exclusively.
std::int32_t styleOf(const Structure& structure, std::uint32_t entity) {
    return Scene::entityStyleOr(structure.registry, toEntity(entity), 0);
}

std::vector<std::uint32_t> selectedEntities(Structure& structure) {
    return structure.entityLists.copy(&EntityListCache::selectedRenderables);
}

// The press shows the open hand over what a plain drag would move.
bool opensHand(Structure& structure, std::uint32_t entity) {
    // An atom with a non-zero id keeps the arrow, as its move goes through moveSymmetricAtom and
    // may be refused.
    if (structure.atomManager.isAtom(entity)) return asymmetricUnitIdOf(structure, entity) == 0;
    return isMovableKind(structure, entity);
}

} // namespace

// These are the kinds moveEntity has a branch for. A kind added here alone would pass this test
// and still be turned down there.
bool isMovableKind(Structure& structure, std::uint32_t entity) {
    return structure.atomManager.isAtom(entity) || structure.labelManager.isLabel(entity) ||
           structure.surfaceManager.isSurface(entity) || structure.vectorManager.isVector(entity) ||
           structure.boxManager.isBox(entity) || structure.polyhedronManager.isPolyhedron(entity) ||
           structure.axesManager.isAxes(entity) || structure.lineManager.isLine(entity);
}

bool isMovableUnderSelection(Structure& structure, std::uint32_t entity) {
    const std::vector<std::uint32_t> selected = selectedEntities(structure);
    if (selected.empty()) return isMovableKind(structure, entity);
    // Once something is selected, membership alone decides and the kind is not looked at.
    return std::find(selected.begin(), selected.end(), entity) != selected.end();
}

void MoveObjectsTool::pressed(Structure& structure) {
    grabbed_ = hoveredEntityOf(structure);
    setCursor(opensHand(structure, grabbed_) ? ToolCursor::OpenHand : ToolCursor::Arrow);
}

bool MoveObjectsTool::mayStartDrag() {
    const std::shared_ptr<Structure> structure = structure_.lock();
    if (!structure) return false;
    // Read again rather than kept from the press, so the drag takes hold of what is hovered when
    // it starts.
    grabbed_ = hoveredEntityOf(*structure);
    if (isNullEntity(grabbed_)) return false;
    const std::vector<std::uint32_t> selected = selectedEntities(*structure);
    // An entity outside a non-empty selection starts no drag, since the step would move the
    // selection and not the entity under the pointer.
    return selected.empty() || std::find(selected.begin(), selected.end(), grabbed_) != selected.end();
}

void MoveObjectsTool::applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) {
    const std::shared_ptr<Structure> structure = structure_.lock();
    if (!structure || (x == x0 && y == y0)) return;
    const std::int32_t dx = x0 - x;
    const std::int32_t dy = y0 - y;
    const std::vector<std::uint32_t> selected = selectedEntities(*structure);
    // A single entity runs its own structure update (the true), while moveSelection does one for
    // the whole group.
    if (selected.empty()) moveEntity(*structure, grabbed_, dx, dy, true);
    else moveSelection(*structure, selected, dx, dy);
    structure->bondAngleTable.rebuild();
    // Locked only now, because the moves above take registryMutex themselves.
    std::unique_lock lock(structure->registryMutex);
    structure->sceneContext()->bondAngleListStale = 1;
}

void MoveObjectsTool::finishDrag() {
    // A drag whose every step was refused leaves no entry in the undo history.
    if (!moved_) return;
    if (std::shared_ptr<Structure> structure = structure_.lock()) {
        PushUndoSnapshotEvent snapshot;
        snapshot.structure = structure;
        snapshot.kind = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
        trigger(snapshot);
    }
}

void MoveObjectsTool::reset() {
    DragTool::reset();
    grabbed_ = 0xFFFFFFFFu;
    // Without this, a later drag that moves nothing would still push a snapshot.
    moved_ = false;
}

void MoveObjectsTool::showRefusal(const char* text) const {
    ShowViewportMessageEvent message;
    message.structure = structure_;
    message.message = text;
    message.seconds = 1.5;
    trigger(message);
}

// Returns whether the entity was moved. With update false the caller has to run updateStructure
// itself, which lets a group be moved with a single update at the end.
bool MoveObjectsTool::moveEntity(Structure& structure, std::uint32_t entity, std::int32_t dx, std::int32_t dy,
                                 bool update) {
    const ScreenScale scale = screenScale(structure);
    const Vec3d d = scale.displacement(dx, dy);

    if (structure.atomManager.isAtom(entity)) {
        // Atoms are handled before the exclusive lock below is taken. Id 0 takes the full
        // displacement; another id goes through the symmetry-aware move, which can refuse it.
        if (asymmetricUnitIdOf(structure, entity) == 0) {
            moveFreeAtom(structure, entity, d);
            moved_ = true;
            if (update) updateStructure(structure);
            return true;
        }
        const SymmetricMoveResult result = moveSymmetricAtom(structure, entity, d);
        if (result.status == SymmetricMoveStatus::Restricted) showRefusal(kRestricted);
        // Only Restricted is explained to the user; other failures end the move silently.
        if (result.status != SymmetricMoveStatus::Moved) return false;
        if (update) updateStructure(structure);
        moved_ = true;
        return true;
    }

    enum class Kind { Label, Surface, Vector, Box, Polyhedron, Axes, Line, Other };
    Kind kind = Kind::Other;
    if (structure.labelManager.isLabel(entity)) kind = Kind::Label;
    else if (structure.surfaceManager.isSurface(entity)) kind = Kind::Surface;
    else if (structure.vectorManager.isVector(entity)) kind = Kind::Vector;
    else if (structure.boxManager.isBox(entity)) kind = Kind::Box;
    else if (structure.polyhedronManager.isPolyhedron(entity)) kind = Kind::Polyhedron;
    else if (structure.axesManager.isAxes(entity)) kind = Kind::Axes;
    else if (structure.lineManager.isLine(entity)) kind = Kind::Line;
    if (kind == Kind::Other) return false;

    bool runUpdate = update;
    {
        // The lock lasts to the end of this block, so updateStructure below runs with
        // registryMutex released.
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(entity);
        // Labels, vectors and polyhedra hold their own position: no copy reads it through them.
        auto* coordinates = registry.find<Scene::CoordinateComponent>();
        auto* coordinate = coordinates != nullptr ? coordinates->tryGet(e) : nullptr;
        auto* origin = registry.tryGet<Scene::OriginComponent>(e);
        std::int32_t request = 1;
        switch (kind) {
        case Kind::Label: {
            // A label dragged on its own needs no structure update; its update request is still
            // set below.
            runUpdate = false;
            if (styleOf(structure, entity) != 0) {
                // Anchored in the scene: the shift follows the mouse at the target distance.
                const auto* shift = registry.tryGet<Scene::SpatialShiftComponent>(e);
                Vec3d s = shift != nullptr ? shift->value : Vec3d{0.0, 0.0, 0.0};
                // Scaled as in ScreenScale::displacement, but stored along the screen's x and y
                // instead of the camera's world axes.
                s[0] += -2.0 * std::abs(scale.halfWidth) * dx / scale.width;
                s[1] += 2.0 * std::abs(scale.halfHeight) * dy / scale.height;
                LabelHandle(&structure, entity).setSpatialShift(s);
            } else if (coordinate != nullptr) {
                // Placed on the screen: the coordinate is a fraction of the viewport, not clamped.
                coordinate->value[0] += -static_cast<double>(dx) / scale.width;
                coordinate->value[1] += static_cast<double>(dy) / scale.height;
            }
            break;
        }
        case Kind::Surface: {
            SurfaceHandle surface(&structure, entity);
            if (origin != nullptr) origin->value = origin->value + d;
            // Has to follow the change of origin, from which the surface's placement is derived.
            surface.updateSurfaceModelMatrix();
            const auto* current = registry.tryGet<Scene::UpdateRequestComponent>(e);
            // Adds bit 2 to a request that is already pending, so a waiting 1 becomes 3 and is not
            // lost when the request is written below.
            request = (current != nullptr ? current->value : 0) | 2;
            runUpdate = update && surface.lineWidth() > 0.0f;
            break;
        }
        case Kind::Vector:
            if (coordinate != nullptr) coordinate->value = coordinate->value + d;
            break;
        case Kind::Box:
            if (origin != nullptr) {
                // A non-zero style keeps the origin in Cartesian coordinates, so the shift is
                // added directly. Style 0 keeps it in fractions of the cell, so it is converted,
                // shifted and converted back: in a cubic cell of edge 10, an origin at 0.5 shifted
                // by 1 goes from 5 to 6 and is stored as 0.6.
                if (styleOf(structure, entity) != 0) origin->value = origin->value + d;
                else {
                    const Scene::UnitCellContext& cell = *structure.unitCellContext();
                    origin->value = cartesianToFractional(cell, cell.fractionalToCartesian(origin->value) + d);
                }
            }
            break;
        case Kind::Polyhedron:
            if (coordinate != nullptr) coordinate->value = coordinate->value + d;
            runUpdate = update && PolyhedronHandle(&structure, entity).lineWidth() > 0.0f;
            break;
        case Kind::Axes:
            if (auto* axes = registry.tryGet<Scene::AxesStyleComponent>(e)) {
                // The position is a fraction of the viewport, held within 0 to 1. At 0.95, a move
                // of 80 pixels to the right in a width of 800 would give 1.05 and is stored as 1.
                // The excess is not remembered, so moving back takes effect at once.
                axes->position2D[0] = std::clamp(axes->position2D[0] - static_cast<float>(dx) / scale.width, 0.0f, 1.0f);
                axes->position2D[1] = std::clamp(axes->position2D[1] + static_cast<float>(dy) / scale.height, 0.0f, 1.0f);
            }
            break;
        case Kind::Line:
            if (const auto* line = registry.tryGet<Scene::LineDataComponent>(e)) {
                // Both ends get the same shift, which keeps the line's length and direction.
                const Vec3d start = line->start + d;
                const Vec3d end = line->end + d;
                LineHandle(&structure, entity).setLineEndpoints(start, end);
            }
            break;
        case Kind::Other: break;
        }
        EntityHandle(&structure, entity).setUpdateRequest(request);
        structure.sceneContext()->modified = 1;
    }
    moved_ = true;
    if (runUpdate) updateStructure(structure);
    return true;
}

void MoveObjectsTool::moveSelection(Structure& structure, const std::vector<std::uint32_t>& selected, std::int32_t dx,
                                    std::int32_t dy) {
    // The whole selection is checked before anything moves, so a refusal leaves no part of it
    // displaced. Two atoms with the same non-zero id are images of one site and cannot be moved
    // separately: ids 3, 0, 0, 3 are refused at the second 3, while the repeated 0 is allowed.
    if (hasValidUnitCell(structure)) {
        std::unordered_set<std::int32_t> sites;
        for (std::uint32_t entity : selected) {
            if (!structure.atomManager.isAtom(entity)) continue;
            const std::int32_t site = asymmetricUnitIdOf(structure, entity);
            if (site != 0 && !sites.insert(site).second) {
                showRefusal(kEquivalentAtoms);
                return;
            }
        }
    }
    // The bonds follow their atoms: their geometry is derived where it is read.
    bool moved = false;
    // An entity that is refused or not movable is passed over and the rest still move, so a group
    // can change its relative positions.
    for (std::uint32_t entity : selected)
        if (isMovableKind(structure, entity) && moveEntity(structure, entity, dx, dy, false)) moved = true;
    // One update for the group, skipped when nothing moved.
    if (moved) updateStructure(structure);
}
