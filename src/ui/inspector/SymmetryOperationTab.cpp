/*
 * Shows the symmetry operation chosen in the list: its text, type and matrix, and a calculator
 * that applies it to a typed point. The tab's selectedIndex links the parts: the list sets it, and
 * the rows that depend on the operation look it up again in each draw, so nothing has to be
 * notified. The lookups take the registry lock themselves, so drawing must not hold it. No row
 * writes to the structure.
 */
#include "ui/inspector/SymmetryOperationTab.h"

#include "scene/Structure.h"
#include "scene/reference/UnitCell.h"
#include "scene/text/SymmetryOperationText.h"
#include "ui/inspector/MatrixCopy.h"
#include "ui/inspector/SymmetryOperationRules.h"
#include "ui/shell/NumberInputs.h"
#include "ui/shell/VectorInputs.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <shared_mutex>

namespace {

// Serves only for measuring here: its width sets how much room is kept free at the right of the
// value column.
constexpr const char* kReadOnlyGlyph = "\uf132";
constexpr std::uint32_t kReportFlags = TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::ReadOnly;
constexpr std::uint32_t kPlainFlags = TextRowFlags::Visible | TextRowFlags::Loaded;

void doNothing(TextPropertyRow&, Structure&, std::uint32_t) {}

void readOnlyField(const char* id, std::string text) { ImGui::InputText(id, &text, ImGuiInputTextFlags_ReadOnly); }

// With a glyph 13.2 wide, a padding of 4 and a spacing of 8, it keeps 14 + 8 + 8 = 30 free;
// rounding the glyph up avoids a fractional text width.
float valueColumnWidth() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::GetContentRegionAvail().x - (std::ceil(ImGui::CalcTextSize(kReadOnlyGlyph).x) +
                                               2.0f * style.FramePadding.x + style.ItemSpacing.x);
}

void drawMatrix(const SymOpPanelEntityTab& tab, Structure& s) {
    const std::array<double, 12> m = symmetryOperationMatrix(chosenSymmetryOperation(s, tab.selectedIndex));
    // Carries the click out of the table. A table has its own id scope, so a popup opened inside
    // it would not match the one drawn after EndTable.
    bool copy = false;
    placeMatrixTable(4, valueColumnWidth());
    if (ImGui::BeginTable("##cellMatrixTable", 4, 0, ImVec2(valueColumnWidth(), 0.0f))) {
        for (int r = 0; r < 3; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 4; ++c) {
                ImGui::TableSetColumnIndex(c);
                // A tiny negative width makes the item reach the right edge of its cell.
                ImGui::SetNextItemWidth(-FLT_MIN);
                readOnlyNumberField(fmt::format("##mat_{}_{}", r, c).c_str(), m[4 * r + c], 5);
            }
        }
        // An extra fourth line holds the copy button, below the translation column.
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(3);
        copy = ImGui::Button("\uf0c5", ImVec2(-FLT_MIN, 0.0f));
        ImGui::EndTable();
    }
    if (copy) ImGui::OpenPopup("copySymOpMatrix");
    // Called in each draw, not just after the click, because an open popup has to be submitted
    // every frame.
    drawMatrixCopyPopup("copySymOpMatrix", m, 3, 4);
}

void drawResult(SymOpPanelEntityTab& tab, Structure& s) {
    // Kept so that the checkbox below starts at the same x as the result fields instead of at the
    // left edge.
    const float x0 = ImGui::GetCursorPosX();
    const Scene::Vec3d r = applySymmetryOperation(chosenSymmetryOperation(s, tab.selectedIndex), tab.calculatorInput);
    // A temporary for the read-only input to display. The checkbox comes later in the same draw,
    // so a click on it shows in the next frame.
    Scene::Vec3d shown = tab.wrapToUnitCell ? wrappedToUnitCell(r) : r;
    inputVector3d("vecRes", shown.data(), valueColumnWidth(), "%.3g", ImGuiInputTextFlags_ReadOnly,
                  "The spatial X coordinate (output).", "The spatial Y coordinate (output).",
                  "The spatial Z coordinate (output).");
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    ImGui::SetCursorPosX(x0);
    ImGui::Checkbox("###wrapToUC", &tab.wrapToUnitCell);
    ImGui::SameLine();
    ImGui::TextUnformatted("Wrap to Unit Cell");
}

} // namespace

// The row callbacks capture `this`, so the tab must stay at its address while its rows exist. They
// ignore the entity number they are given and go by selectedIndex. The calculator's input and wrap
// setting belong to the tab, not the structure, hence the empty commit and revert callbacks.
SymOpPanelEntityTab::SymOpPanelEntityTab() : EntityTab("Properties", EntityTabKind::SymmetryOperation, "SymOpPanelEntityTab") {
    listTitle = "List of Symmetry Operations";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(
        "Symmetry Op.", "objSymOp", doNothing,
        [this](TextPropertyRow&, Structure& s, std::uint32_t) {
            readOnlyField("##objSymOp", chosenSymmetryOperationText(s, selectedIndex));
        },
        doNothing, doNothing, doNothing, "The geometric transformation that describes this symmetry operation.",
        "inputSymOp", kReportFlags));
    addRow(std::make_unique<TextPropertyRow>(
        "Type", "objType", doNothing,
        [this](TextPropertyRow&, Structure& s, std::uint32_t) {
            readOnlyField("##objType", symmetryOperationTypeText(chosenSymmetryOperation(s, selectedIndex)));
        },
        doNothing, doNothing, doNothing, "The classification of the selected geometric transformation.", "inputType",
        kReportFlags));
    addSection("Matrix", 32);
    addRow(std::make_unique<TextPropertyRow>(
        "Matrix", "objMatrix", doNothing, [this](TextPropertyRow&, Structure& s, std::uint32_t) { drawMatrix(*this, s); },
        doNothing, doNothing, doNothing,
        "The matrix representing the geometrical transformation of the symmetry operation.", "inputMat", kPlainFlags));
    addSection("Symmetry Calculator", 32);
    addRow(std::make_unique<TextPropertyRow>(
        "Apply to XYZ", "objSymOpXYZ", doNothing,
        [this](TextPropertyRow&, Structure&, std::uint32_t) {
            inputVector3d("vecXYZ", calculatorInput.data(), valueColumnWidth(), "%.3g", 0,
                          "The spatial X coordinate (input).", "The spatial Y coordinate (input).",
                          "The spatial Z coordinate (input).");
        },
        doNothing, doNothing, doNothing, "Applies the selected symmetry operation to the entered coordinates.",
        "inputSymOpXYZ", kPlainFlags));
    addRow(std::make_unique<TextPropertyRow>(
        "Result (XYZ)", "objSymOpRes", doNothing,
        [this](TextPropertyRow&, Structure& s, std::uint32_t) { drawResult(*this, s); }, doNothing, doNothing,
        doNothing, "Resulting coordinates after applying the selected symmetry operation.", "inputSymOpRes",
        kPlainFlags));
}

// Takes the registry lock itself and holds it through the loop, because `operators` refers to the
// structure's own list. If the selected index lies beyond that list, the selected label stays
// empty.
void SymOpPanelEntityTab::rebuildOperationEntries(Structure& s) {
    entries.clear();
    selectedEntryLabel.clear();
    std::shared_lock lock(s.registryMutex);
    const auto& operators = s.unitCellContext()->operators;
    entries.reserve(operators.size());
    for (std::size_t i = 0; i < operators.size(); ++i) {
        // ImGui hides what follows "##" but includes it in the id, so two operations with equal
        // text remain distinct entries. Negative signs are written with U+2212.
        std::string label = fmt::format("{:s}##SymOp{:d}", symmetryOperationToText(operators[i], "\u2212"), i);
        // Must come before the push below, which moves the label away.
        if (i == selectedIndex) selectedEntryLabel = label;
        entries.push_back({std::move(label), static_cast<std::uint32_t>(i)});
    }
}

void SymOpPanelEntityTab::drawEntityList(Structure& s) {
    std::vector<std::uint32_t> indices;
    {
        // The inner scope releases the lock before the entries are rebuilt: that function locks
        // the same mutex, and one thread must not lock a shared_mutex twice. Only the count is
        // taken out.
        std::shared_lock lock(s.registryMutex);
        if (!hasValidUnitCell(s)) return;
        indices.resize(s.unitCellContext()->operators.size());
    }
    // Numbers the operations 0 to n - 1, as they are identified by their position and not by a
    // registry entity.
    std::iota(indices.begin(), indices.end(), 0u);
    // The entries carry the operations' positions, so the framework's combo serves.
    if (!entriesMatch(indices)) rebuildOperationEntries(s);
    EntityTab::drawEntityList(s, indices, [this](std::uint32_t chosen) { selectedIndex = chosen & 0xFFu; });
}
