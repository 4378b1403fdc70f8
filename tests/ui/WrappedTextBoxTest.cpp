/*
 * Checks a text box that shows a note wrapped by line breaks of its own while the stored note
 * keeps just the user's. The first tests call the wrapping functions directly; the last two drive
 * the real box through ImGui frames. WrappedText holds the shown text together with the offsets of
 * the inserted breaks, and these offsets are what tells the box's breaks from typed ones when
 * text, cursor and edits are mapped back. NoteBox records the box's id and centre while drawing,
 * so a frame has to run before the first click.
 */
#include "ui/shell/WrappedTextBox.h"

#include "ImGuiTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using uitest::ImGuiTestContext;

// ImGui's built-in font draws every character 7 pixels wide at its 13 pixels.
constexpr float kCharWidth = 7.0f;

// The font comes from the current ImGui context, so a test needs an ImGuiTestContext before it
// calls this, even if it draws nothing. Ten characters make a width of 70 px.
WrappedText wrapAt(std::string_view text, int characters) {
    const ImFont& font = *ImGui::GetIO().Fonts->Fonts[0];
    return wrapText(text, kCharWidth * static_cast<float>(characters), font, font.FontSize);
}

// A note of exactly 300 characters in words of two to nine letters.
std::string longNote() {
    std::string note;
    const char* words[] = {"crystal", "of", "rutile", "grown", "from", "flux", "at", "1200", "degrees"};
    for (std::size_t i = 0; note.size() < 300; ++i) {
        if (!note.empty()) note += ' ';
        note += words[i % std::size(words)];
    }
    // Six rounds of the nine words make 299 characters, so one more word is added and cut back to
    // its leading blank: the note ends in a blank. It is plain ASCII without line breaks, so bytes
    // equal characters and a break found later was added.
    note.resize(300);
    return note;
}

struct WrapCase {
    const char* name;
    std::string text;
    int characters;
    std::string shown;
};

TEST(WrappedTextBoxTest, LinesBreakAtTheWidthAfterTheirBlanksAndKeepEveryByte) {
    ImGuiTestContext ui;
    // "hello world" needs 11 characters, so at a width of 10 the break goes in after the blank, at
    // offset 6. Blanks at the end of a line may run past the width. A line takes at least one
    // character even at width 0, so the wrapping still advances.
    const WrapCase cases[] = {
        {"fits", "short note", 10, "short note"},
        {"breaks after the blank", "hello world foo", 10, "hello \nworld foo"},
        {"blanks stay on their line", "hello     world", 10, "hello     \nworld"},
        {"user breaks stay", "ab\ncd\n\nef", 10, "ab\ncd\n\nef"},
        {"each line wraps", "aaaa bbbb cccc\ndd eeee ffff", 10, "aaaa bbbb \ncccc\ndd eeee \nffff"},
        {"a long word is cut", "abcdefghijklmnop", 10, "abcdefghij\nklmnop"},
        {"characters are not split", "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", 10,
         "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\n\u00e4\u00e4"},
        {"tabs are blanks", "one\ttwo\tthree", 11, "one\ttwo\t\nthree"},
        {"narrower than a character", "abc", 0, "a\nb\nc"},
        {"empty", "", 10, ""},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WrappedText wrapped = wrapAt(c.text, c.characters);
        EXPECT_EQ(wrapped.shown, c.shown);
        EXPECT_EQ(unwrapText(wrapped), c.text);
        // The break offsets count in the shown text, with earlier inserted breaks included, not in
        // the stored one.
        for (const std::size_t b : wrapped.breaks) EXPECT_EQ(wrapped.shown[b], '\n');
        // The offsets have to ascend, because the next test takes each line as the stretch from
        // one break to the next.
        EXPECT_TRUE(std::is_sorted(wrapped.breaks.begin(), wrapped.breaks.end()));
    }
}

TEST(WrappedTextBoxTest, ANoteOf300CharactersFitsItsWidthLineByLine) {
    ImGuiTestContext ui;
    const std::string note = longNote();
    ASSERT_EQ(note.size(), 300u);
    for (const int characters : {12, 25, 40}) {
        SCOPED_TRACE(characters);
        const WrappedText wrapped = wrapAt(note, characters);
        EXPECT_EQ(unwrapText(wrapped), note);
        // A loose lower bound that asks for lines about half full: 12 breaks at 12 characters, 6
        // at 25 and 3 at 40.
        EXPECT_GE(wrapped.breaks.size(), 300u / (2 * characters)) << "wrapped at all";
        std::size_t start = 0;
        for (std::size_t b : wrapped.breaks) {
            // Trailing blanks are taken off before measuring, since they may hang over the width.
            std::string_view line(wrapped.shown.data() + start, b - start);
            while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
            EXPECT_LE(line.size(), static_cast<std::size_t>(characters)) << line;
            start = b + 1;
        }
    }
    // The unwrapped offsets map to the shown ones past every break before them.
    const WrappedText wrapped = wrapAt("hello world foo", 10);
    EXPECT_EQ(shownOffset(wrapped, 0), 0u);
    EXPECT_EQ(shownOffset(wrapped, 5), 5u);
    // Offset 6 lies on the inserted break and could mean the end of the first line or the start of
    // the second; the second is chosen. Offset 5 lies before the break and stays the same.
    EXPECT_EQ(shownOffset(wrapped, 6), 7u) << "the w starts the second line";
    EXPECT_EQ(shownOffset(wrapped, 15), 16u);
}

// The cursor positions before and after the edit count in the shown text, while textCursor counts
// in the stored text.
struct EditCase {
    const char* name;
    std::string edited;
    std::size_t cursorBefore;
    std::size_t cursor;
    std::string text;
    std::size_t textCursor;
};

// "hello world foo" shown as "hello \nworld foo": what the stored text becomes after edits
// of the shown one.
TEST(WrappedTextBoxTest, EditsOfTheShownTextReachTheStoredTextWithoutTheBoxsBreaks) {
    ImGuiTestContext ui;
    const WrappedText before = wrapAt("hello world foo", 10);
    ASSERT_EQ(before.shown, "hello \nworld foo");
    // The edited text alone does not tell what happened, so the cursor decides. Backspace and
    // Delete at the break both leave "hello world foo", because the key removed just the box's own
    // break. A cursor going from 7 to 6 means Backspace, which takes the blank before the break;
    // one staying at 6 means Delete, which takes the w after it. Likewise Enter on the second line
    // leaves two equal breaks side by side, and the cursor going from 7 to 8 marks the second as
    // typed.
    const EditCase cases[] = {
        {"typing on the first line", "hellos \nworld foo", 5, 6, "hellos world foo", 6},
        {"typing at the end of the first line", "hello x\nworld foo", 6, 7, "hello xworld foo", 7},
        {"typing at the start of the second line", "hello \nxworld foo", 7, 8, "hello xworld foo", 7},
        {"a typed line break stays", "hello \nworld\n foo", 12, 13, "hello world\n foo", 12},
        {"Enter at the start of the second line", "hello \n\nworld foo", 7, 8, "hello \nworld foo", 7},
        {"Backspace at the start of the second line", "hello world foo", 7, 6, "helloworld foo", 5},
        {"Delete at the end of the first line", "hello world foo", 6, 6, "hello orld foo", 6},
        {"deleting across the break", "hellorld foo", 8, 5, "hellorld foo", 5},
        {"nothing changed", "hello \nworld foo", 3, 3, "hello world foo", 3},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const UnwrappedEdit edit = unwrapEdit(before, c.edited, c.cursorBefore, c.cursor, c.cursor, c.cursor);
        EXPECT_EQ(edit.text, c.text);
        EXPECT_EQ(edit.cursor, c.textCursor);
    }
    // Backspace over a two-byte character before the break takes the whole character.
    const WrappedText umlaut = wrapAt("hello\u00e4 world", 6);
    ASSERT_EQ(umlaut.shown, "hello\u00e4 \nworld");
    // Offsets are bytes: the two-byte character fills 5 and 6, the blank is at 7 and the break at
    // 8. Backspace from 9 takes the blank, and both bytes of the character stay.
    const UnwrappedEdit edit = unwrapEdit(umlaut, "hello\u00e4 world", 9, 8, 8, 8);
    EXPECT_EQ(edit.text, "hello\u00e4world");
}

// The box itself, headless: a window with one wrapped box on a note.
struct NoteBox {
    std::string note;
    bool changed = false;
    ImVec2 centre{};
    ImGuiID id = 0;
    void operator()() {
        ImGuiTestContext::inWindow("Box", ImVec2(0, 0), ImVec2(400, 300), [this] {
            changed = inputTextMultilineWrapped("##note", note, ImVec2(200, 120), ImGuiInputTextFlags_AllowTabInput);
            // The id and the rectangle describe the item drawn last, so they are read right after
            // the box.
            id = ImGui::GetItemID();
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            centre = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        });
    }
    // The text ImGui edits while the box is active.
    std::string shownText() const {
        // ImGui keeps one text state for the field edited last and returns null for another id, so
        // a box that was never activated gives an empty string.
        const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
        if (state == nullptr) return {};
        std::string text;
        // Each wide character is cut down to one byte, which is correct for ASCII notes such as
        // the ones used here.
        for (int i = 0; i < state->CurLenW; ++i) text.push_back(static_cast<char>(state->TextW[i]));
        return text;
    }
};

TEST(WrappedTextBoxTest, TheBoxShowsA300CharacterNoteWrappedAndStoresOnlyTheUsersBreaks) {
    ImGuiTestContext ui;
    NoteBox box;
    box.note = longNote();
    const auto draw = [&] { box(); };
    ui.frame(draw);
    ui.click(box.centre, draw);
    ASSERT_EQ(ImGui::GetActiveID(), box.id) << "the click activated the box";
    const std::string shown = box.shownText();
    // A box 200 px wide holds about 28 characters of 7 px, so 300 characters need some eleven
    // lines; more than five breaks is a cautious check.
    EXPECT_GT(std::count(shown.begin(), shown.end(), '\n'), 5) << "wrapped into lines";
    EXPECT_EQ(box.note, longNote()) << "looking is no change";

    // Typing at the end: the note grows, never holds a break of the box's.
    ui.modifiers(true);
    // With the modifier held, End goes to the end of the whole text; alone it would stop at the
    // end of the current shown line.
    ui.pressKey(ImGuiKey_End, draw);
    ui.modifiers(false);
    ui.typeText(" and a few more words to wrap", draw);
    ui.frame(draw);
    EXPECT_EQ(box.note, longNote() + " and a few more words to wrap");
    EXPECT_EQ(std::count(box.note.begin(), box.note.end(), '\n'), 0);

    // Enter is a line break of the user's.
    ui.pressKey(ImGuiKey_Enter, draw);
    ui.typeText("x", draw);
    ui.frame(draw);
    EXPECT_EQ(box.note, longNote() + " and a few more words to wrap\nx");

    // Select all and copy: the clipboard gets the note, not the wrapped lines.
    ui.modifiers(true);
    ui.pressKey(ImGuiKey_A, draw);
    ui.pressKey(ImGuiKey_C, draw);
    ui.modifiers(false);
    ASSERT_NE(ImGui::GetClipboardText(), nullptr);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), box.note);

    // Backspace at the start of a wrapped line takes the blank before it.
    ui.click(ImVec2(350, 250), draw);
    // While the box is active ImGui edits its own copy of the text, so the note is replaced only
    // after a click beside the box has deactivated it.
    ASSERT_NE(ImGui::GetActiveID(), box.id);
    box.note = "hello world foo bar baz qux quux corge grault garply waldo fred plugh xyzzy thud";
    ui.frame(draw);
    ui.click(box.centre, draw);
    const std::string wrapped = box.shownText();
    const std::size_t firstBreak = wrapped.find('\n');
    ASSERT_NE(firstBreak, std::string::npos);
    ui.modifiers(true);
    ui.pressKey(ImGuiKey_Home, draw);
    ui.modifiers(false);
    // From the start of the text, firstBreak presses reach the break and one more steps over it,
    // to the start of the second shown line.
    for (std::size_t i = 0; i <= firstBreak; ++i) ui.pressKey(ImGuiKey_RightArrow, draw);
    const std::string before = box.note;
    ui.pressKey(ImGuiKey_Backspace, draw);
    ui.frame(draw);
    std::string expected = before;
    // No inserted break comes before this offset, so it is the same in the shown and the stored
    // text. It is the blank the line was wrapped after.
    expected.erase(firstBreak - 1, 1);
    EXPECT_EQ(box.note, expected);
}

TEST(WrappedTextBoxTest, EscapeGivesTheBoxBackTheNoteItWasActivatedWith) {
    ImGuiTestContext ui;
    NoteBox box;
    box.note = longNote();
    const auto draw = [&] { box(); };
    ui.frame(draw);
    ui.click(box.centre, draw);
    ui.typeText("typed", draw);
    ui.frame(draw);
    // Makes sure the typing reached the stored note; otherwise the comparison after Escape would
    // pass without anything having been restored.
    ASSERT_NE(box.note, longNote());
    ui.pressKey(ImGuiKey_Escape, draw);
    ui.frame(draw);
    EXPECT_EQ(box.note, longNote());
    EXPECT_NE(ImGui::GetActiveID(), box.id);
}

} // namespace
