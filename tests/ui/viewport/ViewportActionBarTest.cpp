/*
 * Draws the viewport window in real ImGui frames and checks its action bar, the pen's flyout and
 * the context menu, followed by two pure functions for fading and pen colours. Input is queued in
 * the ImGui test context and takes effect when frame() draws, so a test moves the mouse, draws,
 * and only then looks at the result. Button positions are worked out from the window's own layout
 * values, which exist once it has been drawn.
 */
#include "EditToolHarness.h"

#include "scene/RegistryIds.h"
#include "scene/components/CameraData.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/ImGuiTestContext.h"
#include "ui/shell/LayerStack.h"
#include "ui/viewport/EditTools.h"
#include "ui/viewport/MouseActions.h"
#include "ui/viewport/ViewportActionBar.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

namespace {

using edittest::EditToolHarness;

// The viewport window drawn in ImGui frames, with the clock standing still so that the
// action bar never fades.
class ViewportActionBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.ui->setInputManager(h.input.get());
        h.viewportWindow->clock = [] { return 0.0; };
        imgui.mouseMove(ImVec2(640, 400));
        // ImGui needs a few frames before new windows have their final size and hover state, and
        // barButton() needs the window to exist.
        for (int i = 0; i < 3; ++i) frame();
    }
    // The interface context holds a plain pointer, which is cleared while the input manager is
    // still alive.
    void TearDown() override { h.ui->setInputManager(nullptr); }

    void frame() {
        imgui.frame([this] {
            LayerStack& stack = h.ui->layerStack();
            // Both pointers are reset so that they show what this frame finds under the mouse, not
            // what an earlier one left behind.
            stack.activeViewportWindow = nullptr;
            stack.hoveredViewportWindow = nullptr;
            stack.tiledLayout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
            h.viewportWindow->onImGuiRender();
        });
    }
    // Draws a frame for each change, so that press and release are seen separately. Button 0 is
    // the left one, 1 the right.
    void press(int button, bool down) {
        imgui.mouseButton(down, button);
        frame();
    }

    // The centre of the action bar's button in `row`, `column` buttons to the right
    // (column 1 on is the flyout; a colour button sits before "C").
    ImVec2 barButton(int row, float columnOffset = 0.0f) {
        const ImGuiWindow* window = ImGui::FindWindowByName(h.viewportWindow->title.c_str());
        const ImGuiStyle& style = ImGui::GetStyle();
        const float width = 1.5f * h.viewportWindow->actionButtonSize[0];
        const float height = h.viewportWindow->actionButtonSize[1];
        const ImVec2 start = window->DC.CursorStartPos;
        return ImVec2(start.x + 10.0f + 0.5f * width + columnOffset,
                      start.y + 10.0f + static_cast<float>(row) * (height + style.ItemSpacing.y) + 0.5f * height);
    }

    std::vector<Scene::OSDDrawingPoint>& points() {
        const std::uint32_t view = h.structure->cameraManager.activeCamera();
        return h.structure->registry.get<Scene::CameraOSDDrawingComponent>(toEntity(view)).points;
    }

    uitest::ImGuiTestContext imgui;
    EditToolHarness h;
};

TEST_F(ViewportActionBarTest, APenStrokeEndsInTheEndMarkAndCEmptiesTheDrawingAsOneUndoStep) {
    h.install<DrawOnScreenTool>(0);
    // The pen goes down at (640, 400), where SetUp left the mouse, so the stroke holds at least
    // that point, the one at (700, 420) and the end mark.
    press(0, true);
    imgui.mouseMove(ImVec2(700, 420));
    frame();
    press(0, false);
    frame();
    ASSERT_GE(points().size(), 3u);
    EXPECT_EQ(points().back().x, -1.0f) << "the stroke ends in (-1, -1)";
    EXPECT_EQ(points().back().y, -1.0f);
    const std::size_t stroke = points().size();

    // Hovering Draw On-Screen opens its flyout; the mouse moves right into it onto "C".
    constexpr int kDrawRow = 6;
    // The row is a fixed number, so a reordered table stops the test here instead of making it
    // click another button.
    ASSERT_EQ(mouseActionTable[kDrawRow].id, ToolId::DrawOnScreen);
    imgui.mouseMove(barButton(kDrawRow));
    frame();
    ASSERT_EQ(h.viewportWindow->penFlyoutOpen, 1);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = 1.5f * h.viewportWindow->actionButtonSize[0];
    // From middle to middle: half a button, a spacing, the square colour button, a spacing and
    // half of C, which is as wide as the first button.
    const float cOffset = width + style.ItemSpacing.x + ImGui::GetFrameHeight() + style.ItemSpacing.x;
    imgui.mouseMove(barButton(kDrawRow, cOffset));
    frame();
    EXPECT_EQ(h.viewportWindow->penFlyoutOpen, 1) << "the flyout stays open while the mouse is in it";
    // Drawing the stroke has left its own marks, so both records are reset to count the clearing
    // alone.
    h.structure->sceneContext()->modified = 0;
    h.window.clear();
    press(0, true);
    press(0, false);
    h.window.flush();
    EXPECT_TRUE(points().empty()) << "C cleared the " << stroke << " points, and the click drew none";
    EXPECT_EQ(h.structure->sceneContext()->modified, 1);
    EXPECT_EQ(h.window.snapshots, (std::vector<std::uint16_t>{static_cast<std::uint16_t>(SnapshotKind::Cameras)}));
}

TEST_F(ViewportActionBarTest, ThePenFlyoutOpensOnlyForTheActivePen) {
    h.install<DrawOnScreenTool>(0);
    h.slots[0]->setTool(ToolId::RotateCamera);
    imgui.mouseMove(barButton(6));
    frame();
    imgui.mouseMove(barButton(6, 1.5f * h.viewportWindow->actionButtonSize[0] + 8.0f));
    frame();
    EXPECT_EQ(h.viewportWindow->penFlyoutOpen, 0) << "another tool is active";
}

TEST_F(ViewportActionBarTest, ClickingAToolButtonSwitchesTheLeftButtonsTool) {
    h.install<DrawOnScreenTool>(0);
    // The pen stays installed but is not active, which makes the click below a real switch.
    h.slots[0]->setTool(ToolId::RotateCamera);
    imgui.mouseMove(barButton(6));
    frame();
    press(0, true);
    press(0, false);
    EXPECT_EQ(h.slots[0]->current(), ToolId::DrawOnScreen);
}

TEST_F(ViewportActionBarTest, ARightClickOnTheImageOpensTheContextMenuUnlessAToolHoldsTheButton) {
    const std::string popup = h.viewportWindow->title;
    const auto menuOpen = [&popup] {
        ImGuiWindow* window = ImGui::FindWindowByName(popup.c_str());
        // Before its first frame the window cannot be found, which counts as a closed menu. The
        // popup's id is looked up within that window, under the same title.
        return window && ImGui::IsPopupOpen(window->GetID(popup.c_str()), ImGuiPopupFlags_None);
    };
    // Stands for a rubber band or another right drag in progress, whose release must not open the
    // menu.
    h.input->capturedButtons.insert(InputButton::Right);
    press(1, true);
    press(1, false);
    frame();
    EXPECT_FALSE(menuOpen())
        << "a right drag of a tool";
    h.input->capturedButtons.clear();
    press(1, true);
    press(1, false);
    frame();
    EXPECT_TRUE(menuOpen());
}

TEST(ActionBarOpacity, FadesOverHalfASecondAfterTwoIdleSeconds) {
    struct Case {
        const char* name;
        double idle;
        float opacity;
    };
    const Case cases[] = {
        {"just moved", 0.0, 1.0f},
        {"still full at 1.99 s", 1.99, 1.0f},
        {"half way through the fade", 2.25, 0.5f},
        {"gone after 2.5 s", 2.6, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(actionBarOpacity(c.idle), c.opacity, 1e-6f) << c.name;
}

TEST(PenColor, ChannelsRoundToBytesWithRedLowest) {
    EXPECT_EQ(penColorFromChannels({1.0f, 0.0f, 0.0f, 1.0f}), 0xFF0000FFu);
    // 0.5 * 255 = 127.5 rounds to 0x80 for red, 1.5 is clamped to 0xFF for green and -0.2 to 0 for
    // blue, with alpha in the highest byte.
    EXPECT_EQ(penColorFromChannels({0.5f, 1.5f, -0.2f, 1.0f}), 0xFF00FF80u) << "clamped, then rounded";
}

}  // namespace
