#include "ImGuiTestContext.h"

#include "ui/shell/ItemTooltip.h"

#include <gtest/gtest.h>

#include <string>

// A text cut by its field or label is given whole in a tooltip as soon as it is hovered;
// one that fits shows only its description, after the hover delay.
TEST(ItemTooltipTest, ACutTextIsGivenWholeOnHover) {
    struct Case {
        const char* name;
        float roomOfText;  // the room as a share of the text's width
        const char* detail;
        bool shownAtOnce, shownLater;
    };
    const Case cases[] = {
        {"cut, no description", 0.5f, "", true, true},
        {"cut, with a description", 0.5f, "The name of the structure.", true, true},
        {"fits exactly", 1.0f, "", false, false},
        {"fits, its description after the delay", 1.5f, "The name of the structure.", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::ImGuiTestContext ui;
        const std::string text = "rutile, TiO2 at 295 K";
        ImVec2 centre;
        auto body = [&] {
            uitest::ImGuiTestContext::inWindow("form", ImVec2(0, 0), ImVec2(400, 100), [&] {
                const float room = ImGui::CalcTextSize(text.c_str()).x * c.roomOfText;
                ImGui::Button("##field", ImVec2(room, 0.0f));
                showWholeTextWhenCut(text, room, c.detail);
                centre = ImVec2(0.5f * (ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x),
                                0.5f * (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y));
            });
        };
        ui.frame(body);
        ui.mouseMove(centre);
        ui.frame(body);
        ui.frame(body);
        EXPECT_EQ(uitest::ImGuiTestContext::tooltipShown(), c.shownAtOnce) << "at once";
        ui.frames(1.5f, body);
        EXPECT_EQ(uitest::ImGuiTestContext::tooltipShown(), c.shownLater) << "after the delay";
        ui.mouseMove(ImVec2(390, 90));
        ui.frames(0.2f, body);
        EXPECT_FALSE(uitest::ImGuiTestContext::tooltipShown()) << "nothing once the pointer left";
    }
    EXPECT_TRUE(textIsCut(10.6f, 10.0f));
    EXPECT_FALSE(textIsCut(10.4f, 10.0f)) << "rounding of a fitted width is no cut";
}
