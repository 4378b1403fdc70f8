/*
 * Edits the look that new structures start with, using two copies of the values. Loading fills
 * both copies from the CVars, the widgets and presets change only the edited one, and applying
 * writes that one back and makes it the saved one. Whether the page is modified is simply whether
 * the copies differ, and both loading and applying depend on that test.
 */
#include "ui/settings/DefaultViewPage.h"

#include "environment/BackgroundPresets.h"
#include "environment/DefaultViewSettings.h"
#include "environment/SettingsStore.h"
#include "ui/settings/SettingsRules.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/PresetSwatches.h"

#include <fmt/format.h>
#include <imgui.h>

#include <array>

namespace {

constexpr const char* kIconSwap = "\uf07e";
// Fallback colours for load(), used when the store gives no result for the CVar.
constexpr std::array<float, 3> kFirstColor{0.8f, 0.8f, 0.8f};
constexpr std::array<float, 3> kSecondColor{0.545f, 0.565f, 0.58f};
// The combo's order of the background types.
constexpr std::int32_t kTypeOrder[] = {0, 5, 1, 3, 2, 4};
// Leaves just the colour square in the row: no number fields, and no large preview beside the
// picker.
constexpr ImGuiColorEditFlags kColorButtonFlags = ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview;

// The check keeps the cast within the enum. load() takes a stored number as it is, so a 7 would
// show as "Unknown" and stay until another type is chosen.
std::string typeName(std::int32_t type) {
    if (type < 0 || type > 5) return "Unknown";
    return std::string(backgroundStyleLabel(static_cast<BackgroundStyle>(type)));
}

// As typeName, for modes 0 to 6; the combo in draw() runs over the same range, so both must change
// together.
std::string structureName(std::int32_t mode) {
    if (mode < 0 || mode > 6) return "Unknown";
    return std::string(initialStructureModeLabel(static_cast<InitialStructureMode>(mode)));
}

// Drops the alpha, since the page keeps and compares three components.
std::array<float, 3> rgb(const ColorRGBA& c) { return {c[0], c[1], c[2]}; }

} // namespace

// Does nothing while there are unapplied edits, so loading again cannot discard them. A new page
// is not modified, as both copies start from the same initial values, and so its first load goes
// through.
void DefaultViewSettingsPage::load() {
    if (isModified()) return;
    const SettingsStore& store = SettingsStore::instance();
    auto color = [&](const char* name, const std::array<float, 3>& missing) {
        const CVarResult<ColorRGB> r = store.getColorRGB(name);
        return r ? r.value : missing;
    };
    auto integer = [&](const char* name, std::int32_t missing) {
        const CVarResult<std::int32_t> r = store.getInt(name);
        return r ? r.value : missing;
    };
    auto flag = [&](const char* name, bool missing) {
        const CVarResult<bool> r = store.getBool(name);
        return r ? r.value : missing;
    };
    saved_.firstColor = color("Default.View.BackgroundFirstColor", kFirstColor);
    saved_.secondColor = color("Default.View.BackgroundSecondColor", kSecondColor);
    // The fallbacks 5 and 2 differ from the initial 0 in Values, so a page whose CVars cannot be
    // read does not equal a default-constructed one.
    saved_.backgroundType = integer("Default.View.BackgroundType", 5);
    saved_.initialStructure = integer("Default.View.InitialStructure", 2);
    saved_.createReferenceAxes = flag("Default.View.CreateReferenceAxes", true);
    saved_.createUnitCellBox = flag("Default.View.CreateUnitCellBox", false);
    saved_.createUnitCellLabels = flag("Default.View.CreateUnitCellLabels", false);
    saved_.createUnitCellVectors = flag("Default.View.CreateUnitCellVectors", false);
    saved_.showHydrogen = flag("Default.View.ShowHydrogen", true);
    // Both copies must be set together; with saved_ alone changed, the page would count as
    // modified and refuse the next load.
    edited_ = saved_;
}

// Without a difference nothing is set and no file is saved.
void DefaultViewSettingsPage::apply() {
    if (!isModified()) return;
    SettingsStore& store = SettingsStore::instance();
    store.setCVar("Default.View.BackgroundFirstColor", CVarValue::colorRGB(edited_.firstColor));
    store.setCVar("Default.View.BackgroundSecondColor", CVarValue::colorRGB(edited_.secondColor));
    store.setCVar("Default.View.BackgroundType", CVarValue::int32(edited_.backgroundType));
    store.setCVar("Default.View.InitialStructure", CVarValue::int32(edited_.initialStructure));
    store.setCVar("Default.View.CreateReferenceAxes", CVarValue::boolean(edited_.createReferenceAxes));
    store.setCVar("Default.View.CreateUnitCellBox", CVarValue::boolean(edited_.createUnitCellBox));
    store.setCVar("Default.View.CreateUnitCellLabels", CVarValue::boolean(edited_.createUnitCellLabels));
    store.setCVar("Default.View.CreateUnitCellVectors", CVarValue::boolean(edited_.createUnitCellVectors));
    store.setCVar("Default.View.ShowHydrogen", CVarValue::boolean(edited_.showHydrogen));
    // Takes no values from the page, so it has to follow the setCVar calls.
    saveDefaultViewSettings();
    // From here on, revert() returns to the values just applied.
    saved_ = edited_;
}

// Changes only the edited copy, so a preset takes effect with Apply or OK like any other edit. An
// index past the end is ignored.
void DefaultViewSettingsPage::choosePreset(std::size_t index) {
    if (index >= presets_.entries().size()) return;
    const BackgroundPreset& preset = presets_.entries()[index];
    edited_.firstColor = rgb(preset.firstColor);
    edited_.secondColor = rgb(preset.secondColor);
    edited_.backgroundType = preset.gradient;
}

// All three parts must match. The second colour counts even for type 0, where the row hides it, so
// a single-colour preset loses its mark if only the hidden colour differs. Presets with equal
// values are all marked.
bool DefaultViewSettingsPage::presetChosen(std::size_t index) const {
    if (index >= presets_.entries().size()) return false;
    const BackgroundPreset& preset = presets_.entries()[index];
    return SettingsRules::sameRgb(rgb(preset.firstColor), edited_.firstColor) &&
           SettingsRules::sameRgb(rgb(preset.secondColor), edited_.secondColor) &&
           static_cast<std::int32_t>(preset.gradient) == edited_.backgroundType;
}

void DefaultViewSettingsPage::drawBackgroundRow() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float frame = ImGui::GetFrameHeight();
    const float spacing = style.ItemInnerSpacing.x;
    // The combo takes what four frame-sized items and their four gaps leave: the presets button,
    // two colours and the swap button. With 300 available, a frame of 20 and a spacing of 4 it
    // gets 300 - 80 - 16 = 204.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 4.0f * frame - 4.0f * spacing);
    if (ImGui::BeginCombo("##gradientStyle", typeName(edited_.backgroundType).c_str())) {
        for (std::int32_t type : kTypeOrder) {
            // Compared by type number, not by place in the list, because the list is not in
            // numeric order.
            const bool current = type == edited_.backgroundType;
            if (ImGui::Selectable(typeName(type).c_str(), current)) edited_.backgroundType = type;
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(0.0f, spacing);
    // Taken before the button is drawn, as drawing moves the cursor; the popup then opens at the
    // button's top left corner.
    const ImVec2 presetsAt = ImGui::GetCursorScreenPos();
    // ImGui finds the popup by its identifier, so OpenPopup and BeginPopup must be given the same
    // string.
    styleButton([] { ImGui::OpenPopup("###BGPresetsPopup"); }, "BGPresets", true, "Presets");
    ImGui::SetNextWindowPos(presetsAt, ImGuiCond_Appearing);
    if (ImGui::BeginPopup("###BGPresetsPopup")) {
        const float size = ImGui::GetFontSize();
        const float itemSpacing = style.ItemSpacing.x;
        const auto& entries = presets_.entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const BackgroundPreset& preset = entries[i];
            // Type 0 shows one swatch as wide as two swatches and the gap between them, which
            // keeps the names aligned: with a size of 13 and a gap of 8 that is 2 * 13 + 8 = 34.
            if (preset.gradient == 0) {
                drawSwatch(opaqueSwatchColor(preset.firstColor), ImVec2(2.0f * size + itemSpacing, size));
            } else {
                drawSwatch(opaqueSwatchColor(preset.firstColor), ImVec2(size, size));
                drawSwatch(opaqueSwatchColor(preset.secondColor), ImVec2(size, size));
            }
            // The index after "##" is not displayed but keeps presets of equal name apart for
            // ImGui.
            const std::string label = fmt::format("{:s}##ColorEntry{:d}", preset.name, i);
            if (ImGui::MenuItem(label.c_str(), nullptr, presetChosen(i))) {
                choosePreset(i);
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    ImGui::SameLine(0.0f, spacing);
    ImGui::ColorEdit3("##firstColor", edited_.firstColor.data(), kColorButtonFlags);
    ImGui::SameLine(0.0f, spacing);
    if (edited_.backgroundType != 0) {
        ImGui::ColorEdit3("##secondColor", edited_.secondColor.data(), kColorButtonFlags);
        ImGui::SameLine(0.0f, spacing);
        if (ImGui::Button(fmt::format("{}##BGStyleSwapButton", kIconSwap).c_str(), ImVec2(frame, frame))) swapColors();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Swap colors");
    } else {
        // Fills the place of the second colour and the swap button, two frames and one gap, so the
        // row keeps its width when the type changes. The hidden second colour keeps its value and
        // returns with a gradient type.
        ImGui::Dummy(ImVec2(2.0f * frame + spacing, frame));
    }
}

void DefaultViewSettingsPage::draw() {
    using SettingsWidgets::rowLabel;
    SettingsWidgets::dimmedText("These settings apply automatically to newly opened structures.");
    ImGui::Spacing();
    separatorText("General:");
    ImGui::Indent();
    // Measured inside the first indent. Each later section unindents and indents again by the same
    // amount, so this one column fits them all.
    const float column = 0.5f * ImGui::GetContentRegionAvail().x;
    rowLabel("Initial Structure", column);
    if (ImGui::BeginCombo("##initialAtoms", structureName(edited_.initialStructure).c_str())) {
        for (std::int32_t mode = 0; mode <= 6; ++mode)
            if (ImGui::Selectable(structureName(mode).c_str(), mode == edited_.initialStructure))
                edited_.initialStructure = mode;
        ImGui::EndCombo();
    }
    rowLabel("Create Reference Axes", column);
    ImGui::Checkbox("##createAxes", &edited_.createReferenceAxes);
    rowLabel("Show Hydrogen", column);
    ImGui::Checkbox("##showHydrogen", &edited_.showHydrogen);
    SettingsWidgets::smallGap();
    ImGui::Unindent();
    separatorText("Background Color and Gradient Style");
    ImGui::Indent();
    drawBackgroundRow();
    SettingsWidgets::smallGap();
    ImGui::Unindent();
    separatorText("Periodic Structures:");
    ImGui::Indent();
    rowLabel("Create Box (Unit Cell)", column);
    ImGui::Checkbox("##createBox", &edited_.createUnitCellBox);
    rowLabel("Create Vectors (Unit Cell)", column);
    ImGui::Checkbox("##createVectors", &edited_.createUnitCellVectors);
    rowLabel("Create Labels (Unit Cell)", column);
    ImGui::Checkbox("##createLabels", &edited_.createUnitCellLabels);
    ImGui::Unindent();
    SettingsWidgets::smallGap();
}
