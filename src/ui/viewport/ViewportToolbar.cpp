/*
 * Draws the button row of a viewport together with its popups, and builds the menu entries those
 * popups show. Each frame drawViewportToolbar() gathers the structure, layer stack, main window
 * and camera into a target, which the entry builders copy into their click actions. Most actions
 * fill in an event about the target's structure and queue it for the main window, while gamma,
 * colour filter, aspect ratio and rotation settings are written directly. Because an action holds
 * its own copy of the target, it also holds a reference to the structure until the entry is
 * destroyed.
 */
#include "ui/viewport/ViewportToolbar.h"

#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/RendererSettings.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/export/ImageSequenceDialog.h"
#include "ui/shell/ColorFilters.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerFactory.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "vulkan/ViewportManager.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

// Ids above this toggle rather than select.
constexpr std::int32_t kLastSelectableFilter = 15;

// Shown as the tooltip of the buttons that are disabled for lack of a valid unit cell.
constexpr const char* kNonPeriodic = "This structure is non-periodic.";
// Each id is used twice, by OpenPopup and by BeginPopup. ImGui hashes it with the current ID
// stack, so both calls must be made at the same level of the same window or the popup never
// appears.
constexpr const char* kViewPopup = "###ViewportPopupView";
constexpr const char* kRotationPopup = "###ViewportPopupRotation";
constexpr const char* kFillPopup = "###ViewportPopupFill";
constexpr const char* kPerceptionPopup = "###ViewportPopupPerception";

// Starts an event with the structure filled in; the remaining fields keep the event's own defaults
// until the caller sets them.
template <class E>
E about(const ToolbarTarget& target) {
    E event;
    event.structure = target.structure;
    return event;
}

template <class E>
void enqueue(const ToolbarTarget& target, E event) {
    // Without a main window there is no queue to post to, and the event is dropped silently.
    if (target.mainWindow) enqueueEvent(*target.mainWindow, std::move(event));
}

CameraHandle activeCameraOf(const ToolbarTarget& target) {
    return CameraHandle(target.structure.get(), target.structure->cameraManager.activeCamera());
}

// The active camera need not be one of the structure's views. Camera-dependent buttons, popups and
// entries are left out when it is not, so activeCameraOf() is used only after this test has
// passed.
bool hasLiveView(const Structure& structure) { return structure.viewManager.isView(structure.cameraManager.activeCamera()); }

// The event carries the rotation's three rows one after the other.
void lookAlong(const ToolbarTarget& target, const Scene::Mat3f& rotation) {
    SetViewDirectionEvent event = about<SetViewDirectionEvent>(target);
    event.camera = kActiveCamera;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) event.rotation[r * 3 + c] = rotation[c * 3 + r];
    enqueue(target, std::move(event));
}

// The rotation is computed on the click and not when the entry is built, so it follows the cell as
// it is at that moment. The entry is disabled without a valid cell, which keeps the action from
// running where there is no lattice to align to.
MenuEntry alongCell(const ToolbarTarget& target, const char* label, Scene::Vec3f uvw, bool hasCell) {
    return menuItem(label, nullptr, nullptr, hasCell, [target, uvw] {
        Scene::Mat3f rotation{};
        {
            // The shared lock covers only the reading of the cell and ends with this block, so it
            // is not held while the event is queued.
            std::shared_lock lock(target.structure->registryMutex);
            rotation = Scene::alignmentRotation(*target.structure->unitCellContext(), uvw);
        }
        lookAlong(target, rotation);
    });
}

// Cartesian directions need no cell, so these entries are enabled for every structure and take no
// registry lock.
MenuEntry alongAxis(const ToolbarTarget& target, const char* label, Scene::Vec3f direction) {
    return menuItem(label, nullptr, nullptr, true,
                    [target, direction] { lookAlong(target, Scene::viewRotationFromDirection(direction)); });
}

void openOrFocus(const ToolbarTarget& target, std::int32_t typeId) {
    if (target.stack) showOrCreateLayer(*target.stack, typeId);
}

// The range runs from the cell origin to the given corner in cell units, so {2, 1, 1} fills two
// cells along the first axis and one along the others. Unlike the plain Fill Unit Cell entry, it
// asks for the view to be reset, since the filled range is larger than one cell.
MenuEntry fillCells(const ToolbarTarget& target, std::string label, std::array<float, 3> to) {
    return menuItem(std::move(label), nullptr, nullptr, true, [target, to] {
        FillUnitCellEvent event = about<FillUnitCellEvent>(target);
        event.min = {0.0f, 0.0f, 0.0f};
        event.max = to;
        event.addBonds = 1;
        event.resetView = 1;
        enqueue(target, std::move(event));
    });
}

// "N × 1 × 1 Supercell" and its kin: the pattern's N factors become 2, 3 and 4.
MenuEntry supercellMenu(const ToolbarTarget& target, std::array<bool, 3> varies) {
    // An axis that does not vary keeps the factor 1. For the pattern {true, false, true} and n = 3
    // this gives {3, 1, 3}, and the label helper below produces the matching text with 3, 1 and 3.
    auto factors = [varies](int n) {
        return std::array<float, 3>{varies[0] ? float(n) : 1.0f, varies[1] ? float(n) : 1.0f, varies[2] ? float(n) : 1.0f};
    };
    auto label = [varies](const char* n, const char* one) {
        return fmt::format("{} \xc3\x97 {} \xc3\x97 {} Supercell", varies[0] ? n : one, varies[1] ? n : one,
                           varies[2] ? n : one);
    };
    // The submenu's rows are built by the callback, so the helpers are captured by value; they
    // must outlive this function's locals.
    return subMenu(label("N", "1"), nullptr, true, [target, factors, label] {
        std::vector<MenuEntry> rows;
        for (int n = 2; n <= 4; ++n) rows.push_back(fillCells(target, label(std::to_string(n).c_str(), "1"), factors(n)));
        return rows;
    });
}

// A disabled ImGui button does not report a click, so callers can act on the result without
// testing the enabled state again. The tooltip call refers to the last submitted item and
// therefore has to follow the button directly.
bool toolbarButton(const char* glyph, float width, bool enabled, const char* tooltip, const char* disabledTooltip) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(glyph, ImVec2(width, 0.0f));
    if (!enabled) ImGui::EndDisabled();
    showDelayedItemTooltip(enabled ? tooltip : disabledTooltip);
    return clicked;
}

// Popups open upwards from their button's top-left corner.
void placePopupAbove(const ImVec2& buttonTopLeft) {
    // The pivot (0, 1) puts the popup's bottom-left corner on the given point. The position is set
    // only when the popup appears, so later frames do not force it back after beginToolbarPopup()
    // has moved it.
    ImGui::SetNextWindowPos(buttonTopLeft, ImGuiCond_Appearing, ImVec2(0.0f, 1.0f));
}

constexpr ImGuiWindowFlags kPopupFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// A popup taller than the room above its button would reach past the window's top edge
// (ImGui does not clamp a window placed by the caller): it slides down until it fits.
bool beginToolbarPopup(const char* id) {
    // As with ImGui::BeginPopup, the caller must call EndPopup() only when this returns true.
    if (!ImGui::BeginPopup(id, kPopupFlags)) return false;
    const ImVec2 pos = ImGui::GetWindowPos();
    const float top = ImGui::GetMainViewport()->WorkPos.y;
    // With the work area starting at y = 0, a popup whose top came out at -40 is moved to 0 and
    // keeps its x position.
    if (pos.y < top) ImGui::SetWindowPos(ImVec2(pos.x, top));
    return true;
}

void drawViewPopup(const ToolbarTarget& target) {
    if (!beginToolbarPopup(kViewPopup)) return;
    separatorText("Alignment");
    drawMenuEntries(viewAlignmentEntries(target));
    separatorText("Reset");
    drawMenuEntries(viewResetEntries(target));
    ImGui::EndPopup();
}

void drawRotationPopup(const ToolbarTarget& target, bool hasCell) {
    if (!beginToolbarPopup(kRotationPopup)) return;
    constexpr ImGuiTableFlags kTable = ImGuiTableFlags_NoBordersInBody | ImGuiTableFlags_NoSavedSettings;
    // Edited in place: the continuous rotation step reads these settings.
    Scene::SceneRotationComponent& rotation = *target.structure->sceneRotation();
    if (ImGui::BeginTable("##popUpRotationTable", 2, kTable)) {
        ImGui::TableSetupColumn("##L", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("##R", ImGuiTableColumnFlags_WidthStretch, 2.0f);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Reference:");
        ImGui::TableNextColumn();
        const char* references[] = {"Camera Axes", "Cartesian Axes", "Crystallographic Axes"};
        // ImGui edits an int while the setting is a byte, so the value goes through a local and is
        // written back only on a change.
        int reference = rotation.reference;
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The list is cut to its first two names without a cell, which removes the
        // crystallographic axes from the choice.
        if (ImGui::Combo("##CoordSystem", &reference, references, hasCell ? 3 : 2))
            rotation.reference = static_cast<std::uint8_t>(reference);

        // Read again after the combo, so the labels below match a new choice in the same frame.
        const bool cellAxes = rotation.reference == 2;
        const char* labels[3] = {cellAxes ? "a-rotation:" : "X-rotation:", cellAxes ? "b-rotation:" : "Y-rotation:",
                                 cellAxes ? "c-rotation:" : "Z-rotation:"};
        // ImGui does not draw text after ##, so the sliders show no label of their own. Their ids
        // also stay the same when the checkbox labels change between X and a.
        const char* ids[3] = {"###xRotation", "###yRotation", "###zRotation"};
        // The X row turns element 1 and the Y row element 0.
        constexpr int kElement[3] = {1, 0, 2};
        for (int row = 0; row < 3; ++row) {
            const int i = kElement[row];
            // Spreads the hues of the three rows: 0, about 0.29 and about 0.57.
            const float h = static_cast<float>(row) * 2.0f / 7.0f;
            ImGui::PushStyleColor(ImGuiCol_FrameBg, static_cast<ImVec4>(ImColor::HSV(h, 0.5f, 0.5f)));
            ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, static_cast<ImVec4>(ImColor::HSV(h, 0.6f, 0.5f)));
            ImGui::PushStyleColor(ImGuiCol_FrameBgActive, static_cast<ImVec4>(ImColor::HSV(h, 0.7f, 0.5f)));
            ImGui::PushStyleColor(ImGuiCol_SliderGrab, static_cast<ImVec4>(ImColor::HSV(h, 0.9f, 0.9f)));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            bool enabled = rotation.axisEnabled[i] != 0;
            if (ImGui::Checkbox(labels[row], &enabled)) rotation.axisEnabled[i] = enabled ? 1 : 0;
            ImGui::TableNextColumn();
            float speed = rotation.speed[i];
            ImGui::SetNextItemWidth(-FLT_MIN);
            // The clamp flag also limits values typed into the slider, so a speed entered here
            // stays within 120 degrees per second in either direction.
            if (ImGui::SliderFloat(ids[row], &speed, -120.0f, 120.0f, "%.1f deg/s", ImGuiSliderFlags_AlwaysClamp))
                rotation.speed[i] = speed;
            // Must match the four colours pushed at the top of the row, or the tint would leak
            // into later widgets.
            ImGui::PopStyleColor(4);
        }
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        bool paused = rotation.paused != 0;
        if (ImGui::Checkbox("Pause", &paused)) rotation.paused = paused ? 1 : 0;
        ImGui::TableNextColumn();
        if (ImGui::Button("Stop Rotation", ImVec2(-FLT_MIN, 0.0f))) stopRotation(rotation);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // Leaves the left column empty so that the button lands in the right one, under Stop
        // Rotation.
        ImGui::TableNextColumn();
        if (ImGui::Button("Render Image Sequence\xe2\x80\xa6", ImVec2(-FLT_MIN, 0.0f))) openImageSequence(target);
        ImGui::EndTable();
    }
    ImGui::EndPopup();
}

void drawFillPopup(const ToolbarTarget& target) {
    if (!beginToolbarPopup(kFillPopup)) return;
    drawMenuEntries(fillPopupEntries(target));
    ImGui::EndPopup();
}

void drawPerceptionPopup(const ToolbarTarget& target) {
    if (!beginToolbarPopup(kPerceptionPopup)) return;
    separatorText("Color Vision Deficiency");
    // The id ranges decide which heading a filter appears under: 0 to 7, then 8 to 10, then
    // everything above the last selectable id. A filter with an id from 11 to 15 would appear
    // under none of them.
    drawMenuEntries(colorFilterEntries(target, 0, 7));
    separatorText("Tone Mapping");
    drawMenuEntries(colorFilterEntries(target, 8, 10));
    separatorText("Miscellaneous");
    drawMenuEntries(colorFilterEntries(target, kLastSelectableFilter + 1, INT32_MAX));
    if (ImGui::BeginMenu("Gamma Correction\xe2\x80\xa6")) {
        CameraHandle camera = activeCameraOf(target);
        float gamma = camera.gamma();
        ImGui::TextUnformatted("Gamma Correction:");
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::SliderFloat("##Gamma", &gamma, 0.5f, 2.0f, "%.2f")) camera.setGamma(gamma);
        // Asks the camera again instead of using the local value, so the item becomes available in
        // the same frame in which the slider moves gamma away from 1.
        if (ImGui::MenuItem("Reset Gamma Correction", nullptr, false, camera.gamma() != 1.0f)) camera.setGamma(1.0f);
        ImGui::EndMenu();
    }
    ImGui::EndPopup();
}

// "SG:" and the group, "Cell:" and the parameters, right-aligned when all four fit.
void drawSpaceGroupReadout(Structure& structure) {
    std::int16_t code = 0;
    std::string cell;
    {
        // Copies the code and the text under the lock, so that measuring and drawing run without
        // holding it.
        std::shared_lock lock(structure.registryMutex);
        code = structure.unitCellContext()->settingCode;
        cell = structure.unitCellContext()->text;
    }
    if (code == 0) return;
    const std::string group = spaceGroupText(code);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Rounds each width up, so the sum is not smaller than the space the texts really take.
    auto width = [](const std::string& text) { return text.empty() ? 0.0f : std::ceil(ImGui::CalcTextSize(text.c_str()).x); };
    // Four texts have three gaps between them; the frame padding leaves a margin at the right
    // edge.
    const float needed = width("SG:") + width(group) + width("Cell:") + width(cell) + 3.0f * style.ItemSpacing.x +
                         style.FramePadding.x;
    ImGui::SameLine();
    const float remaining = ImGui::GetContentRegionAvail().x;
    if (needed >= remaining) {
        // The SameLine above is still waiting for an item. The empty one uses it up, so whatever
        // is drawn next starts on a new line and not beside the buttons.
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        return;
    }
    // Skips the surplus to push the texts right: with 400 pixels remaining and 250 needed, the
    // cursor moves on by 150.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + remaining - needed);
    const ImVec4 dim = style.Colors[ImGuiCol_TextDisabled];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(dim, "SG:");
    ImGui::SameLine();
    ImGui::TextUnformatted(group.c_str());
    ImGui::SameLine();
    ImGui::TextColored(dim, "Cell:");
    ImGui::SameLine();
    ImGui::TextUnformatted(cell.c_str());
}

} // namespace

// Returns null when there is no layer stack. Otherwise the dialog is handed to the stack with
// default settings in normal mode, and the caller gets a shared pointer to it.
std::shared_ptr<ImGuiLayerRenderImageSequence> openImageSequence(const ToolbarTarget& target) {
    if (!target.stack) return nullptr;
    return target.stack->pushDeferred(std::make_unique<ImGuiLayerRenderImageSequence>(
        target.stack, target.structure, ImGuiLayerRenderImageSequence::Settings{},
        ImGuiLayerRenderImageSequence::kModeNormal));
}

// The cell directions stay in the list without a valid cell but are disabled, so the menu keeps
// its layout. Only a missing structure gives an empty list.
std::vector<MenuEntry> viewAlignmentEntries(const ToolbarTarget& target) {
    std::vector<MenuEntry> entries;
    if (!target.structure) return entries;
    const bool cell = hasValidUnitCell(*target.structure);
    entries.push_back(alongCell(target, "\xe2\x80\xa6 along a", {1, 0, 0}, cell));
    entries.push_back(alongCell(target, "\xe2\x80\xa6 along b", {0, 1, 0}, cell));
    entries.push_back(alongCell(target, "\xe2\x80\xa6 along c", {0, 0, 1}, cell));
    entries.push_back(menuSeparator());
    // The literals are split because a hex escape takes in every hex digit that follows. In one
    // piece, the letter a, b or c would become part of \x92; x, y and z are not hex digits, so
    // those labels need no split.
    entries.push_back(alongCell(target, "\xe2\x80\xa6 along \xe2\x88\x92" "a", {-1, 0, 0}, cell));
    entries.push_back(alongCell(target, "\xe2\x80\xa6 along \xe2\x88\x92" "b", {0, -1, 0}, cell));
    entries.push_back(alongCell(target, "\xe2\x80\xa6 along \xe2\x88\x92" "c", {0, 0, -1}, cell));
    entries.push_back(menuSeparator());
    entries.push_back(alongAxis(target, "\xe2\x80\xa6 along x", {1, 0, 0}));
    entries.push_back(alongAxis(target, "\xe2\x80\xa6 along y", {0, 1, 0}));
    entries.push_back(alongAxis(target, "\xe2\x80\xa6 along z", {0, 0, 1}));
    entries.push_back(menuSeparator());
    entries.push_back(alongAxis(target, "\xe2\x80\xa6 along \xe2\x88\x92x", {-1, 0, 0}));
    entries.push_back(alongAxis(target, "\xe2\x80\xa6 along \xe2\x88\x92y", {0, -1, 0}));
    entries.push_back(alongAxis(target, "\xe2\x80\xa6 along \xe2\x88\x92z", {0, 0, -1}));
    return entries;
}

// Empty without a live view, since every entry acts on a camera or depends on one. The state
// behind the check marks is read while building, so the list has to be rebuilt to show a change.
std::vector<MenuEntry> viewResetEntries(const ToolbarTarget& target) {
    std::vector<MenuEntry> entries;
    if (!target.structure || !hasLiveView(*target.structure)) return entries;
    CameraHandle camera = activeCameraOf(target);
    entries.push_back(menuItem("\xe2\x80\xa6 View", nullptr, nullptr, true, [target] {
        ResetViewEvent event = about<ResetViewEvent>(target);
        event.camera = target.bindingCamera;
        event.showMessage = 1;
        enqueue(target, std::move(event));
    }));
    entries.push_back(menuItem("\xe2\x80\xa6 Zoom", nullptr, nullptr, true, [target] {
        ResetZoomEvent event = about<ResetZoomEvent>(target);
        event.camera = target.bindingCamera;
        event.fitMode = 1;
        event.showMessage = 1;
        enqueue(target, std::move(event));
    }));
    entries.push_back(menuSeparator());
    const bool perspective = camera.isPerspective();
    MenuEntry projection = menuItem("Perspective", nullptr, "F3", true, [target, id = camera.entity, perspective] {
        SetProjectionEvent event = about<SetProjectionEvent>(target);
        event.camera = id;
        event.orthographic = perspective ? 0u : 1u; // the projection type to set
        enqueue(target, std::move(event));
    });
    projection.checked = perspective;
    projection.tooltip = "Simulates depth by scaling objects with distance and converging lines toward vanishing points.";
    entries.push_back(std::move(projection));
    entries.push_back(menuItem("Cycle Alignment", nullptr, "V", true, [target] {
        CycleAlignmentEvent event = about<CycleAlignmentEvent>(target);
        event.camera = target.bindingCamera;
        enqueue(target, std::move(event));
    }));
    entries.push_back(menuItem("Set View Direction\xe2\x80\xa6", nullptr, nullptr, true,
                               [target] { openOrFocus(target, LayerTypeId::SetViewDirection); }));
    entries.push_back(menuSeparator());
    const bool fixed = camera.hasFixedAspectRatio();
    // The new value is the opposite of the state read when the entry was built. The lambda is
    // mutable because it calls a setter on its own copy of the camera handle.
    MenuEntry aspect = menuItem("Fix Aspect Ratio", nullptr, nullptr, true, [camera, fixed]() mutable {
        camera.setFixedAspectRatio(fixed ? 0 : 1);
    });
    aspect.checked = fixed;
    entries.push_back(std::move(aspect));
    return entries;
}

std::vector<MenuEntry> fillPopupEntries(const ToolbarTarget& target) {
    std::vector<MenuEntry> entries;
    entries.push_back(menuItem("Fill Asymmetric Unit", nullptr, nullptr, true, [target] {
        FillAsymmetricUnitEvent event = about<FillAsymmetricUnitEvent>(target);
        event.addBonds = 1;
        enqueue(target, std::move(event));
    }));
    entries.push_back(menuItem("Fill Unit Cell", nullptr, nullptr, true, [target] {
        FillUnitCellEvent event = about<FillUnitCellEvent>(target);
        event.min = {0.0f, 0.0f, 0.0f};
        event.max = {1.0f, 1.0f, 1.0f};
        event.addBonds = 1;
        event.resetView = 0;
        enqueue(target, std::move(event));
    }));
    entries.push_back(menuItem("Fill Cell Range\xe2\x80\xa6", nullptr, nullptr, true,
                               [target] { openOrFocus(target, LayerTypeId::FillCellRange); }));
    entries.push_back(menuSeparator());
    // The format string uses its one argument three times, so n = 2 reads 2 × 2 × 2 and fills up
    // to {2, 2, 2}.
    for (int n = 2; n <= 4; ++n)
        entries.push_back(fillCells(target, fmt::format("{0} \xc3\x97 {0} \xc3\x97 {0} Supercell", n),
                                    {float(n), float(n), float(n)}));
    // The flags say which axes grow: first each axis alone, then each pair. Growth along all three
    // is covered by the direct entries above, so no submenu is made for it.
    for (const std::array<bool, 3> varies : {std::array{true, false, false}, std::array{false, true, false},
                                             std::array{false, false, true}, std::array{true, true, false},
                                             std::array{true, false, true}, std::array{false, true, true}})
        entries.push_back(supercellMenu(target, varies));
    entries.push_back(menuSeparator());
    MenuEntry complete = menuItem("Complete Fragments", nullptr, nullptr, true, [target] {
        CompleteFragmentsEvent event = about<CompleteFragmentsEvent>(target);
        // The option is looked up on the click, so a change made while the menu is open still
        // counts.
        event.flag = RendererSettings::instance().hasOption(RendererOption::AdjustCameraOnGrow) ? 1 : 0;
        enqueue(target, std::move(event));
    });
    complete.tooltip = "Completes all molecules by adding any missing atoms and bonds.";
    entries.push_back(std::move(complete));
    return entries;
}

// Both ends of the id range are inclusive. The filter active at building time is captured by the
// actions, which use it to tell a real change from a repeated choice.
std::vector<MenuEntry> colorFilterEntries(const ToolbarTarget& target, std::int32_t firstId, std::int32_t lastId) {
    std::vector<MenuEntry> entries;
    if (!target.structure || !hasLiveView(*target.structure)) return entries;
    CameraHandle camera = activeCameraOf(target);
    const auto current = static_cast<std::int32_t>(camera.colorFilter());
    for (const ColorFilterEntry& filter : kColorFilters) {
        if (filter.code < firstId || filter.code > lastId) continue;
        const bool toggles = filter.code > kLastSelectableFilter;
        MenuEntry entry = menuItem(filter.name, nullptr, nullptr, true, [target, camera, current, id = filter.code, toggles]() mutable {
            // Choosing an active toggle filter again returns to filter 0: with 16 active, clicking
            // 16 sets 0, while clicking 17 sets 17. Selectable filters set their own id every
            // time.
            const std::int32_t next = toggles && current == id ? 0 : id;
            camera.setColorFilter(static_cast<std::uint32_t>(next));
            // Choosing the selectable filter that is already active changes nothing, so no undo
            // step is recorded. A toggle always changes the filter and always records one.
            if (!toggles && id == current) return;
            PushUndoSnapshotEvent snapshot = about<PushUndoSnapshotEvent>(target);
            snapshot.kind = static_cast<std::uint16_t>(SnapshotKind::Cameras);
            enqueue(target, std::move(snapshot));
        });
        entry.checked = current == filter.code;
        entry.tooltip = filter.tooltip;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Resets the settings as well as the motion: speeds go to zero, all three axes are enabled, the
// reference returns to the camera axes and the pause is lifted. A speed set afterwards therefore
// takes effect without further switches.
void stopRotation(Scene::SceneRotationComponent& rotation) {
    rotation.speed = {0.0f, 0.0f, 0.0f};
    rotation.axisEnabled = {1, 1, 1};
    rotation.reference = 0;
    rotation.paused = 0;
}

std::string spaceGroupText(std::int16_t settingCode) {
    if (settingCode == 0) return {};
    const SpaceGroupSetting& row = findSpaceGroupSetting(settingCode);
    // Integer division drops the last two digits of the code, so a code of 1402 is shown as No.
    // 14.
    return fmt::format("{:s} (No. {:d})", row.hermannMauguin, row.code / 100);
}

void drawViewportToolbar(SceneViewportWindow& window, const ViewBinding& binding) {
    ToolbarTarget target;
    // The lock yields a shared pointer that keeps the structure alive while the toolbar is drawn;
    // if the structure is already gone, nothing is drawn.
    target.structure = binding.structure.lock();
    if (!target.structure) return;
    target.stack = window.stack;
    target.mainWindow = window.stack ? window.stack->owner() : nullptr;
    target.bindingCamera = binding.camera;
    const bool hasCell = hasValidUnitCell(*target.structure);
    const bool liveView = hasLiveView(*target.structure);

    ImGuiStyle& style = ImGui::GetStyle();
    // Stays in force until the pop at the end, so the popups and the readout's margin use the 8
    // pixel padding too. Any early return added in between would have to pop it.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, style.FramePadding.y));
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + style.ItemSpacing.x, ImGui::GetCursorPosY() + 8.0f));
    const float width = 1.5f * window.actionButtonSize[0];

    auto popupButton = [&](const char* glyph, const char* popup, bool enabled, const char* tooltip,
                           const char* disabledTooltip, bool first, bool drawn) {
        if (!first) ImGui::SameLine();
        // Taken after SameLine and before the button is submitted, when the cursor is exactly at
        // the button's top-left corner.
        const ImVec2 corner = ImGui::GetCursorScreenPos();
        if (toolbarButton(glyph, width, enabled, tooltip, disabledTooltip)) ImGui::OpenPopup(popup);
        // The position applies to the next window begun, so it is set only if the popup's draw
        // call follows. Otherwise it would be left over for an unrelated window.
        if (drawn) placePopupAbove(corner);
    };
    popupButton("\xef\x80\xbd", kViewPopup, true, "View", "View", true, liveView); // U+F03D
    if (liveView) drawViewPopup(target);
    popupButton("\xef\x80\x9e", kRotationPopup, true, "Rotation", "Rotation", false, true); // U+F01E
    drawRotationPopup(target, hasCell);
    popupButton("\xef\x86\xb2", kFillPopup, hasCell, "Fill", kNonPeriodic, false, true); // U+F1B2
    // Called even without a cell, which is harmless because the disabled button above cannot open
    // the popup.
    drawFillPopup(target);
    ImGui::SameLine();
    if (toolbarButton("\xef\x81\x95", width, hasCell, "Expand Structure", kNonPeriodic)) { // U+F055
        GrowStructureEvent event = about<GrowStructureEvent>(target);
        event.title = "Grow Structure";
        event.adjustCamera = 1;
        enqueue(target, std::move(event));
    }
    ImGui::SameLine();
    if (toolbarButton("\xef\x81\x96", width, hasCell, "Reduce Structure", kNonPeriodic)) // U+F056
        enqueue(target, about<ReduceStructureEvent>(target));
    popupButton("\xef\x81\xae", kPerceptionPopup, true, "Perception", "Perception", false, liveView); // U+F06E
    if (liveView) drawPerceptionPopup(target);
    drawSpaceGroupReadout(*target.structure);
    ImGui::PopStyleVar();
}
