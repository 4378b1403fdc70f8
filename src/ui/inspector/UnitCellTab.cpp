/*
 * Builds the tab from rows whose callbacks fetch their values anew each time they draw. Report
 * rows share one callback, which passes the row's own id to unitCellRowText; the matrix and
 * d-spacing rows have drawing functions that also edit the tab's state. Those two functions hold
 * the registry lock shared just while computing a local copy, and do their ImGui work without it.
 * Nothing here writes to the structure, so the other row callbacks do nothing.
 */
#include "ui/inspector/UnitCellTab.h"

#include "scene/Structure.h"
#include "scene/reference/UnitCell.h"
#include "ui/inspector/MatrixCopy.h"
#include "ui/inspector/UnitCellRules.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NumberInputs.h"
#include "ui/shell/PropertyRows.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

constexpr const char* kReadOnlyGlyph = "\uf132";
constexpr std::uint32_t kReportFlags = TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::ReadOnly;
// For the matrix and d-spacing rows, which contain inputs of their own and so go without ReadOnly.
constexpr std::uint32_t kTableFlags = TextRowFlags::Visible | TextRowFlags::Loaded;

void doNothing(TextPropertyRow&, Structure&, std::uint32_t) {}

// Takes the text by value because InputText needs a writable string. ReadOnly blocks edits but
// still lets the user select and copy the text.
void readOnlyField(const std::string& id, std::string text) {
    ImGui::InputText(id.c_str(), &text, ImGuiInputTextFlags_ReadOnly);
}

// The id does double duty: it names the ImGui field and selects the value in unitCellRowText. An
// id unknown there leaves the field empty, so a new row needs a matching branch in that function.
std::unique_ptr<TextPropertyRow> reportRow(const char* label, const char* id, const char* inputId,
                                           const char* tooltip) {
    return std::make_unique<TextPropertyRow>(
        label, id, doNothing,
        [](TextPropertyRow& row, Structure& s, std::uint32_t) {
            readOnlyField("##" + row.id, unitCellRowText(s, row.id));
        },
        doNothing, doNothing, doNothing, tooltip, inputId, kReportFlags);
}

// Leaves room at the right for one glyph with its frame padding and the spacing before it: with
// 300 available, a glyph 13.2 wide, padding 4 and spacing 8, the table gets 300 - 14 - 8 - 8 =
// 270. It measures from the current cursor, so call it before BeginTable, not inside a cell.
float tableWidth() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::GetContentRegionAvail().x - std::ceil(ImGui::CalcTextSize(kReadOnlyGlyph).x) -
           2.0f * style.FramePadding.x - style.ItemSpacing.x;
}

void drawMatrix(UCPanelEntityTab& tab, Structure& s) {
    std::array<double, 9> shown{};
    {
        // The matrix is copied out in this block, so the lock is released before any widget is
        // drawn.
        std::shared_lock lock(s.registryMutex);
        shown = shownCellMatrix(*s.unitCellContext(), tab.showInverseMatrix);
    }
    // The click is only noted inside the table. BeginTable changes ImGui's ID stack, so a popup
    // opened in there would not match the one drawn after EndTable.
    bool copy = false;
    placeMatrixTable(3, tableWidth());
    if (ImGui::BeginTable("##cellMatrixTable", 3, 0, ImVec2(tableWidth(), 0.0f))) {
        for (int i = 0; i < 3; ++i) {
            ImGui::TableNextRow();
            for (int j = 0; j < 3; ++j) {
                ImGui::TableSetColumnIndex(j);
                ImGui::SetNextItemWidth(-FLT_MIN);
                // Row i and column j make each field's ID unique; shown is row by row, so i = 1, j
                // = 2 reads shown[5].
                readOnlyNumberField(fmt::format("##mat_{}_{}", i, j).c_str(), shown[3 * i + j], 5);
            }
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        // Measured before the label is drawn, as drawing moves the cursor; both label calls need
        // the same width.
        const float labelRoom = ImGui::GetContentRegionAvail().x;
        drawTextEllipsized("Inverse:", labelRoom);
        showWholeTextWhenCut("Inverse:", labelRoom);
        ImGui::TableSetColumnIndex(1);
        // A toggle changes the matrix from the next frame on, since shown has already been read
        // for this one.
        ImGui::Checkbox("##inverse", &tab.showInverseMatrix);
        ImGui::TableSetColumnIndex(2);
        copy = ImGui::Button("\uf0c5", ImVec2(-FLT_MIN, 0.0f));
        ImGui::EndTable();
    }
    if (copy) ImGui::OpenPopup("copyCellMatrix");
    // Called every frame, as ImGui popups require. It receives the same array as the fields above,
    // so the copy follows the Inverse switch.
    drawMatrixCopyPopup("copyCellMatrix", shown, 3, 3);
}

void drawDSpacing(UCPanelEntityTab& tab, Structure& s) {
    // Remembered so that the result field below starts at the same left edge as the table.
    const float x0 = ImGui::GetCursorPosX();
    if (ImGui::BeginTable("##dSpacingTable", 3, 0, ImVec2(tableWidth(), 0.0f))) {
        ImGui::TableNextRow();
        for (int j = 0; j < 3; ++j) {
            ImGui::TableSetColumnIndex(j);
            ImGui::SetNextItemWidth(-FLT_MIN);
            inputInt(fmt::format("##hkl{}", j).c_str(), &tab.millerIndices[static_cast<std::size_t>(j)], 0, 0);
        }
        ImGui::EndTable();
    }
    std::string text;
    {
        std::shared_lock lock(s.registryMutex);
        // Computed after the index fields, so an edit shows its result in the same frame. All
        // three indices at 0 give a message instead of a value.
        text = dSpacingText(*s.unitCellContext(), tab.millerIndices);
    }
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    ImGui::SetCursorPosX(x0);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - std::ceil(ImGui::CalcTextSize(kUndoGlyph).x) -
                            2.0f * style.FramePadding.x);
    readOnlyField("##dValue", std::move(text));
}

} // namespace

UCPanelEntityTab::UCPanelEntityTab() : EntityTab("Unit Cell Properties", EntityTabKind::UnitCell, "UCPanelEntityTab") {
    showEntityList = false;
    static constexpr const char* kLengthTip = "The length of the cell axis.";
    static constexpr const char* kAngleTip = "The unit cell angle in degrees.";
    addSection("Cell Parameters", 32);
    addRow(reportRow("a", "objA", "inputA", kLengthTip));
    addRow(reportRow("b", "objB", "inputB", kLengthTip));
    addRow(reportRow("c", "objC", "inputC", kLengthTip));
    addRow(reportRow("\u03b1", "objAlpha", "inputAlpha", kAngleTip));
    addRow(reportRow("\u03b2", "objBeta", "inputBeta", kAngleTip));
    addRow(reportRow("\u03b3", "objGamma", "inputGamma", kAngleTip));
    addSection("Properties", 32);
    addRow(reportRow("Volume", "objVol", "inputVol", "The calculated volume of the unit cell (in \u00c5\u00b3)."));
    addRow(reportRow("Temperature", "objTemp", "inputTemp",
                     "The temperature in kelvins at which the unit-cell parameters were measured."));
    addRow(reportRow("Z", "objZ", "inputZ", "The number of the formula units in the unit cell."));
    // These rows all derive from the cell's one setting code, so they cannot disagree about the
    // group.
    addSection("Space Group", 32);
    addRow(reportRow("IT No.", "objIT", "inputIT",
                     "The space group number as assigned in the International Tables for Crystallography."));
    addRow(reportRow("HM Symbol", "objHM", "inputHM", "The Hermann\u2013Mauguin symbol of the space group."));
    addRow(reportRow("Hall Symbol", "objHall", "inputHall", "The space group symbol defined by Hall."));
    addRow(reportRow("Schoenflies", "objSF", "inputSF", "The assigned Schoenflies notation for the space group."));
    addRow(reportRow("Crystal System", "objCrystal", "inputCrystal", "The crystal system of the space group."));
    addRow(reportRow("Bravais Type", "objBravais", "inputBravais", "The assigned Bravais lattice for the space group."));
    addRow(reportRow("Laue Group", "objLaue", "inputLaue", "The assigned Laue group for the space group."));
    addRow(reportRow("Centrosymm.", "objCS", "inputCS",
                     "A centrosymmetric point group contains an inversion center as one of its symmetry elements."));
    addRow(reportRow("Enantiomorphic", "objEnan", "inputEnan",
                     "Point groups that possess no improper rotations are called enantiomorphic."));
    addRow(reportRow("Polar", "objPolar", "inputPolar", "The point group possess a unique polar axis."));
    addSection("Matrix", 32);
    // The callback captures the tab's address, because showInverseMatrix lives there. The tab must
    // therefore stay in place for as long as its rows are used; the same holds for the d-spacing
    // row.
    addRow(std::make_unique<TextPropertyRow>(
        "Matrix", "objMatrix", doNothing,
        [this](TextPropertyRow&, Structure& s, std::uint32_t) { drawMatrix(*this, s); }, doNothing, doNothing,
        doNothing,
        "The orthogonalization matrix that converts fractional coordinates to Cartesian coordinates and vice versa.",
        "inputMat", kTableFlags));
    addSection("d-Spacing Calculator", 32);
    addRow(std::make_unique<TextPropertyRow>(
        "HKL", "objDSpacing", doNothing,
        [this](TextPropertyRow&, Structure& s, std::uint32_t) { drawDSpacing(*this, s); }, doNothing, doNothing,
        doNothing, "Calculates the interplanar spacing d of the lattice planes (hkl) for the current unit cell.",
        "inputDSpacing", kTableFlags));
}
