/*
 * Lets the user pick the point about which the active view turns, and writes it to the camera on
 * accept. Unlike the calculation dialogs, it holds on to the structure found on its first frame,
 * through a weak pointer that each step locks again. The coordinates are one working copy whose
 * unit depends on positioningMethod: cell fractions for Fractional, Cartesian values otherwise.
 * Therefore choose changes both together, and accept converts fractions back before touching the
 * camera.
 */
#include "ui/dialogs/CenterOfRotationDialog.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "scene/Composition.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/camera/CameraSteps.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/dialogs/ToolDialogRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/NumberInputs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <shared_mutex>

namespace {

std::array<float, 3> centerOfGravity(Structure& structure) {
    // Averages over a copy of the full atom list, whether or not atoms are selected.
    const Scene::Vec3f c = centroidOfEntitiesF(structure.entityLists.copy(&EntityListCache::atoms), structure);
    return {c[0], c[1], c[2]};
}

// Needs a structure with a unit cell, since the context is dereferenced directly. In a cubic cell
// with 10 Å edges, the fractions (0.5, 0.5, 0.5) become (5, 5, 5), and the other direction
// reverses that.
std::array<float, 3> convert(Structure& structure, const std::array<float, 3>& v, bool toCartesian) {
    std::shared_lock lock(structure.registryMutex);
    const Scene::UnitCellContext& cell = *structure.unitCellContext();
    return ToolDialogRules::applyUpperTriangular(toCartesian ? cell.orthogonalisationF : cell.fractionalisationF, v);
}

// The active camera when it is a view; null otherwise.
std::uint32_t activeView(Structure& structure) {
    // 0xFFFFFFFF stands for "no view"; readCamera and accept both test for it before they build a
    // CameraHandle.
    const std::uint32_t camera = structure.cameraManager.activeCamera();
    return structure.viewManager.isView(camera) ? camera : 0xFFFFFFFFu;
}

constexpr const char* kCartesianLabels[] = {"X:", "Y:", "Z:"};
constexpr const char* kFractionalLabels[] = {"a:", "b:", "c:"};
constexpr const char* kInputIds[] = {"##xa", "##yb", "##zc"};

} // namespace

ImGuiLayerCenterOfRotation::ImGuiLayerCenterOfRotation(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::CenterOfRotation), structures_(dialogStructures(structures)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 OK";
    setDialogSize(*this, 550.0f, 6.0f, 80.0f);
    // Has to run before drawContent, which ends the dialog if the structure pointer is still
    // empty.
    firstFrameCallback = [this] { readCamera(); };
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

ImGuiLayerCenterOfRotation::~ImGuiLayerCenterOfRotation() { structure.reset(); }

void ImGuiLayerCenterOfRotation::readCamera() {
    structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) return;
    const std::uint32_t view = activeView(*alive);
    // The structure is already stored here, so without an active view the dialog still opens, with
    // its default coordinates.
    if (view == 0xFFFFFFFFu) return;
    const Scene::Vec3f centre = CameraHandle(alive.get(), view).rotationCenter();
    coordinates = {centre[0], centre[1], centre[2]};
    const std::array<float, 3> gravity = centerOfGravity(*alive);
    float squared = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) squared += (gravity[i] - coordinates[i]) * (gravity[i] - coordinates[i]);
    // The limit applies to the squared distance, so it means about 0.1 Å. An offset of 0.05 on
    // each axis gives 0.0075 and counts as the center of gravity; 0.1 on two axes gives 0.02 and
    // counts as Cartesian. In both cases the coordinates remain the camera's own, not the computed
    // centroid.
    positioningMethod = squared >= 0.01f ? Cartesian : CenterOfGravity;
}

// Converts only when the unit really changes, so choosing the active method again does not
// transform the numbers twice. Going from the center of gravity to Cartesian keeps the centroid as
// a starting point for editing, while going back replaces typed values with it.
void ImGuiLayerCenterOfRotation::choose(std::int32_t method) {
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) return;
    if (method == CenterOfGravity) {
        coordinates = centerOfGravity(*alive);
    } else if (method == Cartesian) {
        if (positioningMethod == Fractional) coordinates = convert(*alive, coordinates, true);
    } else if (method == Fractional) {
        // Leaves the method and the coordinates both untouched, so they still agree.
        if (!hasValidUnitCell(*alive)) return;
        if (positioningMethod != Fractional) coordinates = convert(*alive, coordinates, false);
    }
    // Must come last: the branches above need the old method to know which unit the coordinates
    // are in.
    positioningMethod = method;
}

void ImGuiLayerCenterOfRotation::drawContent() {
    const std::shared_ptr<Structure> alive = structure.lock();
    // The weak pointer does not keep the structure alive; once it is gone, the dialog marks itself
    // done and draws nothing.
    if (!alive) {
        done = true;
        return;
    }
    const bool periodic = hasValidUnitCell(*alive);
    // ImGui allows EndTable only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("MainTable", 2, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("PositioningMethod", ImGuiTableColumnFlags_WidthStretch, 0.618f);
    ImGui::TableSetupColumn("Coordinates", ImGuiTableColumnFlags_WidthStretch, 0.382f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Drawn before the coordinates so that a newly chosen method already sets their labels, values
    // and greying in this frame.
    drawMethodColumn(*alive, periodic);
    ImGui::TableSetColumnIndex(1);
    drawCoordinatesColumn();
    ImGui::EndTable();
    separatorText("Advanced");
    const float indent = ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::Indent(indent);
    ImGui::Checkbox("Snap view to the new rotation center", &snapView);
    showDelayedItemTooltip("Automatically re-centers the camera view on the new rotation point.");
    ImGui::Unindent(indent);
}

void ImGuiLayerCenterOfRotation::drawMethodColumn(Structure&, bool periodic) {
    separatorText("Positioning Method");
    // ImGui 1.86 has no separator-text padding of its own: the frame padding's width twice.
    const float indent = ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::Indent(indent);
    if (ImGui::RadioButton("Center of Gravity", positioningMethod == CenterOfGravity)) choose(CenterOfGravity);
    if (positioningMethod == CenterOfGravity) {
        ImGui::SameLine();
        ImGui::TextDisabled("(Automatic)");
    }
    if (ImGui::RadioButton("Cartesian Coordinates (\xc3\x85)", positioningMethod == Cartesian)) choose(Cartesian);
    // periodic stays fixed for the frame, which keeps the disabled block balanced. choose tests
    // for the cell again on its own.
    if (!periodic) ImGui::BeginDisabled();
    if (ImGui::RadioButton("Crystal Coordinates (Fractional)", positioningMethod == Fractional)) choose(Fractional);
    if (!periodic) ImGui::EndDisabled();
    if (!periodic) showDelayedItemTooltip(kNeedsCellTooltip);
    ImGui::Unindent(indent);
}

void ImGuiLayerCenterOfRotation::drawCoordinatesColumn() {
    separatorText("Coordinates");
    // The fields still show the centroid but cannot be edited, so the coordinates stay consistent
    // with the automatic method.
    const bool automatic = positioningMethod == CenterOfGravity;
    if (automatic) ImGui::BeginDisabled();
    const char* const* labels = positioningMethod == Fractional ? kFractionalLabels : kCartesianLabels;
    if (ImGui::BeginTable("CoordsTable", 2, ImGuiTableFlags_SizingStretchProp)) {
        const float labelWidth =
            3.0f * std::ceil(ImGui::CalcTextSize("m").x) + ImGui::GetStyle().FramePadding.x * 2.0f;
        ImGui::TableSetupColumn("Label", ImGuiTableColumnFlags_WidthFixed, labelWidth);
        ImGui::TableSetupColumn("Input", ImGuiTableColumnFlags_WidthStretch);
        for (std::size_t i = 0; i < 3; ++i) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(labels[i]);
            ImGui::TableSetColumnIndex(1);
            // A tiny negative width makes the field reach the right edge of its cell; zero would
            // select ImGui's default width.
            ImGui::SetNextItemWidth(-FLT_MIN);
            inputFloat(kInputIds[i], &coordinates[i], 0.0f, 0.0f, "%.4f");
        }
        ImGui::EndTable();
    }
    if (automatic) ImGui::EndDisabled();
}

// Applies the change directly to the camera and only then asks for an undo snapshot. With the
// structure or the view gone, it does nothing.
void ImGuiLayerCenterOfRotation::accept() {
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) return;
    const std::uint32_t view = activeView(*alive);
    if (view == 0xFFFFFFFFu) return;
    // Cleaned before the conversion, because the matrix would spread one bad component to others:
    // (0.5, NaN, 0.5) becomes (0.5, 0, 0.5) first.
    for (float& c : coordinates)
        if (!std::isfinite(c)) c = 0.0f;
    if (positioningMethod == Fractional && hasValidUnitCell(*alive)) coordinates = convert(*alive, coordinates, true);
    const Scene::Vec3f centre{coordinates[0], coordinates[1], coordinates[2]};
    CameraHandle camera(alive.get(), view);
    if (snapView) {
        camera.modifyCameraData([&](Scene::CameraData& data) { data.rotationCenter = centre; });
        camera.modifyCameraData([&](Scene::CameraData& data) { data.lookAt = centre; });
        // Puts the eye at its old distance along the old view direction, so zoom and orientation
        // stay. With the center at (1, 2, 3), distance 10 and direction (0, 0, 1), the eye lands
        // at (1, 2, 13).
        camera.modifyCameraData([&](Scene::CameraData& data) {
            for (std::size_t i = 0; i < 3; ++i) data.position[i] = centre[i] + data.distance * data.viewDirection[i];
        });
    } else {
        // Only the pivot changes: the turned scene would move with it, so the eye goes along.
        camera.modifyCameraData([&](Scene::CameraData& data) { Scene::moveRotationCentreKeepingPicture(data, centre); });
    }
    camera.update();
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    // The camera keeps its new center even without a main window; only the undo snapshot is
    // skipped.
    if (!mainWindow) return;
    triggerEvent(*mainWindow,
                 PushUndoSnapshotEvent{{structure}, 1, static_cast<std::uint16_t>(SnapshotKind::Cameras), 0});
}
