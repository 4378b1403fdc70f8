/*
 * Adds key tests, a delayed hover test, a window lookup and two widgets on top of ImGui's public
 * and internal API. Both widgets work in the same order: compute the box at the cursor, advance
 * the layout with ItemSize, register the box with ItemAdd, and draw only if it is not clipped.
 * Only the hover test keeps state between frames, in the current window's storage.
 */
#include "ui/shell/ImGuiCompat.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

// Separator text geometry of the newer widget: padding around the label, line thickness.
constexpr float kSeparatorTextPaddingX = 20.0f;
constexpr float kSeparatorTextPaddingY = 3.0f;
constexpr float kSeparatorTextThickness = 1.0f;

// A sweep takes this long; the segment is this fraction of the frame.
constexpr double kSweepSeconds = 1.25;
constexpr float kSegmentFraction = 0.3f;

// An item without an id that moves or changes size gets a new key, so its hover starts over.
ImGuiID hoverItemKey(ImGuiContext& g) {
    // Text and other id-less items are told apart by their rectangle.
    if (g.LastItemData.ID != 0) return g.LastItemData.ID;
    const ImRect& r = g.LastItemData.Rect;
    const float corners[4] = {r.Min.x, r.Min.y, r.Max.x, r.Max.y};
    return ImHashData(corners, sizeof(corners), 0x9e3779b9u);
}

}  // namespace

bool isNamedKeyPressed(ImGuiKey_ key, bool repeat) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); }
bool isNamedKeyReleased(ImGuiKey_ key) { return ImGui::IsKeyReleased(ImGui::GetKeyIndex(key)); }
bool isNamedKeyDown(ImGuiKey_ key) { return ImGui::IsKeyDown(ImGui::GetKeyIndex(key)); }

bool isItemHoveredDelayed(ImGuiHoveredFlags flags) {
    // Disabled items count as hovered too. Returning here leaves the stored frame number to age,
    // which is how a later hover is recognised as new.
    if (!ImGui::IsItemHovered(flags | ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // There is one set of three values per window, not per item, so a window times one hovered
    // item at a time.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    static const ImGuiID idKey = ImHashStr("##HoverDelayItem");
    static const ImGuiID frameKey = ImHashStr("##HoverDelayFrame");
    static const ImGuiID startKey = ImHashStr("##HoverDelayStart");

    const ImGuiID item = hoverItemKey(g);
    const int frame = ImGui::GetFrameCount();
    const float now = static_cast<float>(ImGui::GetTime());
    // A hover that skipped a frame, or moved to another item, starts over.
    if (storage->GetInt(idKey) != static_cast<int>(item) || storage->GetInt(frameKey, -10) < frame - 1) {
        storage->SetInt(idKey, static_cast<int>(item));
        storage->SetFloat(startKey, now);
    }
    storage->SetInt(frameKey, frame);
    // The small tolerance absorbs float rounding when the elapsed time only just reaches the
    // delay.
    return now - storage->GetFloat(startKey, now) >= kItemHoverDelaySeconds - 1e-4f;
}

ImGuiWindow* topWindowAt(ImVec2 position) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return nullptr;
    const ImGuiStyle& style = g->Style;
    // Back to front, as ImGui's hover test walks them; resizable windows grab a margin more.
    for (int i = g->Windows.Size - 1; i >= 0; --i) {
        ImGuiWindow* window = g->Windows[i];
        // WasActive refers to the previous frame, so windows not yet submitted in this one are
        // still found.
        if (!window->WasActive || window->Hidden || (window->Flags & ImGuiWindowFlags_NoMouseInputs)) continue;
        ImRect bounds = window->OuterRectClipped;
        const bool fixed = (window->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoResize |
                                             ImGuiWindowFlags_AlwaysAutoResize)) != 0;
        // With no touch padding, a resizable window whose right edge is at 200 is still hit at
        // 203, while a fixed one ends at 200.
        bounds.Expand(fixed ? style.TouchExtraPadding : ImMax(style.TouchExtraPadding, ImVec2(4.0f, 4.0f)));
        if (bounds.Contains(position)) return window;
    }
    return nullptr;
}

void separatorText(const char* label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves out an id suffix after "##", so that it is neither measured nor drawn.
    const char* labelEnd = ImGui::FindRenderedTextEnd(label);
    const ImVec2 labelSize = ImGui::CalcTextSize(label, labelEnd, false);

    const ImVec2 pos = window->DC.CursorPos;
    // At least the label and its padding: a label 60 wide asks for 100 even in a narrower region.
    const float width = std::max(ImGui::GetContentRegionAvail().x, labelSize.x + 2.0f * kSeparatorTextPaddingX);
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + labelSize.y + 2.0f * kSeparatorTextPaddingY));
    // Comes before the clipping test, so a separator scrolled out of view still takes up its room.
    ImGui::ItemSize(bb.GetSize(), 0.0f);
    if (!ImGui::ItemAdd(bb, 0)) return;

    const ImVec2 labelPos(pos.x + kSeparatorTextPaddingX, pos.y + kSeparatorTextPaddingY);
    const float lineY = std::round(bb.GetCenter().y);
    const ImU32 lineColor = ImGui::GetColorU32(ImGuiCol_Separator);
    ImDrawList* draw = window->DrawList;
    if (labelSize.x > 0.0f) {
        // The lines stop one item spacing short of the label. With the box starting at 10, a label
        // 60 wide and spacing 8, the label starts at 30, the left line ends at 22 and the right
        // one begins at 98.
        const float leftEnd = labelPos.x - style.ItemSpacing.x;
        const float rightStart = labelPos.x + labelSize.x + style.ItemSpacing.x;
        if (leftEnd > bb.Min.x) draw->AddLine(ImVec2(bb.Min.x, lineY), ImVec2(leftEnd, lineY), lineColor, kSeparatorTextThickness);
        if (rightStart < bb.Max.x)
            draw->AddLine(ImVec2(rightStart, lineY), ImVec2(bb.Max.x, lineY), lineColor, kSeparatorTextThickness);
        ImGui::RenderTextEllipsis(draw, labelPos, ImVec2(bb.Max.x, bb.Max.y), bb.Max.x, bb.Max.x, label, labelEnd,
                                  &labelSize);
    } else {
        draw->AddLine(ImVec2(bb.Min.x, lineY), ImVec2(bb.Max.x, lineY), lineColor, kSeparatorTextThickness);
    }
}

// Returns the segment as fractions of the bar's width. The head runs from 0 to 1.3, so the tail
// can leave on the right: at 0.625 s the phase is 0.5, the head 0.65 and the segment 0.35 to 0.65.
// Early in a sweep the clamp cuts the tail, so at phase 0.1 it spans 0 to 0.13.
BarSegment indeterminateBarSegment(double time) {
    // The segment enters at the left edge and leaves at the right one, then starts again.
    const double phase = std::fmod(std::fabs(time), kSweepSeconds) / kSweepSeconds;
    const float head = static_cast<float>(phase) * (1.0f + kSegmentFraction);
    return {std::clamp(head - kSegmentFraction, 0.0f, 1.0f), std::clamp(head, 0.0f, 1.0f)};
}

void progressBarIndeterminate(const ImVec2& size, const char* overlay) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pos = window->DC.CursorPos;
    // A size of 0 falls back to the current item width and the height of one framed line; a
    // negative one is measured back from the end of the available region.
    const ImVec2 frameSize =
        ImGui::CalcItemSize(size, ImGui::CalcItemWidth(), ImGui::GetFontSize() + style.FramePadding.y * 2.0f);
    const ImRect bb(pos, ImVec2(pos.x + frameSize.x, pos.y + frameSize.y));
    ImGui::ItemSize(frameSize, style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, 0)) return;

    ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
    // The fill stays inside the border, so it does not paint over it.
    const ImRect inner(ImVec2(bb.Min.x + style.FrameBorderSize, bb.Min.y + style.FrameBorderSize),
                       ImVec2(bb.Max.x - style.FrameBorderSize, bb.Max.y - style.FrameBorderSize));
    const BarSegment segment = indeterminateBarSegment(ImGui::GetTime());
    // At the very start of a sweep both ends are 0 and there is nothing to fill.
    if (segment.end > segment.start)
        ImGui::RenderRectFilledRangeH(window->DrawList, inner, ImGui::GetColorU32(ImGuiCol_PlotHistogram),
                                      segment.start, segment.end, style.FrameRounding);
    if (overlay != nullptr && overlay[0] != '\0') {
        // Centred over the whole frame and clipped to it, drawn last so that it lies above the
        // moving segment.
        const ImVec2 overlaySize = ImGui::CalcTextSize(overlay, nullptr);
        ImGui::RenderTextClipped(bb.Min, bb.Max, overlay, nullptr, &overlaySize, ImVec2(0.5f, 0.5f), &bb);
    }
}
