/*
 * Checks the About window's layout arithmetic on its own, then draws the window in ImGui frames
 * and drives it with clicks and keys. Opening an address is replaced by a callback that records
 * it, so no browser is involved. Each frame also draws a second window, which can take the focus
 * away.
 */
#include "ui/windows/AboutWindow.h"

#include "ui/ImGuiTestContext.h"

#include "ui/shell/LayerStack.h"
#include "ui/windows/AboutRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

TEST(AboutRules, TheWindowGrowsWithTheScaleAndTheLines) {
    const ImVec2 one = AboutRules::windowSize(1.0f, 13.0f, 4.0f, 8.0f, 3);
    EXPECT_FLOAT_EQ(one.x, 600.0f);
    // One row is 13 + 4 = 17 high and the padding counts twice, so three lines give 2 + 204 + 16 =
    // 222. At scale 2 the height is 447 rather than 444, so it does not simply double.
    EXPECT_FLOAT_EQ(one.y, 2.0f + 17.0f * 12.0f + 16.0f);
    const ImVec2 two = AboutRules::windowSize(2.0f, 26.0f, 8.0f, 16.0f, 3);
    EXPECT_FLOAT_EQ(two.x, 1200.0f);
    EXPECT_FLOAT_EQ(two.y, 7.0f + 34.0f * 12.0f + 32.0f);
    EXPECT_FLOAT_EQ(AboutRules::windowSize(1.0f, 13.0f, 4.0f, 8.0f, 4).y - one.y, 17.0f);
    // The button's text width is rounded up from 40.2 to 41 before the padding is added, which
    // puts the button at 435.
    EXPECT_FLOAT_EQ(AboutRules::closeButtonX(500.0f, 40.2f, 8.0f, 8.0f), 500.0f - (41.0f + 16.0f + 8.0f));
}

class AboutWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        AboutWindowServices services;
        services.openUrl = [this](const std::string& url) { opened.push_back(url); };
        about = std::make_unique<ImGuiLayerAbout>(&stack, services);
    }
    std::function<void()> body() {
        return [this] {
            ImGuiTestContext::inWindow("Other", ImVec2(0, 0), ImVec2(200, 200), [] { ImGui::TextUnformatted("x"); });
            about->onImGuiRender();
        };
    }
    // Members are destroyed in reverse order, so the window goes before the layer stack it points
    // to, and both go before the ImGui context.
    ImGuiTestContext ui;
    LayerStack stack{nullptr};
    std::unique_ptr<ImGuiLayerAbout> about;
    std::vector<std::string> opened;
};

TEST_F(AboutWindowTest, FixedSizeCentredAndItsLinkOpensItsOwnAddress) {
    ui.frame(body());
    ui.frame(body());
    ImGuiWindow* window = ImGuiTestContext::window(ImGuiLayerAbout::kWindowName);
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Size.x, 600.0f) << "UI scale 1 without a UI context";
    EXPECT_FLOAT_EQ(window->Size.y, about->lastSize.y);
    // The window's middle has to lie at (640, 400), within one pixel to allow for rounding.
    EXPECT_NEAR(window->Pos.x + 0.5f * window->Size.x, 640.0f, 1.0f);
    EXPECT_NEAR(window->Pos.y + 0.5f * window->Size.y, 400.0f, 1.0f);
    // Without the icon the text column still starts after the fixed icon column.
    EXPECT_FALSE(about->titleText.empty());
    EXPECT_EQ(about->linkTarget, kVexoralWebsite);

    // The link sits on the fourth line of the text column, after its caption.
    const float column = window->Pos.x + window->WindowPadding.x + AboutRules::iconColumnWidth(1.0f);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float captionWidth = ImGui::CalcTextSize(about->linkCaption.c_str()).x;
    // The last 20 pixels move the point from the start of the link into its text, and three line
    // heights lead down to the fourth line.
    const ImVec2 link(column + 8.0f + captionWidth + GImGui->Style.ItemSpacing.x + 20.0f,
                      window->DC.CursorStartPos.y + 4.0f + 3.0f * line + 0.5f * ImGui::GetTextLineHeight());
    ui.click(link, body());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], kVexoralWebsite);
    EXPECT_FALSE(about->closed);
}

TEST_F(AboutWindowTest, EnterReleasedWithAnotherWindowFocusedCloses) {
    ui.frame(body());
    ui.click(ImVec2(50, 50), body()); // the other window takes the focus
    EXPECT_FALSE(about->closed);
    // The key closes the window although the focus is elsewhere.
    ui.pressKey(ImGuiKey_Enter, body());
    EXPECT_TRUE(about->closed);
}

TEST_F(AboutWindowTest, EscapeCloses) {
    ui.frame(body());
    ui.pressKey(ImGuiKey_Escape, body());
    EXPECT_TRUE(about->closed);
}

} // namespace
