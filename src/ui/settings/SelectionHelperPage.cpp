/*
 * Edits the colours and switches for selections, the hover effect, inspection and the crosshair.
 * Widgets and reset buttons write to the edited values alone; applying carries these to the CVars,
 * saves them, takes them as the saved state and finally tells the rest of the program. Loading
 * goes the other way and gives way to unapplied edits.
 */
#include "ui/settings/SelectionHelperPage.h"

#include "environment/SelectionSettings.h"
#include "environment/SettingsStore.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"

#include <imgui.h>

namespace {

using Values = SelectionHelperSettingsPage::Values;
// The initial values of the Values struct, used both as load()'s fallbacks and by the reset
// buttons, so a default is changed in one place.
const Values kDefaults{};

// These colours have four components, so the picker gets a bar for the alpha; number fields and
// the side preview are left out.
constexpr ImGuiColorEditFlags kColorFlags =
    ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview;

// Reset buttons stand after their checkbox, at their natural size.
bool resetButton(const char* id) {
    // Joins the line of the item drawn just before, so the call must directly follow the checkbox.
    // The text after "##" in the id is not shown and keeps the three "Reset" buttons distinct.
    ImGui::SameLine();
    // Kept in a variable because the tooltip call has to come right after the button and before
    // the return.
    const bool pressed = ImGui::Button(id);
    showDelayedItemTooltip("Resets to the defaults.");
    return pressed;
}

} // namespace

// Returns early while edits are pending, as reading the store would overwrite them.
void SelectionHelperSettingsPage::load() {
    if (isModified()) return;
    const SettingsStore& store = SettingsStore::instance();
    // Reads all four components; a CVar without a result gives the default passed in.
    auto color = [&](const char* name, const Color& missing) {
        const CVarResult<ColorRGBA> r = store.getColorRGBA(name);
        return r ? r.value : missing;
    };
    auto flag = [&](const char* name, bool missing) {
        const CVarResult<bool> r = store.getBool(name);
        return r ? r.value : missing;
    };
    saved_.firstColor = color("Selections.FirstColor", kDefaults.firstColor);
    saved_.secondColor = color("Selections.SecondColor", kDefaults.secondColor);
    saved_.hoverColor = color("Renderer.HoverEffectColor", kDefaults.hoverColor);
    saved_.inspectionColor = color("Renderer.InspectionColor", kDefaults.inspectionColor);
    saved_.crosshairColor = color("Renderer.CrosshairColor", kDefaults.crosshairColor);
    saved_.showSelections = flag("Selections.Show", kDefaults.showSelections);
    saved_.showHoverEffect = flag("Renderer.ShowHoverEffect", kDefaults.showHoverEffect);
    saved_.showCrosshair = flag("Renderer.ShowCrosshair", kDefaults.showCrosshair);
    // Copied as a whole, so the page shows the loaded values and does not count as modified
    // because of them.
    edited_ = saved_;
}

// Without a change nothing is written and nobody is notified.
void SelectionHelperSettingsPage::apply() {
    if (!isModified()) return;
    SettingsStore& store = SettingsStore::instance();
    store.setCVar("Selections.FirstColor", CVarValue::colorRGBA(edited_.firstColor));
    store.setCVar("Selections.SecondColor", CVarValue::colorRGBA(edited_.secondColor));
    store.setCVar("Selections.Show", CVarValue::boolean(edited_.showSelections));
    store.setCVar("Renderer.HoverEffectColor", CVarValue::colorRGBA(edited_.hoverColor));
    store.setCVar("Renderer.InspectionColor", CVarValue::colorRGBA(edited_.inspectionColor));
    store.setCVar("Renderer.ShowHoverEffect", CVarValue::boolean(edited_.showHoverEffect));
    store.setCVar("Renderer.CrosshairColor", CVarValue::colorRGBA(edited_.crosshairColor));
    store.setCVar("Renderer.ShowCrosshair", CVarValue::boolean(edited_.showCrosshair));
    // Receives no values, so every CVar must be set before it is called.
    saveSelectionSettings();
    saved_ = edited_;
    // Comes last, so that whoever is called finds the CVars set and the page unmodified. The
    // callback is optional.
    if (services_.selectionDisplayChanged) services_.selectionDisplayChanged();
}

// Like the other two resets, touches just its own group and only the edited copy, so it takes
// effect when applied and can be reverted until then.
void SelectionHelperSettingsPage::resetSelections() {
    edited_.showSelections = kDefaults.showSelections;
    edited_.firstColor = kDefaults.firstColor;
    edited_.secondColor = kDefaults.secondColor;
}

// The inspection colour stands in the same section of the page but keeps its value.
void SelectionHelperSettingsPage::resetHover() {
    edited_.showHoverEffect = kDefaults.showHoverEffect;
    edited_.hoverColor = kDefaults.hoverColor;
}

void SelectionHelperSettingsPage::resetCrosshair() {
    edited_.showCrosshair = kDefaults.showCrosshair;
    edited_.crosshairColor = kDefaults.crosshairColor;
}

void SelectionHelperSettingsPage::draw() {
    using SettingsWidgets::rowLabel;
    SettingsWidgets::dimmedText("These settings apply to every structure and your interactions.");
    ImGui::Spacing();
    separatorText("Selection Colors");
    ImGui::Indent();
    // Measured after the indent and reused by the later sections, which are indented equally.
    const float column = 0.5f * ImGui::GetContentRegionAvail().x;
    rowLabel("Show Selections", column);
    ImGui::Checkbox("##showSelections", &edited_.showSelections);
    // Runs between the checkbox and the colour fields: after a click the colours show their
    // defaults in this frame, the checkbox in the next.
    if (resetButton("Reset##resetSelections")) resetSelections();
    rowLabel("Primary Selection Color", column);
    ImGui::ColorEdit4("##firstColor", edited_.firstColor.data(), kColorFlags);
    rowLabel("Secondary Selection Color", column);
    ImGui::ColorEdit4("##secondColor", edited_.secondColor.data(), kColorFlags);
    ImGui::Unindent();
    SettingsWidgets::smallGap();
    separatorText("Hover Effect and Inspection");
    ImGui::Indent();
    rowLabel("Show Hover Effect", column);
    ImGui::Checkbox("##showHoverEffect", &edited_.showHoverEffect);
    if (resetButton("Reset##resetHover")) resetHover();
    rowLabel("Hover Effect Color", column);
    // Edits the array in place, so a change in the picker makes the page modified at once.
    ImGui::ColorEdit4("##hoverColor", edited_.hoverColor.data(), kColorFlags);
    rowLabel("Inspection Color", column);
    ImGui::ColorEdit4("##inspectionColor", edited_.inspectionColor.data(), kColorFlags);
    ImGui::Unindent();
    SettingsWidgets::smallGap();
    separatorText("Crosshair");
    ImGui::Indent();
    rowLabel("Show Crosshair", column);
    ImGui::Checkbox("##showCrosshair", &edited_.showCrosshair);
    if (resetButton("Reset##resetCrosshair")) resetCrosshair();
    rowLabel("Crosshair Color", column);
    ImGui::ColorEdit4("##crosshairColor", edited_.crosshairColor.data(), kColorFlags);
    ImGui::Unindent();
    SettingsWidgets::smallGap();
}
