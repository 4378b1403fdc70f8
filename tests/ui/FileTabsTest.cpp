/*
 * Drives the file tab bar through headless ImGui frames and checks the tabs, the selection, the
 * tooltips, the unsaved marker and the events it sends. The fixture fills a StructureList with
 * files, draws the layer, then flushes the main window so that the recorded events can be
 * compared. Tab state is read straight from ImGui's internal tab bar, so it describes the last
 * frame drawn: a change to the list or a file shows up after another frame. Index 0 is the Home
 * tab, and files start at index 1.
 */
#include "ImGuiTestContext.h"
#include "RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/shell/FileTabs.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/LayerStack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

struct TabEvents {
    std::vector<ActivateStructureEvent> activations;
    std::vector<CloseFileEvent> closes;
    void onActivate(ActivateStructureEvent& e) { activations.push_back(e); }
    void onClose(CloseFileEvent& e) { closes.push_back(e); }
};

struct Tab {
    std::string name;
    ImGuiID id;
    ImGuiTabItemFlags flags;
    ImVec2 centre;
};

class FileTabsTest : public ::testing::Test {
protected:
    // The handlers are bound to the events member of this fixture, and the layer keeps pointers to
    // stack and list. Members are destroyed in reverse order, so layer must stay declared last to
    // go before what it points to, and ui first so that the ImGui context outlives them.
    FileTabsTest() {
        mainWindow.bus.sink<ActivateStructureEvent>().connect<&TabEvents::onActivate>(events);
        mainWindow.bus.sink<CloseFileEvent>().connect<&TabEvents::onClose>(events);
        layer = std::make_unique<ImGuiLayerFileTabs>(&stack, &list);
    }

    void frame() {
        ui.frame([this] { layer->onImGuiRender(); });
        mainWindow.flush();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // A file read from `path` (empty: a new file), with one structure.
    std::shared_ptr<StructureFile> addFile(const std::string& path) {
        // appendFile gives a weak reference and the list keeps the file alive, so a caller may
        // drop the returned pointer, as the tooltip test does.
        std::shared_ptr<StructureFile> file = list.appendFile(list.createFile(std::filesystem::path(path), 0)).lock();
        file->openStructures->setActive(file->openStructures->create(kNoDefaultView | kNoDefaultLights));
        return file;
    }

    // Null until the window has been drawn once. The bar's key is its name hashed with the
    // window's own id, hence the lookup through window->GetID.
    static ImGuiTabBar* tabBar() {
        ImGuiWindow* window = ImGuiTestContext::window(ImGuiLayerFileTabs::kWindowName);
        return window ? GImGui->TabBars.GetByKey(window->GetID(ImGuiLayerFileTabs::kTabBarName)) : nullptr;
    }
    // The tabs of the last frame, in bar order.
    static std::vector<Tab> tabs() {
        std::vector<Tab> out;
        ImGuiTabBar* bar = tabBar();
        if (!bar) return out;
        for (ImGuiTabItem& tab : bar->Tabs) {
            // A tab's Offset counts from the start of the bar before scrolling. The point taken
            // lies 30 % across the tab, clear of the close button at its right end: a tab 100 wide
            // starting at x = 68 gives 98.
            const float x = bar->BarRect.Min.x + tab.Offset - bar->ScrollingAnim;
            out.push_back({bar->GetTabName(&tab), tab.ID, tab.Flags,
                           ImVec2(x + 0.3f * tab.Width, 0.5f * (bar->BarRect.Min.y + bar->BarRect.Max.y))});
        }
        return out;
    }
    // Compares ids because two new files share one label. Without a bar tabs() is empty, so the
    // loop never dereferences a null tabBar() and the result is an empty string.
    static std::string selectedName() {
        for (const Tab& t : tabs())
            if (t.id == tabBar()->SelectedTabId) return t.name;
        return {};
    }

    ImGuiTestContext ui;
    uitest::TestMainWindow mainWindow;
    TabEvents events;
    StructureList list;
    LayerStack stack{&mainWindow};
    std::unique_ptr<ImGuiLayerFileTabs> layer;
};

TEST_F(FileTabsTest, WithoutFilesOnlyHomeIsShownAndSelected) {
    frames(3);
    const std::vector<Tab> shown = tabs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, ImGuiLayerFileTabs::kHomeLabel);
    EXPECT_EQ(selectedName(), ImGuiLayerFileTabs::kHomeLabel);
    // The bar's size is published for the layout below it.
    EXPECT_FLOAT_EQ(stack.fileBarWidth, 1280.0f);
    // With ImGui's default 13-pixel font and vertical padding of 3 this is 13 + 6 + 8 = 27.
    EXPECT_FLOAT_EQ(stack.fileBarHeight, ImGui::GetFontSize() + 2.0f * ImGui::GetStyle().FramePadding.y + 8.0f);
}

TEST_F(FileTabsTest, FilesFollowHomeAndTheCurrentFileIsSelected) {
    const std::shared_ptr<StructureFile> unnamed = addFile("");
    const std::shared_ptr<StructureFile> other = addFile("");
    const std::shared_ptr<StructureFile> named = addFile("/data/quartz.cif");
    list.setActive(named, named->openStructures->active());
    frames(3);
    std::vector<std::string> names;
    for (const Tab& t : tabs()) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{ImGuiLayerFileTabs::kHomeLabel, "Unnamed File", "Unnamed File",
                                               "quartz.cif"}));
    EXPECT_NE(tabs()[1].id, tabs()[2].id) << "two new files keep distinct tabs";
    EXPECT_EQ(selectedName(), "quartz.cif");

    list.setActive(other, other->openStructures->active());
    // A single frame is drawn, so a selection that took effect one frame late would fail here.
    frame();
    EXPECT_EQ(tabBar()->SelectedTabId, tabs()[2].id) << "selected in the frame the current file changed";
}

TEST_F(FileTabsTest, OnlyAFileWithAPathShowsItAsTooltip) {
    addFile("");
    addFile("/data/quartz.cif");
    frames(2);
    struct Case {
        const char* name;
        std::size_t tab;
        bool tooltip;
    };
    for (const Case& c : {Case{"new file", 1, false}, Case{"file read from disk", 2, true}}) {
        SCOPED_TRACE(c.name);
        ui.mouseMove(tabs()[c.tab].centre);
        // This overload counts seconds, unlike the fixture's frames(int), which counts frames. It
        // runs 0.2 s past the hover delay and flushes no events, as none are checked.
        ui.frames(kItemHoverDelaySeconds + 0.2f, [this] { layer->onImGuiRender(); });
        EXPECT_EQ(ImGuiTestContext::tooltipShown(), c.tooltip);
        if (c.tooltip) {
            const ImGuiWindow* tip = ImGuiTestContext::window("##Tooltip_00");
            ASSERT_NE(tip, nullptr);
            // The bound lies between the bare file name and the full path: at 7 pixels a letter,
            // quartz.cif takes 70, the bound 98 and the whole path 112.
            EXPECT_GT(tip->ContentSize.x, ImGui::CalcTextSize("/data/quartz.c").x);
        }
        // Leaving the bar ends the hover, so the next case starts without a tooltip or a running
        // delay.
        ui.mouseMove(ImVec2(600, 600));
        ui.frames(0.1f, [this] { layer->onImGuiRender(); });
    }
}

TEST_F(FileTabsTest, TheUnsavedMarkerFollowsTheFileAndItsStructures) {
    const std::shared_ptr<StructureFile> file = addFile("/data/quartz.cif");
    const std::shared_ptr<Structure> structure = file->openStructures->active().lock();
    // Draws first, because the flags are those the tab had when last submitted. at(1) throws if
    // the file's tab is missing.
    auto marked = [this] {
        frame();
        return (tabs().at(1).flags & ImGuiTabItemFlags_UnsavedDocument) != 0;
    };
    EXPECT_FALSE(marked());
    structure->sceneContext()->modified = 1;
    EXPECT_TRUE(marked()) << "a modified structure";
    structure->sceneContext()->modified = 0;
    EXPECT_FALSE(marked());
    // The structure's flag was cleared above, so the marker can now come from the file alone.
    file->modified = true;
    EXPECT_TRUE(marked()) << "the file's own flag";
}

TEST_F(FileTabsTest, AClickActivatesTheFilesCurrentStructureAndTheCloseButtonAsksToClose) {
    const std::shared_ptr<StructureFile> file = addFile("/data/quartz.cif");
    frames(2);
    ui.click(tabs()[1].centre, [this] { layer->onImGuiRender(); });
    // ui.click runs its frames directly, not through frame(), so the flush has to be done here.
    mainWindow.flush();
    ASSERT_EQ(events.activations.size(), 1u);
    EXPECT_EQ(events.activations[0].file.lock(), file);
    // Without this check the next comparison would also pass with two null pointers.
    ASSERT_NE(file->openStructures->active().lock(), nullptr);
    EXPECT_EQ(events.activations[0].structure.lock(), file->openStructures->active().lock());
    EXPECT_EQ(events.activations[0].framesToWait, 0);
    EXPECT_EQ(events.activations[0].showViewport, 1);
    EXPECT_TRUE(events.closes.empty());

    // The close button sits at the right end of the tab.
    ImGuiTabBar* bar = tabBar();
    const ImGuiTabItem& tab = bar->Tabs[1];
    // From the tab's right edge, go back by the padding and half a font size: a right edge at 220
    // gives 220 - 4 - 6.5 = 209.5.
    const ImVec2 close{bar->BarRect.Min.x + tab.Offset + tab.Width - ImGui::GetStyle().FramePadding.x -
                           0.5f * ImGui::GetFontSize(),
                       0.5f * (bar->BarRect.Min.y + bar->BarRect.Max.y)};
    ui.click(close, [this] { layer->onImGuiRender(); });
    mainWindow.flush();
    ASSERT_EQ(events.closes.size(), 1u);
    EXPECT_EQ(events.closes[0].file.lock(), file);
    EXPECT_EQ(events.closes[0].force, 0);
    // The handler merely records the request and nothing removes the file, so Home and the file's
    // tab both remain.
    frames(2);
    EXPECT_EQ(tabs().size(), 2u) << "the tab stays until the file has left the list";
}

} // namespace
