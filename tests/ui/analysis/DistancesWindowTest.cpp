// The Distances window drawn headless, frame by frame, as a user sees and points at it.
#include "AnalysisWindowHarness.h"
#include "../PopupRows.h"

#include "appcore/AppContext.h"
#include "scene/KindManagers.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "ui/analysis/DistancesWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using uitest::AnalysisWindowHarness;
using uitest::ImGuiTestContext;

namespace {

// A carbon with one oxygen 1.163 Å away and one 2 Å away on the other side, in a file of
// its own, current.
class DistancesWindowTest : public ::testing::Test {
protected:
    DistancesWindowTest() {
        qputenv("VEXORAL_NONINTERACTIVE", "1");
    }

    std::shared_ptr<Structure> openCarbonAndTwoOxygens() {
        std::shared_ptr<StructureFile> file =
            app.structures.appendFile(app.structures.createFile(std::filesystem::path("/data/co.xyz"), 0)).lock();
        std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        file->openStructures->setActive(s);
        app.structures.setActive(file, s);
        s->atomManager.create(6, {0, 0, 0}, "C1");
        s->atomManager.create(8, {1.163, 0, 0}, "O1");
        s->atomManager.create(8, {-2.0, 0, 0}, "O2");
        updateStructure(*s);
        return s;
    }

    static inline char arg0_[] = "ui_tests";
    static inline char* argv_[] = {arg0_, nullptr};
    AppContext app{1, argv_};
    AnalysisWindowHarness h;
    ImGuiLayerDistances distances{&h.stack};
};

TEST_F(DistancesWindowTest, WithoutAStructureItSaysSo) {
    EXPECT_NE(h.shownText(distances).find("No structure active"), std::string::npos);
}

// The statistics are worked out the first time the structure is shown; from then on the
// table lists the non-empty bins of the first pair, numbered, with the pair, the bin's
// centre and its count.
TEST_F(DistancesWindowTest, TheTableListsTheNonEmptyBinsOfTheFirstPair) {
    openCarbonAndTwoOxygens();
    EXPECT_NE(h.shownText(distances).find("No data found."), std::string::npos) << "computed in this frame";
    const std::string shown = h.shownText(distances);
    EXPECT_NE(shown.find("{ C\xc2\xb7\xc2\xb7\xc2\xb7O }"), std::string::npos) << shown;
    EXPECT_NE(shown.find("| # | Type | d / \xc3\x85 | Count |"), std::string::npos) << shown;
    EXPECT_NE(shown.find("| 1 | C\xc2\xb7\xc2\xb7\xc2\xb7O | 1.16 | 1 |\n| 2 | C\xc2\xb7\xc2\xb7\xc2\xb7O | 2.00 | 1 |"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("| 3 |"), std::string::npos) << "the empty bins have no row";
}

// Another pair chosen in the combo lists its own bins; the row under the mouse is marked
// in the plot.
TEST_F(DistancesWindowTest, ChoosingAPairShowsItsBinsAndTheHoveredRowIsMarked) {
    openCarbonAndTwoOxygens();
    h.frame(distances);
    h.frame(distances);
    const ImVec2 combo = h.itemOnRow(distances, ImGuiLayerDistances::kWindowName, "##BondTypeSelector", 1);
    ASSERT_GE(combo.x, 0.0f);
    h.click(distances, combo);
    h.frame(distances); // the list measures itself in its first frame
    const ImGuiWindow* popup = ImGuiTestContext::window("##Combo_00");
    ASSERT_TRUE(popup && popup->Active);
    h.click(distances, uitest::rowCentre(*popup, 1));
    EXPECT_EQ(distances.selectedType, 1);
    const std::string shown = h.shownText(distances);
    EXPECT_NE(shown.find("| 1 | O\xc2\xb7\xc2\xb7\xc2\xb7O | 3.16 | 1 |"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("C\xc2\xb7\xc2\xb7\xc2\xb7O |"), std::string::npos) << shown;

    // The table's first row, in its last column.
    const ImGuiWindow* window = ImGuiTestContext::window(ImGuiLayerDistances::kWindowName);
    ASSERT_NE(window, nullptr);
    bool marked = false;
    for (float y = window->Pos.y + window->Size.y - 4.0f; y > window->Pos.y && !marked; y -= 3.0f) {
        h.ui.mouseMove(ImVec2(window->Pos.x + window->Size.x - 30.0f, y));
        h.frame(distances);
        h.frame(distances);
        marked = !distances.highlightX.empty();
    }
    ASSERT_TRUE(marked);
    EXPECT_NEAR(distances.highlightX[0], 3.165f, 1e-4f);
    EXPECT_EQ(distances.highlightY[0], 1.0f);
}

} // namespace
