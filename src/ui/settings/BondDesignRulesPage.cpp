/*
 * Edits an ordered list of bond rules whose style values and filters are mostly optionals: an
 * empty optional means the rule does not set that property. load copies the live rules of
 * BondDesigns into saved_ and edited_, and the list panel, the editor and imports then change
 * edited_ alone. apply sorts the edited rules by priority, makes them live and saves them. In each
 * frame draw runs the list first and the editor second, because the selection the list leaves
 * behind decides which rule the editor receives. File import and export go through dialog requests
 * of the shared services.
 */
#include "ui/settings/BondDesignRulesPage.h"

#include "environment/Logging.h"
#include "scene/reference/ElementTables.h"
#include "ui/settings/DesignFiles.h"
#include "ui/settings/SettingsRules.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/NumberInputs.h"

#include <QString>
#include <QStringList>

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

constexpr const char* kIconImport = "\uf093";
constexpr const char* kIconExport = "\uf019";
constexpr const char* kIconAdd = "\uf055";
constexpr const char* kIconRemove = "\uf056";
const BondColor kOrange{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
// Serves both as the value a rule gets when its radius box is ticked and as the number shown,
// disabled, while it has none.
constexpr float kDefaultRadius = 0.07f;

QStringList designFilters() {
    return {QStringLiteral("Vexoral Bond Design File (*.vbdf)"), QStringLiteral("All files (*.*)")};
}

// The checkbox that tells whether the rule sets a property; true when it was clicked.
bool setsProperty(const char* id, bool& sets, const char* tooltip) {
    // On return sets already holds the new state; the caller turns a click into a filled or an
    // empty optional.
    const bool clicked = ImGui::Checkbox(id, &sets);
    if (tooltip) showDelayedItemTooltip(tooltip);
    ImGui::SameLine();
    // The width applies to the next item only, so the caller has to draw the value's widget
    // directly after this call.
    ImGui::SetNextItemWidth(-FLT_MIN);
    return clicked;
}

bool inputInt(const char* id, std::int32_t& value, int step, int fastStep) {
    return inputScalar(id, ImGuiDataType_S32, &value, &step, &fastStep, "%d");
}

void drawCondition(const char* title, BondDesignCondition& condition, float labelColumn) {
    // Both atoms' blocks use the same widget IDs; the title pushed here keeps a click in one from
    // acting on the other.
    ImGui::PushID(title);
    ImGui::TextUnformatted(title);
    ImGui::Indent();

    SettingsWidgets::rowLabel("Element", labelColumn);
    bool hasElement = condition.type.has_value();
    if (setsProperty("##chkElement", hasElement, "Filter by element type."))
        condition.type = hasElement ? std::optional<std::uint8_t>(1) : std::nullopt;
    ImGui::BeginDisabled(!condition.type);
    // Without a filter the disabled combo shows element 1, but nothing is stored: the optional
    // stays empty until the box is ticked.
    const std::uint8_t element = condition.type.value_or(1);
    if (ImGui::BeginCombo("##atom", std::string(elementSymbol(element)).c_str())) {
        for (int z = 0; z <= 118; ++z) {
            // The hidden "##el" part gives each entry its own ID whatever the symbol text is.
            const std::string label = fmt::format("{:s}##el{:d}", ElementSymbols[static_cast<std::size_t>(z)], z);
            if (ImGui::Selectable(label.c_str(), z == element)) condition.type = static_cast<std::uint8_t>(z);
            // Makes the combo open with the current element in view and focused.
            if (z == element) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    // Describes one numeric filter, so that group and period share the loop below. value points
    // into the condition being drawn, so the rows are built anew on each call.
    struct NumberRow {
        const char* label;
        const char* check;
        const char* field;
        const char* tooltip;
        std::optional<std::uint8_t>* value;
        std::uint8_t (*clamp)(std::int32_t);
    };
    const NumberRow rows[] = {
        {"Group", "##chkGroup", "##group", "Filter by PTE group.", &condition.group, SettingsRules::clampGroup},
        {"Period", "##chkPeriod", "##period", "Filter by PTE period.", &condition.period, SettingsRules::clampPeriod},
    };
    for (const NumberRow& row : rows) {
        SettingsWidgets::rowLabel(row.label, labelColumn);
        bool sets = row.value->has_value();
        if (setsProperty(row.check, sets, row.tooltip)) *row.value = sets ? std::optional<std::uint8_t>(1) : std::nullopt;
        ImGui::BeginDisabled(!row.value->has_value());
        // The number is edited as 32 bits and clamped before it is stored. Narrowing first would
        // wrap: a typed 300 would become 44 in a byte.
        std::int32_t number = row.value->value_or(1);
        if (inputInt(row.field, number, 1, 1) && row.value->has_value()) *row.value = row.clamp(number);
        ImGui::EndDisabled();
    }

    SettingsWidgets::rowLabel("Is Metal", labelColumn);
    // The filter has three states: empty accepts either kind, false and true ask for one of them.
    // Ticking the first box starts with false.
    bool hasMetal = condition.isMetal.has_value();
    if (setsProperty("##chkMetal", hasMetal, "Filter by a metal."))
        condition.isMetal = hasMetal ? std::optional<bool>(false) : std::nullopt;
    ImGui::BeginDisabled(!condition.isMetal);
    bool metal = condition.isMetal.value_or(false);
    if (ImGui::Checkbox("##metal", &metal) && condition.isMetal) condition.isMetal = metal;
    ImGui::EndDisabled();

    ImGui::Unindent();
    ImGui::PopID();
}

} // namespace

void BondDesignRulesSettingsPage::load() {
    // Keeps pending edits when the page is loaded again.
    if (isModified()) return;
    saved_.rules = BondDesigns::instance().rules();
    // Selects the first rule so that the editor has something to show; -1 stands for an empty
    // list.
    saved_.selected = saved_.rules.empty() ? -1 : 0;
    edited_ = saved_;
}

bool BondDesignRulesSettingsPage::isModified() const {
    // Exact equality is quick; only a list that changed since is written out again.
    if (edited_.rules != comparedEdited_ || saved_.rules != comparedSaved_) {
        modified_ = !sameBondDesignRules(edited_.rules, saved_.rules);
        // The copies must be renewed together with modified_; otherwise the slow comparison would
        // run on each call, or an old answer would be returned for a changed list.
        comparedEdited_ = edited_.rules;
        comparedSaved_ = saved_.rules;
    }
    return modified_;
}

void BondDesignRulesSettingsPage::apply() {
    if (!isModified()) return;
    std::vector<BondDesignRule> rules = edited_.rules;
    // Rules of equal priority keep their order: A with 3, B with 1 and C with 1 become B, C, A.
    sortRulesByPriority(rules);
    BondDesigns& designs = BondDesigns::instance();
    designs.setRules(rules);
    // Sorting can move rules to other positions, so an old index could point at a different rule.
    // The selection is dropped instead.
    edited_.selected = -1;
    saved_.selected = -1;
    // Both lists take the sorted order, so the page shows the order in which the rules are tried
    // and isModified turns false.
    edited_.rules = rules;
    saved_.rules = std::move(rules);
    // A failed save only raises the notice: the new rules are already live and the page already
    // counts as unmodified.
    if (!designs.save())
        services_.notifyOf(kNotificationError,
                           fmt::format("The bond design rules could not be saved to \"{:s}\".", BondDesigns::filePath()));
}

void BondDesignRulesSettingsPage::addRule() {
    BondDesignRule rule;
    // The number comes from the list's size, so a tag can repeat after a removal: with Rule 1 and
    // Rule 3 left, the next one is Rule 3 again. Nothing here identifies a rule by its tag.
    rule.tag = fmt::format("Rule {:d}", edited_.rules.size() + 1);
    edited_.rules.push_back(std::move(rule));
    // The new rule is last and becomes the selected one, so the editor opens on it in the same
    // frame.
    edited_.selected = static_cast<std::int32_t>(edited_.rules.size()) - 1;
}

void BondDesignRulesSettingsPage::removeSelectedRule() {
    const std::int32_t at = edited_.selected;
    // Covers both no selection and an index past the end, for which erase would be undefined.
    if (at < 0 || static_cast<std::size_t>(at) >= edited_.rules.size()) return;
    edited_.rules.erase(edited_.rules.begin() + at);
    const auto count = static_cast<std::int32_t>(edited_.rules.size());
    // The index stays, so the following rule becomes selected. Only removing the last one moves
    // it: index 2 of three becomes 1, and index 0 of a single rule becomes -1.
    if (edited_.selected >= count) edited_.selected = count - 1;
}

std::string BondDesignRulesSettingsPage::exportText() const { return bondDesignFileText(edited_.rules); }

void BondDesignRulesSettingsPage::takeImport(const std::string& problem, std::vector<BondDesignRule> rules) {
    if (!problem.empty()) {
        qCWarning(logCategoryApp(), "%s", problem.c_str());
        services_.notifyOf(kNotificationWarning, problem);
        return;
    }
    // An import replaces the whole edited list, it does not append. The live rules stay as they
    // are until apply.
    edited_.rules = std::move(rules);
    edited_.selected = edited_.rules.empty() ? -1 : 0;
}

void BondDesignRulesSettingsPage::requestImport() {
    if (!services_.requestLoadFile) return;
    ShowLoadFileDialogEvent event;
    event.title = QStringLiteral("Import Bond Designs...");
    event.nameFilters = designFilters();
    // Read on a file task; the page takes the rules on the GUI thread.
    event.readContents = [page = std::weak_ptr<BondDesignRulesSettingsPage*>(self_)](
                             const std::vector<std::uint8_t>& bytes,
                             const std::atomic<bool>& stop) -> std::function<void()> {
        // std::function needs a copyable closure; sharing the vector means that copying the
        // closure does not copy the rules.
        auto rules = std::make_shared<std::vector<BondDesignRule>>();
        std::string problem = readBondDesignFile(bytes, *rules, &stop);
        return [page, problem = std::move(problem), rules] {
            // Moving out empties the shared vector, so this closure can deliver the rules only
            // once.
            if (const auto alive = page.lock()) (*alive)->takeImport(problem, std::move(*rules));
        };
    };
    event.notify = 1;
    services_.requestLoadFile(std::move(event));
}

void BondDesignRulesSettingsPage::requestExport() {
    if (!services_.requestSaveFile) return;
    // Takes the edited rules in their present order, including changes not yet applied.
    const std::string text = exportText();
    ShowSaveFileDialogEvent event;
    event.title = "Export Bond Designs...";
    event.bytes.assign(text.begin(), text.end());
    event.nameFilters = designFilters();
    event.notify = 1;
    services_.requestSaveFile(std::move(event));
}

void BondDesignRulesSettingsPage::drawList(float width, float height) {
    ImGui::BeginChild("DesignListPanel", ImVec2(width, height), true);
    const float panel = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button(kIconAdd, ImVec2(0.48f * panel, 0.0f))) addRule();
    showDelayedItemTooltip("Adds a new bond design rule.");
    ImGui::SameLine();
    // Evaluated after the add button, so a rule added in this frame can be removed at once.
    const bool canRemove = edited_.selected >= 0 && !edited_.rules.empty();
    ImGui::BeginDisabled(!canRemove);
    // Removal happens before the list is laid out, so the clipper below already gets the reduced
    // count.
    if (ImGui::Button(kIconRemove, ImVec2(-FLT_MIN, 0.0f))) removeSelectedRule();
    ImGui::EndDisabled();
    showDelayedItemTooltip("Removes the currently selected bond design rule.");
    if (ImGui::BeginListBox("##EntriesList", ImVec2(-FLT_MIN, -FLT_MIN))) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(edited_.rules.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const BondDesignRule& rule = edited_.rules[static_cast<std::size_t>(i)];
                // Two rules may have the same tag and priority and so the same label; the index
                // keeps their IDs distinct.
                ImGui::PushID(i);
                // The push and the pop below test the same flag, which nothing in between changes,
                // so the style stack stays balanced.
                if (!rule.enabled) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
                const std::string label = fmt::format("{:s} (#{:d})", rule.tag, rule.priority);
                if (ImGui::Selectable(label.c_str(), i == edited_.selected)) edited_.selected = i;
                if (!rule.enabled) ImGui::PopStyleColor();
                ImGui::PopID();
            }
        }
        ImGui::EndListBox();
    }
    ImGui::EndChild();
}

// Changes go straight into the rule inside edited_. Most properties follow one pattern: the first
// box fills or empties the optional, a copy with a fallback value is shown, disabled while the
// optional is empty, and input is written back only if the optional is filled.
void BondDesignRulesSettingsPage::drawEditor(BondDesignRule& rule, float labelColumn) {
    using SettingsWidgets::rowLabel;
    separatorText("Bond Design Rule");
    ImGui::Indent();
    rowLabel("Name", labelColumn);
    SettingsWidgets::inputText("##name", rule.tag);
    showDelayedItemTooltip("Enter a name for the selected rule.");
    rowLabel("Priority", labelColumn);
    const std::uint32_t one = 1;
    // A new priority shows in the list label at once, but the rule keeps its place until apply
    // sorts the list.
    inputScalar("##priority", ImGuiDataType_U32, &rule.priority, &one, &one, "%d");
    showDelayedItemTooltip("Lower values are evaluated first.");
    rowLabel("Enabled", labelColumn);
    ImGui::Checkbox("##chkEnabled", &rule.enabled);
    showDelayedItemTooltip("Enable/Disable this rule.");
    ImGui::Unindent();

    separatorText("Bond Style");
    ImGui::Indent();
    rowLabel("Radius", labelColumn);
    bool setsRadius = rule.radius.has_value();
    if (setsProperty("##chkRadius", setsRadius, "Overwrite bond radius."))
        rule.radius = setsRadius ? std::optional<float>(kDefaultRadius) : std::nullopt;
    ImGui::BeginDisabled(!rule.radius);
    float radius = rule.radius.value_or(kDefaultRadius);
    if (inputFloat("##radius", &radius, 0.01f, 0.1f, "%.2f \xc3\x85") && rule.radius)
        rule.radius = SettingsRules::clampBondRadius(radius);
    ImGui::EndDisabled();

    rowLabel("Style", labelColumn);
    bool setsStyle = rule.bondStyle.has_value();
    if (setsProperty("##chkStyle", setsStyle, nullptr))
        rule.bondStyle = setsStyle ? std::optional<std::int32_t>(0) : std::nullopt;
    ImGui::BeginDisabled(!rule.bondStyle);
    const std::int32_t style = rule.bondStyle.value_or(0);
    // A style outside 0 to 2 shows an empty text instead of reading past the array of names.
    const char* styleText = style >= 0 && style < 3 ? SettingsRules::kBondColorStyles[static_cast<std::size_t>(style)] : "";
    if (ImGui::BeginCombo("##bondColorType", styleText)) {
        for (std::int32_t i = 0; i < 3; ++i) {
            if (!ImGui::Selectable(SettingsRules::kBondColorStyles[static_cast<std::size_t>(i)], i == style)) continue;
            if (!rule.bondStyle) continue;
            rule.bondStyle = std::clamp(i, 0, 3);
            // Style and colours are kept in step: style 0 drops the colours, while the other
            // styles need a pair and get the default one unless the rule already has its own.
            if (i == 0) rule.colors.reset();
            else if (!rule.colors) rule.colors = std::array<BondColor, 2>{kOrange, kOrange};
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    rowLabel("Colors", labelColumn);
    bool setsColors = rule.colors.has_value();
    // This row does not use setsProperty, because the pickers exist only while the rule has
    // colours and are not drawn disabled.
    if (ImGui::Checkbox("##chkColors", &setsColors)) {
        if (setsColors) {
            rule.colors = std::array<BondColor, 2>{kOrange, kOrange};
            // Ticking the box also forces style 1, the one in which both ends share a single
            // colour. Clearing it leaves the style as it is.
            rule.bondStyle = 1;
        } else {
            rule.colors.reset();
        }
    }
    showDelayedItemTooltip("Overwrite bond color(s).");
    if (rule.colors) {
        constexpr ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar;
        auto& colors = *rule.colors;
        ImGui::SameLine();
        const bool firstChanged = ImGui::ColorEdit4("##firstColor", colors[0].data(), flags);
        // An unset style counts as -1 here, so such a rule gets both pickers.
        if (rule.bondStyle.value_or(-1) != 1) {
            ImGui::SameLine();
            ImGui::ColorEdit4("##secondColor", colors[1].data(), flags);
        } else if (firstChanged) {
            // With style 1 only the first picker is shown, so its change is copied to the second
            // colour. A pair that differs stays so until the first colour is edited.
            colors[1] = colors[0];
        }
    }

    rowLabel("Fragments", labelColumn);
    bool setsFragments = rule.fragments.has_value();
    if (setsProperty("##chkFrag", setsFragments, "Overwrite fragments."))
        rule.fragments = setsFragments ? std::optional<std::uint8_t>(1) : std::nullopt;
    ImGui::BeginDisabled(!rule.fragments);
    std::int32_t fragments = rule.fragments.value_or(1);
    if (inputInt("##fragments", fragments, 1, 100) && rule.fragments) rule.fragments = SettingsRules::clampFragments(fragments);
    ImGui::EndDisabled();

    rowLabel("Lighting", labelColumn);
    bool setsLighting = rule.lighting.has_value();
    if (setsProperty("##chkLight", setsLighting, "Overwrite lighting."))
        rule.lighting = setsLighting ? std::optional<bool>(true) : std::nullopt;
    ImGui::BeginDisabled(!rule.lighting);
    bool lighting = rule.lighting.value_or(true);
    if (ImGui::Checkbox("##lighting", &lighting) && rule.lighting) rule.lighting = lighting;
    ImGui::EndDisabled();
    ImGui::Unindent();

    separatorText("Conditions / Filters");
    showDelayedItemTooltip("Conditions are linked by AND operators.");
    ImGui::Indent();
    rowLabel("Bond Type", labelColumn);
    bool setsType = rule.type.has_value();
    if (setsProperty("##chkBondType", setsType, "Filter by bond type."))
        rule.type = setsType ? std::optional<std::uint8_t>(1) : std::nullopt;
    ImGui::BeginDisabled(!rule.type);
    // The combo works with list positions while the rule stores a type value, so the value is
    // translated to its position here and read back from the chosen item below.
    const std::size_t typeIndex = SettingsRules::bondTypeItemIndex(rule.type.value_or(1));
    if (ImGui::BeginCombo("##bondType", SettingsRules::kBondTypeItems[typeIndex].label)) {
        for (std::size_t i = 0; i < SettingsRules::kBondTypeItems.size(); ++i)
            if (ImGui::Selectable(SettingsRules::kBondTypeItems[i].label, i == typeIndex) && rule.type)
                rule.type = SettingsRules::kBondTypeItems[i].type;
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    drawCondition("Atom A Condition(s)", rule.atomA, labelColumn);
    ImGui::Spacing();
    drawCondition("Atom B Condition(s)", rule.atomB, labelColumn);
    ImGui::Unindent();
}

void BondDesignRulesSettingsPage::draw() {
    SettingsWidgets::dimmedText("These settings apply automatically to newly opened structures.");
    ImGui::Spacing();
    separatorText("Defined Bond Design Rules:");
    ImGui::Indent();
    // The list and the editor get the same height, with three frame heights left for the buttons
    // underneath.
    const float height = ImGui::GetContentRegionAvail().y - 3.0f * ImGui::GetFrameHeight();
    drawList(0.3f * ImGui::GetContentRegionAvail().x, height);
    ImGui::SameLine();
    ImGui::BeginChild("SettingsContent", ImVec2(0.0f, height), true);
    // Read after drawList, since a click there may have added, removed or selected a rule in this
    // frame. The editor does not resize the list, so the reference passed to it stays valid.
    const std::int32_t at = edited_.selected;
    if (at < 0 || static_cast<std::size_t>(at) >= edited_.rules.size())
        SettingsWidgets::dimmedText("Create or select a bond design rule to edit.");
    else
        drawEditor(edited_.rules[static_cast<std::size_t>(at)], 0.3f * ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    ImGui::Unindent();
    separatorText("Import / Export:");
    ImGui::Indent();
    const float width = 0.5f * (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x);
    // Both buttons only post a request; an imported list arrives later through takeImport.
    if (ImGui::Button(fmt::format("{} Import Bond Designs", kIconImport).c_str(), ImVec2(width, 0.0f))) requestImport();
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("{} Export Bond Designs", kIconExport).c_str(), ImVec2(width, 0.0f))) requestExport();
    ImGui::Unindent();
}
