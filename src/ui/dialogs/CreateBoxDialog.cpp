/*
 * Draws the form for a new box and turns its values into an event. Each frame drawContent looks up
 * the current structure, asks to cancel when there is none, and otherwise edits origin, length and
 * coordinateSystem in place; accept later copies those members into a CreateBoxEvent. The
 * structure is not changed here, so the receiver has to read origin and length by the style sent
 * with them.
 */
#include "ui/dialogs/CreateBoxDialog.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <imgui.h>

namespace {

constexpr const char* kCartesianEntry = "Cartesian (X, Y, Z)";
constexpr const char* kLatticeEntry = "Crystal Lattice (a, b, c)";
// Both coordinate systems use these ids, so a field keeps its ImGui identity when its row label
// changes.
constexpr const char* kOriginIds[] = {"###xammin", "###ybmmin", "###zcmmin"};
constexpr const char* kLengthIds[] = {"###xammax", "###ybmmax", "###zcmmax"};
constexpr const char* kCartesianRows[] = {"x / \xc3\x85:", "y / \xc3\x85:", "z / \xc3\x85:"};
constexpr const char* kLatticeRows[] = {"x / a:", "y / b:", "z / c:"};

} // namespace

ImGuiLayerCreateBox::ImGuiLayerCreateBox(LayerStack* owner, bool periodic, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::CreateBox), coordinateSystem(periodic ? kLattice : kCartesian),
      structures_(dialogStructures(structures)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Create Box";
    setDialogSize(*this, 430.0f, 5.0f, 64.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

void ImGuiLayerCreateBox::drawContent() {
    const std::shared_ptr<Structure> structure = currentStructureOf(structures_);
    if (!structure) {
        // The base dialog reads this flag in the button row it draws after the content, so the
        // dialog closes in this same frame.
        cancelRequested = true;
        return;
    }
    const PairColumns columns = PairColumns::of(availableSize);
    columns.header("Origin:", "Length:");
    const bool periodic = hasValidUnitCell(*structure);
    // The current structure can change while the dialog is open, so the choice is corrected each
    // frame, before the labels are picked. The numbers are not converted: a length of 1.0 stays
    // 1.0 and then means 1 Å instead of one cell edge.
    if (!periodic) coordinateSystem = kCartesian;
    columns.rows(coordinateSystem == kCartesian ? kCartesianRows : kLatticeRows, kOriginIds, origin, kLengthIds, length);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Coord. System:");
    ImGui::SameLine(columns.first);
    if (!periodic) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(2.0f * columns.width + ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::BeginCombo("##boxCoordinates", coordinateSystem == kCartesian ? kCartesianEntry : kLatticeEntry)) {
        if (ImGui::Selectable(kCartesianEntry, coordinateSystem == kCartesian)) coordinateSystem = kCartesian;
        if (coordinateSystem == kCartesian) ImGui::SetItemDefaultFocus();
        if (ImGui::Selectable(kLatticeEntry, coordinateSystem == kLattice)) coordinateSystem = kLattice;
        if (coordinateSystem == kLattice) ImGui::SetItemDefaultFocus();
        ImGui::EndCombo();
    }
    if (!periodic) ImGui::EndDisabled();
}

void ImGuiLayerCreateBox::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow) return;
    CreateBoxEvent event;
    event.structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    event.origin = origin;
    event.length = length;
    event.style = coordinateSystem;
    enqueueEvent(*mainWindow, std::move(event));
}
