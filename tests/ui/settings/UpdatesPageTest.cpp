/*
 * Drives the updates settings page and the update notice through real ImGui frames and checks what
 * they show, store and call back. The fixture reloads the update settings from a reset store
 * before it builds the page, so each page test starts from the defaults. An edit lives in the page
 * until it is applied, and only then can the store and the automatic check see it. The notice test
 * needs no settings and builds its layer directly on an empty stack.
 */
#include "ui/settings/UpdatesPage.h"

#include "../ImGuiTestContext.h"

#include "appcore/UpdateSettings.h"
#include "environment/SettingsStore.h"
#include "ui/dialogs/UpdateNotice.h"
#include "ui/shell/LayerStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

class UpdatesPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is a process-wide singleton, so it is reset first and the update settings are
        // loaded after that; in the other order they would still hold the values of the previous
        // test.
        SettingsStore::instance().resetForTesting();
        loadUpdateSettings();
        SettingsServices services;
        // The page gets a counter in place of a real update check. The lambda captures the
        // fixture, which owns the page and so outlives it.
        services.checkForUpdates = [this] { ++checks; };
        page = std::make_unique<UpdatesSettingsPage>(services);
    }
    void draw() {
        ui.frame([&] { ImGuiTestContext::inWindow("Settings", ImVec2(0, 0), ImVec2(700, 500), [&] { page->draw(); }); });
    }
    ImGuiTestContext ui;
    std::unique_ptr<UpdatesSettingsPage> page;
    int checks = 0;
};

TEST_F(UpdatesPage, IntervalsByNameAndAnUnknownOne) {
    EXPECT_EQ(UpdatesSettingsPage::intervalName(0), "Never (Manual)");
    EXPECT_EQ(UpdatesSettingsPage::intervalName(86400), "Every Day (Default)");
    // An interval outside the offered choices, here one hour, gets a fixed word and is not
    // formatted as a duration.
    EXPECT_EQ(UpdatesSettingsPage::intervalName(3600), "Unknown");
    EXPECT_EQ(UpdatesSettingsPage::lastCheckedText(0), "Never");
    // Just the length is compared, so the test does not depend on the exact date and time text.
    EXPECT_EQ(UpdatesSettingsPage::lastCheckedText(1'800'000'000).size(), 16u);
}

TEST_F(UpdatesPage, NeverAndApplyStoresZeroAndCheckNowKeepsTheEdit) {
    SettingsStore& store = SettingsStore::instance();
    page->load();
    EXPECT_EQ(page->saved().interval, 86400);
    // The edit changes the page's working copy; saved() keeps 86400 until apply(), and the
    // difference makes isModified() true.
    page->edited().interval = 0;
    EXPECT_TRUE(page->isModified());
    draw();
    // "Check Now" sits on the line below "Last Checked", at the label column.
    ImGuiWindow* window = ImGuiTestContext::window("Settings");
    ASSERT_NE(window, nullptr);
    // The ID is hashed from the window's own seed, so it matches only while the button is
    // submitted without an extra pushed ID.
    const ImGuiID checkNow = window->GetID("Check Now");
    const float x = 0.4f * window->ContentRegionRect.GetWidth() + 40.0f;
    ImVec2 button(-1.0f, -1.0f);
    // Probes downwards in steps of 3 pixels until the button reports hover. A frame is drawn at
    // each step because ImGui sets HoveredId while the widget is submitted. If nothing is hit,
    // button.x stays at -1 and the assertion below fails.
    for (float y = 0.0f; y < 300.0f && button.x < 0.0f; y += 3.0f) {
        ui.mouseMove(ImVec2(x, y));
        draw();
        if (GImGui->HoveredId == checkNow) button = ImVec2(x, y);
    }
    ASSERT_GE(button.x, 0.0f) << "the Check Now button";
    ui.click(button, [&] { ImGuiTestContext::inWindow("Settings", ImVec2(0, 0), ImVec2(700, 500), [&] { page->draw(); }); });
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(page->isModified()) << "Check Now leaves the edited interval alone";
    page->apply();
    EXPECT_FALSE(page->isModified());
    // The fallback of 99 tells a stored zero from a missing key.
    EXPECT_EQ(store.readUInt64("Updates", "Frequency", 99), 0u);
    std::int32_t queued = 0;
    checkForUpdatesIfDue([&] { ++queued; });
    EXPECT_EQ(queued, 0) << "no automatic check with interval 0";

    // A recorded check shows in the next frame without a reload.
    recordUpdateCheckTime();
    draw();
    // Both copies take the new time: the edited one is no longer zero, and the page still counts
    // as unmodified.
    EXPECT_NE(page->edited().lastCheck, 0);
    EXPECT_FALSE(page->isModified());
}

TEST(UpdateNotice, AReplyOpensTheNoticeWithItsTextsAndLink) {
    ImGuiTestContext ui;
    LayerStack stack{nullptr};
    std::vector<std::string> opened;
    // The notes contain printf conversions, so they have to be drawn as plain data and not as a
    // format string.
    UpdateRelease release{"2026.12.0", "2026-12-01", "https://vexoral.example/get", "%s%n and more"};
    ImGuiLayerUpdateAvailable notice(&stack, release, [&](const std::string& url) { opened.push_back(url); });
    // ImGui takes the window ID from the part after "###", so the visible title can change without
    // making a new window.
    EXPECT_EQ(notice.windowName(), "Vexoral Update Available###ShowRelease");
    EXPECT_EQ(notice.currentVersionText, "v2026.11.1");
    EXPECT_EQ(notice.releaseDateText, "(2026-12-01)");
    EXPECT_FALSE(notice.showCancel);
    // Two frames are drawn before the size is read, as a new ImGui window may need more than one
    // to settle.
    ui.frame([&] { notice.onImGuiRender(); });
    ui.frame([&] { notice.onImGuiRender(); });
    ImGuiWindow* window = ImGuiTestContext::window(notice.windowName().c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Size.x, 650.0f);
    UpdateRelease undated{"2026.12.0", "", "", "notes"};
    ImGuiLayerUpdateAvailable plain(&stack, undated, {});
    // An empty date still gets its parentheses.
    EXPECT_EQ(plain.releaseDateText, "()");
}

} // namespace
