#include "ui/viewport/InputManager.h"

#include "appcore/AppContext.h"
#include "commands/MainWindowServices.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiInput.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

template <class Table> void setMaxLoadFactor(Table& table) { table.max_load_factor(1.0f); }

std::int32_t truncated(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

} // namespace

int inputButtonCode(int qtButton) {
    switch (qtButton) {
    case Qt::LeftButton: return InputButton::Left;
    case Qt::MiddleButton: return InputButton::Middle;
    case Qt::RightButton: return InputButton::Right;
    case Qt::ForwardButton: return InputButton::Forward;
    case Qt::BackButton: return InputButton::Back;
    default: return -1;
    }
}

InputManager::InputManager(InputEnvironment environment) : environment_(std::move(environment)) {
    setMaxLoadFactor(capturedButtons);
    setMaxLoadFactor(releasedButtons);
    setMaxLoadFactor(buttonsHeld);
    setMaxLoadFactor(enabledInputClasses);
    setMaxLoadFactor(enabledButtons);
    enabledInputClasses = {InputClass::AppKeys, InputClass::UiKeys, InputClass::AppPointer, InputClass::UiPointer};
    enabledButtons = {InputButton::Left, InputButton::Middle, InputButton::Right};
}

InputManager::~InputManager() = default;

InputHandler* InputManager::addHandler(std::unique_ptr<InputHandler> handler) {
    if (!handler) return nullptr;
    for (const auto& existing : handlers_)
        if (existing.get() == handler.get()) return nullptr;
    std::lock_guard lock(handlersMutex_);
    InputHandler* added = handler.get();
    handlers_.push_back(std::move(handler));
    if (handlers_.size() >= 2)
        std::sort(handlers_.begin(), handlers_.end(),
                  [](const auto& a, const auto& b) { return a->priority < b->priority; });
    return added;
}

bool InputManager::offer(QEvent* event, bool pointer) {
    const std::uint8_t appClass = pointer ? InputClass::AppPointer : InputClass::AppKeys;
    const std::uint8_t uiClass = pointer ? InputClass::UiPointer : InputClass::UiKeys;
    const bool app = enabledInputClasses.count(appClass) != 0;
    const bool ui = enabledInputClasses.count(uiClass) != 0;
    if (!app && !ui) return false;
    // The application's key tables see a release with the modifiers of its press; ImGui
    // sees the modifiers as they are, since it keeps their state from event to event.
    const std::unique_ptr<QKeyEvent> asPressed = pointer || !event ? nullptr : withPressModifiers(*event);
    QEvent* appEvent = asPressed ? asPressed.get() : event;
    bool uiOffered = false;
    std::lock_guard lock(handlersMutex_);
    for (const auto& handler : handlers_) {
        if (handler->enabled != 1) continue;
        bool offered = false;
        if (pointer) {
            offered = (ui && handler->kind == HandlerKind::UiPointer) ||
                      (app && (handler->kind == HandlerKind::Pointer || handler->kind == HandlerKind::Wheel));
        } else {
            offered = (ui && handler->kind == HandlerKind::UiKeys) ||
                      (app && (handler->kind == HandlerKind::AppKeys || handler->kind == HandlerKind::Shortcuts));
        }
        if (!offered) continue;
        const bool uiHandler = handler->kind == HandlerKind::UiKeys || handler->kind == HandlerKind::UiPointer;
        QEvent* handed = uiHandler ? event : appEvent;
        uiOffered = uiOffered || uiHandler;
        if (!handler->handle(handed)) continue;
        if (handed != event) event->accept();
        // A release a shortcut took before ImGui was offered it still reaches ImGui: a key
        // it saw go down must not stay held there (and repeat) until pressed again.
        UIContext* context = InputManager::ui();
        if (ui && !pointer && !uiOffered && context && event->type() == QEvent::KeyRelease)
            queueQtKeyEvent(context->input(), *event);
        return true;
    }
    return false;
}

namespace {

// The modifier a modifier key's own events switch; none for other keys.
Qt::KeyboardModifier modifierOfKey(int key) {
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

} // namespace

std::unique_ptr<QKeyEvent> InputManager::withPressModifiers(const QEvent& event) {
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return nullptr;
    const auto& key = static_cast<const QKeyEvent&>(event);
    if (const Qt::KeyboardModifier modifier = modifierOfKey(key.key()); modifier != Qt::NoModifier) {
        if (event.type() == QEvent::KeyRelease && !key.isAutoRepeat())
            for (auto& [code, held] : heldKeys_) held.letGo |= modifier;
        return nullptr;
    }
    if (key.key() == 0 || key.key() == Qt::Key_unknown) return nullptr;
    if (event.type() == QEvent::KeyPress) {
        if (!key.isAutoRepeat()) heldKeys_[key.key()] = HeldKey{key.modifiers(), {}};
        return nullptr;
    }
    const auto found = heldKeys_.find(key.key());
    if (found == heldKeys_.end()) return nullptr;
    const Qt::KeyboardModifiers modifiers = key.modifiers() | (found->second.atPress & found->second.letGo);
    if (!key.isAutoRepeat()) heldKeys_.erase(found);
    if (modifiers == key.modifiers()) return nullptr;
    std::unique_ptr<QKeyEvent> copy(key.clone());
    copy->setModifiers(modifiers);
    return copy;
}

namespace {

// A press this many frames old no longer holds its release back, picked or not (a view
// that is not drawn picks nothing).
constexpr std::uint32_t kFramesAPressWaits = 5;

// The interface's queue still holds a press: no frame has seen it (and picked under it) yet.
bool pressQueued(const UIContext* ui) {
    if (!ui) return false;
    for (const UiInputEvent& event : ui->input().pending())
        if (event.kind == UiInputEvent::Kind::MouseButton && event.down) return true;
    return false;
}

// A press or release that ImGui has not seen yet: a click may move the keyboard focus.
bool buttonQueued(const UIContext* ui) {
    if (!ui) return false;
    for (const UiInputEvent& event : ui->input().pending())
        if (event.kind == UiInputEvent::Kind::MouseButton) return true;
    return false;
}

bool isKeyEvent(const QEvent& event) {
    return event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
}

bool pickPending(ViewportManager* viewports) {
    if (!viewports) return false;
    std::vector<std::shared_ptr<ViewBinding>> bindings;
    {
        std::lock_guard lock(viewports->viewMutex);
        bindings = viewports->live;
    }
    for (const std::shared_ptr<ViewBinding>& binding : bindings)
        if (const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr)
            if (viewport->publishPickAt[0] >= 0) return true;
    return false;
}

} // namespace

bool InputManager::releaseMustWait() const {
    if (!pressAwaitsPick_ || framesSincePress_ >= kFramesAPressWaits) return false;
    return pressQueued(ui()) || pickPending(viewports());
}

// The held-back release goes on, and what came after it, in order; a later release that
// must wait for its own press's pick is held back again.
void InputManager::replayDeferredEvents() {
    while (!deferred_.empty()) {
        std::unique_ptr<QEvent> event = std::move(deferred_.front());
        deferred_.pop_front();
        const bool key = isKeyEvent(*event);
        if ((event->type() == QEvent::MouseButtonRelease && releaseMustWait()) || (key && buttonQueued(ui()))) {
            deferred_.push_front(std::move(event));
            return;
        }
        if (key) offer(event.get(), false);
        else dispatchNow(event.get());
    }
}

void InputManager::frameDone() {
    if (pressAwaitsPick_) ++framesSincePress_;
    if (!deferred_.empty()) replayDeferredEvents();
}

bool InputManager::dispatchMouseEvent(QEvent* event) {
    if (!enabledInputClasses.count(InputClass::AppPointer) && !enabledInputClasses.count(InputClass::UiPointer))
        return false;
    if (!event) return dispatchNow(event);
    // Whatever follows a held-back release waits behind it.
    if (deferred_.empty() && (event->type() != QEvent::MouseButtonRelease || !releaseMustWait()))
        return dispatchNow(event);
    deferred_.emplace_back(event->clone());
    event->accept();
    // The frames that pick and publish what was clicked, also for a loop that waits for work.
    MainWindowServices* owner = services();
    VulkanContext* vulkan = owner ? owner->vulkanContext() : nullptr;
    if (VulkanWindow* window = vulkan ? vulkan->window() : nullptr) window->requestUpdate();
    return true;
}

bool InputManager::dispatchNow(QEvent* event) {
    if (event && event->type() == QEvent::MouseButtonPress) {
        pressAwaitsPick_ = true;
        framesSincePress_ = 0;
    } else if (event && event->type() == QEvent::MouseButtonRelease) {
        pressAwaitsPick_ = false;
    }
    const bool handled = offer(event, true);
    if (event) {
        Qt::MouseButtons held;
        if (event->type() == QEvent::Wheel) held = static_cast<QWheelEvent*>(event)->buttons();
        else if (auto* mouse = dynamic_cast<QMouseEvent*>(event)) held = mouse->buttons();
        buttonsHeld[InputButton::Left] = held.testFlag(Qt::LeftButton);
        buttonsHeld[InputButton::Middle] = held.testFlag(Qt::MiddleButton);
        buttonsHeld[InputButton::Right] = held.testFlag(Qt::RightButton);
        buttonsHeld[InputButton::Forward] = held.testFlag(Qt::ForwardButton);
        buttonsHeld[InputButton::Back] = held.testFlag(Qt::BackButton);
    }
    return handled;
}

bool InputManager::dispatchKeyEvent(QEvent* event) {
    // Where a key goes depends on where the last click put the keyboard: a key that comes
    // before ImGui has seen that click, or behind held-back events, waits for them.
    if (!event || (deferred_.empty() && !buttonQueued(ui()))) return offer(event, false);
    deferred_.emplace_back(event->clone());
    event->accept();
    MainWindowServices* owner = services();
    VulkanContext* vulkan = owner ? owner->vulkanContext() : nullptr;
    if (VulkanWindow* window = vulkan ? vulkan->window() : nullptr) window->requestUpdate();
    return true;
}

void InputManager::pointerLeft() {
    if (UIContext* context = ui()) context->input().mousePosition(-FLT_MAX, -FLT_MAX);
}

bool InputManager::tick() {
    std::lock_guard lock(handlersMutex_);
    tickWantsFrame_ = false;
    for (const auto& handler : handlers_)
        if (handler->enabled == 1 && handler->kind == HandlerKind::Tick && handler->handle(nullptr)) break;
    return tickWantsFrame_;
}

bool InputManager::wantsFrame() const {
    // Input the last frame left for the next (a second press of a key, a click's release)
    // must not wait for more input to come.
    const UIContext* context = ui();
    if (context != nullptr && !context->input().pending().empty()) return true;
    return !deferred_.empty() || (pressAwaitsPick_ && framesSincePress_ < kFramesAPressWaits);
}

std::pair<std::int32_t, std::int32_t> InputManager::eventPixelPosition(const QMouseEvent* event) const {
    if (!event) return {0, 0};
    const QPointF position = event->position();
    const double ratio = devicePixelRatio();
    return {truncated(position.x() * ratio), truncated(position.y() * ratio)};
}

std::pair<std::int32_t, std::int32_t> InputManager::clampedPixelPosition(const QMouseEvent* event) const {
    auto [x, y] = eventPixelPosition(event);
    const auto [width, height] = swapchainExtent();
    x = static_cast<std::int32_t>(std::clamp<std::int64_t>(x, 0, width));
    y = static_cast<std::int32_t>(std::clamp<std::int64_t>(y, 0, height));
    return {x, y};
}

UIContext* InputManager::ui() const { return environment_.services ? environment_.services->uiContext() : nullptr; }

ViewportManager* InputManager::viewports() const {
    return environment_.services ? environment_.services->viewportManager() : nullptr;
}

StructureList* InputManager::structures() const {
    if (environment_.structures) return environment_.structures;
    AppContext* context = currentAppContext();
    return context ? &context->structures : nullptr;
}

float InputManager::devicePixelRatio() const {
    return environment_.devicePixelRatio ? environment_.devicePixelRatio() : 1.0f;
}

std::pair<std::uint32_t, std::uint32_t> InputManager::swapchainExtent() const {
    return environment_.swapchainExtent ? environment_.swapchainExtent() : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

double InputManager::secondsSinceStart() const {
    return environment_.secondsSinceStart ? environment_.secondsSinceStart() : secondsSinceProgramStart();
}
