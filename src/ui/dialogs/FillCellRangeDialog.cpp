/*
 * Edits a fractional cell range, estimates on each drawn frame how many atoms filling it makes,
 * and queues a FillUnitCellEvent on acceptance. drawContent draws the fields first and estimates
 * afterwards, so the estimate covers edits made in the same frame. Its state then decides
 * acceptEnabled, which the base dialog reads when it draws the buttons after the content.
 */
#include "ui/dialogs/FillCellRangeDialog.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <fmt/format.h>
#include <imgui.h>

#include <mutex>

namespace {

constexpr const char* kMinIds[] = {"###xammin", "###ybmmin", "###zcmmin"};
constexpr const char* kMaxIds[] = {"###xammax", "###ybmmax", "###zcmmax"};
constexpr const char* kRows[] = {"x / a:", "y / b:", "z / c:"};

// After any list rebuild in progress, so the count is of a whole list.
std::uint64_t unitCellAtomCount(Structure& structure) {
    // Held only while the size is read. The list may change right afterwards; the next frame's
    // estimate then takes the new count.
    std::lock_guard lock(structure.entityLists.updateMutex);
    return structure.entityLists.unitCellAtoms.size();
}

} // namespace

ImGuiLayerFillCellRange::ImGuiLayerFillCellRange(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::FillCellRange), structures_(dialogStructures(structures)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Fill Range";
    cancelLabel = "\uf057 Cancel";
    windowFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    setDialogSize(*this, 430.0f, 6.5f, 88.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

void ImGuiLayerFillCellRange::drawContent() {
    using ToolDialogRules::FillEstimate;
    const std::shared_ptr<Structure> structure = currentStructureOf(structures_);
    if (!structure) {
        // Picked up by the button row later in this frame; the estimate below cannot be made
        // without a structure.
        cancelRequested = true;
        return;
    }
    const PairColumns columns = PairColumns::of(availableSize);
    columns.header("Range (min.):", "Range (max.):");
    columns.rows(kRows, kMinIds, rangeMin, kMaxIds, rangeMax);
    const float column1 = columns.first;
    ImGui::SetCursorPosX(column1);
    // The member is a byte and ImGui wants a bool, so a local stands between them and a click
    // writes back 0 or 1.
    bool adjust = adjustView != 0;
    if (ImGui::Checkbox("Adjust View", &adjust)) adjustView = adjust ? 1 : 0;
    ImGui::SameLine(columns.second);
    bool bonds = addBonds != 0;
    if (ImGui::Checkbox("Add Bonds", &bonds)) addBonds = bonds ? 1 : 0;

    // Off until the estimate allows it: InvalidRange and TooLarge leave it so, Warning and Allowed
    // turn it on. The base dialog also tests it for the Enter key, so neither the button nor the
    // key accepts a refused range.
    acceptEnabled = false;
    estimate = ToolDialogRules::estimateFill(rangeMin, rangeMax, unitCellAtomCount(*structure));
    auto note = [&](const char* label, const std::string& text) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::SameLine(column1);
        // A message longer than the column goes on over more lines, never cut at the edge.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
    };
    note("Estimated Size:", fmt::format("{} Atoms", estimate.atoms));
    switch (estimate.state) {
    case FillEstimate::State::InvalidRange: note("Error:", ToolDialogRules::kInvalidRangeText); break;
    case FillEstimate::State::TooLarge: note("Error:", ToolDialogRules::tooManyAtomsText()); break;
    case FillEstimate::State::Warning:
        acceptEnabled = true;
        note("Warning:", ToolDialogRules::kSlowFillText);
        break;
    case FillEstimate::State::Allowed: acceptEnabled = true; break;
    }
}

void ImGuiLayerFillCellRange::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow) return;
    FillUnitCellEvent event;
    // Looked up again at acceptance, so the event goes to the structure current now, which need
    // not be the one last estimated.
    event.structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    event.min = rangeMin;
    event.max = rangeMax;
    event.addBonds = addBonds;
    event.resetView = adjustView;
    enqueueEvent(*mainWindow, std::move(event));
}
