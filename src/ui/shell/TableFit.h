#pragma once

#include <imgui.h>

#include <vector>

// Tables whose columns are never narrower than the texts they show: the cells report the
// width of their texts as they are drawn, and the next frame's columns are widened to
// them, taking the room from columns that have more than they need, and the table
// scrolls sideways only when the texts alone are wider than it.

// ImGui::BeginTable giving every column the widest text it showed in the last frame (the
// cell padding added).
bool beginFittedTable(const char* id, int columns, ImGuiTableFlags flags, ImVec2 outerSize = ImVec2(0.0f, 0.0f));

// The current cell of the current table shows a text (or item) `width` pixels wide. Any
// table may report; only fitted ones use it.
void noteCellTextWidth(float width);
// The same for a text in the current font.
void noteCellText(const char* text);

// How a table of stretch columns of these weights is given the widths its columns need,
// `spacing` being what each column takes beside its content: the weights unchanged when
// every column's share holds its need; else each column its need and the rest shared by
// the weights, when the needs fit; else the needs as weights and an inner width (to scroll
// sideways) that holds them all. Tables with fixed columns keep their weights.
struct ColumnFit {
    std::vector<float> weights;
    float innerWidth = 0.0f;  // `available` unless the table must scroll
};
ColumnFit fitColumns(const std::vector<float>& needs, const std::vector<float>& weights, float spacing,
                     float available);

// What the fitted table of that id measured in the last frame, per column (empty when none).
std::vector<float> fittedColumnNeeds(ImGuiID tableId);
