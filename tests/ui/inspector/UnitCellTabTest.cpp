/*
 * Checks the unit cell page from its number formatting up to the drawn tab. Most tests call the
 * rule functions directly on a cell context built from a setting code and six cell parameters, and
 * compare the exact text of the rows, the d-spacing or the matrix. One test loads a CIF file to
 * follow uncertainties from the reader to the rows. The page test shows that drawing leaves the
 * document untouched, and the last test measures where a matrix is placed when its tile is narrow.
 */
#include "../DevicelessVulkanContext.h"
#include "TabFixture.h"

#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/reference/UnitCell.h"
#include "ui/inspector/MatrixCopy.h"
#include "ui/inspector/UnitCellRules.h"

#include <QClipboard>
#include <QGuiApplication>

#include "../ProgramLook.h"
#include "ui/inspector/PropertyRow.h"
#include "ui/shell/NumberInputs.h"
#include <gtest/gtest.h>

#include <cfloat>

#include <cmath>

using tabtest::InspectorWindowFixture;

namespace {

// An uncertainty keeps two digits while they read 19 or less, otherwise one: 0.0012 gives (12) and
// 0.019 gives (19), but 0.003 gives (3). The value is rounded to the same decimal.
TEST(UnitCellTabTest, UncertaintiesAreShownInUnitsOfTheLastDecimal) {
    struct Case {
        double value, esd;
        const char* text;
    };
    // From 2.5 the uncertainty rounds to (3) in whole units; 25 stays (25), since the last shown
    // digit cannot go above the units. 0.00004 is less than half of the fourth decimal and leaves
    // no bracket. With an uncertainty of 0 the value has four significant digits, hence 1.235e+04.
    const Case cases[] = {
        {5.4321, 0.0012, "5.4321(12)"}, {5.4321, 0.003, "5.432(3)"},   {5.4321, 0.019, "5.432(19)"},
        {123.456, 1, "123.5(10)"},      {1234.5678, 0.5, "1234.6(5)"}, {1234.5678, 2.5, "1235(3)"},
        {1234.5678, 15, "1235(15)"},    {1234.5678, 25, "1235(25)"},   {10.0, 0.00004, "10.0000"},
        {5.4321, 0, "5.432"},           {1234.5678, 0, "1235"},        {12345.678, 0, "1.235e+04"},
        {90, 0, "90"},                  {90, 0.005, "90.000(5)"},      {109.47, 0.02, "109.47(2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatValueWithUncertainty(c.value, c.esd), c.text) << c.value << " " << c.esd;
    // Without a positive uncertainty the last argument sets the number of decimals: 2 gives 2.50
    // and 3 gives 2.500.
    EXPECT_EQ(formatWithStandardUncertainty(2.5, -1.0, 2), "2.50");
    EXPECT_EQ(formatWithStandardUncertainty(2.5, 0.0, 3), "2.500");
}

TEST(UnitCellTabTest, SpaceGroupsAreClassifiedByTheirNumber) {
    struct Case {
        int n;
        const char* system;
        const char* laue;
        bool centro, enantio, polar;
    };
    // The rows sit at borders where a classification changes. 142 and 143 separate tetragonal from
    // trigonal; 76 and 77 share system, Laue class and polarity, but only 76 belongs to a
    // mirror-image pair. 0 and 231 lie just outside the valid range and give "None" and "unknown".
    const Case cases[] = {
        {1, "Triclinic", "-1", false, false, true},      {14, "Monoclinic", "2/m", true, false, false},
        {76, "Tetragonal", "4/m", false, true, true},    {77, "Tetragonal", "4/m", false, false, true},
        {142, "Tetragonal", "4/mmm", true, false, false}, {143, "Trigonal", "-3", false, false, true},
        {160, "Trigonal", "-3m", false, false, true},    {167, "Trigonal", "-3m", true, false, false},
        {212, "Cubic", "m-3m", false, true, false},      {0, "None", "unknown", false, false, false},
        {231, "None", "unknown", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crystalSystemName(c.n), c.system) << c.n;
        EXPECT_EQ(laueClassName(c.n), c.laue) << c.n;
        EXPECT_EQ(isCentrosymmetricGroup(c.n), c.centro) << c.n;
        EXPECT_EQ(isEnantiomorphicGroup(c.n), c.enantio) << c.n;
        EXPECT_EQ(isPolarGroup(c.n), c.polar) << c.n;
    }
    int centro = 0, enantio = 0, polar = 0;
    // The totals over all 230 groups cover the numbers the table above does not list. A single
    // wrong entry shifts a count; the 22 enantiomorphic groups are 11 pairs.
    for (int n = 1; n <= 230; ++n) {
        centro += isCentrosymmetricGroup(n);
        enantio += isEnantiomorphicGroup(n);
        polar += isPolarGroup(n);
    }
    EXPECT_EQ(centro, 92);
    EXPECT_EQ(enantio, 22);
    EXPECT_EQ(polar, 68);
    // 8 still has a name and 9 is already past the end, so the lookup must check its upper bound.
    EXPECT_EQ(bravaisTypeName(8), "Hexagonally centered (H)");
    EXPECT_EQ(bravaisTypeName(9), "None");
}

TEST(UnitCellTabTest, TheSpaceGroupRowsFollowTheSettingCode) {
    Structure s(nullptr, kNoDefaultView | kNoDefaultLights);
    *s.unitCellContext() = Scene::UnitCellContext(1400, 5.0, 6.0, 7.0, 90.0, 100.0, 90.0);
    // The code is the group number times 100 plus a setting: 1400 is group 14, setting 0.
    const std::pair<const char*, const char*> rows[] = {
        {"objIT", "14"},          {"objHM", "P 1 21/c 1"},       {"objHall", "-P 2ybc"}, {"objSF", "C2h^5"},
        {"objCrystal", "Monoclinic"}, {"objBravais", "Primitive (P)"}, {"objLaue", "2/m"},  {"objCS", "yes"},
        {"objEnan", "no"},        {"objPolar", "no"},
    };
    for (const auto& [id, text] : rows) EXPECT_EQ(unitCellRowText(s, id), text) << id;
    s.unitCellContext()->setSpaceGroup(1200);
    EXPECT_EQ(unitCellRowText(s, "objBravais"), "Single-face centered (C)");
    // 1200 and 1202 are both group 12, but the centring differs by setting. The Bravais row must
    // therefore use the whole code, not only the number.
    s.unitCellContext()->setSpaceGroup(1202);
    EXPECT_EQ(unitCellRowText(s, "objBravais"), "Body-centered (I)");
    EXPECT_EQ(unitCellRowText(s, "objIT"), "12");

    // No space group: the empty row.
    *s.unitCellContext() = Scene::UnitCellContext();
    // A default cell still has dimensions, edges of 1 Å and angles of 90°, so its volume is 1 Å³.
    // Temperature and Z have no such default and show "n/a".
    const std::pair<const char*, const char*> empty[] = {
        {"objIT", "0"},        {"objHM", ""},        {"objHall", ""}, {"objSF", ""},      {"objCrystal", "None"},
        {"objBravais", "None"}, {"objLaue", "unknown"}, {"objCS", "no"}, {"objEnan", "no"}, {"objPolar", "no"},
        {"objA", "1 \u00c5"},  {"objAlpha", "90\u00b0"}, {"objVol", "1 \u00c5\u00b3"}, {"objTemp", "n/a"}, {"objZ", "n/a"},
    };
    for (const auto& [id, text] : empty) EXPECT_EQ(unitCellRowText(s, id), text) << id;
}

// The readers keep the angles' uncertainties in degrees, as the file gives them: an
// angle of 90.000(5)° shows as such, and the volume's uncertainty takes it in radians.
TEST(UnitCellTabTest, ACellReadFromAFileShowsItsUncertaintiesAndMetadata) {
    LoadResult result;
    FormatRegistry registry(false);
    OpenStructures list;
    loadStructureFile(result, registry, list, std::string(VX_TEST_DATA_DIR) + "/ui/monoclinic-uncertainties.cif", {}, 0,
                      false);
    // Fatal, so that a failed load reports its error text instead of failing at the access to the
    // first structure.
    ASSERT_EQ(result.status, LoadStatus::Ok) << result.errorText;
    // The result is locked to obtain a shared pointer, which keeps the structure alive through the
    // checks.
    std::shared_ptr<Structure> s = result.structures.at(0).lock();
    ASSERT_TRUE(s);
    const std::pair<const char*, const char*> rows[] = {
        {"objA", "5.4321(12) \u00c5"}, {"objB", "9.834(3) \u00c5"},      {"objAlpha", "90.000(5)\u00b0"},
        {"objBeta", "104.25(2)\u00b0"}, {"objGamma", "90.000(5)\u00b0"}, {"objTemp", "293(2) K"},
        {"objZ", "4"},                 {"objIT", "14"},                  {"objHM", "P 1 21/c 1"},
    };
    for (const auto& [id, text] : rows) EXPECT_EQ(unitCellRowText(*s, id), text) << id;
    const Scene::UnitCellContext& cell = *s->unitCellContext();
    // Index 1 is beta, the angle shown as 104.25(2)°. In radians its uncertainty is about 0.00035,
    // and the volume formula needs that form; the bounds below would catch a missing conversion, a
    // factor of about 57.
    EXPECT_DOUBLE_EQ(cell.anglesESD[1], 0.02) << "held in degrees";
    EXPECT_GT(cell.volumeESD, 0.1);
    EXPECT_LT(cell.volumeESD, 1.0) << "an uncertainty of 0.02 read as radians would give tens of Å³";
}

TEST(UnitCellTabTest, TheDSpacingCalculatorAndTheMatrix) {
    const Scene::UnitCellContext cubic(22100, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
    struct Case {
        std::array<std::int32_t, 3> hkl;
        const char* text;
    };
    // In a cubic cell d is a divided by the root of h² + k² + l²: 5 / √3 = 2.8868 and 5 / 2 = 2.5.
    // The sign of an index does not matter, and 0, 0, 0 is refused because the root would be zero.
    // Squares of 2147483647 exceed 32 bits, so they need a wider type; the tiny result is then
    // shown as 0.0000.
    const Case cases[] = {
        {{1, 1, 1}, "d = 2.8868 \u00c5"},  {{1, 0, 0}, "d = 5.0000 \u00c5"}, {{-1, 0, 0}, "d = 5.0000 \u00c5"},
        {{2, 0, 0}, "d = 2.5000 \u00c5"},  {{0, 0, 0}, "Invalid reflection."},
        {{2147483647, 2147483647, 0}, "d = 0.0000 \u00c5"},
    };
    for (const Case& c : cases) EXPECT_EQ(dSpacingText(cubic, c.hkl), c.text);
    // Edges of zero span no volume, so the text names the degenerate cell instead of showing a
    // number from a division by zero.
    Scene::UnitCellContext flat(1, 0.0, 0.0, 0.0, 90.0, 90.0, 90.0);
    EXPECT_EQ(dSpacingText(flat, {1, 0, 0}), "The unit cell is degenerate; d-spacing cannot be computed.");

    // The flag selects the inverse matrix: the diagonal 5 becomes 1 / 5 = 0.2.
    EXPECT_EQ(shownCellMatrix(cubic, false), (std::array<double, 9>{5, 0, 0, 0, 5, 0, 0, 0, 5}));
    EXPECT_EQ(shownCellMatrix(cubic, true), (std::array<double, 9>{0.2, 0, 0, 0, 0.2, 0, 0, 0, 0.2}));
    const Scene::UnitCellContext mono(300, 5.0, 6.0, 7.0, 90.0, 100.0, 90.0);
    const std::array<double, 9> m = shownCellMatrix(mono, false);
    EXPECT_DOUBLE_EQ(m[0], 5.0);
    // Row by row, index 2 is the third column of the first row: 7 · cos 100° is about -1.2155. The
    // edge vectors are thus the columns, with a along x.
    EXPECT_NEAR(m[2], 7.0 * std::cos(100.0 * 3.141592653589793 / 180.0), 1e-9) << "c cos beta in the first row";
    EXPECT_LT(m[2], 0.0);
    // An exact zero is required. cos 90° computed from a rounded π is about 6e-17, which would
    // leave a small remainder here.
    EXPECT_EQ(m[1], 0.0);
    EXPECT_DOUBLE_EQ(m[4], 6.0);
    const std::array<double, 9> inverse = shownCellMatrix(mono, true);
    EXPECT_EQ(inverse[3], 0.0);
    EXPECT_EQ(inverse[6], 0.0);
    EXPECT_EQ(inverse[7], 0.0) << "upper triangular";

    // A cell without data gives the identity. The same nine values then show that plain text drops
    // trailing zeros, while the other four notations write six decimals.
    const std::array<double, 9> identity = shownCellMatrix(Scene::UnitCellContext(), false);
    EXPECT_EQ(matrixText(MatrixNotation::PlainText, identity, 3, 3), "1, 0, 0,\n0, 1, 0,\n0, 0, 1");
    EXPECT_EQ(matrixText(MatrixNotation::Latex, identity, 3, 3),
              "\\begin{bmatrix}\n  1.000000 & 0.000000 & 0.000000 \\\\\n  0.000000 & 1.000000 & 0.000000 \\\\\n"
              "  0.000000 & 0.000000 & 1.000000\n\\end{bmatrix}");
    EXPECT_EQ(matrixText(MatrixNotation::Matlab, identity, 3, 3),
              "[1.000000, 0.000000, 0.000000; 0.000000, 1.000000, 0.000000; 0.000000, 0.000000, 1.000000]");
    EXPECT_EQ(matrixText(MatrixNotation::Mathematica, identity, 3, 3),
              "{{1.000000, 0.000000, 0.000000}, {0.000000, 1.000000, 0.000000}, {0.000000, 0.000000, 1.000000}}");
    EXPECT_EQ(matrixText(MatrixNotation::NumPy, identity, 3, 3),
              "np.array([[1.000000, 0.000000, 0.000000], [0.000000, 1.000000, 0.000000], [0.000000, 0.000000, "
              "1.000000]])");
}

// Separate from UnitCellTabTest, whose tests run without a window and use plain TEST.
struct UnitCellPageTest : ::testing::Test, InspectorWindowFixture {};

// A report page must satisfy two things: no row is undoable, and no frame pushes a snapshot or
// raises the modified count, even after the tab's own controls change.
TEST_F(UnitCellPageTest, ThePageIsAReportThatNeverEditsTheDocument) {
    uitest::offscreenApplication();
    *structure->unitCellContext() = Scene::UnitCellContext(22100, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
    layer->inspect(structure, 0, InspectTarget::UnitCell);
    frame();
    frame();
    EXPECT_EQ(layer->lastPage, InspectorPage::UnitCell);
    UCPanelEntityTab& tab = layer->unitCellTab;
    EXPECT_EQ(tab.sections.size(), 5u);
    std::size_t rows = 0;
    for (const auto& section : tab.sectionRows)
        for (const auto& row : section) {
            ++rows;
            EXPECT_FALSE(row->undoable) << row->id;
        }
    EXPECT_EQ(rows, 21u);
    EXPECT_EQ(tab.sections[4].name, "D-SPACING CALCULATOR");
    // The tab's own state is kept across structures; no frame records an edit.
    tab.showInverseMatrix = true;
    // The Miller indices and the inverse switch belong to the tab, so changing them must not count
    // as an edit of the structure.
    tab.millerIndices = {1, 1, 1};
    frame();
    EXPECT_TRUE(undo.pushes.empty());
    EXPECT_EQ(structure->sceneContext()->modified, 0);
    EXPECT_TRUE(tab.showInverseMatrix);
}

} // namespace

// A cell matrix beside a page's labels in the Inspector's tile at 100 %: its cells cannot
// hold four digits there, so it goes on the line under its label and shows 4.5937 whole.
TEST(UnitCellTabTest, AMatrixTooNarrowBesideItsLabelGoesUnderIt) {
    uitest::ImGuiTestContext ui;
    if (!uitest::useProgramLook(1.0f)) GTEST_SKIP() << "the program's fonts are not staged";
    ValuePropertyRow<float> row("Enantiomorphic", "objMatrix", nullptr, nullptr, nullptr, nullptr, "", "", true, true,
                                false);
    const float tile = 250.0f;
    ImGuiID cellId = 0;
    float below = 0.0f;
    auto body = [&] {
        uitest::ImGuiTestContext::inWindow("Inspector", ImVec2(0, 0), ImVec2(tile, 300), [&] {
            // Top of the second line, computed before the row is begun because the row moves the
            // cursor. With a frame height of 20 and a spacing of 4 it lies 24 below the start.
            below = ImGui::GetCursorScreenPos().y + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
            beginValueRow(row);
            // The room left beside the label, less the column for the row's button.
            // placeMatrixTable decides from this whether three cells fit.
            const float width = ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph);
            placeMatrixTable(3, width);
            // The available width is read again, since the cursor may now be on the next line with
            // more room than width holds.
            if (ImGui::BeginTable("##matrix", 3, 0, ImVec2(ImGui::GetContentRegionAvail().x -
                                                               rowButtonColumnWidth(kUndoGlyph), 0.0f))) {
                ImGui::TableNextRow();
                for (int c = 0; c < 3; ++c) {
                    ImGui::TableSetColumnIndex(c);
                    // A negative width reaches to the right edge of the cell, so the field is as
                    // wide as its column.
                    ImGui::SetNextItemWidth(-FLT_MIN);
                    readOnlyNumberField(c == 0 ? "##m00" : c == 1 ? "##m01" : "##m02", c == 0 ? 4.5937 : 0.0, 5);
                    // Taken inside the table, whose own id enters the hash; the same call after
                    // EndTable would give another id.
                    if (c == 0) cellId = ImGui::GetID("##m00");
                }
                ImGui::EndTable();
            }
            drawValueRowEnd(row, [] {});
        });
    };
    for (int i = 0; i < 3; ++i) ui.frame(body);
    // The probe runs through the middle of the second line. A matrix left beside its label would
    // not be hit there, and the empty span would stop the test at the next check.
    const auto [left, right] = uitest::hoveredSpan(ui, body, cellId, below + 0.5f * ImGui::GetFrameHeight(), tile);
    ASSERT_LE(left, right) << "the matrix is on the line under the label";
    EXPECT_GE(right - left + 1.0f, ImGui::CalcTextSize("4.5937").x + 2.0f * ImGui::GetStyle().FramePadding.x);
}
