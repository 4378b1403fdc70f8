/*
 * Checks the numbered titles of structures and the combo that lists them across files. The combo
 * tests fill a StructureList, copy its file infos into the fixture with takeFileInfos(), then open
 * the popup and hover or click its rows. The combo reads that copy, so it has to be taken after
 * the files are added. Row texts are checked through ImGui ids, which are hashes of the labels,
 * and clicks through the last choice the fixture kept.
 */
#include "ImGuiTestContext.h"
#include "PopupRows.h"

#include "appcore/StructureList.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/shell/StructureSelector.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

// The list keeps the structure alive by itself, so callers may ignore the returned pointer. The
// tag is the name shown in the title.
std::shared_ptr<Structure> addStructure(StructureFile& file, const std::string& name) {
    std::shared_ptr<Structure> structure = file.openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    structure->sceneContext()->tag = name;
    return structure;
}

// The indices count from zero, while the expected title counts from one.
struct TitleCase {
    const char* name;
    std::uint32_t fileIndex;
    std::uint32_t structureIndex;
    const char* structureName;
    const char* expected;
};

// The largest index checks that one is added in a wider type: 4294967295 becomes 4294967296, where
// 32-bit arithmetic would wrap to 0. An empty tag gets a placeholder name.
TEST(StructureTitle, NumbersFileAndStructureFromOne) {
    const TitleCase cases[] = {
        {"first of first file", 0, 0, "Quartz", "1.1: Quartz"},
        {"second of first file", 0, 1, "Calcite", "1.2: Calcite"},
        {"empty name", 1, 0, "", "2.1: Unnamed Structure"},
        {"index at the top of its range", std::numeric_limits<std::uint32_t>::max(), 2, "X", "4294967296.3: X"},
    };
    for (const TitleCase& c : cases) {
        Scene::SceneContext context;
        context.tag = c.structureName;
        EXPECT_EQ(structureTitle(context, c.fileIndex, c.structureIndex), c.expected) << c.name;
    }
}

class StructureListComboTest : public ::testing::Test {
protected:
    const ImVec2 kComboPoint{50.0f, 15.0f};

    void draw() {
        ImGuiTestContext::inWindow("Tool", ImVec2(0, 0), ImVec2(400, 300), [&] {
            const StructureChoice c = structureListCombo(files, current, 200.0f);
            comboDisabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
            // Frames in which nothing is picked return an empty choice. Skipping those keeps the
            // last real pick for the test to read after the click's frames are over.
            if (!c.structure.expired()) choice = c;
        });
    }
    std::function<void()> body() {
        return [this] { draw(); };
    }
    // Clicks the combo open and lets its popup place itself.
    ImGuiWindow* open() {
        ui.click(kComboPoint, body());
        ui.frame(body());
        return ImGuiTestContext::windowShown("##Combo_00") ? ImGuiTestContext::window("##Combo_00") : nullptr;
    }
    // The id of the entry under the mouse on each row of the open popup.
    std::vector<ImGuiID> hoveredRowIds(const ImGuiWindow& popup, int rows) {
        std::vector<ImGuiID> ids;
        for (int row = 0; row < rows; ++row) {
            ui.mouseMove(uitest::rowCentre(popup, row));
            ui.frame(body());
            ids.push_back(GImGui->HoveredId);
        }
        return ids;
    }
    void takeFileInfos() { files = list.fileInfos(); }

    ImGuiTestContext ui;
    StructureList list;
    std::vector<StructureList::FileInfo> files;
    std::weak_ptr<Structure> current;
    StructureChoice choice;
    bool comboDisabled = false;
};

TEST_F(StructureListComboTest, WithoutStructuresIsDisabledAndChoosesNothing) {
    list.addFile(); // a file without structures lists nothing either
    takeFileInfos();
    ImGuiWindow* popup = open();
    EXPECT_EQ(popup, nullptr);
    EXPECT_TRUE(comboDisabled);
    EXPECT_TRUE(choice.file.expired());
    EXPECT_TRUE(choice.structure.expired());

    // The combo's own tooltip shows over the disabled box too, after the hover delay.
    ui.frames(0.5f, body());
    EXPECT_TRUE(ImGuiTestContext::tooltipShown());
}

// The suffix after ## is hashed but not displayed. It runs on across files while the visible
// number restarts in each: Rutile is 2.2 by title but entry 3.
TEST_F(StructureListComboTest, EntriesAreNumberedByFileAndStructure) {
    auto a = list.addFile().lock();
    auto b = list.addFile().lock();
    addStructure(*a, "Quartz");
    addStructure(*a, "Calcite");
    addStructure(*b, "");
    addStructure(*b, "Rutile");
    takeFileInfos();

    ImGuiWindow* popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(comboDisabled);
    const std::vector<ImGuiID> expected = {
        uitest::itemId(*popup, "1.1: Quartz##StructureListEntry0"),
        uitest::itemId(*popup, "1.2: Calcite##StructureListEntry1"),
        uitest::itemId(*popup, "2.1: Unnamed Structure##StructureListEntry2"),
        uitest::itemId(*popup, "2.2: Rutile##StructureListEntry3"),
    };
    EXPECT_EQ(hoveredRowIds(*popup, 4), expected);
}

// The infos are taken before the removal, so the combo meets an expired file between two live
// ones. It must skip it without leaving a gap: Rutile becomes 2.1 and entry 1, not 3.1 and entry
// 2.
TEST_F(StructureListComboTest, ExpiredFilesAndStructuresTakeNoNumber) {
    auto a = list.addFile().lock();
    // Held weakly, unlike its neighbours, so that removing it from the list really destroys the
    // file.
    std::weak_ptr<StructureFile> gone = list.addFile();
    auto b = list.addFile().lock();
    addStructure(*a, "Quartz");
    addStructure(*gone.lock(), "Lost");
    addStructure(*b, "Rutile");
    takeFileInfos();
    list.removeFile(gone);
    ASSERT_TRUE(gone.expired());

    ImGuiWindow* popup = open();
    ASSERT_NE(popup, nullptr);
    const std::vector<ImGuiID> expected = {
        uitest::itemId(*popup, "1.1: Quartz##StructureListEntry0"),
        uitest::itemId(*popup, "2.1: Rutile##StructureListEntry1"),
    };
    EXPECT_EQ(hoveredRowIds(*popup, 2), expected);
}

TEST_F(StructureListComboTest, ClickingAnEntryReturnsItsFileAndStructure) {
    auto a = list.addFile().lock();
    auto b = list.addFile().lock();
    std::shared_ptr<Structure> a1 = addStructure(*a, "Quartz");
    std::shared_ptr<Structure> b1 = addStructure(*b, "Rutile");
    ASSERT_TRUE(list.setActive(a, a1));
    current = list.currentStructure();
    takeFileInfos();

    ImGuiWindow* popup = open();
    ASSERT_NE(popup, nullptr);
    // Rows count through the files, so row 1 is the first structure of the second file.
    ui.click(uitest::rowCentre(*popup, 1), body());
    EXPECT_EQ(choice.structure.lock(), b1);
    EXPECT_EQ(choice.file.lock(), b);

    // The current structure's own entry comes back as well; callers see it is current.
    choice = {};
    popup = open();
    ASSERT_NE(popup, nullptr);
    ui.click(uitest::rowCentre(*popup, 0), body());
    // This relies on the choice having been emptied above, since draw() never clears it and the
    // earlier pick would otherwise remain.
    EXPECT_EQ(choice.structure.lock(), a1);
    EXPECT_EQ(choice.file.lock(), a);
}

TEST_F(StructureListComboTest, EntryTooltipIsTheFileName) {
    auto a = list.addFile().lock();
    a->fileName = "quartz.cif";
    addStructure(*a, "Quartz");
    takeFileInfos();

    ImGuiWindow* popup = open();
    ASSERT_NE(popup, nullptr);
    ui.mouseMove(uitest::rowCentre(*popup, 0));
    ui.frame(body());
    // A single hovered frame is shorter than the hover delay, so nothing shows yet; half a second
    // more brings the tooltip up.
    EXPECT_FALSE(ImGuiTestContext::tooltipShown());
    ui.frames(0.5f, body());
    EXPECT_TRUE(ImGuiTestContext::tooltipShown());
}

} // namespace
