/*
 * Draws the navigator's tree sections for light sources, molecules, notes, symmetry operations and
 * views. A section copies what it needs under a short lock, returns early when it has nothing to
 * show and empty groups are hidden, then draws a header line and, if that is open, the rows that
 * pass the text filter. Changes to lights, selection and visibility run through the navigator's
 * recorded wrapper with the kind of snapshot they need. Molecules and symmetry operations keep
 * their built rows between frames and rebuild them only when the document stamp changes. The
 * function at the end creates the sections group by group.
 */
#include "ui/navigator/SceneTreeSections.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/reference/SymmetryOperationType.h"
#include "scene/text/SymmetryOperationText.h"
#include "ui/navigator/SceneTreeRows.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ItemTooltip.h"

#include <fmt/format.h>
#include <imgui.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

// The Unicode minus U+2212. Operation texts generated here and the filter compared with them must
// use the same sign, or a typed dash would find nothing.
constexpr const char* kMinusSign = "\u2212";




// Selection and visibility are stored as the mere presence of a component. These two tests take no
// lock, so the caller must hold registryMutex, as the refresh functions below do.
bool isSelectedRaw(const ecs::Registry& r, std::uint32_t id) { return r.contains<Scene::SelectedComponent>(toEntity(id)); }
bool isVisibleRaw(const ecs::Registry& r, std::uint32_t id) { return r.contains<Scene::VisibleComponent>(toEntity(id)); }

// ---- Light Sources

std::uint32_t lightOn(Structure& s, std::uint32_t light) {
    // Takes the registry lock itself, so it must not be called by a thread that already holds it.
    // A destroyed entity or one without light data counts as off.
    std::shared_lock lock(s.registryMutex);
    const auto* d = s.registry.valid(toEntity(light)) ? s.registry.tryGet<Scene::LightDataComponent>(toEntity(light)) : nullptr;
    return d ? d->enabled : 0;
}

void switchLight(Structure& s, std::uint32_t light, bool on) {
    if (isNullEntity(light)) return;
    // Exclusive, because the light data is written and a component may be added.
    std::unique_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(light);
    // The id comes from a list copied earlier, so the entity may have been destroyed in the
    // meantime.
    if (!s.registry.valid(e)) return;
    if (auto* d = s.registry.tryGet<Scene::LightDataComponent>(e)) d->enabled = on ? 1 : 0;
    // Replacing instead of plainly adding lets a light be switched again while an earlier request
    // is still pending.
    s.registry.emplaceOrReplace<Scene::UpdateRequestComponent>(e, 1);
}

// The light rows are made anew each frame from a copy of the light list, so there is no cached
// state to keep up to date here.
class LightSourcesSection final : public SceneTreeSection {
public:
    using SceneTreeSection::SceneTreeSection;

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        const EntityList lights = s.entityLists.copy(&EntityListCache::lights);
        if (lights.empty() && !nav.showEmptyGroups) return;
        // The running number keeps the widget ids of one section apart from those of the next. The
        // early return sits above it because from here on the PopID at the end has to be reached.
        ImGui::PushID(++nav.sectionIdCounter);
        bool anyOn = false;
        // One lit light is enough for the header to count as on. With three lights of which one is
        // lit, the first click turns all three off and the next turns all three on.
        for (std::uint32_t l : lights) anyOn = anyOn || lightOn(s, l) != 0;
        // ImGui builds the id from the part after ### alone, so a changed count alters the visible
        // text without closing an open header.
        const std::string label = fmt::format("Light Sources ({:d})###Scene{:d}Lights", lights.size(), sceneNumberOf(s));
        ImGui::TableNextRow();
        visibilityToggleCell(
            navigator->recorded([&] {
                for (std::uint32_t l : lights) switchLight(s, l, !anyOn);
            }, SnapshotKind::WholeScene),
            anyOn, 3);
        ImGui::TableSetColumnIndex(0);
        if (header(label, !anyOn)) {
            // Counted only for rows that pass the filter, so the row ids run 1, 2, 3 without gaps.
            std::size_t number = 0;
            for (std::uint32_t light : lights) {
                EntityHandle h(&s, light);
                const std::string name = h.name();
                if (!passesFilter(name, nav.filterText)) continue;
                ImGui::TableNextRow();
                const std::string rowId = fmt::format("##light{:d}", ++number);
                ImGui::PushID(rowId.c_str());
                const bool on = lightOn(s, light) != 0;
                visibilityToggleCell(navigator->recorded([&] { switchLight(s, light, !on); }, SnapshotKind::WholeScene), on, 3);
                ImGui::TableSetColumnIndex(0);
                // The text colour of the style is the fallback for a light without data and for
                // the setting without coloured items.
                ImVec4 color = styleTextColor();
                if (nav.coloredItems) {
                    // The lock ends with this block. It must not last until the click handling
                    // below, where switchLight takes the same mutex exclusively and would wait for
                    // itself.
                    std::shared_lock lock(s.registryMutex);
                    if (const auto* d = s.registry.tryGet<Scene::LightDataComponent>(toEntity(light)))
                        color = ImVec4(d->color[0], d->color[1], d->color[2], 1.0f);
                }
                // Filled by the callback while the row is being drawn and read afterwards, so one
                // frame acts on one sample of the mouse.
                SceneTreeRowClicks clicks;
                noteRow(name);
                if (sceneTreeEntityRow(rowId.c_str(), name, "\uf0eb", color, [&] { sampleRowClicks(clicks, false); },
                                       !on, nav.dimmedTextColor)) {
                    // A single reaction per frame, with left before middle before right. The
                    // middle button calls the recorded function on the spot, whereas the toggle
                    // cell above receives it to run on a click.
                    if (clicks.leftClicked)
                        nav.inspect(light, 0);
                    else if (clicks.middleClicked)
                        navigator->recorded([&] { switchLight(s, light, !on); }, SnapshotKind::WholeScene)();
                    else if (clicks.rightClicked)
                        ImGui::OpenPopup("Vexoral_lightsEntityPopup");
                    // Called in each frame in which the row is drawn, not only on the right click,
                    // since an ImGui popup has to be submitted again for as long as it is open.
                    drawEntityPopup(nav, "Vexoral_lightsEntityPopup", s, light);
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
};

// ---- Molecules

struct MoleculeRow {
    std::string formula;
    // Entity ids, filled by refresh. A bond is listed when at least one of its two atoms is in the
    // row.
    std::vector<std::uint32_t> atoms, bonds;
    bool selected = false, visible = true;
};

// Lists the molecule records with a selection and a visibility toggle each. The header works from
// the live entity lists, while the rows come from a cache that refresh fills.
class MoleculesSection final : public SceneTreeSection {
public:
    using SceneTreeSection::SceneTreeSection;

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        std::size_t records = 0;
        {
            // The table has its own mutex; it is held just long enough to read the count.
            std::lock_guard lock(s.moleculeTable.mutex);
            records = s.moleculeTable.records.size();
        }
        if (records == 0 && !nav.showEmptyGroups) return;
        ImGui::PushID(++nav.sectionIdCounter);
        // These values stand when the structure has no atoms: nothing selected, and shown as
        // visible.
        bool allSelected = false, anyVisible = true;
        {
            std::lock_guard lock(s.entityLists.updateMutex);
            const EntityListCache& l = s.entityLists;
            if (!l.atoms.empty()) {
                // Comparing sizes is enough, since the selected atoms are part of all atoms: 10 of
                // 10 means all, 9 of 10 does not.
                allSelected = l.atoms.size() == l.selectedAtoms.size();
                anyVisible = !l.visibleAtoms.empty();
            }
        }
        const std::string label = fmt::format("Molecules ({:d})###Scene{:d}Molecules", records, sceneNumberOf(s));
        ImGui::TableNextRow();
        selectionToggleCell(
            navigator->recorded([&] {
                // The lists are copied when the toggle runs, and atoms and bonds both get the
                // state opposite to the one drawn in the header.
                for (auto list : {&EntityListCache::atoms, &EntityListCache::bonds})
                    s.selection.setSelectedMany(s.entityLists.copy(list), !allSelected);
            }, SnapshotKind::Selection),
            allSelected, 2);
        visibilityToggleCell(
            navigator->recorded([&] {
                for (auto list : {&EntityListCache::atoms, &EntityListCache::bonds})
                    setVisibility(s, s.entityLists.copy(list), !anyVisible);
            }, SnapshotKind::Visibility),
            anyVisible, 3);
        ImGui::TableSetColumnIndex(0);
        if (header(label, false)) {
            // Runs only while the header is open, so a closed section never pays for a rebuild.
            refresh(s, nav.filterText);
            forRowsInView(rows_.size(), [&](std::size_t i) { drawRow(s, rows_[i], i + 1); });
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

private:
    // The rows' atoms, bonds and states, built in one pass over the atoms and one over
    // the bonds per document change.
    void refresh(Structure& s, const std::string& filter) {
        // Taken before any data is read, so a change that arrives during the rebuild is not hidden
        // behind a newer stamp. The filter is part of it, which makes typing in the filter rebuild
        // the rows as well.
        DocumentStamp now = documentStamp(s, filter);
        if (now == stamp_) return;
        stamp_ = std::move(now);
        rows_.clear();
        // Runs parallel to rows_: both grow only for records that pass the filter, so memberIds[i]
        // always belongs to rows_[i].
        std::vector<std::vector<std::uint32_t>> memberIds;
        {
            std::lock_guard lock(s.moleculeTable.mutex);
            for (const MoleculeRecord& record : s.moleculeTable.records) {
                if (!passesFilter(record.formula, filter)) continue;
                MoleculeRow row;
                row.formula = record.formula;
                rows_.push_back(std::move(row));
                std::vector<std::uint32_t> ids;
                // Only the low 32 bits hold the entity id used here: 0x0000000500000007 becomes 7.
                for (std::uint64_t m : record.members) ids.push_back(static_cast<std::uint32_t>(m & 0xFFFFFFFFu));
                memberIds.push_back(std::move(ids));
            }
        }
        const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
        const EntityList bonds = s.entityLists.copy(&EntityListCache::bonds);
        std::size_t selectedAtoms = 0, selectedBonds = 0, visibleAtoms = 0, visibleBonds = 0;
        {
            // The counts are read in a block of their own, so the list mutex is released before
            // the registry lock below is taken.
            std::lock_guard lock(s.entityLists.updateMutex);
            selectedAtoms = s.entityLists.selectedAtoms.size();
            selectedBonds = s.entityLists.selectedBonds.size();
            visibleAtoms = s.entityLists.visibleAtoms.size();
            visibleBonds = s.entityLists.visibleBonds.size();
        }
        // When everything is selected or visible the answer is known for each row that has atoms,
        // and the test of every single atom and bond is skipped.
        const bool wholeSelected = atoms.size() == selectedAtoms && bonds.size() == selectedBonds;
        const bool wholeVisible = atoms.size() == visibleAtoms && bonds.size() == visibleBonds;
        // Held to the end of the function, because the component lookups and the raw tests below
        // read the registry without a lock of their own.
        std::shared_lock lock(s.registryMutex);
        const ecs::Registry& r = s.registry;
        // Maps the value of an atom's id component to the rows that contain it. A member entity
        // thus brings in every listed atom with the same value: if member 7 carries id 12, all
        // atoms with id 12 join its row.
        std::unordered_map<std::int32_t, std::vector<std::size_t>> rowsOfAtomId;
        for (std::size_t i = 0; i < memberIds.size(); ++i)
            for (std::uint32_t m : memberIds[i])
                if (const auto* c = r.valid(toEntity(m)) ? r.tryGet<Scene::AtomIDComponent>(toEntity(m)) : nullptr) {
                    std::vector<std::size_t>& owners = rowsOfAtomId[c->id];
                    // Rows are visited in ascending order, so a repeat of the current row can only
                    // be the last entry. Two members of row 0 that both carry id 12 leave {0}, not
                    // {0, 0}, and no atom is listed twice in a row.
                    if (owners.empty() || owners.back() != i) owners.push_back(i);
                }
        // The way back from an atom to its rows, needed to place the bonds in the next loop.
        std::unordered_map<std::uint32_t, std::vector<std::size_t>> rowsOfAtom;
        for (std::uint32_t a : atoms)
            if (const auto* c = r.tryGet<Scene::AtomIDComponent>(toEntity(a)))
                if (auto it = rowsOfAtomId.find(c->id); it != rowsOfAtomId.end())
                    for (std::size_t i : it->second) {
                        rows_[i].atoms.push_back(a);
                        rowsOfAtom[a].push_back(i);
                    }
        // A bond goes to the rows of either end. Ends in rows 1 and 2 put it into both, and a bond
        // without a row at either end is left out.
        for (std::uint32_t b : bonds) {
            const auto* link = r.tryGet<Scene::BondRecordComponent>(toEntity(b));
            if (link == nullptr) continue;
            std::vector<std::size_t> owners;
            for (std::uint32_t a : {link->first, link->second})
                if (auto it = rowsOfAtom.find(a); it != rowsOfAtom.end())
                    owners.insert(owners.end(), it->second.begin(), it->second.end());
            // std::unique drops only neighbouring repeats, hence the sort. A bond with both ends
            // in row 2 gathers {2, 2} and must be added to that row once.
            std::sort(owners.begin(), owners.end());
            owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
            for (std::size_t i : owners) rows_[i].bonds.push_back(b);
        }
        for (MoleculeRow& row : rows_) {
            // Without this case the test below would hold for an empty list and the row would
            // appear selected.
            if (row.atoms.empty()) {
                row.selected = false;
                row.visible = true;
                continue;
            }
            // Stops at the first atom or bond that fails. One unselected bond is enough to make
            // the row unselected.
            auto all = [&](auto test) {
                for (std::uint32_t a : row.atoms)
                    if (!test(r, a)) return false;
                for (std::uint32_t b : row.bonds)
                    if (!test(r, b)) return false;
                return true;
            };
            row.selected = wholeSelected || all(isSelectedRaw);
            row.visible = wholeVisible || all(isVisibleRaw);
        }
    }

    void drawRow(Structure& s, const MoleculeRow& row, std::size_t number) {
        ImGui::TableNextRow();
        const std::string rowId = fmt::format("##molecule{:d}", number);
        ImGui::PushID(rowId.c_str());
        const bool empty = row.atoms.empty();
        // A molecule without atoms has nothing to select or hide, so its whole row is disabled,
        // the name included.
        ImGui::BeginDisabled(empty);
        // A partly selected molecule counts as not selected, so the first click completes the
        // selection and the next one clears it. The visibility toggle follows the same rule.
        selectionToggleCell(
            navigator->recorded([&] {
                for (auto* list : {&row.atoms, &row.bonds})
                    s.selection.setSelectedMany(*list, !row.selected);
            }, SnapshotKind::Selection),
            row.selected, 2);
        visibilityToggleCell(
            navigator->recorded([&] {
                for (auto* list : {&row.atoms, &row.bonds})
                    setVisibility(s, *list, !row.visible);
            }, SnapshotKind::Visibility),
            row.visible, 3);
        ImGui::TableSetColumnIndex(0);
        noteRow(row.formula);
        // No click callback is passed: molecule rows react through their two toggles only.
        if (sceneTreeEntityRow(rowId.c_str(), row.formula, "\uf02b", styleTextColor(), {}, false, navigator->dimmedTextColor))
            ImGui::TreePop();
        ImGui::EndDisabled();
        ImGui::PopID();
    }

    // The document state and filter that rows_ was built from; the two must change together.
    DocumentStamp stamp_;
    std::vector<MoleculeRow> rows_;
};

// ---- Notes

class NotesSection final : public SceneTreeSection {
public:
    using SceneTreeSection::SceneTreeSection;

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        std::vector<std::uint32_t> ids;
        {
            std::shared_lock lock(s.registryMutex);
            // The ids are gathered from the registry each frame, so a new or removed note shows at
            // once without a stamp.
            s.registry.forEachHolder<Scene::NoteComponent>(
                [&](ecs::Entity e, const Scene::NoteComponent&) { ids.push_back(toId(e)); });
        }
        if (ids.empty() && !nav.showEmptyGroups) return;
        ImGui::PushID(++nav.sectionIdCounter);
        const std::string label = fmt::format("Notes ({:d})###Scene{:d}Notes", ids.size(), sceneNumberOf(s));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (header(label, false)) {
            // The lock lives only inside this lambda, so it is already released when the rows
            // below query and change entities through their handles.
            const std::uint32_t hovered = [&] {
                std::shared_lock lock(s.registryMutex);
                return s.sceneContext()->hoveredEntity;
            }();
            std::size_t number = 0;
            // Walks the ids backwards, so the note the registry visits last is listed first.
            for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
                const std::uint32_t entity = *it;
                EntityHandle h(&s, entity);
                // An owned copy of the viewed text, so the row does not depend on the component's
                // storage while it is drawn and clicked.
                const std::string note(h.noteView());
                if (!passesFilter(note, nav.filterText)) continue;
                ImGui::TableNextRow();
                const std::string rowId = fmt::format("##note{:d}", ++number);
                ImGui::PushID(rowId.c_str());
                hoveredMarkerCell(nav.hoveringIndicator && hovered == entity, 1);
                // An entity that cannot be selected gets no toggle, and its cell stays blank. The
                // visibility cell below is handled in the same way for entities that cannot be
                // rendered.
                if (h.isSelectable())
                    selectionToggleCell(
                        navigator->recorded([&] {
                            // With selection mode 0 the click leaves the selection as it is.
                            // Otherwise the state is looked up at the moment of the click and
                            // inverted.
                            if (s.selection.mode.load() != 0)
                                s.selection.setSelected(entity, !s.selection.isSelected(entity));
                        }, SnapshotKind::Selection),
                        h.isSelected(), 2);
                const bool renderable = h.isRenderable();
                // Read once before the toggle, so the icon and the state a click asks for agree
                // with each other.
                const bool visible = h.isVisible();
                if (renderable) visibilityToggleCell(navigator->recorded([&] { h.setVisible(!visible); }, SnapshotKind::Visibility), visible, 3);
                ImGui::TableSetColumnIndex(0);
                SceneTreeRowClicks clicks;
                noteRow(note);
                if (sceneTreeNoteRow(rowId.c_str(), note, styleTextColor(), [&] { sampleRowClicks(clicks, true); },
                                     clicks.hovered, renderable && !visible, nav.dimmedTextColor)) {
                    // The middle button asks for the visibility again instead of using the value
                    // read above, and works only on entities that can be rendered. The right
                    // button has no reaction here.
                    if (clicks.leftClicked)
                        nav.inspect(entity, 0);
                    else if (clicks.middleClicked && renderable)
                        navigator->recorded([&] { h.setVisible(!h.isVisible()); }, SnapshotKind::Visibility)();
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
};

// ---- Symmetry Operations

struct OperationRow {
    std::string text;
    // The classification of the operation as a number, turned into a name for the tooltip.
    std::uint32_t type = 0;
    std::vector<std::uint32_t> atoms;
    // Both start as true because refresh narrows them atom by atom with a logical and; one hidden
    // atom makes allVisible false for good.
    bool allVisible = true, allSelected = true;
};

// Lists the symmetry operators of the unit cell, each with the atoms that carry its number.
// Selecting or hiding a row acts on those atoms, and the operators themselves are never changed
// here.
class SymmetryOperationsSection final : public SceneTreeSection {
public:
    using SceneTreeSection::SceneTreeSection;

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        // Comes first because the code below dereferences the unit cell context without a further
        // check.
        if (!hasValidUnitCell(s)) return;
        std::size_t count = 0;
        {
            std::shared_lock lock(s.registryMutex);
            count = s.unitCellContext()->operators.size();
        }
        if (count == 0 && !nav.showEmptyGroups) return;
        ImGui::PushID(++nav.sectionIdCounter);
        // Without atoms both stay false, which the header shows as not selected but visible.
        bool allSelected = false, noneVisible = false;
        {
            std::lock_guard lock(s.entityLists.updateMutex);
            const EntityListCache& l = s.entityLists;
            if (!l.atoms.empty()) {
                noneVisible = l.visibleAtoms.empty();
                allSelected = l.atoms.size() == l.selectedAtoms.size();
            }
        }
        const std::string label =
            fmt::format("Symmetry Operations ({:d})###Scene{:d}SymOps", count, sceneNumberOf(s));
        ImGui::TableNextRow();
        selectionToggleCell(
            navigator->recorded([&] {
                s.selection.setSelectedMany(s.entityLists.copy(&EntityListCache::atoms), !allSelected);
            }, SnapshotKind::Selection),
            allSelected, 2);
        // A single visible atom keeps the header on. The new state is noneVisible itself: with
        // some atoms visible it is false and hides them all, with none visible it is true and
        // shows them all.
        visibilityToggleCell(
            navigator->recorded([&] {
                setVisibility(s, s.entityLists.copy(&EntityListCache::atoms), noneVisible);
            }, SnapshotKind::Visibility),
            !noneVisible, 3);
        ImGui::TableSetColumnIndex(0);
        if (header(label, noneVisible)) {
            refresh(s, nav.filterText);
            forRowsInView(rows_.size(), [&](std::size_t i) { drawRow(s, i); });
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

private:
    void refresh(Structure& s, const std::string& filterText) {
        DocumentStamp now = documentStamp(s, filterText);
        if (now == stamp_) return;
        stamp_ = std::move(now);
        rows_.clear();
        indices_.clear();
        // Dashes typed by the user are adapted to the minus sign of the row texts before
        // comparing. The stamp above keeps the text as it was typed.
        const std::string filter = filterWithDashesAs(filterText, kMinusSign);
        // Called before any lock is taken here, since it locks the registry itself.
        const std::vector<std::string> texts = symmetryOperationRowTexts(s);
        std::vector<SymmetryOperation> operators;
        {
            std::shared_lock lock(s.registryMutex);
            operators = s.unitCellContext()->operators;
        }
        // Leads from an operator's number to its row, with SIZE_MAX for operators the filter
        // removed. If the filter keeps 1 and 3 out of four operators, this holds {SIZE_MAX, 0,
        // SIZE_MAX, 1} and indices_ holds {1, 3}.
        std::vector<std::size_t> rowOfOperation(operators.size(), SIZE_MAX);
        // Texts and operators were read under two separate locks and could differ in length, so
        // the loop stops at the shorter one.
        for (std::size_t i = 0; i < operators.size() && i < texts.size(); ++i) {
            if (!passesFilter(texts[i], filter)) continue;
            rowOfOperation[i] = rows_.size();
            OperationRow row;
            row.text = texts[i];
            row.type = static_cast<std::uint32_t>(classifySymmetryOperation(operators[i]));
            rows_.push_back(std::move(row));
            indices_.push_back(i);
        }
        const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
        std::shared_lock lock(s.registryMutex);
        for (std::uint32_t a : atoms) {
            const auto* d = s.registry.tryGet<Scene::AtomDataComponent>(toEntity(a));
            // An atom without data, or with a number beyond the operators read above, belongs to
            // no row.
            if (d == nullptr || d->symmetryOperation >= rowOfOperation.size()) continue;
            const std::size_t r = rowOfOperation[d->symmetryOperation];
            if (r == SIZE_MAX) continue;
            OperationRow& row = rows_[r];
            row.atoms.push_back(a);
            row.allVisible = row.allVisible && isVisibleRaw(s.registry, a);
            row.allSelected = row.allSelected && isSelectedRaw(s.registry, a);
        }
        // An operation without atoms kept its initial true and would look selected. allVisible is
        // left alone, as drawRow checks for an empty row itself.
        for (OperationRow& row : rows_)
            if (row.atoms.empty()) row.allSelected = false;
    }

    void drawRow(Structure& s, std::size_t i) {
        ImGuiLayerNavigator& nav = *navigator;
        const OperationRow& row = rows_[i];
        ImGui::TableNextRow();
        const std::string rowId = fmt::format("##symOp{:d}", i + 1);
        ImGui::PushID(rowId.c_str());
        const bool empty = row.atoms.empty();
        // Only the two toggles are disabled for an operation without atoms. The name stays
        // clickable, so such an operation can still be inspected.
        ImGui::BeginDisabled(empty);
        selectionToggleCell(
            navigator->recorded([&] {
                s.selection.setSelectedMany(row.atoms, !row.allSelected);
            }, SnapshotKind::Selection),
            row.allSelected, 2);
        visibilityToggleCell(
            navigator->recorded([&] {
                setVisibility(s, row.atoms, !row.allVisible);
            }, SnapshotKind::Visibility),
            row.allVisible, 3);
        ImGui::EndDisabled();
        ImGui::TableSetColumnIndex(0);
        SceneTreeRowClicks clicks;
        noteRow(row.text);
        // The name is dimmed when the operation has no atoms or when at least one of them is
        // hidden.
        if (sceneTreeEntityRow(rowId.c_str(), row.text, "", styleTextColor(), [&] { sampleRowClicks(clicks, false); },
                               !(row.allVisible && !empty), nav.dimmedTextColor)) {
            // The row index counts filtered rows, so it is translated back to the operator's own
            // number: with {1, 3} in indices_, a click on the second row inspects operator 3.
            if (clicks.leftClicked) nav.inspect(static_cast<std::uint32_t>(indices_[i]), 3);
            ImGui::TreePop();
        }
        // Belongs to the item drawn last, so no other widget may come between the row and this
        // call.
        showDelayedItemTooltip(symmetryOperationTypeName(row.type));
        ImGui::PopID();
    }

    DocumentStamp stamp_;
    std::vector<OperationRow> rows_;
    // Parallel to rows_: the operator number behind each row, cleared and filled together with it.
    std::vector<std::size_t> indices_;
};

// ---- Views

class ViewsSection final : public SceneTreeSection {
public:
    using SceneTreeSection::SceneTreeSection;

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        // A copy, so the loop is not disturbed if the list of cameras changes while the rows are
        // drawn or an event is triggered.
        const EntityList views = s.entityLists.copy(&EntityListCache::cameras);
        if (views.empty() && !nav.showEmptyGroups) return;
        ImGui::PushID(++nav.sectionIdCounter);
        const std::string label = fmt::format("Views ({:d})###Scene{:d}Views", views.size(), sceneNumberOf(s));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (header(label, false)) {
            std::size_t number = 0;
            for (std::uint32_t view : views) {
                EntityHandle h(&s, view);
                const std::string name = h.name();
                if (!passesFilter(name, nav.filterText)) continue;
                ImGui::TableNextRow();
                const std::string rowId = fmt::format("##view{:d}", ++number);
                ImGui::PushID(rowId.c_str());
                // Takes the place of a toggle in this column: it marks the active view and passes
                // no click function.
                activeViewMarkerCell(h.isActive(), 3);
                ImGui::TableSetColumnIndex(0);
                SceneTreeRowClicks clicks;
                noteRow(name);
                if (sceneTreeEntityRow(rowId.c_str(), name, "\uf083", styleTextColor(),
                                       [&] { sampleRowClicks(clicks, false); }, false, nav.dimmedTextColor)) {
                    // One left click does two things: it opens the view in the inspector and asks
                    // for it to become the active one. Without a main window to receive the event
                    // only the first happens.
                    if (clicks.leftClicked) {
                        nav.inspect(view, 0);
                        if (nav.mainWindow) {
                            ActivateViewEvent event;
                            event.structure = nav.structures ? nav.structures->currentStructure() : nav.structure;
                            event.camera = view;
                            event.showMessage = 1;
                            // The event is moved away here and must not be used afterwards.
                            triggerEvent(*nav.mainWindow, std::move(event));
                        }
                    }
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
};

} // namespace

// Gives one text per operator, in operator order, so an index into the result is also an operator
// number. A stored text wins and a missing one is generated: with three operators and two stored
// texts, the third comes from the operator itself. The caller must have checked that a unit cell
// exists and must not hold registryMutex, which is locked here.
std::vector<std::string> symmetryOperationRowTexts(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    const Scene::UnitCellContext& cell = *s.unitCellContext();
    std::vector<std::string> texts;
    texts.reserve(cell.operators.size());
    for (std::size_t i = 0; i < cell.operators.size(); ++i)
        texts.push_back(i < cell.operatorTexts.size() ? cell.operatorTexts[i]
                                                      : symmetryOperationToText(cell.operators[i], kMinusSign));
    return texts;
}

// Appends the sections of one group to the caller's list in a set order, so the place of a group
// is decided by when the caller asks for it. Existing entries stay as they are, and calling twice
// with the same group adds its sections twice. The sections keep the navigator pointer and
// dereference it whenever they draw, so it must be non-null and outlive them.
void appendObjectSections(std::vector<std::unique_ptr<SceneTreeSection>>& sections, ImGuiLayerNavigator* navigator,
                          ObjectSectionGroup group) {
    switch (group) {
    case ObjectSectionGroup::LightsAndLines:
        sections.push_back(std::make_unique<LightSourcesSection>(navigator));
        // Lines, polyhedra and surfaces share a section made elsewhere and are told apart by the
        // enum value; they are interleaved here with the sections defined above.
        sections.push_back(makePatternSection(navigator, PatternSection::Lines));
        break;
    case ObjectSectionGroup::MoleculesToSurfaces:
        sections.push_back(std::make_unique<MoleculesSection>(navigator));
        sections.push_back(std::make_unique<NotesSection>(navigator));
        sections.push_back(makePatternSection(navigator, PatternSection::Polyhedra));
        sections.push_back(makePatternSection(navigator, PatternSection::Surfaces));
        break;
    case ObjectSectionGroup::SymmetryOperations:
        sections.push_back(std::make_unique<SymmetryOperationsSection>(navigator));
        break;
    case ObjectSectionGroup::Views: sections.push_back(std::make_unique<ViewsSection>(navigator)); break;
    }
}
