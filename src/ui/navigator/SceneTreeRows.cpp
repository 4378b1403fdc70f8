/*
 * Supplies the building blocks that sections use for a line of the tree: a node in the first
 * column, then marker or toggle buttons in the others. Entity, note and general rows share one
 * leaf helper, which runs the caller's sampling callback directly after the node, before icon and
 * text become the last ImGui item. An open node is left for the caller to pop. Text helpers beside
 * them match filters and shorten notes to the room available.
 */
#include "ui/navigator/SceneTreeRows.h"

#include "scene/Structure.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/PropertyRows.h"

#include <imgui_internal.h>

#include <cmath>
#include <shared_mutex>

// The scene context must exist, as it is dereferenced unchecked. The calling thread must not
// already hold registryMutex exclusively, or the shared lock cannot be taken.
std::uint32_t sceneNumberOf(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    return s.sceneContext()->number;
}

// Looks at the last submitted item, so call it straight after the node. Clicks are true just in
// the frame of the press. Without withHover the hovered field keeps its earlier value.
void sampleRowClicks(SceneTreeRowClicks& clicks, bool withHover) {
    const bool hovered = ImGui::IsItemHovered();
    clicks.leftClicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    clicks.middleClicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    clicks.rightClicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    if (withHover) clicks.hovered = isItemHoveredDelayed();
}

bool passesFilter(std::string_view text, std::string_view filter) {
    return filter.empty() || text.find(filter) != std::string_view::npos;
}

std::string filterWithDashesAs(std::string_view filter, std::string_view replacement) {
    std::string out;
    // Enough for a replacement of three UTF-8 bytes, the size of an en dash or minus sign: "C-H"
    // reserves 9 and needs 5. A longer replacement still works, as the string grows.
    out.reserve(filter.size() * 3);
    for (char c : filter) {
        if (c == '-')
            out += replacement;
        else
            out += c;
    }
    return out;
}

bool sceneTreeSectionHeader(const char* label, bool dimmed, bool defaultOpen, ImU32 dimmedColor) {
    // Must precede the node it applies to. The once condition sets the initial state and then
    // leaves the user's opening and closing alone.
    ImGui::SetNextItemOpen(defaultOpen, ImGuiCond_Once);
    if (dimmed) ImGui::PushStyleColor(ImGuiCol_Text, dimmedColor);
    // Our ImGui has no full-width tree nodes in tables: the node spans the column, the
    // row's other cells hold their own buttons.
    const bool open = ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_FramePadding |
                                                   ImGuiTreeNodeFlags_AllowItemOverlap);
    if (dimmed) ImGui::PopStyleColor();
    return open;
}

namespace {

constexpr const char* kEllipsis = "\u2026";
constexpr const char* kNoteGlyph = "\uf02b";

// A leaf has nothing to expand, so it reports open unless ImGui is skipping items, in which case
// onDrawn does not run. An open leaf has pushed onto the tree stack and needs a TreePop from the
// caller.
bool leafNode(const char* label, const std::function<void()>& onDrawn) {
    const bool open = ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_SpanAvailWidth |
                                                   ImGuiTreeNodeFlags_FramePadding |
                                                   ImGuiTreeNodeFlags_AllowItemOverlap);
    if (open && onDrawn) onDrawn();
    return open;
}

} // namespace

// The icon keeps its own colour on a dimmed row; dimming reaches only the name.
bool sceneTreeEntityRow(const char* label, std::string_view name, const char* icon, const ImVec4& iconColor,
                        const std::function<void()>& onDrawn, bool dimmed, ImU32 dimmedColor) {
    const bool open = leafNode(label, onDrawn);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, iconColor);
    ImGui::TextUnformatted(icon);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (dimmed) ImGui::PushStyleColor(ImGuiCol_Text, dimmedColor);
    // The end pointer is passed because a string_view need not be null-terminated.
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
    if (dimmed) ImGui::PopStyleColor();
    return open;
}

NoteRowText noteRowText(std::string_view note, float room) {
    const std::size_t lineEnd = note.find('\n');
    // Without a newline lineEnd is npos, and substr then returns the whole note.
    const std::string_view line = note.substr(0, lineEnd);
    const bool moreLines = lineEnd != std::string_view::npos;
    const float full = std::ceil(ImGui::CalcTextSize(line.data(), line.data() + line.size()).x);
    const float ellipsis = std::ceil(ImGui::CalcTextSize(kEllipsis).x);
    NoteRowText shown;
    // When more lines follow, the width to fit includes the trailing ellipsis. A 95 pixel line
    // with a 10 pixel ellipsis fits a room of 100 on its own, but counts as 105 and is cut when
    // another line follows.
    shown.text = ellipsizedText(line, room, moreLines ? full + ellipsis : full, ellipsis);
    // A shortened line already ends in an ellipsis, so one is added only to a first line that
    // fitted whole.
    if (moreLines && shown.text == line) shown.text += kEllipsis;
    // Compared with the whole note, not its first line, so "a" followed by a second line shows as
    // "a…" and counts as cut.
    shown.cut = shown.text != note;
    return shown;
}

// The hover flag is taken by reference because onDrawn may update it while the node is drawn; a
// copy made at the call would miss that.
bool sceneTreeNoteRow(const char* label, std::string_view note, const ImVec4& iconColor,
                      const std::function<void()>& onDrawn, const bool& hovered, bool dimmed, ImU32 dimmedColor) {
    const bool open = leafNode(label, onDrawn);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, iconColor);
    ImGui::TextUnformatted(kNoteGlyph);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // Measured after the icon, so the room is what remains in the column for the text.
    const NoteRowText shown = noteRowText(note, ImGui::GetContentRegionAvail().x);
    if (dimmed) ImGui::PushStyleColor(ImGuiCol_Text, dimmedColor);
    ImGui::TextUnformatted(shown.text.data(), shown.text.data() + shown.text.size());
    if (dimmed) ImGui::PopStyleColor();
    if (open && hovered && shown.cut) {
        ImGui::BeginTooltip();
        // Wraps at 35 font sizes, for instance 455 pixels with a 13 pixel font.
        ImGui::PushTextWrapPos(35.0f * ImGui::GetFontSize());
        ImGui::TextUnformatted(note.data(), note.data() + note.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    return open;
}

bool sceneTreeGeneralRow(const char* label, std::string_view text, const char* icon,
                         const std::function<void()>& onDrawn) {
    const bool open = leafNode(label, onDrawn);
    ImGui::SameLine();
    ImGui::TextUnformatted(icon);
    ImGui::SameLine();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    return open;
}

namespace {

// A small button with the glyph, centred in the cell.
bool cellButton(const char* glyph, int column) {
    ImGui::TableSetColumnIndex(column);
    ImGui::AlignTextToFramePadding();
    const float width = std::ceil(ImGui::CalcTextSize(glyph).x) + 2.0f * ImGui::GetStyle().FramePadding.x;
    // Splits the spare room evenly: 40 pixels available and a 24 pixel button shift it by 8. A
    // button wider than the cell moves left instead.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 0.5f * (ImGui::GetContentRegionAvail().x - width));
    return ImGui::SmallButton(glyph);
}

// Borrows the button for its look and tooltip; a click on it is ignored. When hidden, the column
// is not even entered.
void markerCell(bool show, int column, const char* glyph, const char* tooltip) {
    if (!show) return;
    cellButton(glyph, column);
    showDelayedItemTooltip(tooltip);
}

void toggleCell(const std::function<void()>& onToggle, bool state, int column, const char* on, const char* off,
                const char* tooltip) {
    // The button is evaluated first, so it is drawn even when onToggle is empty and a click then
    // does nothing. The glyph reflects the state passed in, so a toggle shows the next time the
    // cell is drawn.
    if (cellButton(state ? on : off, column) && onToggle) onToggle();
    showDelayedItemTooltip(tooltip);
}

} // namespace

void hoveredMarkerCell(bool show, int column) {
    markerCell(show, column, SceneTreeGlyph::Hovered, "Hovered Object");
}

void activeViewMarkerCell(bool show, int column) {
    markerCell(show, column, SceneTreeGlyph::ActiveView, "Active View");
}

void selectionToggleCell(const std::function<void()>& onToggle, bool selected, int column) {
    toggleCell(onToggle, selected, column, SceneTreeGlyph::Selected, SceneTreeGlyph::Unselected, "Toggle Selection");
}

void visibilityToggleCell(const std::function<void()>& onToggle, bool visible, int column) {
    toggleCell(onToggle, visible, column, SceneTreeGlyph::Visible, SceneTreeGlyph::Hidden, "Toggle Visibility");
}
