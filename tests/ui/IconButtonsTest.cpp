/*
 * Draws a small toolbar of two visibility toggles and a delete button, then clicks and hovers them
 * by the positions it recorded. Each run of the toolbar stores ids, widths and centres, so a test
 * needs one frame before it can aim the mouse, and another after a change before it compares.
 */
#include "ui/shell/IconButtons.h"

#include "ImGuiTestContext.h"

#include <gtest/gtest.h>

namespace {

using uitest::ImGuiTestContext;

struct Toolbar {
    bool enabled = true;
    bool visible = true;
    int deletes = 0;
    ImVec2 toggleCentre{}, deleteCentre{};
    ImGuiID toggleId = 0, otherToggleId = 0;
    float toggleWidth = 0;
    float expectedWidth = 0;

    void operator()() {
        ImGuiTestContext::inWindow("Toolbar", ImVec2(0, 0), ImVec2(400, 200), [this] {
            visibilityToggleButton([this] { visible = !visible; }, "visible", visible, true, "Show or hide");
            // The GetItem calls describe the item submitted last, so they must directly follow
            // their button.
            toggleId = ImGui::GetItemID();
            toggleWidth = ImGui::GetItemRectSize().x;
            expectedWidth = toggleButtonWidth();
            toggleCentre = centre();
            ImGui::SameLine();
            visibilityToggleButton([] {}, "visibleOther", visible, true, "");
            otherToggleId = ImGui::GetItemID();
            ImGui::SameLine();
            deleteButton([this] { ++deletes; }, "delete", enabled, "Delete the atom");
            deleteCentre = centre();
        });
    }
    static ImVec2 centre() {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    }
};

TEST(IconButtonsTest, ADisabledButtonIgnoresClicksAndShowsItsTooltipAfterTheDelay) {
    ImGuiTestContext ui;
    Toolbar bar;
    bar.enabled = false;
    auto body = [&] { bar(); };
    ui.frame(body);
    ui.click(bar.deleteCentre, body);
    EXPECT_EQ(bar.deletes, 0);

    ui.mouseMove(ImVec2(bar.deleteCentre.x, 150));  // away, then back: the delay starts over
    ui.frame(body);
    ui.mouseMove(bar.deleteCentre);
    // Seven frames of 0.05 s make 0.35 s, short of the delay; the two further frames below bring
    // it to 0.45 s.
    ui.frames(0.35f, body, 0.05f);
    EXPECT_FALSE(ImGuiTestContext::tooltipShown()) << "0.35 s";
    ui.frames(0.1f, body, 0.05f);
    EXPECT_TRUE(ImGuiTestContext::tooltipShown()) << "past 0.40 s";

    bar.enabled = true;
    ui.click(bar.deleteCentre, body);
    EXPECT_EQ(bar.deletes, 1);
}

TEST(IconButtonsTest, ATogglesIdentityComesFromItsIdNotItsGlyph) {
    ImGuiTestContext ui;
    Toolbar bar;
    auto body = [&] { bar(); };
    ui.frame(body);
    const ImGuiID onId = bar.toggleId;
    const float onWidth = bar.toggleWidth;
    EXPECT_NE(bar.toggleId, bar.otherToggleId) << "same glyph, different ids";

    ui.click(bar.toggleCentre, body);
    EXPECT_FALSE(bar.visible) << "the click runs the action, which flips the state";
    // The action runs inside the call that draws the toggle, so the values stored during the click
    // may still belong to the old glyph. This frame draws the new state.
    ui.frame(body);
    EXPECT_EQ(bar.toggleId, onId);
    EXPECT_FLOAT_EQ(bar.toggleWidth, onWidth) << "both glyphs give one width";
    EXPECT_FLOAT_EQ(onWidth, bar.expectedWidth);
}

}  // namespace
