#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Structure;

// What the mouse did to a scene-tree row in this frame, sampled right after its node.
struct SceneTreeRowClicks {
    bool leftClicked = false;
    bool middleClicked = false;
    bool rightClicked = false;
    bool hovered = false;
};

// The row samples in the node's frame; `withHover` also the delayed hover.
void sampleRowClicks(SceneTreeRowClicks& clicks, bool withHover);

// The filter rule of every section: an empty filter keeps everything, otherwise the text
// must hold the filter as a contiguous, case-sensitive byte sequence.
bool passesFilter(std::string_view text, std::string_view filter);
// The filter with every "-" replaced, left to right, by `replacement` (the bond names'
// en dash, the operation texts' minus sign).
std::string filterWithDashesAs(std::string_view filter, std::string_view replacement);

// Runs drawRow(i) for the rows in view only, so a list of any length costs what the
// window shows.
template <class Fn>
void forRowsInView(std::size_t count, Fn&& drawRow) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count));
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) drawRow(static_cast<std::size_t>(i));
}

// The scene number that header ids carry. Locks: registryMutex shared.
std::uint32_t sceneNumberOf(Structure& structure);
inline ImVec4 styleTextColor() { return ImGui::GetStyle().Colors[ImGuiCol_Text]; }

// Glyphs of the tree.
namespace SceneTreeGlyph {
inline constexpr const char* Hovered = "\uf05b";
inline constexpr const char* ActiveView = "\uf03d";
inline constexpr const char* Selected = "\uf05d";
inline constexpr const char* Unselected = "\uf10c";
inline constexpr const char* Visible = "\uf06e";
inline constexpr const char* Hidden = "\uf2a8";
} // namespace SceneTreeGlyph

// A section's header node: open state defaults once to `defaultOpen`; the text dimmed in
// `dimmedColor` when asked. True when open (the caller pops the node).
bool sceneTreeSectionHeader(const char* label, bool dimmed, bool defaultOpen, ImU32 dimmedColor);
// A leaf row: the node, `onDrawn` sampling it, then the icon in `iconColor` and the name
// (dimmed when asked). True when the node was submitted (the caller pops it).
bool sceneTreeEntityRow(const char* label, std::string_view name, const char* icon, const ImVec4& iconColor,
                        const std::function<void()>& onDrawn, bool dimmed, ImU32 dimmedColor);
// What a Notes row shows of a note in `room` pixels: its first line, cut with "…" where
// it does not fit, and "…" after it when more lines follow; `cut` when that is not the
// whole note.
struct NoteRowText {
    std::string text;
    bool cut = false;
};
NoteRowText noteRowText(std::string_view note, float room);
// An entity row whose name is a note, on one line in the room left in its column; the
// whole note shows in a tooltip while `hovered` and the row shows less than all of it.
bool sceneTreeNoteRow(const char* label, std::string_view note, const ImVec4& iconColor,
                      const std::function<void()>& onDrawn, const bool& hovered, bool dimmed, ImU32 dimmedColor);
bool sceneTreeGeneralRow(const char* label, std::string_view text, const char* icon,
                         const std::function<void()>& onDrawn);

// Cells of columns 1 to 3.
void hoveredMarkerCell(bool show, int column);
void activeViewMarkerCell(bool show, int column);
void selectionToggleCell(const std::function<void()>& onToggle, bool selected, int column);
void visibilityToggleCell(const std::function<void()>& onToggle, bool visible, int column);
