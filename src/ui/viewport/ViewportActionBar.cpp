/*
 * Draws the viewport's fading column of mouse-tool buttons with its two flyouts, and holds the pen
 * edits that those flyouts make. Each frame the column is laid out first and records where the
 * roll and pen buttons landed; the flyouts are then drawn beside those spots, and the cursor goes
 * back below the column. Flags on the window carry the open flyouts and the picker state from
 * frame to frame. Pen edits lock the registry themselves, and the drawing code queues their undo
 * snapshot separately.
 */
#include "ui/viewport/ViewportActionBar.h"

#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/SettingsStore.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CameraData.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/ColorSwatch.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/MouseActions.h"
#include "ui/viewport/SceneViewportWindow.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace {

// Theme colour indices of the side bar's selected look.
constexpr std::uint32_t kSidebarBackgroundSelected = 82;
constexpr std::uint32_t kSidebarIconSelected = 87;
constexpr float kFlyoutWidthInButtons = 5.5f;
constexpr float kFlyoutMargin = 5.0f;

ImVec4 themeColor(std::uint32_t index) {
    const ColorRGBA c = SettingsStore::instance().themes().color(index);
    return ImVec4(c[0], c[1], c[2], c[3]);
}

// Gives null when any link from the main window to the slot is missing; the drawing code then
// shows no tool as current, and clicks do nothing.
ToolSlot* leftToolSlot(MainWindowServices* mainWindow) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    InputManager* input = ui ? ui->inputManager() : nullptr;
    return input ? input->toolSlots[0] : nullptr;
}

void selectTool(ToolSlot* slot, ToolId id) {
    if (!slot) return;
    std::lock_guard lock(slot->mutex());
    slot->setTool(id);
}

// Whether the mouse is near a button and the flyout to its right.
bool nearFlyout(const ImVec2& buttonTopLeft, float buttonWidth, float nextLineY) {
    // The strip is 5.5 button widths wide from the button's left edge and 5 pixels taller at each
    // end: a 40 pixel button at x = 10 gives x from 10 to 230. It covers the gap between button
    // and flyout, so the mouse can cross over without closing the flyout.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    return mouse.x >= buttonTopLeft.x && mouse.x <= buttonTopLeft.x + kFlyoutWidthInButtons * buttonWidth &&
           mouse.y >= buttonTopLeft.y - kFlyoutMargin && mouse.y <= nextLineY + kFlyoutMargin;
}

bool highlightedButton(const char* label, const ImVec2& size, bool highlighted) {
    // The flag is fixed for the whole call, so the two pops match the two pushes even when the
    // click goes on to change the tool.
    if (highlighted) {
        ImGui::PushStyleColor(ImGuiCol_Text, themeColor(kSidebarIconSelected));
        ImGui::PushStyleColor(ImGuiCol_Button, themeColor(kSidebarBackgroundSelected));
    }
    const bool clicked = ImGui::Button(label, size);
    if (highlighted) ImGui::PopStyleColor(2);
    return clicked;
}

// The name with its key, then the description, in one tooltip; at `place` when given
// (a button with a flyout keeps the flyout free), else at the mouse.
void actionTooltip(const MouseAction& action, const ImVec2* place = nullptr) {
    if (!isItemHoveredDelayed()) return;
    // Applies to the next window begun, which is the tooltip; the second BeginTooltip below
    // appends to that same window.
    if (place) ImGui::SetNextWindowPos(*place);
    showItemTooltipWithDetail(action.name, action.shortcut, ImGuiHoveredFlags_AllowWhenDisabled);
    if (action.tooltip.empty()) return;
    ImGui::BeginTooltip();
    // Passing the end pointer means the text needs no terminator, and % signs stay literal.
    ImGui::TextUnformatted(action.tooltip.data(), action.tooltip.data() + action.tooltip.size());
    ImGui::EndTooltip();
}

void drawRollFlyout(ToolSlot* slot, float x, float y, const ImVec2& size) {
    struct Axis {
        const char* label;
        ToolId id;
        const char* tooltip;
    };
    constexpr Axis kAxes[] = {{"S##buttonS", ToolId::RollSight, "Roll around sight axis."},
                              {"H##buttonH", ToolId::RollHorizontal, "Roll around horizontal axis."},
                              {"V##buttonV", ToolId::RollVertical, "Roll around vertical axis."}};
    const ToolId current = slot ? slot->current() : ToolId::None;
    ImGui::SetCursorPos(ImVec2(x, y));
    bool first = true;
    for (const Axis& axis : kAxes) {
        if (!first) ImGui::SameLine();
        first = false;
        if (highlightedButton(axis.label, size, current == axis.id)) selectTool(slot, axis.id);
        showDelayedItemTooltip(axis.tooltip);
    }
}

// The pen's colour button and "C", while the structure has a live active view.
void drawPenFlyout(SceneViewportWindow& window, const std::shared_ptr<Structure>& structure, float x, float y,
                   const ImVec2& size) {
    if (!structure) return;
    const std::uint32_t view = structure->cameraManager.activeCamera();
    if (!structure->viewManager.isView(view)) return;
    std::uint32_t color = 0;
    {
        // The colour is copied out and the shared lock dropped before a widget runs, because
        // setPenColor and clearPenDrawing take the same mutex exclusively and would deadlock
        // against it.
        std::shared_lock lock(structure->registryMutex);
        const auto* drawing = structure->registry.tryGet<Scene::CameraOSDDrawingComponent>(toEntity(view));
        if (!drawing) return;
        color = drawing->lineColor;
    }
    MainWindowServices* mainWindow = window.stack ? window.stack->owner() : nullptr;
    ImGui::SetCursorPos(ImVec2(x, y));
    float channels[4];
    // Unpacks from the low byte up, the reverse of penColorFromChannels: 0xFF0080FF gives red 1.0,
    // green about 0.5, blue 0 and alpha 1.0.
    for (int i = 0; i < 4; ++i) channels[i] = static_cast<float>((color >> (8 * i)) & 0xFFu) / 255.0f;
    if (colorSwatchWithPicker("##penColor", channels, false) &&
        setPenColor(*structure, penColorFromChannels({channels[0], channels[1], channels[2], channels[3]})))
        window.penColorEdited = 1;
    showDelayedItemTooltip("The displayed color of the on-screen pen.");
    ImGui::SameLine();
    // The order of the tests matters: clearing a drawing that is already empty returns false, so
    // no undo step is queued for it.
    if (ImGui::Button("C##buttonC", size) && clearPenDrawing(*structure) && mainWindow)
        pushCameraSnapshot(*mainWindow, structure);
    showDelayedItemTooltip("Clears the on-screen drawing.");
}

} // namespace

// An idle time of 2.25 s gives 1 - 0.25 / 0.5 = 0.5, and 2.5 s gives exactly 0, so the fade joins
// both ends without a jump.
float actionBarOpacity(double idleSeconds) {
    if (idleSeconds < kActionBarFadeStart) return 1.0f;
    if (idleSeconds <= kActionBarFadeEnd)
        return static_cast<float>(1.0 - (idleSeconds - kActionBarFadeStart) / (kActionBarFadeEnd - kActionBarFadeStart));
    return 0.0f;
}

std::uint32_t penColorFromChannels(const std::array<float, 4>& rgba) {
    std::uint32_t color = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Clamping keeps an out-of-range channel from spilling into its neighbour's byte, and
        // adding 0.5 rounds to the nearest value: 0.5 becomes 128. A byte unpacked by
        // drawPenFlyout and packed again comes out unchanged, so an untouched colour is not taken
        // for an edit.
        const auto byte = static_cast<std::uint32_t>(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f + 0.5f);
        color |= byte << (8 * i);
    }
    return color;
}

bool setPenColor(Structure& structure, std::uint32_t color) {
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (!structure.viewManager.isView(view)) return false;
    std::unique_lock lock(structure.registryMutex);
    auto* drawing = structure.registry.tryGet<Scene::CameraOSDDrawingComponent>(toEntity(view));
    // Setting the colour it already has counts as no change, so the document is not marked
    // modified and no undo step follows.
    if (!drawing || drawing->lineColor == color) return false;
    drawing->lineColor = color;
    structure.sceneContext()->modified = 1;
    return true;
}

bool clearPenDrawing(Structure& structure) {
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (!structure.viewManager.isView(view)) return false;
    std::unique_lock lock(structure.registryMutex);
    auto* drawing = structure.registry.tryGet<Scene::CameraOSDDrawingComponent>(toEntity(view));
    if (!drawing || drawing->points.empty()) return false;
    drawing->points.clear();
    structure.sceneContext()->modified = 1;
    return true;
}

void pushCameraSnapshot(MainWindowServices& mainWindow, const std::shared_ptr<Structure>& structure) {
    PushUndoSnapshotEvent snapshot;
    snapshot.structure = structure;
    snapshot.kind = static_cast<std::uint16_t>(SnapshotKind::Cameras);
    enqueueEvent(mainWindow, std::move(snapshot));
}

void drawViewportActionBar(SceneViewportWindow& window, const std::weak_ptr<Structure>& weak, std::array<float, 2> origin,
                           float opacity) {
    MainWindowServices* mainWindow = window.stack ? window.stack->owner() : nullptr;
    ToolSlot* slot = leftToolSlot(mainWindow);
    const std::shared_ptr<Structure> structure = weak.lock();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float left = origin[0] + 10.0f;
    const ImVec2 size{1.5f * window.actionButtonSize[0], window.actionButtonSize[1]};
    const double now = window.clock();

    ImGui::SetCursorPos(ImVec2(left, origin[1] + 10.0f));
    ImGui::PushID("##mbActions");
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);

    // Read once for the whole column, so a tool picked by a click is highlighted from the next
    // frame on.
    const ToolId current = slot ? slot->current() : ToolId::None;
    // Window positions of the Roll Camera and Draw On-Screen buttons, and the screen
    // rectangles their flyouts are kept open in.
    ImVec2 rollAt{}, penAt{}, rollScreen{}, penScreen{};
    float rollNextLine = 0.0f, penNextLine = 0.0f;
    for (const MouseAction& action : offeredMouseActions(structure && hasValidUnitCell(*structure))) {
        ImGui::SetCursorPosX(left);
        // Both coordinate systems are needed: the window position places the flyout through
        // SetCursorPos, while nearFlyout compares the screen position with the mouse.
        const ImVec2 at = ImGui::GetCursorPos();
        const ImVec2 screen = ImGui::GetCursorScreenPos();
        if (highlightedButton(action.icon, size, mouseActionIsCurrent(action, current))) selectTool(slot, action.id);
        if (ImGui::IsItemHovered()) {
            // Hovering restarts the idle time, so the bar does not fade under the mouse.
            window.lastActivityTime = now;
            if (action.id == ToolId::DrawOnScreen) window.penFlyoutOpen = 1;
            if (action.id == ToolId::RollSight) window.rollFlyoutOpen = 1;
        }
        const bool hasFlyout = action.id == ToolId::RollSight || action.id == ToolId::DrawOnScreen;
        // Right of where the flyout may open, level with the button.
        const ImVec2 besideFlyout{screen.x + kFlyoutWidthInButtons * size.x + style.ItemSpacing.x, screen.y};
        actionTooltip(action, hasFlyout ? &besideFlyout : nullptr);
        if (action.id == ToolId::RollSight) {
            rollAt = at;
            rollScreen = screen;
            rollNextLine = ImGui::GetCursorScreenPos().y;
        } else if (action.id == ToolId::DrawOnScreen) {
            penAt = at;
            penScreen = screen;
            penNextLine = ImGui::GetCursorScreenPos().y;
        }
    }
    const ImVec2 afterColumn = ImGui::GetCursorPos();
    const float flyoutX = left + size.x + style.ItemSpacing.x;

    if (window.rollFlyoutOpen) {
        if (nearFlyout(rollScreen, size.x, rollNextLine)) drawRollFlyout(slot, flyoutX, rollAt.y, size);
        else window.rollFlyoutOpen = 0;
    }
    // This flyout also needs its tool to be current: a hover while another tool is active raises
    // the flag, and the else branch clears it in the same frame. penPickerOpen still holds last
    // frame's value here and keeps the flyout drawn while the mouse is in the colour picker,
    // outside the strip.
    const bool penNear = current == ToolId::DrawOnScreen && window.penFlyoutOpen && nearFlyout(penScreen, size.x, penNextLine);
    if (window.penPickerOpen || penNear) drawPenFlyout(window, structure, flyoutX, penAt.y, size);
    else window.penFlyoutOpen = 0;

    // Asked before PopID, since ImGui combines a popup's name with the id stack to find it.
    const bool pickerOpen = ImGui::IsPopupOpen("##penColorpicker");
    // The colour dragged in the picker is one undo step, taken when the picker closes.
    if (!pickerOpen && window.penColorEdited) {
        window.penColorEdited = 0;
        if (mainWindow && structure) pushCameraSnapshot(*mainWindow, structure);
    }
    window.penPickerOpen = pickerOpen ? 1 : 0;
    if (window.penPickerOpen || window.rollFlyoutOpen || window.penFlyoutOpen) window.lastActivityTime = now;

    ImGui::SetCursorPos(afterColumn);
    ImGui::PopStyleVar();
    ImGui::PopID();
}
