/*
 * Draws the window that lists a structure's bonds and lets the user sort, filter, select and copy
 * them. rows holds only entity ids; names, lengths and types are read from the registry when rows
 * are sorted, drawn or copied. Each frame drawContent fetches the source ids for the chosen mode,
 * rebuildRows filters them into rows when something has changed, and drawTable has sortRows order
 * them, draws the visible ones and applies the collected clicks at the end. rowsDirty asks for a
 * rebuild and resortPending for a sort. The methods take the registry lock themselves, so callers
 * must not hold it.
 */
#include "ui/analysis/BondListWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"
#include "ui/analysis/ParallelSort.h"

#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "environment/SettingsStore.h"
#include "scene/EntityHandle.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/BondGeometry.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/EntityTooltips.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/StructureSelector.h"
#include "ui/shell/UiFonts.h"
#include "ui/shell/TableFit.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <optional>
#include <shared_mutex>

using namespace Scene;

namespace {

// The view points into the tag component, so it holds only while the caller keeps the registry
// lock. An entity that is gone or has no tag gives an empty name.
std::string_view nameOf(const Structure& s, std::uint32_t id) {
    const ecs::Entity e = toEntity(id);
    if (!s.registry.valid(e)) return {};
    const auto* tag = s.registry.tryGet<TagComponent>(e);
    return tag ? std::string_view(tag->value) : std::string_view();
}

// 0 stands in for a bond without a record; bondTypeName shows that as "custom".
std::uint8_t typeOf(const Structure& s, ecs::Entity e) {
    const auto* t = s.registry.tryGet<BondRecordComponent>(e);
    return t ? t->type : 0;
}

// One row read under the caller's shared lock.
BondListRules::Row rowOf(const Structure& s, std::uint32_t bond) {
    const ecs::Entity e = toEntity(bond);
    BondListRules::Row r;
    r.entity = bond;
    r.name = nameOf(s, bond);
    // Without a record both atom names stay empty, and without an axis the length stays 0. The row
    // owns its strings, so it may be used after the lock is released.
    if (const auto* link = s.registry.tryGet<BondRecordComponent>(e)) {
        r.atom1 = nameOf(s, link->first);
        r.atom2 = nameOf(s, link->second);
    }
    if (const std::optional<BondAxis> axis = bondAxisOf(s.registry, bond)) r.length = axis->length;
    r.type = typeOf(s, e);
    return r;
}

} // namespace

std::unique_ptr<ImGuiLayerBonds> makeBondListLayer(LayerStack& stack) {
    auto layer = std::make_unique<ImGuiLayerBonds>(&stack);
    layer->settings = BondListRules::loadSettings(SettingsStore::instance());
    return layer;
}

ImGuiLayerBonds::ImGuiLayerBonds(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::Bonds, 101, kWindowName) {}

// listedSource is left as it is; rowsDirty alone is enough to force the rebuild, even if the next
// source has the same ids.
void ImGuiLayerBonds::reset() {
    filter.clear();
    lastFilter = "##nothing";
    rows.clear();
    rowsDirty = true;
    multiSelect_.reset();
}

void ImGuiLayerBonds::rebuildRows(Structure& s, const std::vector<std::uint32_t>& source) {
    const std::string prepared = BondListRules::preparedFilter(filter);
    bool anyDeleted = false;
    {
        std::shared_lock lock(s.registryMutex);
        anyDeleted = s.registry.storage<DeletedComponent>().size() > 0;
    }
    // Any change of the source rebuilds, filtered or not: a fill, an undo or a selection
    // elsewhere shows without the filter being typed again.
    const bool needed = rowsDirty || anyDeleted || source != listedSource;
    if (!needed && prepared == lastFilter) return;
    listedSource = source;
    rows.clear();
    {
        std::shared_lock lock(s.registryMutex);
        const bool anyType = settings.typeFilter == BondListRules::kAnyType;
        for (std::uint32_t bond : source) {
            const ecs::Entity e = toEntity(bond);
            // Compares the stored type, so a filter of 12 keeps bonds of type 12 and drops one
            // without a record, which reads as 0.
            if (!anyType && typeOf(s, e) != settings.typeFilter) continue;
            // A plain substring test that minds upper and lower case. prepared has en dashes in
            // place of hyphens, so typing C1-H finds the label C1–H1.
            if (prepared.empty() || nameOf(s, bond).find(prepared) != std::string_view::npos) rows.push_back(bond);
        }
    }
    lastFilter = prepared;
    rowsDirty = false;
    resortPending = true;
    multiSelect_.reset();
}

// Sorts in three steps: pack a small key per row, build the full keys if ties may need them, then
// sort the packed keys and write their entity ids back. The set of rows stays the same; only the
// order changes.
void ImGuiLayerBonds::sortRows(Structure& s, const std::vector<AtomListRules::SortColumn>& columns) {
    // Views into the document, read and sorted under one shared lock.
    std::shared_lock lock(s.registryMutex);
    // Names cost lookups for each bond, so keyOf fetches them only for the columns in use; the
    // others stay empty and are not compared.
    bool atoms = false, names = false;
    for (const AtomListRules::SortColumn& c : columns) {
        atoms |= c.column == 0 || c.column == 1;
        names |= c.column == 2;
    }
    const auto keyOf = [&](std::uint32_t bond) {
        const ecs::Entity e = toEntity(bond);
        BondListRules::SortKey k;
        k.entity = bond;
        if (names) k.name = nameOf(s, bond);
        if (atoms)
            if (const auto* link = s.registry.tryGet<BondRecordComponent>(e)) {
                k.atom1 = nameOf(s, link->first);
                k.atom2 = nameOf(s, link->second);
            }
        if (const std::optional<BondAxis> axis = bondAxisOf(s.registry, bond)) k.length = axis->length;
        k.type = typeOf(s, e);
        return k;
    };
    // The full keys are kept only when a tie of the packed ones may need them.
    std::vector<BondListRules::PackedKey> packed(rows.size());
    // Chunks may run on several threads. Each writes its own slots of packed and keeps a local
    // flag, so the shared atomic is set at most once per chunk.
    std::atomic<bool> anyLongString = false;
    forEachChunk(rows.size(), 65536, [&](std::size_t begin, std::size_t end, std::size_t) {
        bool longString = false;
        for (std::size_t n = begin; n < end; ++n) {
            packed[n] = BondListRules::packedKey(keyOf(rows[n]), static_cast<std::uint32_t>(n), columns);
            longString |= packed[n].longString0 || packed[n].longString1;
        }
        if (longString) anyLongString = true;
    });
    const bool tiesNeedFullKey = BondListRules::packedTiesNeedFullKey(columns);
    std::vector<BondListRules::SortKey> keys;
    // Labels reach this quickly: C1–H1 is already 7 bytes, since the en dash takes 3, and so
    // counts as long. A sort by length or type alone leaves keys empty.
    if (tiesNeedFullKey || anyLongString) {
        keys.resize(rows.size());
        forEachChunk(rows.size(), 65536, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t n = begin; n < end; ++n) keys[n] = keyOf(rows[n]);
        });
    }
    // packedBefore reads keys only for the ties that made them necessary, so the vector may be
    // empty otherwise. Ties end at the entity id, so the result does not depend on how the work is
    // split.
    parallelSort(packed.begin(), packed.end(), [&](const BondListRules::PackedKey& a, const BondListRules::PackedKey& b) {
        return BondListRules::packedBefore(a, b, keys, columns, tiesNeedFullKey);
    });
    for (std::size_t n = 0; n < packed.size(); ++n) rows[n] = packed[n].entity;
}

std::vector<BondListRules::Row> ImGuiLayerBonds::copyRows(Structure& s) const {
    std::vector<BondListRules::Row> out;
    out.reserve(rows.size());
    std::shared_lock lock(s.registryMutex);
    // rows may be older than the last deletion, so ids that are no longer valid are skipped. The
    // sorted order of the list carries over to the copied text.
    for (std::uint32_t bond : rows)
        if (s.registry.valid(toEntity(bond))) out.push_back(rowOf(s, bond));
    return out;
}

void ImGuiLayerBonds::applySelectionRequests(Structure& s, const std::vector<SelectionRequest>& requests) {
    if (settings.select) applyListSelection(s, rows, requests);
}

void ImGuiLayerBonds::onImGuiRender() {
    drawTiledToolWindow(*this, [this] { drawContent(); });
}

void ImGuiLayerBonds::drawContent() {
    const std::shared_ptr<Structure> s = listWindowStructure(structure, rowsDirty, [this] { reset(); });
    if (!s) return;
    const char* labels[] = {BondListRules::modeLabel(0, settings.typeFilter), BondListRules::modeLabel(1, settings.typeFilter)};
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::Combo("##BondModeIdx", &settings.mode, labels, 2)) {
        BondListRules::saveSettings(SettingsStore::instance(), settings);
        rowsDirty = true;
    }
    analysisTooltip("List of Bonds");
    // Mode 1 takes its ids from the cache of selected bonds, so rebuildRows needs no selection
    // test of its own. The copy serves the whole frame.
    const std::vector<std::uint32_t> source =
        s->entityLists.copy(settings.mode == 1 ? &EntityListCache::selectedBonds : &EntityListCache::bonds);

    const float buttons = 3.0f * (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - buttons));
    drawFilterInput("##BondFilter", filter);
    ImGui::SameLine();
    deleteButton([this] { filter.clear(); }, "clearBondFilter", !filter.empty(), "Clears the filter");
    ImGui::SameLine();
    copyButton([] { ImGui::OpenPopup("##CopyBonds"); }, "copyBondList", !source.empty(),
               "Copies the bond list as text to the clipboard.");
    if (ImGui::BeginPopup("##CopyBonds")) {
        // n picks both the label and the CopyFormat, so the two must keep the same order: 3 is CSV
        // in both.
        for (int n = 0; n < 5; ++n)
            if (ImGui::MenuItem(BondListRules::kCopyLabels[n]))
                copyToClipboard(*stack, BondListRules::copyText(copyRows(*s), BondListRules::CopyFormat(n), settings),
                                "Bond list successfully copied to clipboard.");
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    settingsButton([] { ImGui::OpenPopup("##BondsSettings"); }, "settingsBondListButton", true, "Shows the settings");
    // Drawn before rebuildRows, so a type filter chosen in the popup applies to this frame's
    // table.
    drawSettingsPopup();

    rebuildRows(*s, source);
    if (ImGui::BeginChild("##bondListFrame", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar)) drawTable(*s);
    ImGui::EndChild();
}

void ImGuiLayerBonds::drawTable(Structure& s) {
    const int columns = 2 + (settings.showAtoms ? 2 : 0) + (settings.showType ? 1 : 0);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable | ImGuiTableFlags_SortTristate |
                                      ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                      ImGuiTableFlags_BordersV | ImGuiTableFlags_NoBordersInBody |
                                      ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (!beginFittedTable("##atomListTable", columns, flags, ImGui::GetContentRegionAvail())) return;
    const float m = std::ceil(ImGui::CalcTextSize("m").x);
    // Short headers apply below 5 letter widths per column. Five columns in 180 pixels with an 8
    // pixel m give 180 / 40 = 4.5 and so the short form.
    const bool shortHeaders = ImGui::GetContentRegionAvail().x / (float(columns) * std::max(m, 1.0f)) < 5.0f;
    const ImGuiTableColumnFlags keep = ImGuiTableColumnFlags_NoHide;
    ImGui::TableSetupScrollFreeze(0, 1);
    // The last arguments are the column numbers rowBefore uses, so they stay fixed when the atom
    // columns are hidden: the length is 3 whatever its place on screen.
    if (settings.showAtoms) {
        ImGui::TableSetupColumn(shortHeaders ? "A1" : "Atom 1", keep, 1.0f, 0);
        ImGui::TableSetupColumn(shortHeaders ? "A2" : "Atom 2", keep, 1.0f, 1);
    }
    ImGui::TableSetupColumn(shortHeaders ? "#" : "Label", keep, 1.0f, 2);
    ImGui::TableSetupColumn(shortHeaders ? "d##dist" : (settings.useAngstrom ? "d / Å##dist" : "d / pm##dist"), keep, 1.0f, 3);
    if (settings.showType) ImGui::TableSetupColumn("Type", keep, 1.0f, 4);
    // The name columns keep left-aligned headers; the numbers' headers sit at the right.
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    const int leftAligned = settings.showAtoms ? 3 : 1;
    for (int c = 0; c < columns; ++c) {
        if (!ImGui::TableSetColumnIndex(c)) continue;
        const char* name = ImGui::TableGetColumnName(c);
        ImGui::PushID(c);
        if (c >= leftAligned) {
            // ImGui does not show what follows ##, so it is left out of the width. "Type" has no
            // such part: end is then null and the whole name is measured.
            const char* end = std::strstr(name, "##");
            const float w = ImGui::CalcTextSize(name, end).x;
            const float room = ImGui::GetContentRegionAvail().x - 20.0f;
            // With 100 pixels of room and a 40 pixel name the cursor moves right by 60. A name
            // that does not fit stays at the left.
            if (room > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - w);
        }
        ImGui::TableHeader(name);
        ImGui::PopID();
    }
    // resortPending covers a rebuild, which ImGui knows nothing of. SpecsDirty has to be cleared
    // by hand, or the list would be sorted again in the next frame.
    if (ImGuiTableSortSpecs* sorting = ImGui::TableGetSortSpecs(); sorting && (sorting->SpecsDirty || resortPending)) {
        sortRows(s, sortColumnsOf(*sorting));
        sorting->SpecsDirty = false;
        resortPending = false;
    }

    pushUiFont(UiFontKey::Monospace);
    std::vector<SelectionRequest> requests;
    if (listEscapePressed()) requests = multiSelect_.escape();
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) multiSelect_.release();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    // Keeps the row a range started from submitted while it is scrolled out of view. The test
    // guards the index, and the end is exclusive.
    if (multiSelect_.rangeSource() >= 0 && multiSelect_.rangeSource() < std::int64_t(rows.size()))
        clipper.ForceDisplayRangeByIndices(int(multiSelect_.rangeSource()), int(multiSelect_.rangeSource()) + 1);
    while (clipper.Step()) {
        for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
            const std::uint32_t bond = rows[std::size_t(n)];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            // A bond removed since the rebuild leaves an empty line for this frame, and rowsDirty
            // asks for a new list. The check comes before PushID, so continue leaves the ID stack
            // balanced.
            if (!s.bondManager.isBond(bond)) {
                rowsDirty = true;
                continue;
            }
            BondListRules::Row row;
            bool selected = false;
            Vec3d centre{};
            {
                // What the row needs is copied under one lock, which is released before the events
                // below are raised.
                std::shared_lock lock(s.registryMutex);
                row = rowOf(s, bond);
                selected = s.registry.contains<SelectedComponent>(toEntity(bond));
                if (const std::optional<Vec3d> c = entityCoordinate(s.registry, bond)) centre = *c;
            }
            ImGui::PushID(n);
            int column = 0;
            if (settings.showAtoms) {
                ImGui::TableSetColumnIndex(column++);
                noteCellText(row.atom1.c_str());
                ImGui::TextUnformatted(row.atom1.c_str());
                ImGui::TableSetColumnIndex(column++);
                noteCellText(row.atom2.c_str());
                ImGui::TextUnformatted(row.atom2.c_str());
            }
            ImGui::TableSetColumnIndex(column++);
            // In mode 1 the list is made of selected bonds, so a highlight would tell nothing and
            // is left off.
            const bool highlight = settings.select && settings.mode != 1 && selected;
            noteCellText(row.name.c_str());
            ImGui::Selectable(row.name.c_str(), highlight, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
            // Lets other rows report hovering while the pressed one is the active item, which
            // dragTo depends on.
            const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
            if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) {
                CenterViewOnEntityEvent event;
                event.structure = currentAppContext()->structures.currentStructure();
                event.camera = 0xFFFFFFFFu;
                event.point = {float(centre[0]), float(centre[1]), float(centre[2])};
                event.flag = 1;
                raiseAnalysisEvent(*stack, std::move(event));
            } else if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                // Raised for a left click on a row even when selecting is switched off;
                // applySelectionRequests then drops just the selection part.
                InspectEntityEvent event;
                event.structure = structure;
                event.entity = bond;
                raiseAnalysisEvent(*stack, std::move(event));
                const ImGuiIO& io = ImGui::GetIO();
                const auto more = multiSelect_.press(n, io.KeyCtrl, io.KeyShift, selected);
                requests.insert(requests.end(), more.begin(), more.end());
            } else if (hovered && multiSelect_.dragging() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                const auto more = multiSelect_.dragTo(n);
                requests.insert(requests.end(), more.begin(), more.end());
            } else if (hovered && analysisHoverDelayPassed()) {
                ImGui::BeginTooltip();
                drawBondTooltip(BondHandle(&s, bond));
                ImGui::EndTooltip();
            }
            ImGui::TableSetColumnIndex(column++);
            // A length of 1.54 Å at precision 1 reads 1.5, or 154.0 in pm.
            textRightAligned(fmt::format("{:.{}f}", BondListRules::shownLength(row.length, settings.useAngstrom), settings.precision));
            if (settings.showType) {
                ImGui::TableSetColumnIndex(column);
                textRightAligned(BondListRules::bondTypeName(row.type));
            }
            ImGui::PopID();
        }
    }
    popUiFont();
    ImGui::EndTable();
    applySelectionRequests(s, requests);
}

void ImGuiLayerBonds::drawSettingsPopup() {
    if (!ImGui::BeginPopup("##BondsSettings")) return;
    bool changed = false;
    if (ImGui::BeginMenu("Filter by Bond Type…")) {
        // The numbers are stored bond types, with 255 for no filter. An entry without a label
        // draws a separator, and its 0 is not used.
        const std::pair<const char*, int> types[] = {{"No Filter", 255}, {nullptr, 0},         {"Single", 1},     {"Dative", 12},
                                                     {"Aromatic", 11},   {"Double", 2},         {"Triple", 3},     {"Quadruple", 4},
                                                     {"Quintuple", 5},   {nullptr, 0},          {"Hydrogen", 10},  {"van der Waals", 13},
                                                     {"Metallophilic", 14}};
        for (const auto& [label, value] : types) {
            if (!label) {
                ImGui::Separator();
                continue;
            }
            if (ImGui::MenuItem(label, nullptr, settings.typeFilter == value)) {
                settings.typeFilter = static_cast<std::uint8_t>(value);
                // rebuildRows does not compare the type filter, so it has to be told.
                rowsDirty = true;
                changed = true;
            }
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::BeginMenu("Precision…")) {
        static const char* const kPrecisions[] = {"0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000", "0.0000000", "0.00000000"};
        for (int p = 1; p <= 8; ++p)
            if (ImGui::MenuItem(kPrecisions[p - 1], nullptr, settings.precision == p)) settings.precision = p, changed = true;
        ImGui::EndMenu();
    }
    // The unit and the optional columns are read while drawing, so these switches need no rebuild.
    // Sorting uses the stored length and is the same in both units.
    changed |= ImGui::MenuItem("Use Angstrom (Å)", nullptr, &settings.useAngstrom);
    analysisTooltip("Toggles the displayed unit for the bond lengths (pm/Å).");
    ImGui::Separator();
    changed |= ImGui::MenuItem("Show Atoms", nullptr, &settings.showAtoms);
    analysisTooltip("Shows/hides the connected atoms.");
    changed |= ImGui::MenuItem("Show Types", nullptr, &settings.showType);
    analysisTooltip("Shows/hides the bond types.");
    ImGui::Separator();
    changed |= ImGui::MenuItem("Select Bonds", nullptr, &settings.select);
    analysisTooltip("Clicking on entries selects/deselects bonds.");
    if (changed) BondListRules::saveSettings(SettingsStore::instance(), settings);
    ImGui::EndPopup();
}
