/*
 * Asks the reset question through ImGuiLayerResetStructure and checks which structure, if any, the
 * answer resets. The layer is drawn alone, without its stack, and its answer travels as a
 * ResetStructureEvent over the main window's bus to a recorder. Two structures share one file, so
 * a test can change the current one, or close the asked one, while the question is open. Events
 * are queued, so a frame has to be followed by a flush before the recorder can see them.
 */
#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "scene/Structure.h"
#include "ui/dialogs/ResetStructurePopup.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

struct ResetRecorder {
    // Weak references keep the recorder from prolonging a structure's life, which the test with
    // the closed structure depends on.
    std::vector<std::weak_ptr<Structure>> resets;
    void onReset(ResetStructureEvent& event) { resets.push_back(event.structure); }
};

class ResetStructurePopupTest : public ::testing::Test {
protected:
    ResetStructurePopupTest() {
        mainWindow.bus.sink<ResetStructureEvent>().connect<&ResetRecorder::onReset>(recorder);
        file = list.addFile().lock();
        // Both structures are made without default view and lights; the first is active, the
        // second is there to be switched to or closed.
        asked = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        other = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        list.setActive(file, asked);
    }

    // One frame of the layer alone, as the stack draws it, then the queued events.
    void frame() {
        ui.frame([this] {
            // A closed layer is not drawn again, so an answer cannot be sent twice by later
            // frames.
            if (layer && !layer->closed) layer->onImGuiRender();
        });
        mainWindow.flush();
    }

    // The centre of "Yes" (side -1) or "No" (side +1): a pair of fixed buttons centred
    // on the last row of the popup.
    static ImVec2 buttonCentre(int side) {
        // The centres of two equal buttons are one width plus one gap apart, so each lies half of
        // that from the middle.
        const float offset = 0.5f * (ImGuiLayerResetStructure::kButtonWidth + ImGuiLayerResetStructure::kButtonGap);
        return ImGuiTestContext::lastRowPoint(ImGuiLayerResetStructure::kPopupName, static_cast<float>(side) * offset);
    }

    // Each step gets its own frame: the button must be hovered before the press, and ImGui reports
    // the click when the mouse is released over it.
    void clickButton(int side) {
        ui.mouseMove(buttonCentre(side));
        frame();
        ui.mouseButton(true);
        frame();
        ui.mouseButton(false);
        frame();
    }

    ImGuiTestContext ui;
    uitest::RecordingMainWindow mainWindow;
    ResetRecorder recorder;
    StructureList list;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> asked;
    std::shared_ptr<Structure> other;
    LayerStack stack{&mainWindow};
    // Declared last and therefore destroyed first, while the stack and the main window it was
    // built on still exist.
    std::unique_ptr<ImGuiLayerResetStructure> layer;
};

TEST_F(ResetStructurePopupTest, IsAModalQuestionOfItsOwnTypeAndKey) {
    EXPECT_STREQ(ImGuiLayerResetStructure::kPopupName, "Reset Structure?###resetStructure");
    EXPECT_STREQ(ImGuiLayerResetStructure::kQuestion, "Do you want to reset the structure to its initial state?");
    layer = std::make_unique<ImGuiLayerResetStructure>(&stack, asked);
    EXPECT_EQ(layer->typeId, LayerTypeId::ResetStructure);
    EXPECT_EQ(layer->typeId, 51);
    EXPECT_EQ(layer->drawOrderKey, 101u);
    EXPECT_TRUE(layer->visible);
    EXPECT_FALSE(layer->closed);
    frame();
    frame();
    ASSERT_TRUE(ImGuiTestContext::windowShown(ImGuiLayerResetStructure::kPopupName));
    const ImGuiWindow* popup = ImGuiTestContext::window(ImGuiLayerResetStructure::kPopupName);
    EXPECT_TRUE(popup->Flags & ImGuiWindowFlags_Modal);
    // Centred on the main viewport.
    const ImVec2 centre(popup->Pos.x + 0.5f * popup->Size.x, popup->Pos.y + 0.5f * popup->Size.y);
    // The expected centre is the middle of the test display, 1280 by 800 pixels.
    EXPECT_NEAR(centre.x, 640.0f, 1.0f);
    EXPECT_NEAR(centre.y, 400.0f, 1.0f);
    EXPECT_FALSE(layer->closed);
}

TEST_F(ResetStructurePopupTest, EachAnswerClosesTheLayerOnlyYesResetsTheAskedStructure) {
    struct Case {
        const char* name;
        int side;
        bool switchCurrent; // another structure becomes current while the question is up
        std::size_t resets;
    };
    const Case cases[] = {
        {"No sends nothing", 1, false, 0},
        {"Yes resets the asked structure", -1, false, 1},
        {"Yes resets the asked structure after another became current", -1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.resets.clear();
        list.setActive(file, asked);
        // The layer takes its structure when it is built. Later changes of the current structure
        // must not redirect the answer, which the third case checks.
        layer = std::make_unique<ImGuiLayerResetStructure>(&stack, list.currentStructure());
        frame();
        frame();
        frame();
        ASSERT_TRUE(ImGuiTestContext::windowShown(ImGuiLayerResetStructure::kPopupName));
        EXPECT_FALSE(layer->closed);
        if (c.switchCurrent) {
            ASSERT_TRUE(list.setActive(file, other));
            frame();
        }
        clickButton(c.side);
        frame();
        EXPECT_TRUE(layer->closed);
        EXPECT_FALSE(ImGuiTestContext::windowShown(ImGuiLayerResetStructure::kPopupName));
        // Stops the test on a wrong count, so front() below is not called on an empty list.
        ASSERT_EQ(recorder.resets.size(), c.resets);
        if (c.resets) {
            EXPECT_EQ(recorder.resets.front().lock(), asked);
        }
    }
}

TEST_F(ResetStructurePopupTest, YesForAClosedStructureStillSendsItsExpiredReference) {
    layer = std::make_unique<ImGuiLayerResetStructure>(&stack, other);
    frame();
    frame();
    // Drops the reference handed back by remove; together with the fixture's own reference below,
    // the last owners are gone. The reference in the event can expire only if the open question
    // does not own the structure either.
    file->openStructures->remove(other).reset();
    other.reset();
    frame();
    clickButton(-1);
    frame();
    EXPECT_TRUE(layer->closed);
    ASSERT_EQ(recorder.resets.size(), 1u);
    // The event is sent all the same, so whoever receives it has to check that the reference still
    // locks.
    EXPECT_TRUE(recorder.resets.front().expired());
}

} // namespace
