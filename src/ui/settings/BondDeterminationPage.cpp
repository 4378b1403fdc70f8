/*
 * Edits the numeric thresholds for bond determination, driven by one table that ties each field to
 * its CVar name, label, format, upper limit and tooltip. load reads the CVars into saved_ and
 * edited_, the widgets change edited_ through setValue, and apply writes all rows back to the
 * settings store and saves them. Comparing, writing and drawing all go through the table, so a
 * field without a row would be neither detected as changed nor stored.
 */
#include "ui/settings/BondDeterminationPage.h"

#include "environment/SettingsStore.h"
#include "scene/reference/BondSettings.h"
#include "ui/settings/SettingsRules.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NumberInputs.h"

#include <fmt/format.h>
#include <imgui.h>

namespace {

using Values = Scene::BondDeterminationSettings;

// In the order of the record; apply writes the CVars in this order.
constexpr BondThresholdRow kRows[] = {
    {&Values::thrCov, "Bonds.Threshold", "Covalent Tolerance", "%.2f \xc3\x85", 5.0f,
     "Additive threshold tolerance added to the sum of covalent radii during distance fallback checks."},
    {&Values::minDist, "Bonds.MinDistance", "Min. Bond Distance", "%.2f \xc3\x85", 5.0f,
     "Absolute minimum distance threshold. Atom pairs closer than this will not be evaluated."},
    {&Values::maxDist, "Bonds.MaxDistance", "Max. Bond Distance", "%.2f \xc3\x85", 5.0f,
     "Absolute maximum upper bound cutoff limit for distance-based fallback evaluation."},
    {&Values::thrDative, "Bonds.BVTDative", "Dative Bond", "%.3f vu", 1.0f,
     "Minimum bond valence threshold for Lewis acid/base pairs."},
    {&Values::thrHydrogen, "Bonds.BVTHydrogen", "Standard Hydrogen", "%.3f vu", 1.0f,
     "Minimum bond valence threshold to form a standard single bond involving Hydrogen."},
    {&Values::thrHBond, "Bonds.BVTHydrogenBond", "Hydrogen Bond", "%.3f vu", 1.0f,
     "Minimum bond valence threshold to detect a weak Hydrogen-bond interaction."},
    {&Values::thrHBondAngle, "Bonds.BVTHydrogenBondAngle", "Min. H-Bond Angle", "%.2f deg", 180.0f,
     "Minimum angle for D\u2013H\u00b7\u00b7\u00b7A hydrogen bonds."},
    {&Values::thrMetallophilic, "Bonds.BVTMetallophilic", "Metallophilic", "%.3f vu", 1.0f,
     "Minimum bond valence threshold for metallophilic interactions."},
};

} // namespace

// Finds the row by comparing member pointers. The returned reference points into the static table
// and stays valid.
const BondThresholdRow& bondThresholdRow(float Values::*field) {
    for (const BondThresholdRow& row : kRows)
        if (row.field == field) return row;
    // A field without a row gets the first one, so its limit and label would be those of the
    // covalent tolerance.
    return kRows[0];
}

bool BondDeterminationSettingsPage::isModified() const {
    for (const BondThresholdRow& row : kRows)
        if (!(edited_.*row.field == saved_.*row.field)) return true; // NaN counts as a difference
    return false;
}

void BondDeterminationSettingsPage::load() {
    // Keeps edits that have not been applied when the page is loaded again.
    if (isModified()) return;
    saved_ = bondDeterminationSettingsFromCVars();
    edited_ = saved_;
}

void BondDeterminationSettingsPage::apply() {
    if (!isModified()) return;
    SettingsStore& store = SettingsStore::instance();
    // One changed value is enough to write all rows, so the store matches the page as a whole.
    for (const BondThresholdRow& row : kRows)
        store.setCVar(row.cvar, CVarValue::float64(static_cast<double>(edited_.*row.field)));
    // save is given no values, so the CVars have to be set before it.
    BondSettings::save();
    saved_ = edited_;
}

void BondDeterminationSettingsPage::setValue(float Values::*field, float value) {
    // The upper limit comes from the field's row: 5 for the distances, 1 for the valences and 180
    // for the angle.
    edited_.*field = SettingsRules::clampThreshold(value, bondThresholdRow(field).maximum);
}

void BondDeterminationSettingsPage::draw() {
    SettingsWidgets::dimmedText("Configure parameters used by the bond determination algorithm.");
    ImGui::Spacing();
    separatorText("General Limits");
    const float column = 0.45f * ImGui::GetContentRegionAvail().x;
    ImGui::Indent();
    auto drawRow = [&](float Values::*field) {
        const BondThresholdRow& row = bondThresholdRow(field);
        SettingsWidgets::rowLabel(row.label, column, row.tooltip);
        float value = edited_.*field;
        // The part after "###" alone forms the ID, so the rows stay distinct as long as their
        // labels differ.
        if (inputFloat(fmt::format("###Input_{}", row.label).c_str(), &value, 0.01f, 0.1f, row.format))
            setValue(field, value);
        showDelayedItemTooltip(row.tooltip);
    };
    drawRow(&Values::thrCov);
    drawRow(&Values::minDist);
    drawRow(&Values::maxDist);
    drawRow(&Values::thrHBondAngle);
    // Runs in every frame, not just on input. A loaded angle that this clamp alters is therefore
    // changed in edited_ as soon as the page is drawn, and the page then counts as modified.
    edited_.thrHBondAngle = SettingsRules::clampHydrogenBondAngle(edited_.thrHBondAngle);
    ImGui::Unindent();
    SettingsWidgets::smallGap();
    separatorText("Bond Valence Thresholds (O'Keeffe)");
    ImGui::Spacing();
    ImGui::Indent();
    drawRow(&Values::thrHydrogen);
    drawRow(&Values::thrHBond);
    drawRow(&Values::thrDative);
    drawRow(&Values::thrMetallophilic);
    ImGui::Unindent();
    SettingsWidgets::smallGap();
    separatorText("Default Values");
    ImGui::Spacing();
    ImGui::Indent();
    SettingsWidgets::rowLabel("Reset", column);
    if (ImGui::Button("Reset to Default Values", ImVec2(-FLT_MIN, 0.0f))) resetToDefaults();
    ImGui::Unindent();
}
