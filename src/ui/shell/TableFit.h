#pragma once

#include <imgui.h>

#include <vector>

// Tables whose columns are never narrower than the texts they show: the cells report the
// width of their texts as they are drawn, and the next frame's table scrolls sideways
// rather than cut one, with each stretch column keeping its share of the width (the
// user's resizing included).

// ImGui::BeginTable with horizontal scrolling and an inner width that gives every column
// the widest text it showed in the last frame (the cell padding added).
bool beginFittedTable(const char* id, int columns, ImGuiTableFlags flags, ImVec2 outerSize = ImVec2(0.0f, 0.0f));

// The current cell of the current table shows a text (or item) `width` pixels wide. Any
// table may report; only fitted ones use it.
void noteCellTextWidth(float width);
// The same for a text in the current font.
void noteCellText(const char* text);

// The inner width at which stretch columns of these weights are each at least as wide as
// their need, `spacing` being what each column takes beside its content; never below
// `available`. Columns without a positive weight are fixed at their need.
float fittedInnerWidth(const std::vector<float>& needs, const std::vector<float>& weights, float spacing,
                       float available);

// What the fitted table of that id measured in the last frame, per column (empty when none).
std::vector<float> fittedColumnNeeds(ImGuiID tableId);
