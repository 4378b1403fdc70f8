/*
 * Checks symmetry operations from their text form to the Inspector page. A parsed operation
 * becomes a 3 × 4 matrix that is written in five notations and sent through the clipboard, and it
 * is applied to points that are then wrapped into the unit cell. The page test inspects an
 * operation by index, first without a valid cell and then with one, and compares the tab with the
 * rule functions.
 */
#include "../DevicelessVulkanContext.h"
#include "TabFixture.h"

#include "io/formats/SymmetryOperationParser.h"
#include "io/native/Clipboard.h"
#include "scene/reference/UnitCell.h"
#include "ui/inspector/MatrixCopy.h"
#include "ui/inspector/SymmetryOperationRules.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <regex>

using tabtest::InspectorWindowFixture;

namespace {

// Collects plain decimal numbers in reading order. The pattern knows no exponent: "1e-05" would
// come back as 1 and -5, so it suits only texts written without one.
std::vector<double> numbersIn(const std::string& text) {
    std::vector<double> out;
    const std::regex number(R"(-?\d+(\.\d+)?)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod(it->str()));
    return out;
}

TEST(SymmetryOperationTabTest, TheMatrixIsCopiedInEveryNotation) {
    uitest::offscreenApplication();
    // Rows of four: three coefficients, then the translation. "-y" gives 0, -1, 0, 0 and "x-y"
    // gives 1, -1, 0, 0.
    const std::array<double, 12> m = symmetryOperationMatrix(parseSymmetryOperation("-y, x-y, z"));
    EXPECT_EQ(matrixText(MatrixNotation::PlainText, m, 3, 4), "0, -1, 0, 0,\n1, -1, 0, 0,\n0, 0, 1, 0");
    const std::array<double, 12> screw = symmetryOperationMatrix(parseSymmetryOperation("-x+1/2, y, z+1/3"));
    EXPECT_EQ(matrixText(MatrixNotation::PlainText, screw, 3, 4), "-1, 0, 0, 0.5,\n0, 1, 0, 0,\n0, 0, 1, 0.33333");
    // Each notation reaches the clipboard unchanged and gives back the twelve values in
    // their order (a "\\begin{bmatrix}" carries no digits).
    for (int i = 0; i < 5; ++i) {
        const auto notation = static_cast<MatrixNotation>(i);
        const std::string text = matrixText(notation, screw, 3, 4);
        ASSERT_TRUE(setClipboardText(text));
        const std::string back = QGuiApplication::clipboard()->text().toStdString();
        EXPECT_EQ(back, text) << kMatrixNotationItems[i];
        const std::vector<double> values = numbersIn(back);
        // A fatal check, because the loop below indexes twelve values. The tolerance of 1e-5
        // covers the rounding of 1/3 to 0.33333.
        ASSERT_EQ(values.size(), 12u) << back;
        for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(values[k], screw[k], 1e-5) << kMatrixNotationItems[i] << k;
    }
    EXPECT_EQ(matrixText(MatrixNotation::Matlab, m, 3, 4),
              "[0.000000, -1.000000, 0.000000, 0.000000; 1.000000, -1.000000, 0.000000, 0.000000; 0.000000, "
              "0.000000, 1.000000, 0.000000]");
}

// For x = 0.7 the operation gives -0.7 + 0.5 = -0.2, which wraps to 0.8. Whole numbers such as -1
// and 2 wrap to 0, so the range includes 0 and excludes 1.
TEST(SymmetryOperationTabTest, TheCalculatorAppliesTheOperationAndWraps) {
    const SymmetryOperation glide = parseSymmetryOperation("-x+1/2, y, z+1/2");
    struct Case {
        Scene::Vec3d in, out, wrapped;
    };
    const Case cases[] = {
        {{0.1, 0.2, 0.3}, {0.4, 0.2, 0.8}, {0.4, 0.2, 0.8}},
        {{0.7, 0.0, 0.0}, {-0.2, 0.0, 0.5}, {0.8, 0.0, 0.5}},
        {{0.5, -1.0, 1.5}, {0.0, -1.0, 2.0}, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        const Scene::Vec3d r = applySymmetryOperation(glide, c.in);
        const Scene::Vec3d w = wrappedToUnitCell(r);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(r[k], c.out[k], 1e-12);
            EXPECT_NEAR(w[k], c.wrapped[k], 1e-12);
        }
    }
    // Adding 1 to -1e-18 gives exactly 1.0 in double precision, which would fall outside the cell.
    EXPECT_EQ(wrappedToUnitCell({-1e-18, 0.0, 0.0})[0], 0.0) << "a component rounding up to 1 shows 0";
    EXPECT_EQ(symmetryOperationTypeText(glide), "Glide Plane");
    EXPECT_EQ(symmetryOperationTypeText(SymmetryOperation{}), "Identity");
}

// A suite of its own, as GoogleTest does not let TEST and TEST_F share a suite name.
struct SymmetryOperationPageTest : ::testing::Test, InspectorWindowFixture {};

TEST_F(SymmetryOperationPageTest, TheInspectedIndexPicksTheOperationAndAnInvalidCellShowsTheIdentity) {
    // Without a valid cell: no selector, the identity everywhere.
    layer->inspect(structure, 2, InspectTarget::SymmetryOperation);
    frame();
    // The reference stays bound to the layer's tab, so the checks after the second inspect read
    // the new state through it.
    SymOpPanelEntityTab& tab = layer->symmetryOperationTab;
    EXPECT_EQ(layer->lastPage, InspectorPage::SymmetryOperation);
    EXPECT_EQ(tab.selectedIndex, 2u);
    EXPECT_TRUE(tab.entries.empty()) << "no selector without a valid cell";
    EXPECT_EQ(chosenSymmetryOperationText(*structure, 2), "x, y, z");
    EXPECT_EQ(symmetryOperationMatrix(chosenSymmetryOperation(*structure, 2)),
              (std::array<double, 12>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));

    // P 21/c: the third operation, and a selector of its four.
    *structure->unitCellContext() = Scene::UnitCellContext(1400, 5.0, 6.0, 7.0, 90.0, 100.0, 90.0);
    // 0x102 is 258; its low 8 bits are 2, the zero-based index of the third operation.
    layer->inspect(structure, 0x102, InspectTarget::SymmetryOperation);
    frame();
    EXPECT_EQ(tab.selectedIndex, 2u) << "the low 8 bits";
    ASSERT_EQ(tab.entries.size(), 4u);
    // The last eight characters are the ImGui id part, which follows "##" and is not displayed. It
    // carries the index, keeping entries distinct.
    EXPECT_EQ(tab.entries[2].label.substr(tab.entries[2].label.size() - 8), "##SymOp2");
    EXPECT_EQ(tab.selectedEntryLabel, tab.entries[2].label);
    EXPECT_EQ(chosenSymmetryOperationText(*structure, 2), structure->unitCellContext()->operatorTexts[2]);
    EXPECT_EQ(symmetryOperationTypeText(chosenSymmetryOperation(*structure, 2)), "Inversion Center");
    // The list holds four operations, so index 9 falls back to the identity, just as an invalid
    // cell does.
    EXPECT_EQ(chosenSymmetryOperationText(*structure, 9), "x, y, z") << "beyond the list";
    EXPECT_TRUE(undo.pushes.empty()) << "the tab only reads the document";
}

} // namespace
