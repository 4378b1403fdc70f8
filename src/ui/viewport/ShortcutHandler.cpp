/*
 * Translates key presses and releases into events, most of them about the current structure.
 * handle() drops auto-repeats and sends presses to the selection and editing shortcuts, which need
 * an active viewport window, and releases to those for files, undo, display, full screen and
 * bookmarks. Some keys appear in both halves and are told apart by their modifiers, so a change to
 * one half has to be checked against the other. A key event is accepted only when its half reports
 * it handled. Bookmarks are weak references and do not keep a structure alive.
 */
#include "ui/viewport/ShortcutHandler.h"

#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/FileSaving.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/KeyHandlerSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <fmt/format.h>
#include <imgui.h>

#include <mutex>

using namespace keyinput;

namespace {

bool applicationClipboardHasText() {
    // The clipboard needs a QGuiApplication; with no application, or only a QCoreApplication, the
    // cast gives null and the answer is simply no text.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !clipboard->text(QClipboard::Clipboard).isEmpty();
}

// The context is tested first because GetIO() may not be called without one.
bool imguiWantsText() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }

constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

} // namespace

ShortcutHandler::ShortcutHandler(InputManager* owner)
    : InputHandler(owner, kPriority, HandlerKind::Shortcuts), clipboardHasText(applicationClipboardHasText) {}

bool ShortcutHandler::handle(QEvent* event) {
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // Holding a key acts once: Ctrl+B adds one bond request per press, and Ctrl+Z undoes once,
    // when the key is really let go.
    if (key.isAutoRepeat()) return false;
    const bool handled = event->type() == QEvent::KeyPress ? press(key) : release(key);
    if (handled) event->accept();
    return handled;
}

bool ShortcutHandler::viewportWindowActive() const {
    UIContext* ui = owner->ui();
    return ui && ui->layerStack().activeViewportWindow != nullptr;
}

bool ShortcutHandler::currentHasSelection() const {
    const std::shared_ptr<Structure> structure = currentStructure(*owner).lock();
    if (!structure) return false;
    // Under the update mutex, so that a running rebuild of the lists has finished.
    std::lock_guard lock(structure->entityLists.updateMutex);
    return !structure->entityLists.selectedRenderables.empty();
}

bool ShortcutHandler::press(const QKeyEvent& key) {
    if (!viewportWindowActive()) return false;
    // Exact match, so Ctrl+Shift+R does not trigger the Ctrl+R action here and is left for
    // release().
    const bool ctrl = exactly(key, Qt::ControlModifier);
    switch (key.key()) {
    case Qt::Key_A:
        // While an ImGui text field takes input, Ctrl+A belongs to its text, as does Delete below.
        // A break leads past the switch to the final false, so the key stays unhandled.
        if (!ctrl || imguiWantsText()) break;
        trigger(*owner, about<SelectAllEvent>(*owner));
        return true;
    case Qt::Key_B:
        if (!ctrl) break;
        enqueue(*owner, about<AddBondEvent>(*owner));
        // Enqueued after the bond request, since the render data has to be refreshed with the new
        // bond in it.
        enqueue(*owner, about<RefreshRenderDataEvent>(*owner));
        return true;
    case Qt::Key_C:
        if (!ctrl || !currentHasSelection()) break;
        enqueue(*owner, about<CopySelectionEvent>(*owner));
        return true;
    case Qt::Key_X:
        if (!ctrl || !currentHasSelection()) break;
        enqueue(*owner, about<CutSelectionEvent>(*owner));
        return true;
    case Qt::Key_D:
        if (!ctrl) break;
        trigger(*owner, about<DeselectAllEvent>(*owner));
        return true;
    case Qt::Key_I:
        if (!ctrl) break;
        trigger(*owner, about<InvertSelectionEvent>(*owner));
        return true;
    case Qt::Key_M:
        if (!ctrl) break;
        trigger(*owner, about<SelectMoleculesEvent>(*owner));
        return true;
    case Qt::Key_V:
        // Tests for held rather than exact modifiers, because Shift picks the paste-special
        // variant. The modifier comes first, so the clipboard is read only for a real paste, and
        // an unset clipboardHasText counts as no text.
        if (!held(key, Qt::ControlModifier) || !clipboardHasText || !clipboardHasText()) break;
        if (held(key, Qt::ShiftModifier)) enqueue(*owner, about<ShowPasteSpecialPopupEvent>(*owner));
        else enqueue(*owner, about<PasteSelectionEvent>(*owner));
        return true;
    case Qt::Key_Delete:
        if (!exactly(key, kNone) || imguiWantsText()) break;
        enqueue(*owner, about<DeleteSelectionEvent>(*owner));
        return true;
    default: break;
    }
    if (ctrl && key.key() == Qt::Key_R) {
        enqueue(*owner, about<ReduceStructureEvent>(*owner));
        return true;
    }
    if (ctrl && key.key() == Qt::Key_G) {
        GrowStructureEvent grow = about<GrowStructureEvent>(*owner);
        grow.title = "Grow Structure";
        grow.mode = 0;
        grow.adjustCamera = 1;
        enqueue(*owner, std::move(grow));
        return true;
    }
    return false;
}

bool ShortcutHandler::release(const QKeyEvent& key) {
    // The Ctrl+Shift partners of the Ctrl+R and Ctrl+G presses: these act on the selection instead
    // of the structure. If a condition fails, the key runs through the code below, which has no
    // case for R or G, and ends unhandled.
    if (viewportWindowActive() && anyStructureOpen(*owner) && held(key, kCtrlShift)) {
        if (key.key() == Qt::Key_R) {
            enqueue(*owner, about<ReduceSelectionEvent>(*owner));
            return true;
        }
        if (key.key() == Qt::Key_G) {
            enqueue(*owner, about<GrowSelectionEvent>(*owner));
            return true;
        }
    }
    const int code = key.key();
    const bool none = exactly(key, kNone);
    const bool shift = held(key, Qt::ShiftModifier);
    if (code >= Qt::Key_0 && code <= Qt::Key_9) {
        // Qt numbers the digit keys consecutively, so Key_7 gives n = 7 and n always lies in 0 to
        // 9, the index into bookmarks.
        const std::size_t n = static_cast<std::size_t>(code - Qt::Key_0);
        if (exactly(key, Qt::AltModifier)) {
            toggleBookmark(n);
            return true;
        }
        // Ctrl with a digit counts as handled only if the bookmark could be activated, whereas Alt
        // with a digit always does. Digits with other modifiers end here as well.
        if (exactly(key, Qt::ControlModifier)) return activateBookmark(n);
        return false;
    }
    switch (code) {
    case Qt::Key_Comma:
        if (!exactlyIgnoringKeypad(key, Qt::ControlModifier)) return false;
        enqueue(*owner, ShowSettingsWindowEvent{});
        return true;
    case Qt::Key_C:
        if (!held(key, kCtrlShift) || !anyStructureOpen(*owner)) return false;
        enqueue(*owner, about<CopyImageToClipboardEvent>(*owner));
        return true;
    case Qt::Key_N:
        if (!held(key, Qt::ControlModifier)) return false;
        if (shift) enqueue(*owner, NewStructureEvent{});
        else enqueue(*owner, NewFileEvent{});
        return true;
    case Qt::Key_O:
        if (!held(key, Qt::ControlModifier)) return false;
        enqueue(*owner, ShowOpenFileDialogEvent{});
        return true;
    case Qt::Key_S: {
        if (!exactly(key, Qt::ControlModifier)) return false;
        StructureList* structures = owner->structures();
        // Without a current file there is nothing to save, and the key stays unhandled.
        if (!structures || structures->currentFile().expired()) return false;
        saveFileLater(owner->services(), structures->currentFile(), false);
        return true;
    }
    case Qt::Key_Z:
        if (!held(key, Qt::ControlModifier)) return false;
        if (shift) enqueue(*owner, about<RedoEvent>(*owner));
        else enqueue(*owner, about<UndoEvent>(*owner));
        return true;
    case Qt::Key_Escape: {
        const auto& fullScreen = owner->environment().fullScreen;
        // fullScreen may be unset, so it is tested before the call. Outside full screen, Escape is
        // reported as unhandled.
        if (!none || !fullScreen || !fullScreen()) return false;
        trigger(*owner, ExitFullscreenEvent{});
        return true;
    }
    case Qt::Key_F1:
        if (!none) return false;
        trigger(*owner, OpenManualEvent{});
        return true;
    case Qt::Key_F2:
        if (none) enqueue(*owner, about<ToggleHydrogenAtomsVisibilityEvent>(*owner));
        else if (shift) enqueue(*owner, about<ToggleLabelsVisibilityEvent>(*owner));
        else return false;
        return true;
    case Qt::Key_F3:
        if (!none) return false;
        enqueue(*owner, about<ToggleProjectionEvent>(*owner));
        return true;
    case Qt::Key_F4: {
        if (!none && !shift) return false;
        CycleBackgroundEvent cycle = about<CycleBackgroundEvent>(*owner);
        cycle.forward = shift ? 0 : 1;
        enqueue(*owner, std::move(cycle));
        return true;
    }
    case Qt::Key_F11:
        if (none) trigger(*owner, ToggleFullscreenEvent{});
        else if (exactly(key, Qt::ShiftModifier)) trigger(*owner, ToggleMaximizedEvent{});
        else return false;
        return true;
    default: return false;
    }
}

void ShortcutHandler::toggleBookmark(std::size_t n) {
    const std::weak_ptr<Structure> current = currentStructure(*owner);
    const std::shared_ptr<Structure> marked = bookmarks[n].lock();
    const char* text = "Bookmark #{:d} set";
    // Two weak pointers share an owner when neither orders before the other, which needs no lock
    // on current. The test of marked comes first because two empty pointers also compare as equal.
    // If slot 3 holds structure A, Alt+3 on A removes it, while on B it replaces A with B.
    if (marked && !current.owner_before(bookmarks[n]) && !bookmarks[n].owner_before(current)) {
        bookmarks[n].reset();
        text = "Bookmark #{:d} removed";
    } else {
        bookmarks[n] = current;
    }
    ShowViewportMessageEvent message;
    message.structure = current;
    // The text is chosen at run time, so fmt cannot check it while compiling and needs runtime().
    // For n = 3 it reads "Bookmark #3 set".
    message.message = fmt::format(fmt::runtime(text), n);
    message.seconds = 1.5;
    trigger(*owner, std::move(message));
}

bool ShortcutHandler::activateBookmark(std::size_t n) {
    const std::weak_ptr<Structure> marked = bookmarks[n];
    StructureList* structures = owner->structures();
    // A bookmark whose structure has been closed, or one never set, is expired and changes
    // nothing.
    if (marked.expired() || !structures) return false;
    // The file is looked up from the structure, so a bookmark also works when it points into a
    // file other than the current one.
    setActiveStructure(*structures, owner->services(), structures->findFile(marked), marked, true);
    return true;
}
