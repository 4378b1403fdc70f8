/*
 * Runs a LayerStack frame by frame to check how its default layout layer arranges the tool windows
 * at start-up. The fixture's stack has a null main window, and each frame() draws the whole stack
 * once, so the tests count frames to know when the layer acts and when it is gone. The last test
 * builds its own stack per case to compare a fresh start with a saved arrangement.
 */
#include "ImGuiTestContext.h"

#include "ui/shell/DefaultLayout.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/TiledLayout.h"

#include <gtest/gtest.h>

#include <string>

using uitest::ImGuiTestContext;

namespace {

struct DefaultLayoutTest : ::testing::Test {
    void frame() {
        ui.frame([this] { stack.drawFrame(); });
    }
    bool defaultLayoutLayerPresent() const { return stack.findByType(LayerTypeId::DefaultLayout) != nullptr; }

    // Declared before the stack, so the ImGui context is created first and destroyed last.
    ImGuiTestContext ui;
    LayerStack stack{nullptr};
};

TEST_F(DefaultLayoutTest, OnItsFourthFrameTheLayerBringsTheFirstToolWindowOfEachAreaToTheFrontAndCloses) {
    TiledLayout& layout = stack.tiledLayout;
    frame();
    frame();
    // The user picked other tabs in the frames before.
    layout.selectWindow("Previews###Previews");
    layout.selectWindow("Bonds###Bonds");
    layout.selectWindow("CHN###CHN");
    frame();
    // Still the user's choice after the third frame, which shows that the layer has not acted
    // early.
    EXPECT_TRUE(layout.isSelected("Bonds###Bonds"));
    frame(); // the fourth: the layer acts and closes
    for (const char* name : ImGuiLayerDefaultLayout::kFrontWindows) EXPECT_TRUE(layout.isSelected(name)) << name;
    EXPECT_EQ(GImGui->NavWindow, ImGuiTestContext::window(TiledLayout::kHostWindowName));
    frame();
    EXPECT_FALSE(defaultLayoutLayerPresent());
    // With the layer gone, a later pick has to survive the next frame.
    layout.selectWindow("Bonds###Bonds");
    frame();
    EXPECT_TRUE(layout.isSelected("Bonds###Bonds")) << "it acts once";
}

TEST_F(DefaultLayoutTest, WindowsTheUserClosedAreSkippedAndTheLayerStillCloses) {
    for (const std::int32_t type : {LayerTypeId::Navigator, LayerTypeId::Atoms}) stack.findByType(type)->closed = true;
    // Two frames more than the four the layer needs, so it has both acted and been removed.
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_FALSE(defaultLayoutLayerPresent());
    EXPECT_FALSE(stack.tiledLayout.isTab("Navigator###Navigator"));
    EXPECT_TRUE(stack.tiledLayout.isSelected("Previews###Previews")) << "the tile keeps a window that is there";
    EXPECT_TRUE(stack.tiledLayout.isSelected("Bonds###Bonds"));
    EXPECT_TRUE(stack.tiledLayout.isSelected("Inspector###Inspector"));
}

TEST_F(DefaultLayoutTest, AFirstStartGetsTheDefaultArrangementAndASavedOneIsKept) {
    struct Case {
        const char* name;
        bool saved;
        float expectedLeft;
    };
    for (const Case& c : {Case{"no layout section in the settings", false, 0.225f},
                          Case{"a layout section read from the settings", true, 0.4f}}) {
        SCOPED_TRACE(c.name);
        ImGuiTestContext context;
        LayerStack fresh(nullptr);
        TiledLayout::Ratios ratios;
        // Both cases start with a left ratio of 0.4. Set through setRatios it does not count as
        // saved and the first frame replaces it with 0.225; read from a settings line it is kept.
        ratios.left = 0.4f;
        if (c.saved) fresh.tiledLayout.readSettingsLine("Ratios=0.4000,0.5500,0.3000,0.4000,0.3330");
        else fresh.tiledLayout.setRatios(ratios);
        context.frame([&fresh] { fresh.drawFrame(); });
        EXPECT_FLOAT_EQ(fresh.tiledLayout.ratios().left, c.expectedLeft);
        EXPECT_TRUE(fresh.tiledLayout.hasSavedArrangement());
        EXPECT_NE(fresh.dockSpaceId, 0u);
    }
}

} // namespace
