#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Our ImGui's multi-line text boxes do not wrap. The wrapped box shows its text broken at
// the box's width by line breaks of its own, while the text it edits keeps only the
// user's line breaks.

// A text as the box shows it: `shown` is the text with a line break inserted at every
// wrap point, `breaks` the ascending offsets of those inserted breaks in `shown`.
struct WrappedText {
    std::string shown;
    std::vector<std::size_t> breaks;
};

// Breaks every line of `text` where ImGui's word wrap breaks it at `width` pixels in
// `font` at `fontSize`, after the blanks that end the line, so that no byte of the
// text is dropped. A word longer than the width is cut between characters.
WrappedText wrapText(std::string_view text, float width, const ImFont& font, float fontSize);

// The text without the inserted breaks.
std::string unwrapText(const WrappedText& wrapped);

// Offset in `wrapped.shown` of the character at `offset` of the unwrapped text (its end
// for the text's length): after any inserted break that precedes it.
std::size_t shownOffset(const WrappedText& wrapped, std::size_t offset);

// The unwrapped text after an edit turned `before.shown` into `edited`, and the cursor
// and selection (given as offsets in `edited`) as offsets in it. The inserted breaks the
// edit left in place are taken out; a break the user typed is kept. An edit that deleted
// only inserted breaks deletes the character beyond them as well: the one before when
// the cursor stood behind the breaks (Backspace at the start of a wrapped line), else the
// one after (Delete at its end).
struct UnwrappedEdit {
    std::string text;
    std::size_t cursor = 0;
    std::size_t selectionStart = 0;
    std::size_t selectionEnd = 0;
};
UnwrappedEdit unwrapEdit(const WrappedText& before, std::string_view edited, std::size_t cursorBefore,
                         std::size_t cursor, std::size_t selectionStart, std::size_t selectionEnd);

// ImGui::InputTextMultiline on `text` (growing as typed), shown wrapped at the box's width.
// True when `text` changed. The box never scrolls sideways; a selection copied or cut from
// it reaches the clipboard without the inserted breaks.
bool inputTextMultilineWrapped(const char* label, std::string& text, const ImVec2& size = ImVec2(0, 0),
                               ImGuiInputTextFlags flags = 0);
