/*
 * Checks the question asked before the application quits when there are unsaved changes. The
 * fixture connects a recorder to the main window's event bus and draws the layer on its own,
 * flushing after each frame so that a queued quit event reaches the recorder before the checks.
 * Most tests differ only in whether the structure or file is marked modified; the last goes
 * through requestExitConfirmation and the layer stack instead.
 */
#include "ImGuiTestContext.h"
#include "RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/shell/ExitConfirmation.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <gtest/gtest.h>

#include <memory>

using uitest::ImGuiTestContext;

namespace {

struct QuitRecorder {
    int quits = 0;
    void onQuit(QuitApplicationEvent&) { ++quits; }
};

class ExitConfirmationTest : public ::testing::Test {
protected:
    ExitConfirmationTest() {
        // The bus calls the recorder held by this fixture, so quits counts the events that were
        // delivered by a flush, not merely queued.
        mainWindow.bus.sink<QuitApplicationEvent>().connect<&QuitRecorder::onQuit>(recorder);
        file = list.addFile().lock();
        structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    }

    void markStructureModified() { structure->sceneContext()->modified = 1; }

    // One frame of the layer alone, outside any window, as the stack draws it.
    void frame() {
        ui.frame([this] {
            // A closed layer is no longer drawn, so frames that follow an answer cannot raise a
            // second quit event.
            if (layer && !layer->closed) layer->onImGuiRender();
        });
        mainWindow.flush();
    }

    // The centre of the question's "Yes" (side -1) or "No" (side +1) button.
    static ImVec2 buttonCentre(int side) {
        // Button width is taken as ten times the width of "m". Each button's centre is then a
        // little over half a width from the middle of the row, the extra 0.05 allowing for the
        // gap. The font has to be available, so a frame must have been drawn first.
        const float width = 10.0f * ImGui::CalcTextSize("m").x;
        return ImGuiTestContext::lastRowPoint(ImGuiLayerExitConfirmation::kPopupName,
                                              static_cast<float>(side) * 0.55f * width);
    }

    ImGuiTestContext ui;
    uitest::RecordingMainWindow mainWindow;
    QuitRecorder recorder;
    StructureList list;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    LayerStack stack{&mainWindow};
    std::unique_ptr<ImGuiLayerExitConfirmation> layer;
};

TEST_F(ExitConfirmationTest, QuitsAtOnceWhenNothingIsUnsaved) {
    layer = std::make_unique<ImGuiLayerExitConfirmation>(&stack, &list);
    EXPECT_EQ(layer->typeId, LayerTypeId::ExitConfirmation);
    EXPECT_EQ(layer->drawOrderKey, 99u);
    // One frame is enough here: the layer raises the event and closes without opening the popup.
    frame();
    EXPECT_EQ(recorder.quits, 1);
    EXPECT_TRUE(layer->closed);
    EXPECT_FALSE(ImGuiTestContext::windowShown(ImGuiLayerExitConfirmation::kPopupName));
}

TEST_F(ExitConfirmationTest, UnsavedCountsAFileOrOnlyOneOfItsStructures) {
    EXPECT_FALSE(anyFileUnsaved(list));
    markStructureModified();
    EXPECT_TRUE(anyFileUnsaved(list));
    // Cleared again so that the file's own flag is the only reason left for the next result.
    structure->sceneContext()->modified = 0;
    file->modified = true;
    EXPECT_TRUE(anyFileUnsaved(list));
}

TEST_F(ExitConfirmationTest, AsksWithTheExactTextAndEachAnswerCloses) {
    EXPECT_STREQ(ImGuiLayerExitConfirmation::kPopupName, "Exit Vexoral?###appExit");
    EXPECT_STREQ(ImGuiLayerExitConfirmation::kQuestion,
                 "You have unsaved changes. Are you sure you want to exit Vexoral?");
    markStructureModified();
    enum class Answer { Yes, No, Escape };
    struct Case {
        const char* name;
        Answer answer;
        int quits;
    };
    const Case cases[] = {{"No keeps running", Answer::No, 0},
                          {"Escape keeps running", Answer::Escape, 0},
                          {"Yes quits", Answer::Yes, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the cases, so its count has to start from zero for each
        // answer.
        recorder.quits = 0;
        layer = std::make_unique<ImGuiLayerExitConfirmation>(&stack, &list);
        // Gives the popup frames to open and settle before its state and button positions are
        // used. None of them may close the layer or quit, as no answer has been given yet.
        frame();
        frame();
        frame();
        ASSERT_TRUE(ImGuiTestContext::windowShown(ImGuiLayerExitConfirmation::kPopupName));
        EXPECT_FALSE(layer->closed);
        EXPECT_EQ(recorder.quits, 0);
        if (c.answer == Answer::Escape) {
            // Press and release are drawn in separate frames, so that ImGui sees the key go down
            // and come up again.
            ui.keyDown(ImGuiKey_Escape, true);
            frame();
            ui.keyDown(ImGuiKey_Escape, false);
            frame();
        } else {
            // The pointer is moved a frame ahead so the button is hovered when the press arrives.
            // An ImGui button reacts on release by default, hence the separate frames for down and
            // up.
            ui.mouseMove(buttonCentre(c.answer == Answer::Yes ? -1 : 1));
            frame();
            ui.mouseButton(true);
            frame();
            ui.mouseButton(false);
            frame();
        }
        // One more frame lets the popup disappear, which the last check in this loop looks for.
        frame();
        EXPECT_TRUE(layer->closed);
        EXPECT_EQ(recorder.quits, c.quits);
        EXPECT_FALSE(ImGuiTestContext::windowShown(ImGuiLayerExitConfirmation::kPopupName));
    }
}

TEST_F(ExitConfirmationTest, ASecondRequestOnlyFocusesTheQuestion) {
    markStructureModified();
    // The request only queues the layer; mergePending has to move it into the stack before
    // findByType can return it.
    requestExitConfirmation(stack, &list);
    EXPECT_EQ(stack.pendingCount(), 1u);
    stack.mergePending();
    const std::shared_ptr<ImGuiLayer> question = stack.findByType(LayerTypeId::ExitConfirmation);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->drawOrderKey, 99u);
    requestExitConfirmation(stack, &list);
    // Nothing new is queued, so the second request found the layer already in the stack and asked
    // it for focus.
    EXPECT_EQ(stack.pendingCount(), 0u);
    EXPECT_TRUE(question->focusRequested);
}

} // namespace
