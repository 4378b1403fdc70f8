#include "ui/shell/WrappedTextBox.h"

#include <imgui_internal.h>

#include <algorithm>

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The number of inserted breaks before `offset` of the shown text.
std::size_t breaksBefore(const std::vector<std::size_t>& breaks, std::size_t offset) {
    return static_cast<std::size_t>(std::lower_bound(breaks.begin(), breaks.end(), offset) - breaks.begin());
}

} // namespace

WrappedText wrapText(std::string_view text, float width, const ImFont& font, float fontSize) {
    WrappedText out;
    out.shown.reserve(text.size() + text.size() / 16);
    const float scale = font.FontSize > 0.0f ? fontSize / font.FontSize : 1.0f;
    std::size_t lineStart = 0;
    for (;;) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const char* s = text.data() + lineStart;
        const char* end = text.data() + lineEnd;
        while (s < end) {
            const char* wrap = font.CalcWordWrapPositionA(scale, s, end, width);
            // A first character wider than the box still takes a line of its own.
            if (wrap <= s) {
                wrap = s + 1;
                while (wrap < end && isContinuationByte(*wrap)) ++wrap;
            }
            while (wrap < end && isBlank(*wrap)) ++wrap;
            out.shown.append(s, wrap);
            if (wrap < end) {
                out.breaks.push_back(out.shown.size());
                out.shown.push_back('\n');
            }
            s = wrap;
        }
        if (lineEnd == text.size()) break;
        out.shown.push_back('\n');
        lineStart = lineEnd + 1;
    }
    return out;
}

std::string unwrapText(const WrappedText& wrapped) {
    std::string text;
    text.reserve(wrapped.shown.size());
    std::size_t from = 0;
    for (const std::size_t b : wrapped.breaks) {
        text.append(wrapped.shown, from, b - from);
        from = b + 1;
    }
    text.append(wrapped.shown, std::min(from, wrapped.shown.size()));
    return text;
}

std::size_t shownOffset(const WrappedText& wrapped, std::size_t offset) {
    // The k-th break stands before the character at breaks[k] - k of the unwrapped text.
    std::size_t before = 0;
    while (before < wrapped.breaks.size() && wrapped.breaks[before] - before <= offset) ++before;
    return offset + before;
}

UnwrappedEdit unwrapEdit(const WrappedText& before, std::string_view edited, std::size_t cursorBefore,
                         std::size_t cursor, std::size_t selectionStart, std::size_t selectionEnd) {
    const std::string_view old = before.shown;
    const std::size_t limit = std::min(old.size(), edited.size());
    std::size_t prefix = 0;
    while (prefix < limit && old[prefix] == edited[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < limit - prefix && old[old.size() - 1 - suffix] == edited[edited.size() - 1 - suffix]) ++suffix;
    const std::size_t tail = old.size() - suffix;

    // The inserted breaks outside the edited span stay inserted breaks, at their new offsets.
    std::vector<std::size_t> kept;
    kept.reserve(before.breaks.size());
    std::size_t removedBreaks = 0;
    for (const std::size_t b : before.breaks) {
        if (b < prefix)
            kept.push_back(b);
        else if (b >= tail)
            kept.push_back(b + edited.size() - old.size());
        else
            ++removedBreaks;
    }
    UnwrappedEdit out;
    out.text.reserve(edited.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < edited.size(); ++i) {
        if (next < kept.size() && kept[next] == i) {
            ++next;
            continue;
        }
        out.text.push_back(edited[i]);
    }
    const auto toText = [&](std::size_t offset) {
        offset = std::min(offset, edited.size());
        return offset - breaksBefore(kept, offset);
    };
    out.cursor = toText(cursor);
    out.selectionStart = toText(selectionStart);
    out.selectionEnd = toText(selectionEnd);

    const bool onlyBreaksDeleted = prefix + suffix == edited.size() && tail > prefix && removedBreaks == tail - prefix;
    if (onlyBreaksDeleted) {
        const std::size_t at = toText(prefix);
        if (cursorBefore >= tail) {
            if (at > 0) {
                std::size_t from = at - 1;
                while (from > 0 && isContinuationByte(out.text[from])) --from;
                out.text.erase(from, at - from);
                out.cursor = from;
            }
        } else if (at < out.text.size()) {
            std::size_t to = at + 1;
            while (to < out.text.size() && isContinuationByte(out.text[to])) ++to;
            out.text.erase(at, to - at);
            out.cursor = at;
        }
        out.selectionStart = out.selectionEnd = out.cursor;
    }
    return out;
}

namespace {

// The box being edited. ImGui edits one text at a time; this remembers, from one frame to
// the next, which line breaks of its buffer are the box's own.
struct ActiveBox {
    ImGuiContext* context = nullptr;
    ImGuiID id = 0;
    int frame = -1;
    WrappedText initial; // as shown when the box was activated: Escape returns to it
    WrappedText shown;
    std::size_t cursor = 0;
    std::size_t selectionStart = 0;
    std::size_t selectionEnd = 0;
};

ActiveBox& activeBox() {
    static ActiveBox box;
    return box;
}

// The box was active in the last frame and has not been activated anew since.
bool isActiveBox(const ActiveBox& box, ImGuiID id) {
    return box.context == ImGui::GetCurrentContext() && box.id == id && box.frame == ImGui::GetFrameCount() - 1 &&
           !GImGui->ActiveIdIsJustActivated;
}

struct BoxFrame {
    ImGuiID id = 0;
    float width = 0.0f;
    const WrappedText* wrapped = nullptr; // the caller's text as this frame wraps it
    std::string* buffer = nullptr;
    bool seen = false; // the box was active, and `text` holds what it left
    std::string text;
};

// Undo steps recorded by the box's own Ctrl+Z name offsets of a buffer whose breaks have
// moved since; they are dropped with the rewrap.
void dropUndoSteps(ImGuiID id) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (state == nullptr) return;
    ImStb::StbUndoState& undo = state->Stb.undostate;
    undo.undo_point = 0;
    undo.undo_char_point = 0;
    undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
}

int wrappedBoxCallback(ImGuiInputTextCallbackData* data) {
    BoxFrame& frame = *static_cast<BoxFrame*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        frame.buffer->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = frame.buffer->data();
        return 0;
    }
    ActiveBox& box = activeBox();
    if (!isActiveBox(box, frame.id)) {
        box = ActiveBox{};
        box.context = ImGui::GetCurrentContext();
        box.id = frame.id;
        box.initial = box.shown = *frame.wrapped;
        box.cursor = static_cast<std::size_t>(data->CursorPos);
    }
    const std::string_view buffer(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    UnwrappedEdit edit = unwrapEdit(box.shown, buffer, box.cursor, static_cast<std::size_t>(data->CursorPos),
                                    static_cast<std::size_t>(data->SelectionStart),
                                    static_cast<std::size_t>(data->SelectionEnd));
    WrappedText after = wrapText(edit.text, frame.width, *ImGui::GetFont(), ImGui::GetFontSize());
    // Unchanged breaks leave the cursor where ImGui put it, also at the end of a wrapped line.
    if (after.shown != buffer) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, after.shown.data(), after.shown.data() + after.shown.size());
        data->CursorPos = static_cast<int>(shownOffset(after, edit.cursor));
        data->SelectionStart = static_cast<int>(shownOffset(after, edit.selectionStart));
        data->SelectionEnd = static_cast<int>(shownOffset(after, edit.selectionEnd));
        dropUndoSteps(frame.id);
    }
    box.shown = std::move(after);
    box.frame = ImGui::GetFrameCount();
    box.cursor = static_cast<std::size_t>(data->CursorPos);
    box.selectionStart = static_cast<std::size_t>(data->SelectionStart);
    box.selectionEnd = static_cast<std::size_t>(data->SelectionEnd);
    frame.seen = true;
    frame.text = std::move(edit.text);
    return 0;
}

// Ctrl+C, Ctrl+X, Ctrl+Insert or Shift+Delete, as the text box reads them.
bool copyKeysPressed() {
    const ImGuiIO& io = ImGui::GetIO();
    const bool shortcut = (io.ConfigMacOSXBehaviors ? (io.KeySuper && !io.KeyCtrl) : (io.KeyCtrl && !io.KeySuper)) &&
                          !io.KeyAlt && !io.KeyShift;
    const bool ctrlOnly = io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    const bool shiftOnly = io.KeyShift && !io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
    const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); };
    return (shortcut && (pressed(ImGuiKey_C) || pressed(ImGuiKey_X))) || (ctrlOnly && pressed(ImGuiKey_Insert)) ||
           (shiftOnly && pressed(ImGuiKey_Delete));
}

} // namespace

bool inputTextMultilineWrapped(const char* label, std::string& text, const ImVec2& size, ImGuiInputTextFlags flags) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 frameSize = ImGui::CalcItemSize(size, ImGui::CalcItemWidth(),
                                                 ImGui::GetTextLineHeight() * 8.0f + 2.0f * style.FramePadding.y);
    // Room for the vertical scroll bar, which shows once the text is taller than the box.
    const float width = std::max(1.0f, frameSize.x - 2.0f * style.FramePadding.x - style.ScrollbarSize);
    const WrappedText wrapped = wrapText(text, width, *ImGui::GetFont(), ImGui::GetFontSize());
    std::string buffer = wrapped.shown;
    BoxFrame frame;
    frame.id = ImGui::GetID(label);
    frame.width = width;
    frame.wrapped = &wrapped;
    frame.buffer = &buffer;

    ActiveBox& box = activeBox();
    const bool active = isActiveBox(box, frame.id) && ImGui::GetActiveID() == frame.id;
    std::string copied;
    if (active && copyKeysPressed() && box.selectionStart != box.selectionEnd) {
        const std::size_t from = std::min({box.selectionStart, box.selectionEnd, box.shown.shown.size()});
        const std::size_t to = std::min(std::max(box.selectionStart, box.selectionEnd), box.shown.shown.size());
        for (std::size_t i = from; i < to; ++i)
            if (!std::binary_search(box.shown.breaks.begin(), box.shown.breaks.end(), i)) copied.push_back(box.shown.shown[i]);
        if (copied.size() == to - from) copied.clear(); // no break of ours in it: ImGui's copy is right
    }

    const bool boxChanged = ImGui::InputTextMultiline(
        label, buffer.data(), buffer.capacity() + 1, frameSize,
        flags | ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit |
            ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_NoHorizontalScroll,
        wrappedBoxCallback, &frame);
    if (!copied.empty()) ImGui::SetClipboardText(copied.c_str());

    if (frame.seen) {
        if (frame.text == text) return false;
        text = std::move(frame.text);
        return true;
    }
    // Escape: the box took back the text it was activated with, wrapped as it was then.
    if (boxChanged && box.context == ImGui::GetCurrentContext() && box.id == frame.id && buffer == box.initial.shown) {
        std::string restored = unwrapText(box.initial);
        if (restored == text) return false;
        text = std::move(restored);
        return true;
    }
    return false;
}
