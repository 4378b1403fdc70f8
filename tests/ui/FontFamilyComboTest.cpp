/*
 * Opens the font combo with synthetic clicks and picks rows from its popup, checking the family
 * name written back and how often the combo reports a choice.
 */
#include "ImGuiTestContext.h"
#include "PopupRows.h"

#include "ui/shell/FontFamilyCombo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

class FontFamilyComboTest : public ::testing::Test {
protected:
    std::function<void()> body() {
        return [this] {
            ImGuiTestContext::inWindow("Label", ImVec2(0, 0), ImVec2(400, 300), [&] {
                if (fontFamilyCombo("Font##LabelFont", family, fonts)) ++clicks;
            });
        };
    }
    ImGuiWindow* open() {
        // The point falls inside the combo's frame at the top of the window. One more frame
        // follows the click, since a new popup can stay hidden while it measures itself.
        ui.click(ImVec2(50.0f, 15.0f), body());
        ui.frame(body());
        return ImGuiTestContext::windowShown("##Combo_00") ? ImGuiTestContext::window("##Combo_00") : nullptr;
    }

    ImGuiTestContext ui;
    std::vector<std::string> fonts{"DejaVu Sans Book", "DejaVu Sans Bold", "Liberation Serif Italic"};
    std::string family = "DejaVu Sans Bold";
    int clicks = 0;
};

TEST_F(FontFamilyComboTest, ClickChoosesTheFontByName) {
    ImGuiWindow* popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(clicks, 0); // opening is no choice
    ui.mouseMove(uitest::rowCentre(*popup, 2));
    ui.frame(body());
    EXPECT_EQ(GImGui->HoveredId, uitest::itemId(*popup, "Liberation Serif Italic##FLE2"));
    ui.click(uitest::rowCentre(*popup, 2), body());
    EXPECT_EQ(family, "Liberation Serif Italic");
    EXPECT_EQ(clicks, 1);
}

TEST_F(FontFamilyComboTest, ChoosingTheCurrentFontStillCounts) {
    ImGuiWindow* popup = open();
    ASSERT_NE(popup, nullptr);
    // Row 1 is the current family, so the name cannot show the choice; the count proves that true
    // means picked, not changed.
    ui.click(uitest::rowCentre(*popup, 1), body());
    EXPECT_EQ(family, "DejaVu Sans Bold");
    EXPECT_EQ(clicks, 1);
}

} // namespace
