/*
 * Draws a plot into the current ImGui window and lets the mouse change its axis limits. The free
 * functions hold the arithmetic for ticks, labels, zooming and thinning, and draw calls them.
 * Within a frame the mouse is handled first, so the mapping from data units to pixels already uses
 * the new limits; then come ticks and labels, the clipped data, the legend and the frame. A double
 * click is only reported through fitRequested: the owner knows the data's extent and has to set
 * the limits itself.
 */
#include "ui/analysis/PlotWidget.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace PlotRules {

double tickStep(double low, double high) {
    const double range = high - low;
    // Written as a negated comparison so that a NaN range is turned away as well.
    if (!(range > 0.0) || !std::isfinite(range)) return 0.0;
    // The power of ten at or below 5 % of the range. For 0 to 180 that share is 9, so base is 1;
    // the scales 1, 2, 2.5 and 5 fall short and 10 is taken, which gives 18 intervals.
    const double base = std::pow(10.0, std::floor(std::log10(range * 0.05)));
    for (double scale : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0}) {
        const double step = base * scale;
        // The tolerance accepts a step that equals 5 % but for rounding, such as 5 for a range of
        // 100.
        if (step >= range * 0.05 * (1.0 - 1e-9)) return step;
    }
    return base * 10.0;
}

std::vector<double> ticks(double low, double high) {
    std::vector<double> out;
    const double step = tickStep(low, high);
    if (step <= 0.0) return out;
    const double eps = step * 1e-9;
    // Each tick is a whole multiple of the step, not a running sum, so rounding errors don't build
    // up. The cap also ends the loop when n is so large that adding 1 no longer changes it.
    for (double n = std::ceil((low - eps) / step); n * step <= high + eps && out.size() < 64; n += 1.0) out.push_back(n * step);
    return out;
}

std::string tickLabel(double value, double step) {
    int decimals = 0;
    if (step > 0.0 && std::isfinite(step)) {
        // The nudge keeps a step such as 0.001, whose logarithm may land a hair below -3, from
        // being taken for the next lower power.
        const int k = int(std::floor(std::log10(step) + 1e-9));
        const double mantissa = step / std::pow(10.0, k);
        // A mantissa of 2.5 needs one more digit while the step is below 10: 0.25 has k = -1 and
        // gets two decimals, 2.5 gets one, and 25 gets none.
        decimals = std::max(0, -k) + (k <= 0 && std::abs(mantissa - 2.5) < 1e-6 ? 1 : 0);
    }
    if (std::abs(value) < step * 1e-6) value = 0.0;  // no "-0"
    return fmt::format("{:.{}f}", value, std::min(decimals, 8));
}

// The centre keeps its relative place. Zooming 0..180 about 45 by 0.85 gives 6.75..159.75, and 45
// is still a quarter of the way along.
void zoom(double& low, double& high, double centre, double factor) {
    low = centre + (low - centre) * factor;
    high = centre + (high - centre) * factor;
}

// Walks the points in runs that share a whole pixel column, so x has to be in pixels, not data
// units. The strict comparisons leave low and high at the first point of a flat run, which then
// keeps just its two ends.
std::vector<std::size_t> columnExtremes(const std::vector<float>& x, const std::vector<float>& y) {
    std::vector<std::size_t> kept;
    const std::size_t n = std::min(x.size(), y.size());
    std::size_t start = 0;
    while (start < n) {
        const float column = std::floor(x[start]);
        std::size_t end = start, low = start, high = start;
        while (end < n && std::floor(x[end]) == column) {
            if (y[end] < y[low]) low = end;
            if (y[end] > y[high]) high = end;
            ++end;
        }
        std::size_t picks[4] = {start, std::min(low, high), std::max(low, high), end - 1};
        // The picks are in ascending order, so comparing with the last kept index is enough to
        // drop repeats.
        for (const std::size_t i : picks)
            if (kept.empty() || kept.back() != i) kept.push_back(i);
        start = end;
    }
    return kept;
}

} // namespace PlotRules

// Returns whether the mouse changed the limits. fitRequested is cleared on entry, so an owner has
// to read it between one draw and the next.
bool PlotWidget::draw(const char* id, float width, float height, const PlotData& data) {
    static const std::vector<float> none;
    const std::vector<float>& x = data.lineX ? *data.lineX : none;
    const std::vector<float>& y = data.lineY ? *data.lineY : none;
    const PlotSticks& sticks = data.sticks;
    const char* xLabel = data.xLabel;
    const char* yLabel = data.yLabel;
    fitRequested = false;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float lineHeight = ImGui::GetTextLineHeight();
    const float left = origin.x + ImGui::CalcTextSize("000000").x + lineHeight * 1.5f;
    const float right = origin.x + width - 10.0f;
    const float top = origin.y + lineHeight + 8.0f;  // room for the y label above the axis
    const float bottom = origin.y + height - 2.0f * lineHeight - 8.0f;
    // Claims the whole region for layout and for the mouse, even when the plot turns out too small
    // to draw. The size is at least 1 because ImGui asserts on a zero size.
    ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)));
    if (right <= left + 10.0f || bottom <= top + 10.0f) return false;
    const bool hovered = ImGui::IsItemHovered();
    bool changed = false;
    const double xr = xMax - xMin, yr = yMax - yMin;
    if (hovered && std::abs(ImGui::GetIO().MouseWheel) > 0.0f && xr > 0.0) {
        // The data value under the mouse, which the zoom leaves in place.
        const double at = xMin + (ImGui::GetIO().MousePos.x - left) / (right - left) * xr;
        // One notch up shrinks the range to 85 %, one notch down widens it by 1/0.85, and
        // fractional wheel steps scale in between.
        PlotRules::zoom(xMin, xMax, at, std::pow(0.85, double(ImGui::GetIO().MouseWheel)));
        changed = true;
    }
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        // The limits move against the mouse so that the data follows it: over 600 pixels showing
        // 180 units, 10 pixels to the right lower both x limits by 3. Screen y grows downwards,
        // hence the opposite sign for dy.
        const double dx = -double(d.x) / (right - left) * xr, dy = double(d.y) / (bottom - top) * yr;
        xMin += dx, xMax += dx, yMin += dy, yMax += dy;
        changed = changed || d.x != 0.0f || d.y != 0.0f;
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) fitRequested = true;

    const ImU32 frame = ImGui::GetColorU32(ImGuiCol_Border);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Border, 0.35f);
    const ImU32 lineColour = ImGui::GetColorU32(ImGuiCol_PlotLines);
    const ImU32 stickColour = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    list->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), ImGui::GetColorU32(ImGuiCol_FrameBg));
    const auto px = [&](double v) { return float(left + (v - xMin) / (xMax - xMin) * (right - left)); };
    const auto py = [&](double v) { return float(bottom - (v - yMin) / (yMax - yMin) * (bottom - top)); };
    // px and py divide by these ranges, so nothing may call them before this test.
    if (!(xMax > xMin) || !(yMax > yMin)) return changed;

    const double xs = PlotRules::tickStep(xMin, xMax), ys = PlotRules::tickStep(yMin, yMax);
    // Every tick gets its mark; labels only as often as they fit side by side.
    const std::vector<double> xTicks = PlotRules::ticks(xMin, xMax);
    float widest = 0.0f;
    for (double t : xTicks) widest = std::max(widest, ImGui::CalcTextSize(PlotRules::tickLabel(t, xs).c_str()).x);
    const float xSpacing = xTicks.size() > 1 ? px(xTicks[1]) - px(xTicks[0]) : 1e9f;
    // Labels 40 pixels wide on ticks 30 pixels apart give ceil(48 / 30) = 2, so every second tick
    // is labelled. A lone tick counts as having ample room.
    const long xEvery = std::max(1L, long(std::ceil((widest + 8.0f) / std::max(xSpacing, 1.0f))));
    for (double t : xTicks) {
        const float p = px(t);
        if (showGrid) list->AddLine(ImVec2(p, top), ImVec2(p, bottom), grid);
        list->AddLine(ImVec2(p, bottom), ImVec2(p, bottom - 5.0f), frame);
        // Counted from zero in steps, not from the left edge, so the same values keep their labels
        // while the plot is panned.
        if (long(std::llround(t / xs)) % xEvery != 0) continue;
        const std::string label = PlotRules::tickLabel(t, xs);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        list->AddText(ImVec2(p - w * 0.5f, bottom + 2.0f), text, label.c_str());
    }
    const std::vector<double> yTicks = PlotRules::ticks(yMin, yMax);
    // Subtracted the other way round than for x, because py falls as the value rises.
    const float ySpacing = yTicks.size() > 1 ? py(yTicks[0]) - py(yTicks[1]) : 1e9f;
    const long yEvery = std::max(1L, long(std::ceil((lineHeight + 2.0f) / std::max(ySpacing, 1.0f))));
    for (double t : yTicks) {
        const float p = py(t);
        if (showGrid) list->AddLine(ImVec2(left, p), ImVec2(right, p), grid);
        list->AddLine(ImVec2(left, p), ImVec2(left + 5.0f, p), frame);
        if (long(std::llround(t / ys)) % yEvery != 0) continue;
        const std::string label = PlotRules::tickLabel(t, ys);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        list->AddText(ImVec2(left - size.x - 4.0f, p - size.y * 0.5f), text, label.c_str());
    }
    const float xw = ImGui::CalcTextSize(xLabel).x;
    list->AddText(ImVec2((left + right - xw) * 0.5f, bottom + lineHeight + 4.0f), text, xLabel);
    // The y label reads along the axis: one character per line would be unreadable, so
    // it sits above the axis instead.
    list->AddText(ImVec2(origin.x + 2.0f, origin.y + 2.0f), text, yLabel);

    list->PushClipRect(ImVec2(left, top), ImVec2(right, bottom), true);
    const std::size_t n = std::min(x.size(), y.size());
    // Only the points inside the x range (and one beyond each side) are drawn.
    const auto first = std::lower_bound(x.begin(), x.begin() + std::ptrdiff_t(n), float(xMin));
    std::size_t i0 = std::size_t(first - x.begin());
    i0 = i0 > 0 ? i0 - 1 : 0;
    std::vector<float> pointX, pointY;
    for (std::size_t i = i0; i < n; ++i) {
        pointX.push_back(px(x[i]));
        pointY.push_back(py(y[i]));
        // Tested after the push, so that the line runs on to the first point beyond the right
        // edge.
        if (x[i] > xMax) break;
    }
    std::vector<ImVec2> points;
    const float columns = right - left;
    // Thinning keeps up to four points per column, so it can only pay off beyond that number: 2400
    // points for a plot 600 pixels wide.
    if (pointX.size() > std::size_t(columns) * 4) {
        // Many points per pixel column: the extremes of each column are enough.
        for (const std::size_t i : PlotRules::columnExtremes(pointX, pointY)) points.emplace_back(pointX[i], pointY[i]);
    } else {
        for (std::size_t i = 0; i < pointX.size(); ++i) points.emplace_back(pointX[i], pointY[i]);
    }
    // Segment by segment: a joined thick polyline cuts the tips of narrow peaks.
    for (std::size_t i = 1; i < points.size(); ++i) list->AddLine(points[i - 1], points[i], lineColour, 1.5f);
    if (data.barX && data.barY) {
        const ImU32 barColour = ImGui::GetColorU32(ImGuiCol_PlotHistogram, 0.8f);
        const std::size_t bars = std::min(data.barX->size(), data.barY->size());
        for (std::size_t i = 0; i < bars; ++i) {
            const float c = (*data.barX)[i], h = (*data.barY)[i];
            if (h == 0.0f || c + data.barWidth < xMin || c - data.barWidth > xMax) continue;
            // At least one pixel wide, so narrow bars stay visible when zoomed out.
            const float l = px(c - 0.5 * data.barWidth), r = std::max(px(c + 0.5 * data.barWidth), l + 1.0f);
            list->AddRectFilled(ImVec2(l, py(h)), ImVec2(r, py(0.0)), barColour);
        }
    }
    for (float v : data.verticalLines)
        if (v >= xMin && v <= xMax) list->AddLine(ImVec2(px(v), top), ImVec2(px(v), bottom), IM_COL32(80, 160, 255, 255), 1.5f);
    for (float s : sticks.x)
        if (s >= xMin && s <= xMax) list->AddLine(ImVec2(px(s), py(sticks.y0)), ImVec2(px(s), py(sticks.y1)), stickColour);
    for (std::size_t i = 0; i < data.markerX.size(); ++i) {
        // Markers beyond the end of markerY reuse its last value, which is how a single entry
        // serves them all; with no entry they sit at 0.
        const float my = data.markerY.empty() ? 0.0f : data.markerY[std::min(i, data.markerY.size() - 1)];
        const ImVec2 c(px(data.markerX[i]), py(my));
        list->AddTriangleFilled(ImVec2(c.x, c.y - 6.0f), ImVec2(c.x - 5.0f, c.y + 4.0f), ImVec2(c.x + 5.0f, c.y + 4.0f),
                                IM_COL32(230, 60, 50, 255));
    }
    if (showLegend) {
        struct Entry {
            const char* name;
            ImU32 colour;
        };
        std::vector<Entry> entries;
        // A part is listed only if it has both a name and data. The entries are collected first
        // because the box is sized from their number and the widest name.
        if (data.lineName && !x.empty()) entries.push_back({data.lineName, lineColour});
        if (data.barName && data.barX && !data.barX->empty()) entries.push_back({data.barName, ImGui::GetColorU32(ImGuiCol_PlotHistogram, 0.8f)});
        if (data.stickName && !sticks.x.empty()) entries.push_back({data.stickName, stickColour});
        for (std::size_t i = 0; i < data.verticalLines.size() && i < data.verticalLineNames.size(); ++i)
            if (data.verticalLineNames[i]) entries.push_back({data.verticalLineNames[i], IM_COL32(80, 160, 255, 255)});
        if (data.markerName && !data.markerX.empty()) entries.push_back({data.markerName, IM_COL32(230, 60, 50, 255)});
        if (!entries.empty()) {
            const float row = ImGui::GetTextLineHeight(), swatch = row * 0.7f, pad = 5.0f;
            float nameWidth = 0.0f;
            for (const Entry& e : entries) nameWidth = std::max(nameWidth, ImGui::CalcTextSize(e.name).x);
            const ImVec2 corner(right - pad - (pad * 3.0f + swatch + nameWidth), top + pad);
            const ImVec2 end(right - pad, corner.y + pad * 2.0f + row * float(entries.size()));
            list->AddRectFilled(corner, end, ImGui::GetColorU32(ImGuiCol_PopupBg, 0.85f));
            list->AddRect(corner, end, frame);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const float rowTop = corner.y + pad + row * float(i);
                const ImVec2 box(corner.x + pad, rowTop + (row - swatch) * 0.5f);
                list->AddRectFilled(box, ImVec2(box.x + swatch, box.y + swatch), entries[i].colour);
                list->AddText(ImVec2(box.x + swatch + pad, rowTop), text, entries[i].name);
            }
        }
    }
    // The frame comes after the clip is lifted, so data that reaches the edge doesn't paint over
    // it.
    list->PopClipRect();
    list->AddRect(ImVec2(left, top), ImVec2(right, bottom), frame);
    return changed;
}
