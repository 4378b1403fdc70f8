/*
 * Tests how a progress popup follows its count of running jobs: adjustProgressCount changes the
 * count for one layer type, and drawing the stack in a later frame opens or closes that popup. The
 * fixture supplies those frames and finds popups by type id, so the tests depend on the order of
 * count changes and frames.
 */
#include "ImGuiTestContext.h"

#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class ProgressPopupFrames : public ::testing::Test {
protected:
    void frame() {
        imgui.frame([this] { stack.drawFrame(); });
    }
    ImGuiLayerProgressPopup& popup(std::int32_t typeId) {
        // typeId must be that of a progress popup in the stack: the cast gives null for another
        // layer type, and the result is dereferenced at once.
        return *dynamic_cast<ImGuiLayerProgressPopup*>(stack.findByType(typeId).get());
    }
    bool shown(std::int32_t typeId) {
        return uitest::ImGuiTestContext::windowShown(popup(typeId).popupName().c_str());
    }

    uitest::ImGuiTestContext imgui;
    // Declared after imgui, so it is destroyed before it.
    LayerStack stack{nullptr};
};

} // namespace

TEST_F(ProgressPopupFrames, TheThreePopupsCarryTheirTexts) {
    struct Case {
        std::int32_t typeId;
        const char* title;
        const char* popupName;
    };
    // ImGui takes the id from "###" on, so the text before it does not affect which window is
    // meant; for loading that text differs from the title.
    const Case cases[] = {
        {LayerTypeId::ImportingPopup, "Importing\u2026", "Importing\u2026###ImportingFiles"},
        {LayerTypeId::LoadingPopup, "Loading\u2026", "Loading Files\u2026###LoadingFiles"},
        {LayerTypeId::SavingPopup, "Saving\u2026", "Saving\u2026###SavingFiles"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popup(c.typeId).title(), c.title);
        EXPECT_EQ(popup(c.typeId).popupName(), c.popupName);
        EXPECT_EQ(popup(c.typeId).activeCount(), 0);
    }
}

TEST_F(ProgressPopupFrames, StaysOpenUntilTheLastOfTwoJobsHasFinished) {
    const std::int32_t importing = LayerTypeId::ImportingPopup;
    frame();
    EXPECT_FALSE(popup(importing).popupOpen());

    ASSERT_TRUE(adjustProgressCount(stack, importing, +1, true));
    // Joined before the next frame, so the count is 2 when the popup is drawn.
    std::thread second([this, importing] { EXPECT_TRUE(adjustProgressCount(stack, importing, +1, false)); });
    second.join();
    frame();
    frame();
    EXPECT_TRUE(popup(importing).popupOpen());
    EXPECT_TRUE(shown(importing));
    EXPECT_FALSE(popup(LayerTypeId::LoadingPopup).popupOpen()) << "each kind counts on its own";

    adjustProgressCount(stack, importing, -1, true);
    frame();
    EXPECT_TRUE(popup(importing).popupOpen()) << "one job still runs";

    adjustProgressCount(stack, importing, -1, true);
    frame();
    EXPECT_FALSE(popup(importing).popupOpen());
    frame();
    EXPECT_FALSE(shown(importing));
}

TEST_F(ProgressPopupFrames, AJobBetweenTwoFramesNeverOpensIt) {
    frame();
    adjustProgressCount(stack, LayerTypeId::LoadingPopup, +1, false);
    adjustProgressCount(stack, LayerTypeId::LoadingPopup, -1, false);
    frame();
    EXPECT_FALSE(popup(LayerTypeId::LoadingPopup).popupOpen());
    // Null is stricter than hidden: ImGui keeps a window once it has begun, so none was begun
    // under this name.
    EXPECT_FALSE(uitest::ImGuiTestContext::window(popup(LayerTypeId::LoadingPopup).popupName().c_str()));
}

TEST_F(ProgressPopupFrames, OnlyThePopupTypesCount) {
    EXPECT_FALSE(adjustProgressCount(stack, LayerTypeId::Navigator, +1, true));
    EXPECT_FALSE(adjustProgressCount(stack, LayerTypeId::About, +1, false));
}
