#include "ui/shell/UiInput.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <imgui.h>

#include <algorithm>
#include <utility>

namespace {

constexpr int kMouseButtons = 5;

UiInputEvent makeEvent(UiInputEvent::Kind kind, int code, bool down) {
    UiInputEvent event;
    event.kind = kind;
    event.code = code;
    event.down = down;
    return event;
}


} // namespace

void UiInputQueue::key(UiKey key, bool down) {
    if (key == UiKey::None) return;
    events_.push_back(makeEvent(UiInputEvent::Kind::Key, static_cast<int>(key), down));
}

void UiInputQueue::modifier(UiModifier modifier, bool down) {
    events_.push_back(makeEvent(UiInputEvent::Kind::Modifier, static_cast<int>(modifier), down));
}

void UiInputQueue::mouseButton(int button, bool down) {
    if (button < 0 || button >= kMouseButtons) return;
    events_.push_back(makeEvent(UiInputEvent::Kind::MouseButton, button, down));
}

void UiInputQueue::mousePosition(float x, float y) {
    UiInputEvent event = makeEvent(UiInputEvent::Kind::MousePosition, 0, false);
    event.x = x;
    event.y = y;
    events_.push_back(std::move(event));
}

void UiInputQueue::wheel(float horizontal, float vertical) {
    UiInputEvent event = makeEvent(UiInputEvent::Kind::Wheel, 0, false);
    event.x = horizontal;
    event.y = vertical;
    events_.push_back(std::move(event));
}

void UiInputQueue::text(std::string utf8) {
    if (utf8.empty()) return;
    UiInputEvent event = makeEvent(UiInputEvent::Kind::Text, 0, false);
    event.text = std::move(utf8);
    events_.push_back(std::move(event));
}

void UiInputQueue::drain(ImGuiIO& io) {
    bool pressedKeys[static_cast<int>(UiKey::Count)] = {};
    bool releasedKeys[static_cast<int>(UiKey::Count)] = {};
    bool pressedButtons[kMouseButtons] = {};
    bool releasedButtons[kMouseButtons] = {};
    bool anyButtonPressed = false;
    // A key or button went down or up, or the wheel turned, in this drain: the frame must
    // see it with the modifier states it came with (Ctrl+A, Ctrl+click, Ctrl+wheel), so a
    // change of them waits for the next frame.
    bool modifiersFixed = false;
    const auto modifierState = [&io](int code) {
        switch (static_cast<UiModifier>(code)) {
        case UiModifier::Shift: return io.KeyShift;
        case UiModifier::Ctrl: return io.KeyCtrl;
        case UiModifier::Alt: return io.KeyAlt;
        case UiModifier::Super: return io.KeySuper;
        }
        return false;
    };
    // Whether the event must wait for the next frame, by what this drain applied so far.
    const auto waits = [&](const UiInputEvent& event) {
        switch (event.kind) {
        case UiInputEvent::Kind::Key:
            return event.down ? releasedKeys[event.code] : pressedKeys[event.code];
        case UiInputEvent::Kind::Modifier: return modifiersFixed && modifierState(event.code) != event.down;
        case UiInputEvent::Kind::MouseButton:
            return event.down ? releasedButtons[event.code] : pressedButtons[event.code];
        case UiInputEvent::Kind::MousePosition: return anyButtonPressed;
        default: return false;
        }
    };
    while (!events_.empty()) {
        const UiInputEvent& event = events_.front();
        if (waits(event)) return;
        if (event.kind == UiInputEvent::Kind::Modifier) {
            // The modifier states sent with a key wait with it: Ctrl let go in the same drain
            // as Ctrl+A was pressed must not be up in the frame that sees the A.
            const auto next = std::find_if(events_.begin(), events_.end(), [](const UiInputEvent& e) {
                return e.kind != UiInputEvent::Kind::Modifier;
            });
            if (next != events_.end() && waits(*next)) return;
        }
        switch (event.kind) {
        case UiInputEvent::Kind::Key:
            // One transition of a key per frame: a release and the next press applied
            // together would cancel, and the second press would be lost.
            if (event.down) pressedKeys[event.code] = true;
            else releasedKeys[event.code] = true;
            modifiersFixed = true;
            io.KeysDown[event.code] = event.down;
            break;
        case UiInputEvent::Kind::Modifier:
            switch (static_cast<UiModifier>(event.code)) {
            case UiModifier::Shift: io.KeyShift = event.down; break;
            case UiModifier::Ctrl: io.KeyCtrl = event.down; break;
            case UiModifier::Alt: io.KeyAlt = event.down; break;
            case UiModifier::Super: io.KeySuper = event.down; break;
            }
            break;
        case UiInputEvent::Kind::MouseButton:
            // A click needs a frame with the button down and one with it up, whichever comes first.
            if (event.down) pressedButtons[event.code] = anyButtonPressed = true;
            else releasedButtons[event.code] = true;
            modifiersFixed = true;
            io.MouseDown[event.code] = event.down;
            break;
        case UiInputEvent::Kind::MousePosition:
            io.MousePos = ImVec2(event.x, event.y);
            break;
        case UiInputEvent::Kind::Wheel:
            io.MouseWheelH += event.x;
            io.MouseWheel += event.y;
            modifiersFixed = true;
            break;
        case UiInputEvent::Kind::Text:
            io.AddInputCharactersUTF8(event.text.c_str());
            break;
        }
        events_.pop_front();
    }
}

void updateImGuiModifiers(UiInputQueue& queue, Qt::KeyboardModifiers modifiers) {
    if (!ImGui::GetCurrentContext()) return;
    queue.modifier(UiModifier::Shift, modifiers.testFlag(Qt::ShiftModifier));
    queue.modifier(UiModifier::Ctrl, modifiers.testFlag(Qt::ControlModifier));
    queue.modifier(UiModifier::Alt, modifiers.testFlag(Qt::AltModifier));
    queue.modifier(UiModifier::Super, modifiers.testFlag(Qt::MetaModifier));
}

bool queueQtKeyEvent(UiInputQueue& queue, const QEvent& event) {
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
    const auto& keyEvent = static_cast<const QKeyEvent&>(event);
    const bool down = event.type() == QEvent::KeyPress;
    updateImGuiModifiers(queue, keyEvent.modifiers());
    queue.key(imGuiKeyFromQtKey(static_cast<std::uint32_t>(keyEvent.key())), down);
    if (down) {
        const QString text = keyEvent.text();
        // Control characters (Return, Tab, Ctrl+letters) are keys, not text.
        if (!text.isEmpty() && text.front() >= QChar(0x20) && text.front() != QChar(0x7F))
            queue.text(text.toStdString());
    }
    return true;
}

