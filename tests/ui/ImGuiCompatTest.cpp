/*
 * Checks the helpers added on top of ImGui: the delayed hover, the separator with text and the
 * segment of the indeterminate progress bar. The hover tests choose the frame time themselves, so
 * the delay is reached after a known number of frames.
 */
#include "ui/shell/ImGuiCompat.h"

#include "ImGuiTestContext.h"

#include <gtest/gtest.h>

namespace {

using uitest::ImGuiTestContext;

// A window with one disabled button, reporting whether the delayed hover held this frame.
struct DisabledButton {
    bool hovered = false;
    ImVec2 centre{};
    void operator()() {
        ImGuiTestContext::inWindow("Buttons", ImVec2(0, 0), ImVec2(300, 200), [this] {
            ImGui::BeginDisabled(true);
            ImGui::Button("Disabled", ImVec2(120, 30));
            ImGui::EndDisabled();
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            centre = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
            // Asks about the item submitted last, so it must come before the next button.
            // EndDisabled submits no item and leaves the disabled one current.
            hovered = isItemHoveredDelayed();
            ImGui::Button("Other", ImVec2(120, 30));
        });
    }
};

TEST(ImGuiCompatTest, DelayedHoverHoldsAfterTheDelayEvenOnADisabledButton) {
    ImGuiTestContext ui;
    DisabledButton button;
    ui.frame([&] { button(); });
    ui.mouseMove(button.centre);
    ui.frame([&] { button(); }, 0.1f);  // hover starts here
    // The 0.1 s frame in which the hover begins does not count: with it the total would be 0.45 s,
    // already past the delay. Seven steps give 0.35 s, and the eighth reaches 0.40 s.
    ui.frames(0.35f, [&] { button(); }, 0.05f);
    EXPECT_FALSE(button.hovered) << "0.35 s is before the delay";
    ui.frame([&] { button(); }, 0.05f);
    EXPECT_TRUE(button.hovered) << "0.40 s";
    ui.frame([&] { button(); }, 0.05f);
    EXPECT_TRUE(button.hovered);
}

TEST(ImGuiCompatTest, DelayedHoverStartsOverWhenThePointerLeavesOrMovesToAnotherItem) {
    ImGuiTestContext ui;
    DisabledButton button;
    ui.frame([&] { button(); });
    ui.mouseMove(button.centre);
    ui.frames(0.6f, [&] { button(); }, 0.05f);
    ASSERT_TRUE(button.hovered);

    // The buttons are 30 high with ImGui's default spacing of 4, so the next centre is 34 below
    // and 38 still lands on that button.
    ui.mouseMove(ImVec2(button.centre.x, button.centre.y + 38.0f));  // over "Other"
    ui.frame([&] { button(); }, 0.05f);
    ui.mouseMove(button.centre);
    // The 0.6 s hovered earlier no longer count; the delay must run again in full.
    ui.frame([&] { button(); }, 0.05f);
    EXPECT_FALSE(button.hovered) << "the timer restarts when the hover is broken";
    ui.frames(0.4f, [&] { button(); }, 0.05f);
    EXPECT_TRUE(button.hovered);
}

TEST(ImGuiCompatTest, SeparatorTextTakesTheRowWidthAndALineOfText) {
    ImGuiTestContext ui;
    ImVec2 size{}, cursorAfter{}, cursorBefore{};
    float lineHeight = 0.0f;
    ui.frame([&] {
        ImGuiTestContext::inWindow("Sep", ImVec2(0, 0), ImVec2(400, 200), [&] {
            cursorBefore = ImGui::GetCursorScreenPos();
            separatorText("Heading##hidden");
            size = ImGui::GetItemRectSize();
            cursorAfter = ImGui::GetCursorScreenPos();
            lineHeight = ImGui::GetTextLineHeight();
        });
    });
    // With the default padding of 8 on both sides this is 400 - 16 = 384.
    EXPECT_FLOAT_EQ(size.x, 400.0f - 2.0f * ImGui::GetStyle().WindowPadding.x);
    EXPECT_FLOAT_EQ(size.y, lineHeight + 6.0f);
    EXPECT_GT(cursorAfter.y, cursorBefore.y + size.y - 0.5f) << "the next item starts below";
}

TEST(ImGuiCompatTest, IndeterminateBarSegmentSweepsThroughTheFrame) {
    float previousEnd = -1.0f;
    bool moved = false;
    for (double t = 0.0; t < 1.2; t += 0.1) {
        const BarSegment s = indeterminateBarSegment(t);
        EXPECT_GE(s.start, 0.0f);
        EXPECT_LE(s.end, 1.0f);
        EXPECT_LE(s.start, s.end);
        // The negative start value skips the comparison on the first step. The end may fall back
        // between steps; one increase is enough to show movement.
        if (previousEnd >= 0.0f && s.end > previousEnd) moved = true;
        previousEnd = s.end;
    }
    EXPECT_TRUE(moved);
    // Negative times, as the popups pass them, animate the same way.
    EXPECT_FLOAT_EQ(indeterminateBarSegment(-0.5).end, indeterminateBarSegment(0.5).end);
}

}  // namespace
