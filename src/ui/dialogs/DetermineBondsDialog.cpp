/*
 * Edits a private copy of the current structure's bond settings and sends it off for a bond
 * determination. The first drawn frame fills the copy from the structure; from then on the rows
 * work on the copy alone, until apply writes it back and queues a DetermineBondsEvent with the
 * same values. The base dialog's reset button serves as Apply, which leaves the window open, while
 * accepting closes it.
 */
#include "ui/dialogs/DetermineBondsDialog.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/settings/BondDeterminationPage.h"
#include "ui/settings/SettingsRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/NumberInputs.h"

#include <fmt/format.h>
#include <imgui.h>

#include <mutex>
#include <shared_mutex>

namespace {

using Values = Scene::BondDeterminationSettings;

constexpr const char* kReplaceTooltip = "Deletes all existing bonds and performs the bond determination.";
constexpr const char* kUpdateTooltip = "Updates the internal molecule definitions with the given settings.";

void checkboxRow(const char* label, const char* id, const char* tooltip, std::uint8_t& value, float fieldX) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    showDelayedItemTooltip(tooltip);
    ImGui::SameLine(fieldX);
    // ImGui edits a bool and the setting is a byte, so the value goes through a local and is
    // written back only on a click, as 0 or 1.
    bool on = value != 0;
    if (ImGui::Checkbox(id, &on)) value = on ? 1 : 0;
    showDelayedItemTooltip(tooltip);
}

} // namespace

ImGuiLayerDetermineBonds::ImGuiLayerDetermineBonds(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::DetermineBonds), structures_(dialogStructures(structures)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 OK";
    resetLabel = "\uf058 Apply";
    showReset = true;
    setDialogSize(*this, 500.0f, 12.5f, 184.0f);
    contentCallback = [this] { drawContent(); };
    resetCallback = [this] { apply(); };
    acceptCallback = [this] { apply(); };
}

void ImGuiLayerDetermineBonds::drawRow(float Values::*field, float fieldX) {
    const BondThresholdRow& row = bondThresholdRow(field);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(row.label);
    showDelayedItemTooltip(row.tooltip);
    ImGui::SameLine(fieldX);
    ImGui::SetNextItemWidth(-FLT_MIN);
    const float step = 0.01f, fastStep = 0.1f;
    // The id comes from the label, so two rows in this window need different labels. The clamp
    // runs only when the field reports an edit; a value loaded from the structure is not touched
    // here.
    if (inputScalar(fmt::format("###Input_{}", row.label).c_str(), ImGuiDataType_Float, &(settings.*field), &step,
                           &fastStep, row.format))
        settings.*field = SettingsRules::clampThreshold(settings.*field, row.maximum);
    showDelayedItemTooltip(row.tooltip);
}

void ImGuiLayerDetermineBonds::drawContent() {
    // Loading once keeps the user's edits from being overwritten on the next frame. With no
    // current structure the members keep their initial values and the form is still drawn.
    if (firstFrame) {
        firstFrame = false;
        if (const std::shared_ptr<Structure> structure = currentStructureOf(structures_)) {
            std::shared_lock lock(structure->registryMutex);
            settings = *structure->bondDeterminationSettings();
            replaceExistingBonds = 1;
            updateMoleculeDefinitions = 1;
        }
    }
    // Two equal halves around one gap: a content width of 476 with spacing 8 gives h = 234 and
    // fields from x = 242.
    const float h = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    // Window-local, from inside the indent as well.
    const float fieldX = h + ImGui::GetStyle().ItemSpacing.x;
    separatorText("General");
    ImGui::Indent();
    drawRow(&Values::thrCov, fieldX);
    drawRow(&Values::minDist, fieldX);
    drawRow(&Values::maxDist, fieldX);
    drawRow(&Values::thrHBondAngle, fieldX);
    // Runs every frame, edited or not, so an angle loaded from the structure is clamped as well.
    settings.thrHBondAngle = SettingsRules::clampHydrogenBondAngle(settings.thrHBondAngle);
    checkboxRow("Replace Existing Bonds", "##replace", kReplaceTooltip, replaceExistingBonds, fieldX);
    checkboxRow("Update Molecule Definitions", "##updateBC", kUpdateTooltip, updateMoleculeDefinitions, fieldX);
    ImGui::Unindent();
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    separatorText("Bond Valence Thresholds (O'Keeffe)");
    ImGui::Indent();
    drawRow(&Values::thrHydrogen, fieldX);
    drawRow(&Values::thrHBond, fieldX);
    drawRow(&Values::thrDative, fieldX);
    drawRow(&Values::thrMetallophilic, fieldX);
    ImGui::Unindent();
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

void ImGuiLayerDetermineBonds::apply() {
    // Fetched once, so the record written and the event refer to the same structure. It may differ
    // from the one the values were loaded from.
    const std::weak_ptr<Structure> current = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    if (const std::shared_ptr<Structure> structure = current.lock()) {
        // Render-data and bond jobs read the record on other threads.
        std::unique_lock lock(structure->registryMutex);
        *structure->bondDeterminationSettings() = settings;
    }
    // The lock is already released here, before the event is queued. Without a main window the
    // settings stay stored but no event is sent.
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow) return;
    DetermineBondsEvent event;
    event.structure = current;
    event.settings = settings;
    event.replaceExisting = replaceExistingBonds;
    event.updateMolecules = updateMoleculeDefinitions;
    enqueueEvent(*mainWindow, std::move(event));
}
