/*
 * Keeps two tables of per-element colour and radius: saved_ holds what AtomicData last gave or
 * received, edited_ holds what the widgets and imports change. load fills both from AtomicData,
 * draw and the setters touch only edited_, and apply turns the flagged entries into override maps,
 * hands them to AtomicData and has them stored. Import and export run through dialog requests in
 * the shared services. An import is parsed in a callback that uses no page state and returns a
 * second callback, which delivers the result to takeImport if the page still exists.
 */
#include "ui/settings/AtomDesignsPage.h"

#include "environment/Logging.h"
#include "scene/reference/AtomicData.h"
#include "scene/reference/ElementTables.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/NumberInputs.h"

#include <QString>
#include <QStringList>

#include <fmt/format.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace {

constexpr const char* kIconImport = "\uf093";
constexpr const char* kIconExport = "\uf019";
// Last element number with a table row. Element 0 has a row too, so the table shows 119 rows.
constexpr std::uint8_t kLastDrawnElement = 118;

QStringList designFilters() {
    return {QStringLiteral("Vexoral Atom Design File (*.vadf)"), QStringLiteral("All files (*.*)")};
}

// The mask keeps the index within 0 to 127 for any byte: 130 would read entry 2.
std::array<float, 3> builtInColor(std::uint8_t z) {
    const auto& c = ElementColors[z & 0x7F];
    return {c[0], c[1], c[2]};
}

// Half away from zero; what is not finite stays as it is.
double roundedTo5(float radius) {
    // Widening before rounding removes the float's noise: 0.77f is about 0.76999998 as a double,
    // scales to 76999.998, rounds to 77000 and comes back as 0.77.
    const double r = static_cast<double>(radius);
    return std::isfinite(r) ? std::round(r * 100000.0) / 100000.0 : r;
}

} // namespace

void AtomDesignsSettingsPage::load() {
    // Pending edits survive a repeated load. On a new page both tables are value-initialised and
    // equal, so the first load goes through.
    if (isModified()) return;
    const AtomicData& data = AtomicData::instance();
    const ElementColorMap colors = data.colorOverrides();
    const ElementRadiusMap radii = data.radiusOverrides();
    for (std::size_t z = 0; z < saved_.size(); ++z) {
        const auto e = static_cast<std::uint8_t>(z);
        const std::array<float, 4> c = data.color(e);
        saved_[z].color = {c[0], c[1], c[2]};
        // The colour alone does not tell whether it is an override, so the flag comes from the
        // override map. The radius flag below works the same way.
        saved_[z].customColor = colors.count(e) != 0;
        saved_[z].radius = static_cast<float>(data.displayRadius(e));
        saved_[z].customRadius = radii.count(e) != 0;
    }
    edited_ = saved_;
}

void AtomDesignsSettingsPage::apply() {
    if (!isModified()) return;
    ElementColorMap colors;
    ElementRadiusMap radii;
    for (std::size_t z = 0; z < edited_.size(); ++z) {
        const AtomDesign& d = edited_[z];
        const auto e = static_cast<std::uint8_t>(z);
        // The table keeps three components, so alpha is always written as opaque. Elements without
        // the flag are left out of the maps, which ends their override.
        if (d.customColor) colors[e] = {d.color[0], d.color[1], d.color[2], 1.0f};
        if (d.customRadius) radii[e] = roundedTo5(d.radius);
    }
    // saved_ keeps the radii as edited, not as rounded, so both tables are equal again and
    // isModified turns false.
    saved_ = edited_;
    AtomicData& data = AtomicData::instance();
    // saveOverrides receives no maps, so the new ones have to be set before it runs.
    data.setOverrides(std::move(colors), std::move(radii));
    data.saveOverrides();
}

void AtomDesignsSettingsPage::setCustomColor(std::uint8_t z, bool custom) {
    AtomDesign& d = edited_[z & 0x7F];
    d.customColor = custom;
    // Ticking the box keeps the colour shown so far as the starting point; only clearing it
    // replaces the value.
    if (!custom) d.color = builtInColor(z);
}

void AtomDesignsSettingsPage::setCustomRadius(std::uint8_t z, bool custom) {
    AtomDesign& d = edited_[z & 0x7F];
    d.customRadius = custom;
    if (!custom) d.radius = static_cast<float>(AtomicData::builtInDisplayRadius(z));
}

void AtomDesignsSettingsPage::setRadius(std::uint8_t z, float radius) {
    edited_[z & 0x7F].radius = clampAtomDesignRadius(static_cast<double>(radius));
}

void AtomDesignsSettingsPage::takeImport(const std::string& problem, const AtomDesignChanges& changes) {
    if (problem.empty()) {
        // The designs land in edited_ only, so an import still needs apply and can be undone with
        // revert.
        applyAtomDesignChanges(changes, edited_);
        return;
    }
    // The message goes through "%s" because its text could itself contain percent signs.
    qCWarning(logCategoryApp(), "%s", problem.c_str());
    services_.notifyOf(kNotificationWarning, problem);
}

void AtomDesignsSettingsPage::requestImport() {
    if (!services_.requestLoadFile) return;
    ShowLoadFileDialogEvent event;
    event.title = QStringLiteral("Import Atom Designs...");
    event.nameFilters = designFilters();
    // On a file task: only the file's own designs are read there; the page takes them here.
    event.readContents = [page = std::weak_ptr<AtomDesignsSettingsPage*>(self_)](
                             const std::vector<std::uint8_t>& bytes,
                             const std::atomic<bool>& stop) -> std::function<void()> {
        AtomDesignChanges changes{};
        std::string problem = readAtomDesignChanges(bytes, changes, &stop);
        return [page, problem = std::move(problem), changes] {
            // lock() keeps only the small pointer holder alive, not the page. The check therefore
            // relies on this closure running on the thread that destroys the page.
            if (const auto alive = page.lock()) (*alive)->takeImport(problem, changes);
        };
    };
    event.notify = 1;
    services_.requestLoadFile(std::move(event));
}

void AtomDesignsSettingsPage::requestExport() {
    if (!services_.requestSaveFile) return;
    // The text comes from edited_, so changes not yet applied are exported too.
    const std::string text = exportText();
    ShowSaveFileDialogEvent event;
    event.title = "Export Atom Designs...";
    event.bytes.assign(text.begin(), text.end());
    event.nameFilters = designFilters();
    event.notify = 1;
    services_.requestSaveFile(std::move(event));
}

void AtomDesignsSettingsPage::drawRow(std::uint8_t z) {
    AtomDesign& d = edited_[z];
    // The widget labels are the same in every row; the element number pushed here keeps their IDs
    // apart.
    ImGui::PushID(static_cast<int>(z));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(fmt::format("{:d}", z).c_str());
    ImGui::TableNextColumn();
    const std::string_view symbol = ElementSymbols[z];
    // Both ends are passed because a string_view need not be null-terminated.
    ImGui::TextUnformatted(symbol.data(), symbol.data() + symbol.size());
    showDelayedItemTooltip(ElementNames[z]);

    ImGui::TableNextColumn();
    // The checkbox works on a copy so that the flag changes only through setCustomColor, which
    // also restores the built-in colour. As d refers to the same entry, the picker below follows
    // the click in this frame.
    bool customColor = d.customColor;
    if (ImGui::Checkbox("##customColor", &customColor)) setCustomColor(z, customColor);
    showDelayedItemTooltip("Apply custom color for this element.");
    ImGui::SameLine();
    ImGui::BeginDisabled(!d.customColor);
    ImGui::ColorEdit3("##color", d.color.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview);
    ImGui::EndDisabled();
    showDelayedItemTooltip(d.customColor ? "Custom color for this element." : "Default Color");

    ImGui::TableNextColumn();
    bool customRadius = d.customRadius;
    if (ImGui::Checkbox("##customRadius", &customRadius)) setCustomRadius(z, customRadius);
    showDelayedItemTooltip("Apply custom radius for this element.");
    ImGui::SameLine();
    ImGui::BeginDisabled(!d.customRadius);
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Input goes to a copy and returns through setRadius, so an unclamped number never reaches the
    // table.
    float radius = d.radius;
    if (inputFloat("###radius", &radius, 0.01f, 0.1f, "%.2f \xc3\x85")) setRadius(z, radius);
    ImGui::EndDisabled();
    ImGui::PopID();
}

void AtomDesignsSettingsPage::draw() {
    SettingsWidgets::dimmedText("These settings apply automatically to newly opened structures.");
    ImGui::Spacing();
    separatorText("Default Atom Colors by Element:");
    ImGui::Indent();
    // Leaves three frame heights under the scrolling panel for the import and export section.
    const float below = 3.0f * ImGui::GetFrameHeight();
    ImGui::BeginChild("SettingsContent", ImVec2(0.0f, -below), true);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                      ImGuiTableFlags_BordersV | ImGuiTableFlags_ScrollY |
                                      ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("##metadataTable", 4, flags)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthStretch, 0.1f);
        ImGui::TableSetupColumn("Element", ImGuiTableColumnFlags_WidthStretch, 0.2f);
        ImGui::TableSetupColumn("(Custom) Color", ImGuiTableColumnFlags_WidthStretch, 0.3f);
        ImGui::TableSetupColumn("(Custom) Radius", ImGuiTableColumnFlags_WidthStretch, 0.4f);
        ImGui::TableHeadersRow();
        // Only the visible rows are submitted, which relies on all rows having the same height.
        ImGuiListClipper clipper;
        clipper.Begin(kLastDrawnElement + 1);
        while (clipper.Step())
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) drawRow(static_cast<std::uint8_t>(row));
        ImGui::EndTable();
    }
    ImGui::EndChild();
    ImGui::Unindent();
    separatorText("Import / Export:");
    ImGui::Indent();
    // Two buttons and the gap between them fill the line: 408 available with a spacing of 8 gives
    // 200 each.
    const float width = 0.5f * (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button(fmt::format("{} Import Atom Designs", kIconImport).c_str(), ImVec2(width, 0.0f))) requestImport();
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("{} Export Atom Designs", kIconExport).c_str(), ImVec2(width, 0.0f))) requestExport();
    ImGui::Unindent();
}
