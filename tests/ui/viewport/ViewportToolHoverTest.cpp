#include "EditToolHarness.h"

#include "ui/ImGuiTestContext.h"
#include "ui/shell/LayerStack.h"
#include "scene/RegistryIds.h"
#include "scene/components/CameraData.h"
#include "ui/viewport/CameraTools.h"
#include "ui/viewport/SelectionTools.h"
#include "ui/viewport/EditTools.h"
#include "ui/viewport/MoveObjectsTool.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using edittest::EditToolHarness;

constexpr ImGuiMouseCursor kOpenHand = 12;

// The viewport window drawn in ImGui frames with the mouse over its image; the entity
// "picked" under the mouse is whatever the test puts into the viewport's pick word.
class ViewportToolHoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.ui->setInputManager(h.input.get());
        imgui.mouseMove(ImVec2(640, 400));
        // Layout and hover settle over the first frames.
        for (int i = 0; i < 3; ++i) frame();
    }
    void TearDown() override { h.ui->setInputManager(nullptr); }

    void pick(std::uint32_t entity) { h.viewport->viewState.words[20] = entity; }
    // Draws one frame; the cursor ImGui ends it with.
    ImGuiMouseCursor frame() {
        imgui.frame([this] {
            LayerStack& stack = h.ui->layerStack();
            stack.activeViewportWindow = nullptr;
            stack.hoveredViewportWindow = nullptr;
            stack.tiledLayout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
            h.viewportWindow->onImGuiRender();
            if (overTheView) {
                ImGui::SetNextWindowPos(ImVec2(600, 360));
                ImGui::SetNextWindowSize(ImVec2(100, 100));
                ImGui::Begin("over the view", nullptr, ImGuiWindowFlags_NoSavedSettings);
                ImGui::End();
            }
        });
        return ImGui::GetMouseCursor();
    }

    bool overTheView = false;

    uitest::ImGuiTestContext imgui;
    EditToolHarness h;
};

TEST_F(ViewportToolHoverTest, TheMoveToolShowsAnOpenHandOverWhatItCanMove) {
    h.install<MoveObjectsTool>(0);
    const std::uint32_t a = h.atom({0, 0, 0});
    const std::uint32_t b = h.atom({3, 0, 0});
    pick(a);
    frame();
    ASSERT_EQ(h.structure->sceneContext()->hoveredEntity, a) << "the image is under the mouse";
    EXPECT_EQ(frame(), kOpenHand);

    pick(0xFFFFFFFFu);
    EXPECT_EQ(frame(), ImGuiMouseCursor_Arrow) << "empty space";

    h.structure->selection.setSelected(b, true);
    h.settle();
    pick(a);
    EXPECT_EQ(frame(), ImGuiMouseCursor_Arrow) << "with a selection only selected objects move";
    pick(b);
    EXPECT_EQ(frame(), kOpenHand);

    h.input->capturedButtons.insert(InputButton::Left);
    EXPECT_EQ(frame(), ImGuiMouseCursor_Arrow) << "a captured button leaves the cursor to the drag";
}

// Labels are dragged with the pan tool: over one the cursor becomes the open hand, a soft
// request that a firm one (a drag's closed hand) outranks.
TEST_F(ViewportToolHoverTest, ThePanToolShowsAnOpenHandOverALabel) {
    h.install<PanCameraTool>(0);
    const std::uint32_t label = h.structure->labelManager.create().entity;
    const std::uint32_t a = h.atom({0, 0, 0});
    h.window.clear(); // the tool's own arrow as it was chosen
    pick(a);
    frame();
    h.window.flush();
    EXPECT_TRUE(h.window.cursors.empty()) << "an atom asks for nothing";
    pick(label);
    frame();
    frame();
    h.window.flush();
    ASSERT_FALSE(h.window.cursors.empty());
    EXPECT_EQ(h.window.cursors.back(), Qt::OpenHandCursor);
}

TEST_F(ViewportToolHoverTest, ExpandAndDeleteFallBackToRotateCameraWithoutACell) {
    struct Case {
        const char* name;
        ToolId tool;
        std::int16_t settingCode;
        ToolId after;
    };
    const Case cases[] = {
        {"Expand Atoms without a cell", ToolId::ExpandAtoms, 0, ToolId::RotateCamera},
        {"Delete Objects without a cell", ToolId::DeleteObjects, 0, ToolId::RotateCamera},
        {"Delete Objects in a crystal stays", ToolId::DeleteObjects, 100, ToolId::DeleteObjects},
        {"Move Objects needs no cell", ToolId::MoveObjects, 0, ToolId::MoveObjects},
    };
    h.install<ExpandAtomsTool>(0);
    h.install<DeleteObjectsTool>(0);
    h.install<MoveObjectsTool>(0);
    for (const Case& c : cases) {
        *h.structure->unitCellContext() = Scene::UnitCellContext(c.settingCode, 5, 5, 5, 90, 90, 90);
        h.slots[0]->setTool(c.tool);
        frame();
        EXPECT_EQ(h.slots[0]->current(), c.after) << c.name;
    }
}

}  // namespace

namespace {

TEST_F(ViewportToolHoverTest, APenStrokeGoesIntoTheActiveViewAndEndsWhenTheButtonIsReleased) {
    h.install<DrawOnScreenTool>(0);
    const std::uint32_t view = h.structure->cameraManager.activeCamera();
    ASSERT_TRUE(h.structure->viewManager.isView(view));
    imgui.mouseButton(true);
    frame();
    imgui.mouseMove(ImVec2(700, 420));
    frame();
    EXPECT_EQ(h.viewport->viewState.getInt(14), -1) << "the pen asks for no picking";
    imgui.mouseButton(false);
    frame();
    frame();
    const auto& points = h.structure->registry.get<Scene::CameraOSDDrawingComponent>(toEntity(view)).points;
    ASSERT_EQ(points.size(), 3u) << "two points while held, then the end mark once";
    EXPECT_GT(points[1].x, points[0].x);
    EXPECT_GE(points[0].x, 0.0f);
    EXPECT_EQ(points[2].x, -1.0f);
    EXPECT_EQ(points[2].y, -1.0f);
    EXPECT_EQ(points[0].c, 0xFF0000FFu) << "the view's pen colour";
    EXPECT_EQ(points[0].t, 4.0f) << "and width";
}

}  // namespace

namespace {

// The pointer arrives over the view and the button goes down before a frame has seen the
// pointer there (one batch of events on a slow frame): the press is the view's all the
// same, unless the last frame's windows put another window over that point.
TEST_F(ViewportToolHoverTest, APressStraightAfterTheMoveOntoTheViewStartsItsDrag) {
    h.install<SelectObjectsTool>(0);
    struct Case {
        const char* name;
        bool windowOverTheView;
        bool drags;
    };
    const Case cases[] = {
        {"over the view's image", false, true},
        {"over a window in front of the view", true, false},
    };
    for (const Case& c : cases) {
        overTheView = c.windowOverTheView;
        imgui.mouseMove(ImVec2(-100, -100));
        frame();
        frame();
        ASSERT_EQ(h.ui->layerStack().hoveredViewportWindow, nullptr) << c.name << ": no frame saw the pointer there";
        h.window.clear();
        h.mouse(QEvent::MouseButtonPress, {640, 400}, Qt::LeftButton, Qt::LeftButton);
        h.mouse(QEvent::MouseMove, {660, 420}, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(h.input->capturedButtons.count(InputButton::Left), c.drags ? 1u : 0u) << c.name;
        const bool banded = std::find(h.window.log.begin(), h.window.log.end(), "ShowRectangle") != h.window.log.end();
        EXPECT_EQ(banded, c.drags) << c.name;
        h.mouse(QEvent::MouseButtonRelease, {660, 420}, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(h.input->capturedButtons.count(InputButton::Left), 0u) << c.name;
    }
}

}  // namespace
