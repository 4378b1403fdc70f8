/*
 * Drives the selection mode and selection filter menus with simulated mouse input and compares the
 * events they raise with a table. The fixture turns a table row into a draw function, which the
 * test passes to every frame and click, so the menu is submitted anew each frame. Events are read
 * from the recording main window only after its flush(). One test uses a live structure, the other
 * an expired one.
 */
#include "ImGuiTestContext.h"
#include "PopupRows.h"
#include "RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "scene/Structure.h"
#include "ui/shell/SelectionMenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

struct MenuItemCase {
    const char* label;
    std::uint8_t value;
};

// One sub-menu under test. The raised function hides which event type the menu uses, so one loop
// can check both menus.
struct SubMenuCase {
    const char* name;
    bool (*menu)(MainWindowServices&, const std::weak_ptr<Structure>&);
    const char* title;
    std::vector<MenuItemCase> items; // in menu order
    // The values of the events the clicks raised, in order.
    std::vector<std::uint8_t> (*raised)(uitest::RecordingMainWindow&);
};

std::vector<std::uint8_t> modesRaised(uitest::RecordingMainWindow& w) {
    std::vector<std::uint8_t> values;
    for (const SetSelectionModeEvent& e : w.selectionMode) values.push_back(e.mode);
    return values;
}

std::vector<std::uint8_t> filtersRaised(uitest::RecordingMainWindow& w) {
    std::vector<std::uint8_t> values;
    for (const SetSelectionFilterEvent& e : w.selectionFilter) values.push_back(e.filter);
    return values;
}

// The values do not follow the row order: Add is row 0 but carries 2, so a menu that sent its row
// index would fail.
const SubMenuCase kMenus[] = {
    {"selection mode", &selectionModeMenu, "Selection Mode…", {{"Add", 2}, {"Replace", 1}, {"Subtract", 3}},
     &modesRaised},
    {"selection filter", &selectionFilterMenu, "Selection Filter…",
     {{"No Filter", 0}, {"Atoms", 1}, {"Bonds", 2}, {"Polyhedra", 3}}, &filtersRaised},
};

class SelectionMenusTest : public ::testing::Test {
protected:
    SelectionMenusTest() {
        file = list.addFile().lock();
        structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    }

    // The case is captured by reference and must outlive the returned function, which holds for
    // entries of kMenus. The target stays weak, so drawing does not keep the structure alive.
    std::function<void()> body(const SubMenuCase& c, std::weak_ptr<Structure> target) {
        return [this, &c, target] {
            ImGuiTestContext::inWindow("Menus", ImVec2(0, 0), ImVec2(400, 300), [&] {
                titleDisabled = false;
                if (c.menu(mainWindow, target)) ++itemsChosen;
                // ImGui overwrites LastItemData with each item submitted, so it is read straight
                // after the menu call.
                titleDisabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
                titleId = GImGui->LastItemData.ID;
            });
        };
    }
    // Clicks the sub-menu's title; its popup, or null when it did not open.
    ImGuiWindow* open(const std::function<void()>& draw) {
        ui.click(uitest::rowCentre(*ImGuiTestContext::window("Menus"), 0), draw);
        ui.frame(draw);
        // ImGui keeps a window object after its popup closes, so finding the window by name does
        // not prove it is open; the shown state is asked first. The name depends on menu depth, so
        // both menus use the same one.
        return ImGuiTestContext::windowShown("##Menu_00") ? ImGuiTestContext::window("##Menu_00") : nullptr;
    }

    ImGuiTestContext ui;
    StructureList list;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    uitest::RecordingMainWindow mainWindow;
    int itemsChosen = 0;
    bool titleDisabled = false;
    ImGuiID titleId = 0;
};

TEST_F(SelectionMenusTest, EachItemRaisesItsValueForTheStructure) {
    for (const SubMenuCase& c : kMenus) {
        SCOPED_TRACE(c.name);
        const std::function<void()> draw = body(c, structure);
        ui.frame(draw);
        std::vector<std::uint8_t> expected;
        // Choosing an item closes the popup, so it is opened again for each row.
        for (std::size_t row = 0; row < c.items.size(); ++row) {
            ImGuiWindow* popup = open(draw);
            ASSERT_NE(popup, nullptr);
            const ImVec2 point = uitest::rowCentre(*popup, static_cast<int>(row));
            ui.mouseMove(point);
            ui.frame(draw);
            // Hovering first proves that the computed point lies on the expected label, so a wrong
            // value afterwards cannot come from a misplaced click.
            EXPECT_EQ(GImGui->HoveredId, uitest::itemId(*popup, c.items[row].label)) << c.items[row].label;
            // The value already set (Add, No Filter) is raised again like any other.
            ui.click(point, draw);
            expected.push_back(c.items[row].value);
        }
        mainWindow.flush();
        EXPECT_EQ(c.raised(mainWindow), expected);
        // The menu function must return true once per chosen item and false on the other frames: 3
        // for the mode menu, 4 for the filter menu.
        EXPECT_EQ(itemsChosen, static_cast<int>(c.items.size()));
        for (const SetSelectionModeEvent& e : mainWindow.selectionMode) EXPECT_EQ(e.structure.lock(), structure);
        for (const SetSelectionFilterEvent& e : mainWindow.selectionFilter) EXPECT_EQ(e.structure.lock(), structure);
        itemsChosen = 0;
    }
}

TEST_F(SelectionMenusTest, VanishedStructureShowsTheTitleDisabled) {
    std::weak_ptr<Structure> gone = structure;
    file->openStructures->remove(gone);
    // The fixture's own shared pointer also has to go, or the weak pointer would still lock after
    // the list dropped the structure.
    structure.reset();
    ASSERT_TRUE(gone.expired());

    for (const SubMenuCase& c : kMenus) {
        SCOPED_TRACE(c.name);
        const std::function<void()> draw = body(c, gone);
        ui.frame(draw);
        EXPECT_EQ(open(draw), nullptr);
        EXPECT_TRUE(titleDisabled);
        EXPECT_EQ(titleId, uitest::itemId(*ImGuiTestContext::window("Menus"), c.title));
        EXPECT_EQ(itemsChosen, 0);
    }
    mainWindow.flush();
    EXPECT_TRUE(mainWindow.selectionMode.empty());
    EXPECT_TRUE(mainWindow.selectionFilter.empty());
}

} // namespace
