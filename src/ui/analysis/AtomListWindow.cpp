/*
 * Draws a table window over the atoms of a structure, with a choice of source list, a name filter,
 * sorting, selection and copying as text. In each frame drawContent copies the source list,
 * rebuildRows turns it into entity ids in `rows`, and drawTable sorts these if needed and reads
 * the components of the visible rows. rebuildRows has to run before drawTable, because it sets
 * `resortPending`, which drawTable answers with sortRows. When the source changes under an
 * unchanged, empty filter, followSource keeps the sorted rows and leaves only the new ones to be
 * sorted. Component reads go under a shared lock on the structure's registryMutex.
 */
#include "ui/analysis/AtomListWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"
#include "ui/analysis/ParallelSort.h"

#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "environment/SettingsStore.h"
#include "ecs/EntityIdSet.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "ui/shell/ActiveStructure.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/reference/ElementTables.h"
#include "ui/shell/EntityTooltips.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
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

namespace {

// Returns a pointer to member, so the caller can name a list without touching the cache itself.
// Values outside 1 to 3 fall back to the list of all atoms, so an odd stored mode still gives a
// source.
const EntityList EntityListCache::* sourceOf(std::int32_t mode) {
    switch (mode) {
    case 1: return &EntityListCache::selectedAtoms;
    case 2: return &EntityListCache::unitCellAtoms;
    case 3: return &EntityListCache::asymmetricUnitAtoms;
    default: return &EntityListCache::atoms;
    }
}

// The view points into the component, so it may be used only while the caller holds the registry
// lock; copy it to keep it. A missing component or a label of nothing but zero characters gives an
// empty view.
std::string_view wyckoffOf(const Structure& s, ecs::Entity e) {
    const auto* w = s.registry.tryGet<WyckoffPositionComponent>(e);
    if (w == nullptr || std::all_of(w->label.begin(), w->label.end(), [](char c) { return c == 0; })) return {};
    // The label is the multiplicity's digits followed by one letter, so its length follows from
    // the number: 4 gives two characters, 12 gives three and 192 gives four. The min in the return
    // keeps the view inside the label array.
    const std::size_t length = w->multiplicity < 10 ? 2 : w->multiplicity < 100 ? 3 : 4;
    return std::string_view(w->label.data(), std::min<std::size_t>(length, w->label.size()));
}

// Like wyckoffOf, this returns a view into the registry that lasts no longer than the caller's
// lock. An atom without a tag has an empty name.
std::string_view nameOf(const Structure& s, ecs::Entity e) {
    const auto* tag = s.registry.tryGet<TagComponent>(e);
    return tag ? std::string_view(tag->value) : std::string_view();
}

} // namespace

// Settings are read here, not in the constructor, so a layer built directly starts with the
// default settings until loadSettings is called.
std::unique_ptr<ImGuiLayerAtoms> makeAtomListLayer(LayerStack& stack) {
    auto layer = std::make_unique<ImGuiLayerAtoms>(&stack);
    layer->loadSettings(SettingsStore::instance());
    return layer;
}

ImGuiLayerAtoms::ImGuiLayerAtoms(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::Atoms, 96, kWindowName) {}

// drawContent hands this to listWindowStructure as a callback. `rowsDirty` makes the next
// rebuildRows build the list in full instead of following the old source, and the odd `lastFilter`
// text differs from the empty filter set here.
void ImGuiLayerAtoms::reset() {
    filter.clear();
    lastFilter = "##nothing";
    rows.clear();
    rowsDirty = true;
    multiSelect_.reset();
}

// Takes no lock itself: copyRows and drawTable call it with the registry lock already held. The
// result is fractional or Cartesian by the settings, and a missing component gives zeros.
std::array<double, 3> ImGuiLayerAtoms::rowPosition(Structure& s, std::uint32_t atom) const {
    const ecs::Entity e = toEntity(atom);
    if (settings.mode == 3) {
        // In mode 3 an atom may carry a shift that is added to its fractional coordinate, so 0.25
        // with a shift of 1 shows as 1.25. The stored Cartesian coordinate doesn't include that
        // shift, so the Cartesian values are worked out here from the shifted fractions.
        if (const auto* shift = s.registry.tryGet<CellShiftComponent>(e)) {
            const auto* f = s.registry.tryGet<FractionalCoordinateComponent>(e);
            std::array<double, 3> p{};
            for (int i = 0; i < 3; ++i) p[std::size_t(i)] = (f ? f->value[i] : 0.0) + shift->value[std::size_t(i)];
            if (!settings.showCartesian) return p;
            // The matrix is stored column by column: o[0], o[1] and o[2] are what the first
            // fractional coordinate contributes to x, y and z. Reading it by rows would transpose
            // it.
            const auto& o = s.unitCellContext()->orthogonalisation;
            return {o[0] * p[0] + o[3] * p[1] + o[6] * p[2], o[1] * p[0] + o[4] * p[1] + o[7] * p[2],
                    o[2] * p[0] + o[5] * p[1] + o[8] * p[2]};
        }
    }
    if (settings.showCartesian) {
        const auto* c = s.registry.tryGet<CoordinateComponent>(e);
        return c ? std::array<double, 3>{c->value[0], c->value[1], c->value[2]} : std::array<double, 3>{};
    }
    const auto* f = s.registry.tryGet<FractionalCoordinateComponent>(e);
    return f ? std::array<double, 3>{f->value[0], f->value[1], f->value[2]} : std::array<double, 3>{};
}

void ImGuiLayerAtoms::rebuildRows(Structure& s, const std::vector<std::uint32_t>& source) {
    bool anyDeleted = false;
    {
        // The lock is confined to this block because the filter pass below takes it again; locking
        // a shared_mutex twice from one thread is undefined.
        std::shared_lock lock(s.registryMutex);
        anyDeleted = s.registry.storage<DeletedComponent>().size() > 0;
    }
    // Any change of the source rebuilds, filtered or not: a fill, an undo or a selection
    // elsewhere shows without the filter being typed again.
    const bool needed = rowsDirty || anyDeleted || source != listedSource;
    // The usual frame ends here: same source, same filter, nothing marked dirty, so rows and their
    // order stay.
    if (!needed && filter == lastFilter) return;
    // Following the source needs rows that are already sorted, hence the test of `resortPending`.
    // While any entity carries a DeletedComponent this shortcut is closed and the rows are built
    // anew.
    if (!rowsDirty && !anyDeleted && !resortPending && filter == lastFilter && followSource(source)) return;
    listedSource = source;
    rows.clear();
    {
        std::shared_lock lock(s.registryMutex);
        if (filter.empty()) {
            rows = source;
        } else {
            // Names are compared as views, so the lock has to cover the whole loop.
            for (std::uint32_t atom : source)
                if (AtomListRules::filterKeeps(nameOf(s, toEntity(atom)), filter)) rows.push_back(atom);
        }
    }
    lastFilter = filter;
    rowsDirty = false;
    resortPending = true;
    // multiSelect_ works with row numbers, and these mean other atoms once the list has changed.
    multiSelect_.reset();
}

bool ImGuiLayerAtoms::followSource(const std::vector<std::uint32_t>& source) {
    // Sorted rows that lose atoms stay sorted, and the atoms that came are sorted alone and
    // merged in (sortRows checks that the kept rows are still in order under their keys):
    // a delete or its Undo in a large structure sorts no more than what changed. A filter
    // is asked again of every atom, as a name may have changed since.
    if (listedSource.empty() || !filter.empty()) return false;
    // Sets of both lists make each membership test below cheap; searching the vectors would cost
    // the product of their lengths.
    const ecs::EntityIdSet now(source), before(listedSource);
    std::vector<std::uint32_t> kept;
    kept.reserve(rows.size());
    // Walks `rows`, not `source`, so the atoms that stay keep their display order.
    for (const std::uint32_t atom : rows)
        if (now.contains(atom)) kept.push_back(atom);
    const std::size_t stayed = kept.size();
    for (const std::uint32_t atom : source)
        if (!before.contains(atom)) kept.push_back(atom);
    // With rows {5, 2, 9} and a source going from {2, 5, 9} to {2, 9, 7}, `kept` becomes {2, 9, 7}
    // and sortedRows 2: the first two are still in order and 7 waits to be merged in by sortRows.
    rows = std::move(kept);
    sortedRows = stayed;
    resortPending = true;
    listedSource = source;
    multiSelect_.reset();
    return true;
}

// Fills one key per row, sorts row numbers by these keys and then puts the rows in that order. The
// keys hold views of names and labels, which is why the lock is held to the end of the sort.
void ImGuiLayerAtoms::sortRows(Structure& s, const std::vector<AtomListRules::SortColumn>& columns, bool cartesianUnits) {
    // Keys as views into the document, read and sorted under one shared lock: the
    // comparator neither locks nor copies names.
    std::shared_lock lock(s.registryMutex);
    // The buffers stay from one sort to the next: a delete in a large structure faults in
    // no fresh pages for them.
    std::vector<AtomListRules::SortKey>& keys = sortKeys_;
    // Assigning default keys wipes what the last sort left, so an atom without a component doesn't
    // inherit an old value from the reused buffer.
    keys.assign(rows.size(), AtomListRules::SortKey{});
    const bool byAtomId = settings.mode == 2;
    bool names = false, positions = false, wyckoffs = false, occupancies = false;
    // Only the components that the sort columns need are looked up. Sorting by name alone, for
    // instance, reads no positions, occupancies or Wyckoff labels.
    for (const AtomListRules::SortColumn& c : columns) {
        names |= c.column == 0;
        positions |= c.column >= 1 && c.column <= 3;
        wyckoffs |= c.column == 4;
        occupancies |= c.column == 5;
    }
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const ecs::Entity e = toEntity(rows[n]);
        AtomListRules::SortKey& k = keys[n];
        if (names) k.name = nameOf(s, e);
        if (wyckoffs) k.wyckoff = wyckoffOf(s, e);
        if (occupancies)
            if (const auto* o = s.registry.tryGet<OccupancyComponent>(e)) k.occupancy = o->value;
        if (positions) {
            const Vec3d* v = nullptr;
            if (cartesianUnits) {
                if (const auto* p = s.registry.tryGet<CoordinateComponent>(e)) v = &p->value;
            } else if (const auto* p = s.registry.tryGet<FractionalCoordinateComponent>(e)) {
                v = &p->value;
            }
            if (v) k.sortPosition = {(*v)[0], (*v)[1], (*v)[2]};
        }
        // Rows equal in all sort columns, or sorted by none, fall back on this number: the atom id
        // in mode 2, the entity id elsewhere. An atom without an id counts as 0.
        if (byAtomId) {
            const auto* id = s.registry.tryGet<AtomIDComponent>(e);
            k.tieBreak = id ? static_cast<std::uint32_t>(id->id) : 0u;
        } else {
            k.tieBreak = rows[n];
        }
    }
    std::vector<std::uint32_t>& order = sortOrder_;
    order.resize(rows.size());
    // Row numbers are sorted in place of the rows, so `keys[n]` goes on belonging to `rows[n]`
    // while the comparator runs.
    for (std::size_t n = 0; n < order.size(); ++n) order[n] = static_cast<std::uint32_t>(n);
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const int byColumns = AtomListRules::compareColumns(keys[a], keys[b], columns);
        if (byColumns != 0) return byColumns < 0;
        if (keys[a].tieBreak != keys[b].tieBreak) return keys[a].tieBreak < keys[b].tieBreak;
        return rows[a] < rows[b];  // equal atom ids: keep a fixed order
    };
    // The order is total, so merging the rows that were sorted with the others sorted
    // alone gives what one sort of them all gives, as long as the first still are in order.
    const std::size_t inOrder = std::min(sortedRows, order.size());
    const auto middle = order.begin() + static_cast<std::ptrdiff_t>(inOrder);
    // The kept rows were sorted under their old keys, and a rename or a move since then can break
    // that order. Merging needs both halves sorted, so a failed check leads to the full sort. With
    // 1000 kept rows and 3 new ones, a passed check means that only the 3 are sorted.
    if (inOrder > 0 && std::is_sorted(order.begin(), middle, before)) {
        parallelSort(middle, order.end(), before);
        std::inplace_merge(order.begin(), middle, order.end(), before);
    } else {
        parallelSort(order.begin(), order.end(), before);
    }
    // The leading part has been used up. Until followSource sets it again, the next sort, such as
    // one by another column, is a full one.
    sortedRows = 0;
    std::vector<std::uint32_t>& sorted = sortedScratch_;
    sorted.resize(rows.size());
    for (std::size_t n = 0; n < order.size(); ++n) sorted[n] = rows[order[n]];
    // The swap leaves the old rows' buffer in sortedScratch_ for the next sort.
    rows.swap(sorted);
}

// Goes through `rows`, so the copy has the window's filter and order. Entities that are no longer
// valid are skipped, and names and labels become strings of their own because the lock ends with
// this method.
std::vector<AtomListRules::Row> ImGuiLayerAtoms::copyRows(Structure& s) const {
    std::vector<AtomListRules::Row> out;
    out.reserve(rows.size());
    std::shared_lock lock(s.registryMutex);
    for (std::uint32_t atom : rows) {
        const ecs::Entity e = toEntity(atom);
        if (!s.registry.valid(e)) continue;
        AtomListRules::Row r;
        r.name = std::string(nameOf(s, e));
        if (const auto* data = s.registry.tryGet<AtomDataComponent>(e)) r.element = std::string(elementSymbol(data->atomicNumber));
        r.position = rowPosition(s, atom);
        r.wyckoff = std::string(wyckoffOf(s, e));
        if (const auto* o = s.registry.tryGet<OccupancyComponent>(e)) r.occupancy = o->value;
        out.push_back(std::move(r));
    }
    return out;
}

void ImGuiLayerAtoms::applySelectionRequests(Structure& s, const std::vector<SelectionRequest>& requests) {
    // With selecting switched off the requests are dropped here, though clicks on rows still raise
    // their inspect events.
    if (settings.select) applyListSelection(s, rows, requests);
}

void ImGuiLayerAtoms::onImGuiRender() {
    drawTiledToolWindow(*this, [this] { drawContent(); });
}

void ImGuiLayerAtoms::drawContent() {
    const std::shared_ptr<Structure> s = listWindowStructure(structure, rowsDirty, [this] { reset(); });
    if (!s) return;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::Combo("##AtomModeIdx", &settings.mode, AtomListRules::kModeLabels, 4)) {
        saveSettings(SettingsStore::instance());
        // Two modes can yield equal lists, which rebuildRows alone would take for no change. The
        // order may still differ, as mode 2 breaks ties by atom id, so the rows are marked dirty.
        rowsDirty = true;
    }
    analysisTooltip("List of Atoms");
    const std::vector<std::uint32_t> source = s->entityLists.copy(sourceOf(settings.mode));

    // Room for the three buttons to the right of the filter, each taken as a square of frame
    // height plus spacing. In a narrow window the filter keeps at least 40 pixels.
    const float buttons = 3.0f * (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - buttons));
    drawFilterInput("##AtomFilter", filter);
    ImGui::SameLine();
    deleteButton([this] { filter.clear(); }, "clearAtomFilter", !filter.empty(), "Clears the filter");
    ImGui::SameLine();
    copyButton([] { ImGui::OpenPopup("##CopyAtoms"); }, "copyAtomList", !source.empty(),
               "Copies the atom list as text to the clipboard.");
    drawCopyPopup(*s);
    ImGui::SameLine();
    settingsButton([] { ImGui::OpenPopup("##AtomsSettings"); }, "settingsAtomListButton", true, "Shows the settings");
    drawSettingsPopup();

    // The rows have to match the source before the table is drawn. The copy popup above comes
    // earlier in the frame and so copies the rows as last sorted.
    rebuildRows(*s, source);
    if (ImGui::BeginChild("##atomListFrame", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar)) drawTable(*s);
    // ImGui wants EndChild even when BeginChild returned false, so this stays outside the
    // condition.
    ImGui::EndChild();
}

void ImGuiLayerAtoms::drawTable(Structure& s) {
    const int columns = 4 + (settings.showWyckoff ? 1 : 0) + (settings.showSOF ? 1 : 0);
    // Without a valid unit cell there are no axes to take fractions of, so the headers show Å and
    // sortRows is told to use Cartesian coordinates.
    const bool inAngstrom = settings.showCartesian || !hasValidUnitCell(s);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable | ImGuiTableFlags_SortTristate |
                                      ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                      ImGuiTableFlags_BordersV | ImGuiTableFlags_NoBordersInBody |
                                      ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    // Nothing below may run when the table didn't begin, EndTable included. A pending sort then
    // stays pending for a later frame.
    if (!beginFittedTable("##atomListTable", columns, flags, ImGui::GetContentRegionAvail())) return;
    const float m = std::ceil(ImGui::CalcTextSize("m").x);
    // Headers shorten when a column has room for fewer than six letters m: at a width of 300 with
    // 6 columns and an m of 10, 300 / 60 is 5, so "Label" turns into "#".
    const bool shortHeaders = ImGui::GetContentRegionAvail().x / (float(columns) * std::max(m, 1.0f)) < 6.0f;
    const ImGuiTableColumnFlags keep = ImGuiTableColumnFlags_NoHide;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(shortHeaders ? "#" : "Label", keep, 1.0f, 0);
    ImGui::TableSetupColumn(shortHeaders ? "X" : (inAngstrom ? "X / Å##atx" : "X / a##atx"), keep, 1.0f, 1);
    ImGui::TableSetupColumn(shortHeaders ? "Y" : (inAngstrom ? "Y / Å##aty" : "Y / b##aty"), keep, 1.0f, 2);
    ImGui::TableSetupColumn(shortHeaders ? "Z" : (inAngstrom ? "Z / Å##atz" : "Z / c##atz"), keep, 1.0f, 3);
    if (settings.showWyckoff) ImGui::TableSetupColumn(shortHeaders ? "Wyck##wyck" : "Wyckoff##wyck", keep, 1.0f, 4);
    // The last argument is a fixed user id. SOF keeps 5 even when Wyckoff is hidden and it stands
    // at index 4, and 5 is the number sortRows tests for occupancies.
    if (settings.showSOF) ImGui::TableSetupColumn("SOF##sof", keep, 1.0f, 5);
    tableHeadersRowRightAligned(columns, 20.0f);

    // Sorts after a click on a header or after rebuildRows changed the rows. ImGui leaves it to
    // the caller to clear SpecsDirty; if it stayed set, each frame would sort again.
    if (ImGuiTableSortSpecs* sorting = ImGui::TableGetSortSpecs(); sorting && (sorting->SpecsDirty || resortPending)) {
        sortColumns = sortColumnsOf(*sorting);
        sortRows(s, sortColumns, inAngstrom);
        sorting->SpecsDirty = false;
        resortPending = false;
    }

    pushUiFont(UiFontKey::Monospace);
    // Selecting by press, drag or Escape works only in mode 0, the list of all atoms. In the other
    // modes a click just inspects the atom.
    const bool multi = settings.mode == 0;
    std::vector<SelectionRequest> requests;
    if (multi && listEscapePressed())
        requests = multiSelect_.escape();
    // Runs each frame, so a drag also ends when the button is let go outside the table.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) multiSelect_.release();
    const bool asFraction = settings.showFractions && !settings.showCartesian;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    // The row a range starts from is submitted even when it is scrolled out of view; the end index
    // is exclusive, so row 10 is passed as 10 and 11. This has to come before the first Step.
    if (multi && multiSelect_.rangeSource() >= 0 && multiSelect_.rangeSource() < std::int64_t(rows.size()))
        clipper.ForceDisplayRangeByIndices(int(multiSelect_.rangeSource()), int(multiSelect_.rangeSource()) + 1);
    while (clipper.Step()) {
        for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
            const std::uint32_t atom = rows[std::size_t(n)];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            // An atom can be gone although its id is still listed. Its row stays blank for this
            // frame and the next rebuildRows renews the list. The skip comes before PushID, so the
            // id stack stays balanced.
            if (!s.atomManager.isAnyAtom(atom)) {
                rowsDirty = true;
                continue;
            }
            std::string name;
            std::array<double, 3> position{};
            std::string wyckoff;
            std::optional<float> occupancy;
            bool selected = false;
            {
                // Copies all that the row shows and then releases the lock. The middle-click
                // branch below locks the same mutex again, which must not happen while this lock
                // is held.
                std::shared_lock lock(s.registryMutex);
                const ecs::Entity e = toEntity(atom);
                name = nameOf(s, e);
                position = rowPosition(s, atom);
                wyckoff = wyckoffOf(s, e);
                if (const auto* o = s.registry.tryGet<OccupancyComponent>(e)) occupancy = o->value;
                selected = s.registry.contains<SelectedComponent>(e);
            }
            ImGui::PushID(n);
            // In mode 1 the source is the list of selected atoms, so a highlight would tell no row
            // from another.
            const bool highlight = settings.select && settings.mode != 1 && selected;
            noteCellText(name.c_str());
            ImGui::Selectable(name.c_str(), highlight, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
            // While a drag goes on, the row first pressed remains ImGui's active item and would
            // keep the others from counting as hovered. The flag lifts that, and dragTo relies on
            // it.
            const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
            if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) {
                Vec3d c{};
                {
                    std::shared_lock lock(s.registryMutex);
                    if (const auto* p = s.registry.tryGet<CoordinateComponent>(toEntity(atom))) c = p->value;
                }
                CenterViewOnEntityEvent event;
                event.structure = currentAppContext()->structures.currentStructure();
                event.camera = 0xFFFFFFFFu;
                event.point = {float(c[0]), float(c[1]), float(c[2])};
                event.flag = 1;
                raiseAnalysisEvent(*stack, std::move(event));
            } else if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                InspectEntityEvent event;
                event.structure = structure;
                event.entity = atom;
                event.kind = 0;
                raiseAnalysisEvent(*stack, std::move(event));
                if (multi) {
                    const ImGuiIO& io = ImGui::GetIO();
                    // Collects requests instead of changing the selection at once, so the rows
                    // still to be drawn in this frame are handled against the same list.
                    const auto more = multiSelect_.press(n, io.KeyCtrl, io.KeyShift, selected);
                    requests.insert(requests.end(), more.begin(), more.end());
                }
            } else if (hovered && multi && multiSelect_.dragging() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                const auto more = multiSelect_.dragTo(n);
                requests.insert(requests.end(), more.begin(), more.end());
            } else if (hovered && analysisHoverDelayPassed()) {
                ImGui::BeginTooltip();
                drawAtomTooltip(AtomHandle(&s, atom));
                ImGui::EndTooltip();
            }
            for (int axis = 0; axis < 3; ++axis) {
                ImGui::TableSetColumnIndex(axis + 1);
                textRightAligned(AtomListRules::coordinateCell(position[std::size_t(axis)], asFraction, settings.precision));
            }
            // Counts up instead of using fixed numbers: SOF lands at index 5 behind Wyckoff and at
            // 4 without it.
            int column = 4;
            if (settings.showWyckoff) {
                ImGui::TableSetColumnIndex(column++);
                if (!wyckoff.empty()) textRightAligned(wyckoff);
            }
            if (settings.showSOF) {
                ImGui::TableSetColumnIndex(column++);
                if (occupancy) textRightAligned(fmt::format("{:.3f}", *occupancy));
            }
            ImGui::PopID();
        }
    }
    popUiFont();
    ImGui::EndTable();
    // Applied once the table is closed and no registry lock is held here.
    applySelectionRequests(s, requests);
}

void ImGuiLayerAtoms::drawCopyPopup(Structure& s) {
    if (!ImGui::BeginPopup("##CopyAtoms")) return;
    for (int n = 0; n < 6; ++n) {
        if (!ImGui::MenuItem(AtomListRules::kCopyLabels[n])) continue;
        // The menu index is cast straight to the format, so kCopyLabels and CopyFormat have to
        // keep the same order.
        const std::string text = AtomListRules::copyText(copyRows(s), AtomListRules::CopyFormat(n), settings.precision,
                                                         settings.showCartesian, settings.showSOF, settings.showWyckoff);
        copyToClipboard(*stack, text, "Atom list successfully copied to clipboard.");
    }
    ImGui::EndPopup();
}

// The menu items write into `settings` directly; `changed` gathers their clicks so that the store
// is written once at the end. Cells are formatted anew each frame, so a new precision shows
// without rebuilding the rows.
void ImGuiLayerAtoms::drawSettingsPopup() {
    if (!ImGui::BeginPopup("##AtomsSettings")) return;
    bool changed = false;
    changed |= ImGui::MenuItem("Show Fractions", nullptr, &settings.showFractions);
    analysisTooltip("Displays crystal coordinates as fractions, if applicable.");
    changed |= ImGui::MenuItem("Cartesian Coordinates", nullptr, &settings.showCartesian);
    analysisTooltip("Toggles between fractional and Cartesian coordinates.");
    if (ImGui::BeginMenu("Precision…")) {
        static const char* const kPrecisions[] = {"0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000", "0.0000000", "0.00000000"};
        for (int p = 1; p <= 8; ++p)
            if (ImGui::MenuItem(kPrecisions[p - 1], nullptr, settings.precision == p)) {
                settings.precision = p;
                changed = true;
            }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    changed |= ImGui::MenuItem("Select Atoms", nullptr, &settings.select);
    analysisTooltip("Clicking on entries selects/deselects atoms.");
    ImGui::Separator();
    changed |= ImGui::MenuItem("Show Wyckoff Position", nullptr, &settings.showWyckoff);
    analysisTooltip("Wyckoff positions are shown.");
    changed |= ImGui::MenuItem("Show SOF", nullptr, &settings.showSOF);
    analysisTooltip("Site occupation factors are shown.");
    if (changed) saveSettings(SettingsStore::instance());
    ImGui::EndPopup();
}
