/*
 * Drives an ImGuiLayerDialog through simulated frames, keys and clicks and compares the order in
 * which its callbacks ran. The fixture's callbacks append a word to one shared list, so a test can
 * see both a missing call and a repeated one. Input goes through the test context, and the dialog
 * reacts to it only when a later frame draws it. Drawing stops once the dialog reports itself
 * closed, which leaves the recorded list as the final result.
 */
#include "../ImGuiTestContext.h"

#include "ui/dialogs/ImGuiLayerDialog.h"
#include "ui/shell/LayerStack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

// Records the order in which the callbacks ran.
class DialogTest : public ::testing::Test {
protected:
    DialogTest() {
        dialog = std::make_unique<ImGuiLayerDialog>(&stack, 12);
        dialog->setTitle("Add Vector", "###AddVector");
        dialog->firstFrameCallback = [this] { calls.push_back("first"); };
        dialog->acceptCallback = [this] { calls.push_back("accept"); };
        dialog->cancelCallback = [this] { calls.push_back("cancel"); };
        dialog->resetCallback = [this] { calls.push_back("reset"); };
        dialog->closeCallback = [this] { calls.push_back("close"); };
        dialog->contentCallback = [this] {
            ++contentFrames;
            ImGui::InputText("Name", name, sizeof name);
            // GetItemRectMin describes the item drawn last, so this has to follow the text field
            // directly, ahead of the tall dummy.
            nameField = ImGui::GetItemRectMin();
            if (tallContent) ImGui::Dummy(ImVec2(10.0f, 2000.0f));
        };
    }

    void frame() {
        ui.frame([this] {
            if (!dialog->closed) dialog->onImGuiRender();
        });
    }
    ImGuiWindow* window() const { return ImGuiTestContext::window(dialog->windowName().c_str()); }
    // Focus in the dialog, as after a click into it.
    void focusDialog() {
        // The window does not exist until the dialog has been drawn once, and FocusWindow needs
        // it; this frame also records "first" in the call list.
        frame();
        ImGui::FocusWindow(window());
    }
    // Holds the key for one drawn frame and lets it go in the next, so the dialog sees both the
    // press and the release.
    void release(ImGuiKey key) {
        ui.keyDown(key, true);
        frame();
        ui.keyDown(key, false);
        frame();
    }

    // Members are destroyed from last to first, so the dialog goes before the stack it points to
    // and before the ImGui context.
    ImGuiTestContext ui;
    LayerStack stack{nullptr};
    std::unique_ptr<ImGuiLayerDialog> dialog;
    std::vector<std::string> calls;
    int contentFrames = 0;
    char name[32] = "";
    ImVec2 nameField{};
    bool tallContent = false;
};

TEST_F(DialogTest, DefaultsAndTheJoinedWindowName) {
    // ImGui takes a window's identity from the part after "###", so the visible title can change
    // without making a new window.
    EXPECT_EQ(dialog->windowName(), "Add Vector###AddVector");
    EXPECT_EQ(dialog->drawOrderKey, 100u);
    EXPECT_EQ(dialog->typeId, 12);
    EXPECT_EQ(dialog->acceptLabel, "\uf058 OK");
    EXPECT_EQ(dialog->cancelLabel, "\uf057 Cancel");
    EXPECT_EQ(dialog->resetLabel, "\uf0e2 Reset");
    EXPECT_EQ(dialog->windowFlags, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    frame();
    ASSERT_NE(window(), nullptr);
    EXPECT_FLOAT_EQ(window()->Size.x, 575.0f);
    EXPECT_FLOAT_EQ(window()->Size.y, 350.0f);
    EXPECT_NEAR(window()->Pos.x, 0.5f * (1280.0f - 575.0f), 1.0f) << "centred when it appears";
}

TEST_F(DialogTest, SkippedFramesDrawNothingAndTheFirstFrameCallbackRunsOnceAfterThem) {
    dialog->skipFrames = 2;
    frame();
    frame();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(window(), nullptr);
    frame();
    frame();
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    // Of the four frames the first two are skipped; the third runs the first-frame callback and
    // the content, the fourth the content alone.
    EXPECT_EQ(contentFrames, 2);
}

TEST_F(DialogTest, EnterAcceptsOnceUnlessAFieldIsBeingEdited) {
    focusDialog();
    // The position was recorded by the frame inside focusDialog, so the click lands five pixels
    // inside the field.
    ui.click(ImVec2(nameField.x + 5.0f, nameField.y + 5.0f), [this] { dialog->onImGuiRender(); });
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the field is being edited";
    release(ImGuiKey_Enter);
    frame();
    EXPECT_EQ(calls, std::vector<std::string>{"first"}) << "Enter ended the editing only";
    EXPECT_FALSE(dialog->closed);

    // With the field no longer active, the second Enter reaches the dialog and accepts it.
    release(ImGuiKey_Enter);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "accept", "close"}));
    EXPECT_TRUE(dialog->closed);
}

TEST_F(DialogTest, ADisabledAcceptIgnoresEnterButHonoursARequest) {
    dialog->acceptEnabled = false;
    focusDialog();
    release(ImGuiKey_Enter);
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    // A request made in code goes through although acceptEnabled is still false; the flag holds
    // back the key only in this test.
    dialog->acceptRequested = true;
    frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "accept", "close"}));
}

TEST_F(DialogTest, EscapeCancelsOnlyWithACancelButton) {
    struct Case {
        const char* name;
        bool showCancel;
        std::vector<std::string> calls;
    };
    for (const Case& c : {Case{"with cancel", true, {"first", "cancel", "close"}}, Case{"without", false, {"first"}}}) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // A new dialog per case runs its first-frame callback again, hence "first" in both lists.
        // Without a cancel button Escape leaves the dialog open, so "close" is missing too.
        dialog = std::make_unique<ImGuiLayerDialog>(&stack, 12);
        dialog->firstFrameCallback = [this] { calls.push_back("first"); };
        dialog->cancelCallback = [this] { calls.push_back("cancel"); };
        dialog->closeCallback = [this] { calls.push_back("close"); };
        dialog->showCancel = c.showCancel;
        focusDialog();
        release(ImGuiKey_Escape);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(DialogTest, EnterAndEscapeInOneFrameAcceptThenCancelAndCloseOnce) {
    focusDialog();
    ui.keyDown(ImGuiKey_Enter, true);
    ui.keyDown(ImGuiKey_Escape, true);
    frame();
    ui.keyDown(ImGuiKey_Enter, false);
    ui.keyDown(ImGuiKey_Escape, false);
    frame();
    frame();
    // Accepting does not swallow the Escape of the same frame: both callbacks run, accept first,
    // and the close callback follows once.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "accept", "cancel", "close"}));
}

TEST_F(DialogTest, TheTitleBarCrossRunsOnlyTheCloseCallback) {
    frame();
    const ImRect close = window()->TitleBarRect();
    // Aims at the cross half a frame height in from the right end of the title bar. Closing this
    // way must not count as a cancel.
    ui.click(ImVec2(close.Max.x - 0.5f * ImGui::GetFrameHeight(), close.GetCenter().y),
             [this] { if (!dialog->closed) dialog->onImGuiRender(); });
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "close"}));
    EXPECT_TRUE(dialog->closed);
}

TEST_F(DialogTest, TheResetButtonKeepsTheDialogOpenAndARequestIsCleared) {
    dialog->showReset = true;
    // Set directly instead of clicking the button. The second frame shows that the request was
    // used up by the first, because "reset" appears once.
    dialog->resetRequested = true;
    frame();
    frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "reset"}));
    EXPECT_FALSE(dialog->resetRequested);
    EXPECT_FALSE(dialog->closed);
}

TEST_F(DialogTest, TheButtonRowStaysAtTheBottomWhenTheContentIsTaller) {
    tallContent = true;
    // ImGui learns the height of the content by drawing it, so a second frame is needed before the
    // scrollbar and the layout have settled.
    frame();
    frame();
    const ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    // Just inside the window's lower right corner: the cancel button, not the content.
    const ImVec2 cancel{w->Pos.x + w->Size.x - 12.0f - ImGui::GetStyle().ScrollbarSize - 20.0f,
                        w->Pos.y + w->Size.y - 8.0f - 0.5f * ImGui::GetFrameHeight()};
    // If the buttons scrolled with the 2000 pixel content, this click would hit nothing and
    // "cancel" would be missing from the list.
    ui.click(cancel, [this] { if (!dialog->closed) dialog->onImGuiRender(); });
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "cancel", "close"}));
}

} // namespace
