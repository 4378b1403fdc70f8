/*
 * Draws the inspector's property rows and runs their cycle of load, draw, edit, commit, revert and
 * clear. Callbacks supply what is particular to a property, while the row classes keep the flags
 * around them: an edit sets modified and dirty, modified decides whether undo is offered, and
 * dirty decides whether commit does anything. Labels and values line up across a window through
 * drawRowLabel, which uses the widest label of the previous frame. The Name and Note rows are
 * built once as prototypes that a tab copies.
 */
#include "ui/inspector/PropertyRow.h"

#include "scene/EntityHandle.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/WrappedTextBox.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <utility>

PropertyRow::PropertyRow(std::string_view label, std::string_view id, std::string_view tooltip,
                         std::string_view inputId, bool visible, bool loaded)
    : label(label), id(id), tooltip(tooltip), inputId(inputId), visible(visible), loaded(loaded) {}

float rowButtonColumnWidth(const char* glyph) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The column is the glyph rounded up to whole pixels, padding on both sides and the gap before
    // the button. A glyph 13.2 wide with padding 4 and spacing 8 takes 14 + 8 + 8 = 30.
    return std::ceil(ImGui::CalcTextSize(glyph).x) + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
}

namespace {

// The widest row label a window drew in its last frame and, while this one runs, in this
// frame so far; kept in the window's own storage, so each Inspector page measures its own.
struct WidestRowLabel {
    // Points into the current window, so an instance is made anew for each label and not kept.
    ImGuiStorage* storage;
    ImGuiID frameKey, currentKey, lastKey;

    WidestRowLabel() {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        storage = &window->StateStorage;
        frameKey = ImHashStr("##rowLabelFrame", 0, window->ID);
        currentKey = ImHashStr("##rowLabelWidest", 0, window->ID);
        lastKey = ImHashStr("##rowLabelWidestLast", 0, window->ID);
        const int frame = ImGui::GetFrameCount();
        const int seen = storage->GetInt(frameKey, -1);
        // The first label of a frame finds an older frame number, moves the finished maximum to
        // the last-frame slot and restarts the running one at 0; later labels of that frame find
        // the number equal and change neither. If the window drew no label in the frame just
        // before, the old maximum is dropped and 0 is used, so labels that are long gone don't
        // widen the column.
        if (seen != frame) {
            storage->SetFloat(lastKey, seen == frame - 1 ? storage->GetFloat(currentKey, 0.0f) : 0.0f);
            storage->SetFloat(currentKey, 0.0f);
            storage->SetInt(frameKey, frame);
        }
    }
    float last() const { return storage->GetFloat(lastKey, 0.0f); }
    // This raises the running maximum but not last(), so a wider label moves the values one frame
    // later and all rows of one frame share the same offset.
    void add(float width) const { storage->SetFloat(currentKey, std::max(storage->GetFloat(currentKey, 0.0f), width)); }
};

} // namespace

namespace {

// The least room a value is given beside its label: a switch, a number field showing
// "-0.000" whole and the undo column (a field's step buttons may go under it).
float leastValueWidth() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::GetFrameHeight() + style.ItemSpacing.x + std::ceil(ImGui::CalcTextSize("-0.000").x) +
           2.0f * style.FramePadding.x + rowButtonColumnWidth(kUndoGlyph);
}

} // namespace

void drawRowLabel(const PropertyRow& row) {
    const float startX = ImGui::GetCursorPosX();
    const float available = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The value column starts at 35 % of the width; where a label of the page is wider
    // (a long name, a large UI scale), every row's values start after it, up to 60 %.
    const WidestRowLabel widest;
    // With 400 available and spacing 8, a widest label of 100 leaves the offset at 132, one of 150
    // moves it to 158, and one of 300 is held at 240.
    const float labelOffset =
        std::max(0.35f * available - spacing, std::min(widest.last() + spacing, 0.6f * available));
    ImGui::AlignTextToFramePadding();
    drawBoldLabel(row.label, false);
    // GetItemRectSize refers to the item drawn last, so the label must be measured before anything
    // else is drawn.
    widest.add(ImGui::GetItemRectSize().x);
    if (!row.tooltip.empty()) showDelayedItemTooltip(row.tooltip);
    // Too little room left beside the labels (a narrow tile, a large UI scale): every
    // value of the page goes on the line under its label, over the whole width.
    if (available - labelOffset < leastValueWidth()) {
        // Without SameLine the cursor is already on the next line; the value is set in by one
        // spacing there.
        ImGui::SetCursorPosX(startX + spacing);
        return;
    }
    ImGui::SameLine();
    // SetCursorPosX counts from the window's edge, so the row's own start is added to keep the
    // offset right inside an indent or a table column.
    ImGui::SetCursorPosX(startX + labelOffset);
}

void beginValueRow(PropertyRow& row) {
    drawRowLabel(row);
    // The undo column is set aside whether or not the button shows, so the field doesn't change
    // width at the first edit. drawValueRowEnd pops this width, so each call here needs one call
    // there.
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph));
}

void drawValueRowEnd(PropertyRow& row, const std::function<void()>& revert) {
    // Read-only comes first: such a row shows its marker and gets no undo button, even if it is
    // marked modified.
    if (row.readOnly) {
        ImGui::SameLine();
        readOnlyMarker(fmt::format("readOnly{:s}", row.id), false, "Property is read-only.");
    } else if (row.undoable && row.modified) {
        ImGui::SameLine();
        undoButton(revert, fmt::format("undo{:s}", row.id), true, "Undo");
    }
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    ImGui::PopItemWidth();
}

// ---- text rows

TextPropertyRow::TextPropertyRow(std::string_view label, std::string_view id, Callback onLoad, Callback onDraw,
                                 Callback onCommit, Callback onRevert, Callback onClear, std::string_view tooltip,
                                 std::string_view inputId, std::uint32_t flags)
    : PropertyRow(label, id, tooltip, inputId, (flags & TextRowFlags::Visible) != 0,
                  (flags & TextRowFlags::Loaded) != 0),
      onLoad(std::move(onLoad)), onDraw(std::move(onDraw)), onCommit(std::move(onCommit)),
      onRevert(std::move(onRevert)), onClear(std::move(onClear)) {
    readOnly = (flags & TextRowFlags::ReadOnly) != 0;
    undoable = (flags & TextRowFlags::Undoable) != 0;
    clearable = (flags & TextRowFlags::Clearable) != 0;
}

void TextPropertyRow::load(Structure& structure, std::uint32_t entity) {
    // Loading starts a new edit cycle and drops a dirty flag that is still set, so a pending edit
    // has to be committed before another entity is loaded. The callback stores the value that undo
    // goes back to, as the Name and Note rows do in savedText.
    loaded = true;
    modified = false;
    dirty = false;
    onLoad(*this, structure, entity);
}

bool TextPropertyRow::commit(Structure& structure, std::uint32_t entity) {
    if (!dirty) return false;
    // The flag is cleared before the callback runs, so an edit marked from inside the callback
    // survives for the next commit.
    dirty = false;
    onCommit(*this, structure, entity);
    return true;
}

void TextPropertyRow::revert(Structure& structure, std::uint32_t entity) {
    onRevert(*this, structure, entity);
    // Only modified is reset here, which hides the undo button. The Name and Note callbacks set
    // dirty themselves, so the restored text is committed like any other edit.
    modified = false;
}

void TextPropertyRow::clear(Structure& structure, std::uint32_t entity) {
    onClear(*this, structure, entity);
    // Clearing counts as a change only if there was text at load: with "A" saved, undo can bring
    // it back, while with nothing saved the cleared row equals the loaded one and offers no undo.
    modified = !savedText.empty();
}

void TextPropertyRow::draw(Structure& structure, std::uint32_t entity) {
    drawRowLabel(*this);
    // The columns follow from the row's fixed flags and not from whether it is modified, which
    // keeps the field's width steady while the user types.
    const float undoColumn = undoable ? rowButtonColumnWidth(kUndoGlyph) : 0.0f;
    const float clearColumn = clearable ? rowButtonColumnWidth(kClearGlyph) : 0.0f;
    const float readOnlyColumn = readOnly ? rowButtonColumnWidth(kUndoGlyph) : 0.0f;
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - undoColumn - clearColumn - readOnlyColumn);
    onDraw(*this, structure, entity);
    if (readOnly) {
        ImGui::SameLine();
        readOnlyMarker(fmt::format("readOnly{:s}", id), false, "Property is read-only.");
    } else {
        if (clearable) {
            ImGui::SameLine();
            deleteButton([this, &structure, entity] { clear(structure, entity); }, fmt::format("clear{:s}", id), true,
                         "Clear");
        }
        if (undoable) {
            ImGui::SameLine();
            // While there is nothing to undo, an empty item as wide as the button holds its place.
            // The gap is taken off because SameLine has already added it.
            if (modified)
                undoButton([this, &structure, entity] { revert(structure, entity); }, fmt::format("undo{:s}", id),
                           true, "Undo");
            else
                ImGui::Dummy(ImVec2(undoColumn - ImGui::GetStyle().ItemSpacing.x, 0.0f));
        }
    }
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    ImGui::PopItemWidth();
}

// ---- style rows

StylePropertyRow::StylePropertyRow(std::string_view label, std::string_view id, Callback onCopy, Callback onPaste,
                                   Callback onPopup, Callback onCommit, std::string_view popupId,
                                   std::string_view tooltip, std::string_view inputId, bool visible, bool loaded)
    : PropertyRow(label, id, tooltip, inputId, visible, loaded), popupId(popupId), onCopy(std::move(onCopy)),
      onPaste(std::move(onPaste)), onPopup(std::move(onPopup)), onCommit(std::move(onCommit)) {
    undoable = false;
    clearable = false;
}

bool StylePropertyRow::commit(Structure& structure, std::uint32_t entity) {
    if (!dirty) return false;
    dirty = false;
    onCommit(*this, structure, entity);
    return true;
}

void StylePropertyRow::draw(Structure& structure, std::uint32_t entity) {
    drawRowLabel(*this);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The row has no undo button, but its column is left free so that the buttons end where the
    // fields of other rows end.
    const float undoColumn = rowButtonColumnWidth(kUndoGlyph);
    // A third of the room each; Apply… never narrower than its word, the icons sharing the rest.
    const float room = ImGui::GetContentRegionAvail().x - 2.0f * style.ItemSpacing.x - undoColumn;
    const char* applyText = "Apply\u2026";
    // In a room of 150 with a word that needs 60, a third would be 50, so Apply takes 60 and the
    // icons get 45 each. The icons don't shrink below the frame height, so a very narrow page can
    // exceed the room.
    const float applyWidth = std::max(room * 0.3333f, ImGui::CalcTextSize(applyText).x + 2.0f * style.FramePadding.x);
    const float iconWidth = std::max(0.5f * (room - applyWidth), ImGui::GetFrameHeight());
    if (ImGui::Button("\uf0c5", ImVec2(iconWidth, 0.0f))) onCopy(*this, structure, entity);
    showDelayedItemTooltip("Copy Style");
    ImGui::SameLine();
    if (ImGui::Button("\uf0ea", ImVec2(iconWidth, 0.0f))) onPaste(*this, structure, entity);
    showDelayedItemTooltip("Paste Style");
    ImGui::SameLine();
    if (ImGui::Button(applyText, ImVec2(applyWidth, 0.0f))) ImGui::OpenPopup(popupId.c_str());
    // This runs on every draw, not just after a click, because an open popup has to be submitted
    // each frame. The callback must begin the popup under the same popupId and at the same ID
    // stack level as the OpenPopup call.
    onPopup(*this, structure, entity);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

// ---- Name and Note

void applyNameEdit(TextPropertyRow& row, Structure& structure, std::uint32_t entity, const std::string& text) {
    // The text goes to the entity with each change of the field, while savedText keeps what was
    // loaded, so one undo takes back the whole run of typing.
    EntityHandle(&structure, entity).setName(std::string_view(text));
    row.modified = true;
    row.dirty = true;
}

void applyNoteEdit(TextPropertyRow& row, Structure& structure, std::uint32_t entity, const std::string& text) {
    EntityHandle(&structure, entity).setNote(std::string_view(text));
    row.modified = true;
    row.dirty = true;
}

namespace {

constexpr std::uint32_t kNameNoteFlags =
    TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::Undoable | TextRowFlags::Clearable;

// The Name and Note edits have already stored their text, so their commit has nothing to write.
// TextPropertyRow::commit still returns true for a dirty row, which tells its caller about the
// change.
void doNothing(TextPropertyRow&, Structure&, std::uint32_t) {}

TextPropertyRow makeNameRow() {
    return TextPropertyRow(
        "Name", "objName",
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) { row.savedText = EntityHandle(&s, e).name(); },
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            std::string text = EntityHandle(&s, e).name();
            // The item width is the one pushed by TextPropertyRow::draw; without the padding on
            // both sides it is the room for the text itself, for example 200 - 8 = 192.
            const float room = ImGui::CalcItemWidth() - 2.0f * ImGui::GetStyle().FramePadding.x;
            if (ImGui::InputTextWithHint("##objName", "Insert name here\u2026", &text))
                applyNameEdit(row, s, e, text);
            showWholeTextWhenCut(text, room, "The name of the object.");
        },
        doNothing,
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            EntityHandle(&s, e).setName(std::string_view(row.savedText));
            row.dirty = true;
        },
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            EntityHandle(&s, e).removeName();
            row.dirty = true;
        },
        "The name of the object.", "inputName", kNameNoteFlags);
}

TextPropertyRow makeNoteRow() {
    return TextPropertyRow(
        "Note", "objNote",
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            row.savedText = std::string(EntityHandle(&s, e).noteView());
        },
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            // The field edits its own string, copied from the view, so the stored note changes
            // only through applyNoteEdit.
            std::string text(EntityHandle(&s, e).noteView());
            // The box takes an explicit size and not the pushed item width, so the undo and clear
            // columns are subtracted again here. Its height is four times the font size.
            const float width = ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph) -
                                rowButtonColumnWidth(kClearGlyph);
            if (inputTextMultilineWrapped("##objNote", text, ImVec2(width, 4.0f * ImGui::GetFontSize()),
                                          ImGuiInputTextFlags_AllowTabInput))
                applyNoteEdit(row, s, e, text);
            showDelayedItemTooltip("A user-defined note or tag attached to this object.");
        },
        doNothing,
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            EntityHandle(&s, e).setNote(std::string_view(row.savedText));
            row.dirty = true;
        },
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            EntityHandle(&s, e).removeNote();
            row.dirty = true;
        },
        "A user-defined note or tag attached to this object.", "inputNote", kNameNoteFlags);
}

} // namespace

const TextPropertyRow& nameRowPrototype() {
    // The prototype is built on the first call and then shared, so a tab must copy it: a row
    // carries the saved text and flags of its own page.
    static const TextPropertyRow row = makeNameRow();
    return row;
}

const TextPropertyRow& noteRowPrototype() {
    static const TextPropertyRow row = makeNoteRow();
    return row;
}
