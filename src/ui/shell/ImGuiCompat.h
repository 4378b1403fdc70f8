#pragma once

#include <imgui.h>

// What newer ImGui versions offer and the packaged 1.86 lacks, one helper each.

// Named keys (ImGuiKey_Escape, ImGuiKey_Enter, ...). 1.86 indexes io.KeysDown by our own key
// codes and reaches a named key only through io.KeyMap: a named key handed straight to
// ImGui::IsKeyPressed reads whichever key has that index (ImGuiKey_Escape is our Enter).
// Every key check of a named key goes through these.
bool isNamedKeyPressed(ImGuiKey_ key, bool repeat = true);
bool isNamedKeyReleased(ImGuiKey_ key);
bool isNamedKeyDown(ImGuiKey_ key);

// Hover delay before an item's tooltip shows.
inline constexpr float kItemHoverDelaySeconds = 0.40f;

// The item just submitted has been hovered for kItemHoverDelaySeconds without a break,
// disabled items included (the delayed-hover flag of newer versions). The timer lives in
// the current window's state storage, so it restarts when another item is hovered.
bool isItemHoveredDelayed(ImGuiHoveredFlags flags = 0);

// The topmost window of the last frame that takes the mouse at `position` (its children
// included), as ImGui's own hover test finds it; null over no window. For deciding about a
// pointer position that no frame has seen yet.
struct ImGuiWindow;
ImGuiWindow* topWindowAt(ImVec2 position);

// A full-width separator with a label: a short line, the text, a line to the right edge.
void separatorText(const char* label);

// An animated bar of unknown progress: a segment sweeping through the frame, driven by
// the ImGui time. Size as for ImGui::ProgressBar (negative width: up to the right edge).
void progressBarIndeterminate(const ImVec2& size = ImVec2(-FLT_MIN, 0.0f), const char* overlay = nullptr);

// The segment [start, end] of an indeterminate bar at `time` seconds, as fractions of the
// frame width, clipped to [0, 1].
struct BarSegment {
    float start;
    float end;
};
BarSegment indeterminateBarSegment(double time);
