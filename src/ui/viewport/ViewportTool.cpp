/*
 * Routes Qt mouse events to the tool that is current on a mouse button and turns a press, its
 * moves and the release into clicks or drag steps. The two handlers filter events by input class
 * and button, then call the slot, which takes its lock and forwards to the current tool. A press
 * marks the slot busy, so a tool switch requested in the meantime is parked and carried out once
 * the release has been forwarded. Drag tools keep the gesture's state between calls, and reach
 * windows, structures and application events back through their slot and its input manager.
 */
#include "ui/viewport/ViewportTool.h"

#include "appcore/StructureList.h"
#include "commands/events/ApplicationEvents.h"
#include "scene/Structure.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/ImGuiInputHandlers.h"
#include "vulkan/ViewportManager.h"

#include <QMouseEvent>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>

// Dereferences the slot and its manager unchecked, so a caller must already know that both exist;
// hoveredBinding() and anyStructureOpen() test them first.
InputManager& ViewportTool::input() const { return *slot_->inputManager(); }

// A null result makes trigger() and enqueue() drop their event, so tools can send events without
// testing for a main window.
MainWindowServices* ViewportTool::services() const {
    return slot_ && slot_->inputManager() ? slot_->inputManager()->services() : nullptr;
}

std::shared_ptr<ViewBinding> hoveredViewBinding(InputManager& input) {
    ViewportManager* viewports = input.viewports();
    UIContext* ui = input.ui();
    if (!viewports || !ui) return nullptr;
    return viewports->findByLayer(ui->layerStack().hoveredViewportWindow).lock();
}

std::shared_ptr<ViewBinding> ViewportTool::hoveredBinding() const {
    if (!slot_ || !slot_->inputManager()) return nullptr;
    return hoveredViewBinding(input());
}

std::shared_ptr<ViewBinding> ViewportTool::pressedBinding(const QMouseEvent* event) const {
    if (std::shared_ptr<ViewBinding> binding = hoveredBinding()) return binding;
    ViewportManager* viewports = slot_ && slot_->inputManager() ? input().viewports() : nullptr;
    if (!event || !viewports) return nullptr;
    const auto [x, y] = pixelPosition(event);
    return viewImageAt(*viewports, x, y);
}

bool ViewportTool::anyStructureOpen() const {
    StructureList* structures = slot_ && slot_->inputManager() ? input().structures() : nullptr;
    return structures && structures->hasStructures();
}

std::pair<std::int32_t, std::int32_t> ViewportTool::pixelPosition(const QMouseEvent* event) const {
    return input().clampedPixelPosition(event);
}

void ViewportTool::setCursor(std::int32_t shape) const { trigger(SetCursorShapeEvent{shape, 0}); }

// Returns false even when the gesture was recorded, so the press still counts as unhandled and can
// serve a click as well. The reset comes first, so a press that is rejected leaves no state of an
// earlier gesture for move() to act on.
bool DragTool::press(QMouseEvent* event) {
    setCursor(ToolCursor::Arrow);
    reset();
    if (!event || event->flags().testFlag(Qt::MouseEventCreatedDoubleClick) || !anyStructureOpen()) return false;
    if (std::shared_ptr<ViewBinding> binding = pressedBinding(event)) {
        // Held weakly, so an unfinished drag does not keep a closed structure alive.
        structure_ = binding->structure;
        if (std::shared_ptr<Structure> structure = structure_.lock()) {
            std::tie(pressX_, pressY_) = pixelPosition(event);
            pressed_ = true;
            pressed(*structure);
        }
    }
    return false;
}

bool DragTool::move(QMouseEvent* event) {
    if (!event || !pressed_ || !input().enabledButtons.count(InputButton::Left)) return false;
    const auto [x, y] = pixelPosition(event);
    if (!started_) {
        // With a press at (100, 100), a move to (103, 104) gives max(3, 4) = 4 and stays a click,
        // while (105, 101) gives 5 and may start the drag. If mayStartDrag() refuses, started_
        // stays false and the next move asks again.
        if (std::max(std::abs(x - pressX_), std::abs(y - pressY_)) < kDragThreshold || !mayStartDrag()) return false;
        started_ = true;
        // The crossing point becomes the origin of the first step, so the distance covered up to
        // the threshold is not applied and the view does not jump.
        lastX_ = x;
        lastY_ = y;
        slot()->captureButton(true);
        setCursor(dragCursor());
        event->accept();
        return false;
    }
    applyDrag(lastX_, lastY_, x, y);
    lastX_ = x;
    lastY_ = y;
    event->accept();
    return false;
}

bool DragTool::release(QMouseEvent*) {
    const bool started = started_;
    // Runs before reset(), so the tool can still read the structure and the last position here.
    // The flag was copied because reset() clears it, and the slot needs it to decide whether to
    // hand the button back.
    if (started) finishDrag();
    setCursor(ToolCursor::Arrow);
    reset();
    return started;
}

void DragTool::activate() {
    setCursor(ToolCursor::Arrow);
    reset();
}

void DragTool::deactivate() {
    setCursor(ToolCursor::Arrow);
    reset();
}

void DragTool::reset() {
    structure_.reset();
    pressX_ = pressY_ = lastX_ = lastY_ = 0;
    pressed_ = false;
    started_ = false;
}

ToolSlot::ToolSlot(InputManager* inputManager, Qt::MouseButton button) : inputManager_(inputManager), button_(button) {
    // Index 0 is the index of ToolId::None, the initial current_, so a new slot already has a
    // current tool that ignores everything.
    tools_[0] = std::make_unique<NoTool>(this);
}

ToolSlot::~ToolSlot() = default;

void ToolSlot::installTool(std::unique_ptr<ViewportTool> tool) {
    if (!tool) return;
    std::lock_guard lock(mutex_);
    const std::size_t index = static_cast<std::uint32_t>(tool->id()) % 16;
    tools_[index] = std::move(tool);
}

// While a gesture runs, the request is only stored, and a later request overwrites an earlier one.
// Otherwise the old tool is deactivated before the new one is activated, and current_ already
// names the new tool when its activate() runs.
void ToolSlot::setTool(ToolId id) {
    std::lock_guard lock(mutex_);
    if (busy_) {
        pending_ = id;
        return;
    }
    if (ViewportTool* tool = currentTool()) tool->deactivate();
    current_ = id;
    pending_ = ToolId::None;
    if (ViewportTool* tool = currentTool()) tool->activate();
}

ViewportTool* ToolSlot::currentTool() const {
    ViewportTool* tool = tools_[static_cast<std::uint32_t>(current_) % 16].get();
    // Ids that differ by 16 share an index, so the id is compared as well; a mismatch counts as no
    // tool.
    return tool && tool->id() == current_ ? tool : nullptr;
}

ViewportTool* ToolSlot::tool(ToolId id) const {
    std::lock_guard lock(mutex_);
    ViewportTool* tool = tools_[static_cast<std::uint32_t>(id) % 16].get();
    return tool && tool->id() == id ? tool : nullptr;
}

ToolId ToolSlot::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

ToolId ToolSlot::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

bool ToolSlot::busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

bool ToolSlot::press(QMouseEvent* event) {
    std::lock_guard lock(mutex_);
    // Set before the tool runs: the mutex is recursive, so a tool may call setTool() from its own
    // press, and that request must wait instead of deactivating the tool in mid-call.
    busy_ = true;
    ViewportTool* tool = currentTool();
    return tool && tool->press(event);
}

bool ToolSlot::clickPress(QMouseEvent* event) {
    std::lock_guard lock(mutex_);
    busy_ = true;
    ViewportTool* tool = currentTool();
    return tool && tool->clickPress(event);
}

bool ToolSlot::move(QMouseEvent* event) {
    std::lock_guard lock(mutex_);
    ViewportTool* tool = currentTool();
    return tool && tool->move(event);
}

bool ToolSlot::clickMove(QMouseEvent* event) {
    std::lock_guard lock(mutex_);
    ViewportTool* tool = currentTool();
    return tool && tool->clickMove(event);
}

bool ToolSlot::release(QMouseEvent* event) {
    std::lock_guard lock(mutex_);
    busy_ = false;
    ViewportTool* tool = currentTool();
    const bool handled = tool && tool->release(event);
    if (handled) handBackToUi(event);
    switchToPending();
    return handled;
}

bool ToolSlot::clickRelease(QMouseEvent* event) {
    std::lock_guard lock(mutex_);
    busy_ = false;
    ViewportTool* tool = currentTool();
    const bool handled = tool && tool->clickRelease(event);
    switchToPending();
    return handled;
}

// ToolId::None stands for no request. The order matches setTool(): deactivate, change current_,
// activate.
void ToolSlot::switchToPending() {
    if (pending_ == ToolId::None) return;
    if (ViewportTool* tool = currentTool()) tool->deactivate();
    current_ = pending_;
    pending_ = ToolId::None;
    if (ViewportTool* tool = currentTool()) tool->activate();
}

void ToolSlot::captureButton(bool capture) {
    if (!inputManager_) return;
    const int code = inputButtonCode(button_);
    // A negative code means the input manager has no number for this button, and casting it to an
    // unsigned byte would name a wrong one.
    if (code < 0) return;
    if (capture) inputManager_->capturedButtons.insert(static_cast<std::uint8_t>(code));
    else inputManager_->capturedButtons.erase(static_cast<std::uint8_t>(code));
}

// A handled release goes no further along the handlers, so ImGui has to be told about it here or
// it would go on treating the button as held. The position is sent before the button, so the
// release lands where the pointer is now.
void ToolSlot::handBackToUi(QMouseEvent* event) {
    if (!inputManager_) return;
    captureButton(false);
    const int code = inputButtonCode(button_);
    if (code >= 0) inputManager_->releasedButtons.insert(static_cast<std::uint8_t>(code));
    UIContext* ui = inputManager_->ui();
    if (!ui) return;
    const auto [x, y] = inputManager_->clampedPixelPosition(event);
    ui->input().mousePosition(static_cast<float>(x), static_cast<float>(y));
    // ImGui numbers the buttons left, right, middle.
    int imguiButton = -1;
    if (button_ == Qt::LeftButton) imguiButton = 0;
    else if (button_ == Qt::RightButton) imguiButton = 1;
    else if (button_ == Qt::MiddleButton) imguiButton = 2;
    if (imguiButton >= 0) ui->input().mouseButton(imguiButton, false);
}

namespace {

bool imguiShowsResizeCursor() {
    if (!ImGui::GetCurrentContext()) return false;
    const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    // Relies on ImGui declaring its resize cursors consecutively, from ResizeAll to ResizeNWSE.
    return cursor >= ImGuiMouseCursor_ResizeAll && cursor <= ImGuiMouseCursor_ResizeNWSE;
}

} // namespace

bool ToolDragHandler::handle(QEvent* event) {
    if (!event || !owner->enabledInputClasses.count(InputClass::AppPointer)) return false;
    // A resize cursor means the pointer is on a window border, where a drag should resize the
    // window and not reach the tool.
    if (imguiShowsResizeCursor()) return false;
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: return mouse->button() == slot_->button() && slot_->press(mouse);
    case QEvent::MouseButtonRelease: return mouse->button() == slot_->button() && slot_->release(mouse);
    // A move has no button of its own, so the set of held buttons is tested here instead of
    // button().
    case QEvent::MouseMove: return mouse->buttons().testFlag(slot_->button()) && slot_->move(mouse);
    default: return false;
    }
}

bool ToolClickHandler::handle(QEvent* event) {
    if (!event || !owner->enabledInputClasses.count(InputClass::AppPointer)) return false;
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: return mouse->button() == slot_->button() && slot_->clickPress(mouse);
    case QEvent::MouseButtonRelease: return mouse->button() == slot_->button() && slot_->clickRelease(mouse);
    // A move carries no button of its own: Qt reports NoButton here, as the click tools expect.
    case QEvent::MouseMove: return mouse->button() == slot_->button() && slot_->clickMove(mouse);
    default: return false;
    }
}
