/*
 * Tests the side bar in two ways: by drawing it in ImGui frames to check its size and a button
 * click, and by building the rows of its popups and running their actions directly. Both read the
 * same SideBarContext, which the fixture fills with the menu context and a notification center.
 * Actions that raise events show their effect in the log only after mainWindow.flush(), while the
 * alignment and recent file actions change their objects at once.
 */
#include "ui/ImGuiTestContext.h"
#include "MenuFixture.h"

#include "environment/SettingsStore.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/SideBar.h"

#include <filesystem>
#include <fstream>

namespace {

using uitest::findEntry;
using uitest::ImGuiTestContext;
using uitest::labels;
using uitest::MenuFixture;

class SideBarTest : public MenuFixture {
protected:
    // The body runs after the members below are built, so the address of notifications is already
    // that of a live object.
    SideBarTest() {
        bar.menu = context;
        bar.notifications = &notifications;
    }

    void draw(ImGuiLayerSideBar& layer) { layer.draw(bar); }

    LayerStack stack{&mainWindow};
    NotificationCenter notifications{SettingsStore::instance()};
    SideBarContext bar;
};

TEST_F(SideBarTest, ButtonsAreThirtySixPixelsTimesTheScaleAndTheStackFollowsInTheSameFrame) {
    ImGuiTestContext ui;
    ImGuiLayerSideBar layer(&stack);
    // One layer is drawn at both scales, so the second pass also proves that a changed scale is
    // taken up in the frame that brings it: 36 becomes 36 * 1.5 = 54.
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        bar.uiScale = scale;
        ui.frame([&] { draw(layer); });
        EXPECT_FLOAT_EQ(layer.buttonSize, 36.0f * scale);
        EXPECT_FLOAT_EQ(stack.sideBarWidth, 36.0f * scale);
        EXPECT_FLOAT_EQ(stack.sideBarHeight, 800.0f);
        ImGuiWindow* window = ImGuiTestContext::window("(Sidebar)");
        ASSERT_NE(window, nullptr);
        EXPECT_FLOAT_EQ(window->Size.x, 36.0f * scale);
        EXPECT_FLOAT_EQ(window->Size.y, 800.0f) << "no menu bar above it here";
    }
    EXPECT_FLOAT_EQ(layer.buttonSize, 54.0f);
}

TEST_F(SideBarTest, WithoutAFileTheNewButtonMakesOneAtOnce) {
    ImGuiTestContext ui;
    ImGuiLayerSideBar layer(&stack);
    const auto frame = [&] { draw(layer); };
    // A first frame lays the button out before the click is aimed at it.
    ui.frame(frame);
    // The first button, below its 4-pixel gap.
    ui.click(ImVec2(18.0f, 4.0f + 18.0f), frame);
    ui.frame(frame);
    mainWindow.flush();
    EXPECT_EQ(log.count<NewFileEvent>(), 1u);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "no popup was left open";
}

TEST_F(SideBarTest, NewAndCameraRowsNeedACurrentFile) {
    EXPECT_FALSE(findEntry(sideBarNewEntries(bar), "New Structure…")->enabled);
    openStructure();
    EXPECT_TRUE(findEntry(sideBarNewEntries(bar), "New Structure…")->enabled);
    const std::vector<MenuEntry> camera = sideBarCameraEntries(bar);
    // The model row wants something drawn, which an empty structure lacks.
    for (const MenuEntry& row : camera) {
        if (row.kind == MenuEntry::Kind::Item && row.label != "Export 3D Model…") {
            EXPECT_TRUE(row.enabled) << row.label;
        }
    }
    // Runs the rows that carry an action, whether enabled or not; rows without one are skipped.
    for (const MenuEntry& row : camera)
        if (row.action) row.action();
    mainWindow.flush();
    std::vector<std::int32_t> copied, exported;
    for (const auto& e : log.of<CopyImageToClipboardEvent>()) copied.push_back(e.background);
    for (const auto& e : log.of<ShowExportImageDialogEvent>()) exported.push_back(e.options.background);
    // The events arrive in row order, so the exact list shows that backgrounds 0 to 3 each have
    // one copy row and one export row, with none repeated.
    EXPECT_EQ(copied, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(exported, (std::vector<std::int32_t>{0, 1, 2, 3}));
}

TEST_F(SideBarTest, OpenPopupListsRecentFilesWithDistinctIds) {
    EXPECT_EQ(labels(sideBarOpenEntries(bar)),
              (std::vector<std::string>{"Open File…", "Recent Files", "No recent files!", "---", "Clear Recent Files",
                                        "---", "Import Structure from COD…"}));
    EXPECT_FALSE(findEntry(sideBarOpenEntries(bar), "No recent files!")->enabled);

    // The process id keeps test processes that run side by side out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vx-sidebar-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "one");
    std::filesystem::create_directories(folder / "two");
    const std::string first = (folder / "one" / "same.cif").string(), second = (folder / "two" / "same.cif").string();
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
    // The newest file is listed first, so adding second before first puts first at row 2 and
    // second at row 3.
    recent.add(second);
    recent.add(first);
    bar.menu = context;
    std::vector<MenuEntry> rows = sideBarOpenEntries(bar);
    // The empty list gave 7 rows; two files replace the one placeholder row, so 7 - 1 + 2 = 8.
    ASSERT_EQ(rows.size(), 8u);
    // ImGui hides the text from ## on but counts it in the id, so two files of the same name stay
    // separate rows.
    EXPECT_EQ(rows[2].label, "same.cif##Entry0");
    EXPECT_EQ(rows[3].label, "same.cif##Entry1");
    EXPECT_EQ(rows[2].tooltip, first);
    EXPECT_EQ(rows[3].tooltip, second);
    rows[3].action();
    mainWindow.flush();
    ASSERT_EQ(log.count<OpenFileEvent>(), 1u);
    EXPECT_EQ(log.of<OpenFileEvent>()[0].path, second);

    findEntry(rows, "Clear Recent Files")->action();
    EXPECT_TRUE(recent.entries().empty());
    EXPECT_EQ(sideBarOpenEntries(bar)[2].label, "No recent files!");
    std::filesystem::remove_all(folder);
}

TEST_F(SideBarTest, AlignmentRowsChangeOneAxisEach) {
    // Both axes are set first, so the test does not depend on what the shared settings store
    // holds.
    notifications.setVerticalAlign(1);
    notifications.setHorizontalAlign(0);
    std::vector<MenuEntry> rows = sideBarNotificationEntries(bar);
    EXPECT_TRUE(findEntry(rows, "Bottom")->checked);
    EXPECT_TRUE(findEntry(rows, "Left")->checked);
    findEntry(rows, "Mid")->action();
    EXPECT_EQ(notifications.horizontalAlign(), 1u);
    EXPECT_EQ(notifications.verticalAlign(), 1u) << "Mid keeps the notifications at the bottom";
    // The check marks are values stored in the rows, so the rows are built again to see the new
    // alignment.
    rows = sideBarNotificationEntries(bar);
    EXPECT_TRUE(findEntry(rows, "Mid")->checked);
    findEntry(rows, "Top")->action();
    EXPECT_EQ(notifications.verticalAlign(), 0u);
    EXPECT_EQ(notifications.horizontalAlign(), 1u);
}

} // namespace
