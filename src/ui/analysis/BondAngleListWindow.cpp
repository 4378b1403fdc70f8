/*
 * Draws the window that lists a structure's bond angles and lets the mouse select them. Each frame
 * drawContent copies the angle table, rebuildRows turns the copy into the member rows if something
 * has changed, and drawTable sorts rows in place, draws the visible part and collects clicks as
 * requests. The requests name rows by index, so they are applied in the same pass, before rows can
 * change again. rowsDirty asks for a new list and resortPending for a new sort.
 */
#include "ui/analysis/BondAngleListWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"
#include "ui/analysis/BondListRules.h"

#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "environment/SettingsStore.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/StructureSelector.h"
#include "ui/shell/UiFonts.h"
#include "ui/shell/TableFit.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

using namespace Scene;

std::unique_ptr<ImGuiLayerBondAngles> makeBondAngleListLayer(LayerStack& stack) {
    auto layer = std::make_unique<ImGuiLayerBondAngles>(&stack);
    layer->settings = BondAngleListRules::loadSettings(SettingsStore::instance());
    return layer;
}

ImGuiLayerBondAngles::ImGuiLayerBondAngles(LayerStack* owner)
    : PersistentLayer(owner, LayerTypeId::BondAngles, 104, kWindowName) {}

// Handed to listWindowStructure as a callback. Settings and sort columns stay; the filter, the
// rows and the click state go, and rowsDirty makes the next rebuildRows run whatever lastFilter
// holds.
void ImGuiLayerBondAngles::reset() {
    filter.clear();
    lastFilter = "##nothing";
    rows.clear();
    rowsDirty = true;
    multiSelect_.reset();
}

// An angle counts as selected when its vertex and both bonds are. The method takes the registry
// lock itself, so callers must not already hold it.
bool ImGuiLayerBondAngles::angleSelected(Structure& s, const BondAngleRow& row) const {
    std::shared_lock lock(s.registryMutex);
    const auto selected = [&](std::uint32_t id) {
        const ecs::Entity e = toEntity(id);
        // The ids come from a copied table and may outlive their entities, so validity is tested
        // before the component.
        return s.registry.valid(e) && s.registry.contains<SelectedComponent>(e);
    };
    return selected(row.centre) && selected(row.bond1) && selected(row.bond2);
}

void ImGuiLayerBondAngles::rebuildRows(Structure& s, const std::vector<BondAngleRow>& table) {
    const std::string match = BondListRules::preparedFilter(filter);
    bool anyDeleted = false, refresh = false;
    {
        // The lock is exclusive because the stale mark is cleared here as well as read; refresh
        // carries its old value to the test below.
        std::unique_lock lock(s.registryMutex);
        anyDeleted = s.registry.storage<DeletedComponent>().size() > 0;
        refresh = s.sceneContext()->bondAngleListStale != 0;
        s.sceneContext()->bondAngleListStale = 0;
    }
    // Row counts are compared only without a filter, since a filter shortens the list by itself.
    // With an empty filter, 12 table entries against 10 rows force a rebuild.
    const bool needed = rowsDirty || anyDeleted || (filter.empty() && rows.size() != table.size()) || refresh;
    if (!needed && match == lastFilter) return;
    rows = BondAngleListRules::filteredRows(table, filter);
    if (settings.mode == 1)
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const BondAngleRow& r) { return !angleSelected(s, r); }), rows.end());
    lastFilter = match;
    rowsDirty = false;
    // The new list has lost the sorted order, and multiSelect_ holds row indices of the old one,
    // so the sort must run again and the click state must go.
    resortPending = true;
    multiSelect_.reset();
}

void ImGuiLayerBondAngles::applySelectionRequests(Structure& s, const std::vector<SelectionRequest>& requests) {
    if (!settings.select) return;
    for (const SelectionRequest& q : requests) {
        // Both ends are inclusive and are cut to the list. With 5 rows, a request for 3 to 9
        // touches rows 3 and 4; with no rows last is -1 and the loop does not run.
        const std::int64_t first = q.all ? 0 : q.first;
        const std::int64_t last = std::min<std::int64_t>(q.all ? std::int64_t(rows.size()) - 1 : q.last, std::int64_t(rows.size()) - 1);
        for (std::int64_t n = std::max<std::int64_t>(first, 0); n <= last; ++n) {
            const BondAngleRow& r = rows[std::size_t(n)];
            // A partly selected angle counts as unselected, so a request to deselect it leaves its
            // parts as they are. Angles share atoms and bonds: deselecting one also ends the
            // selected state of others with the same vertex.
            if (angleSelected(s, r) == q.selected) continue;
            s.selection.select(r.centre, q.selected);
            s.selection.select(r.bond1, q.selected);
            s.selection.select(r.bond2, q.selected);
        }
    }
}

void ImGuiLayerBondAngles::onImGuiRender() {
    drawTiledToolWindow(*this, [this] { drawContent(); });
}

void ImGuiLayerBondAngles::drawContent() {
    const std::shared_ptr<Structure> s = listWindowStructure(structure, rowsDirty, [this] { reset(); });
    if (!s) return;
    static const char* const kModes[] = {"Displayed Angles", "Selected Angles"};
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // Combo writes the new index straight into settings.mode. rowsDirty is needed because
    // rebuildRows does not compare the mode.
    if (ImGui::Combo("##BondAnglesModeIdx", &settings.mode, kModes, 2)) {
        BondAngleListRules::saveSettings(SettingsStore::instance(), settings);
        rowsDirty = true;
    }
    analysisTooltip("List of Bond Angles");
    std::vector<BondAngleRow> table;
    {
        // The table is copied under its own mutex, so the lock is not held while the widgets are
        // drawn and the whole frame works from one state of the table.
        std::lock_guard lock(s->bondAngleTable.mutex);
        table = s->bondAngleTable.rows;
    }
    const float buttons = 3.0f * (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - buttons));
    drawFilterInput("##AngleFilter", filter);
    ImGui::SameLine();
    deleteButton([this] { filter.clear(); }, "clearBondAnglesFilter", !filter.empty(), "Clears the filter");
    ImGui::SameLine();
    copyButton([] { ImGui::OpenPopup("##CopyAngleList"); }, "copyBondAngles", !table.empty(),
               "Copies the bond angles as text to the clipboard.");
    if (ImGui::BeginPopup("##CopyAngleList")) {
        for (int n = 0; n < 5; ++n)
            if (ImGui::MenuItem(BondAngleListRules::kCopyLabels[n])) {
                // rebuildRows runs further down, so rows is still the sorted list of the previous
                // pass. The selection may have changed since, hence the second test in mode 1.
                std::vector<BondAngleRow> copied = rows;
                if (settings.mode == 1)
                    copied.erase(std::remove_if(copied.begin(), copied.end(), [&](const BondAngleRow& r) { return !angleSelected(*s, r); }),
                                 copied.end());
                copyToClipboard(*stack, BondAngleListRules::copyText(copied, BondAngleListRules::CopyFormat(n), settings.precision),
                                "Bond angle list successfully copied to clipboard.");
            }
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    settingsButton([] { ImGui::OpenPopup("##AngleListSettings"); }, "settingsAnglesButton", true, "Shows the settings");
    if (ImGui::BeginPopup("##AngleListSettings")) {
        bool changed = false;
        if (ImGui::BeginMenu("Precision…")) {
            static const char* const kPrecisions[] = {"0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000", "0.0000000", "0.00000000"};
            for (int p = 1; p <= 8; ++p)
                if (ImGui::MenuItem(kPrecisions[p - 1], nullptr, settings.precision == p)) settings.precision = p, changed = true;
            ImGui::EndMenu();
        }
        ImGui::Separator();
        changed |= ImGui::MenuItem("Select Bond Angles", nullptr, &settings.select);
        analysisTooltip("Clicking on entries selects/deselects bond angles.");
        if (changed) BondAngleListRules::saveSettings(SettingsStore::instance(), settings);
        ImGui::EndPopup();
    }
    // Comes after the mode, the filter box and the settings, so that a change made there shows in
    // the table of the same frame.
    rebuildRows(*s, table);
    if (ImGui::BeginChild("##bondAnglesFrame", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar)) drawTable(*s);
    ImGui::EndChild();
}

void ImGuiLayerBondAngles::drawTable(Structure& s) {
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable | ImGuiTableFlags_SortTristate |
                                      ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                      ImGuiTableFlags_BordersV | ImGuiTableFlags_NoBordersInBody |
                                      ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (!beginFittedTable("##atomListTable", 2, flags, ImGui::GetContentRegionAvail())) return;
    const float m = std::ceil(ImGui::CalcTextSize("m").x);
    // Short headers apply when a column has room for fewer than 8 letters m. With m at 8 pixels
    // and 120 pixels of width, 120 / 16 = 7.5 picks them. The floor of 1 keeps the divisor above
    // zero.
    const bool shortHeaders = ImGui::GetContentRegionAvail().x / (2.0f * std::max(m, 1.0f)) < 8.0f;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(shortHeaders ? "#" : "Label", ImGuiTableColumnFlags_NoHide, 1.0f, 0);
    ImGui::TableSetupColumn(shortHeaders ? "Ang" : "Angle / deg##atx", ImGuiTableColumnFlags_NoHide, 1.0f, 1);
    tableHeadersRowRightAligned(2, 20.0f);
    if (ImGuiTableSortSpecs* sorting = ImGui::TableGetSortSpecs(); sorting && (sorting->SpecsDirty || resortPending)) {
        sortColumns_ = sortColumnsOf(*sorting);
        std::sort(rows.begin(), rows.end(),
                  [&](const BondAngleRow& a, const BondAngleRow& b) { return BondAngleListRules::rowBefore(a, b, sortColumns_); });
        sorting->SpecsDirty = false;
        resortPending = false;
    }
    pushUiFont(UiFontKey::Monospace);
    std::vector<SelectionRequest> requests;
    if (listEscapePressed()) requests = multiSelect_.escape();
    // Tested outside the row loop, so a drag also ends when the button is let go away from the
    // rows.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) multiSelect_.release();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    // The row a range starts from is submitted even when it is scrolled out of view. The end index
    // is exclusive, hence the + 1.
    if (multiSelect_.rangeSource() >= 0 && multiSelect_.rangeSource() < std::int64_t(rows.size()))
        clipper.ForceDisplayRangeByIndices(int(multiSelect_.rangeSource()), int(multiSelect_.rangeSource()) + 1);
    while (clipper.Step()) {
        for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
            const BondAngleRow& row = rows[std::size_t(n)];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::PushID(n);
            const bool selected = angleSelected(s, row);
            noteCellText(row.text.c_str());
            ImGui::Selectable(row.text.c_str(), settings.select && selected,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
            // During a drag the row first pressed is the active item and would block hovering on
            // the others; the flag lets dragTo see them.
            const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
            if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) {
                Vec3d c{};
                {
                    // The lock ends with this block, before the event is raised.
                    std::shared_lock lock(s.registryMutex);
                    if (const auto* p = s.registry.tryGet<CoordinateComponent>(toEntity(row.centre))) c = p->value;
                }
                CenterViewOnEntityEvent event;
                event.structure = currentAppContext()->structures.currentStructure();
                event.camera = 0xFFFFFFFFu;
                event.point = {float(c[0]), float(c[1]), float(c[2])};
                event.flag = 1;
                raiseAnalysisEvent(*stack, std::move(event));
            } else if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                s.entityLists.raiseLevel(1);
                const ImGuiIO& io = ImGui::GetIO();
                // The requests are only collected here, so rows drawn later in this loop still
                // show the state before the click.
                const auto more = multiSelect_.press(n, io.KeyCtrl, io.KeyShift, selected);
                requests.insert(requests.end(), more.begin(), more.end());
            } else if (hovered && multiSelect_.dragging() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                const auto more = multiSelect_.dragTo(n);
                requests.insert(requests.end(), more.begin(), more.end());
            }
            ImGui::TableSetColumnIndex(1);
            // The inner braces take the precision: 109.4712 at precision 2 gives 109.47.
            textRightAligned(fmt::format("{:.{}f}", row.angle, settings.precision));
            ImGui::PopID();
        }
    }
    popUiFont();
    ImGui::EndTable();
    applySelectionRequests(s, requests);
}
