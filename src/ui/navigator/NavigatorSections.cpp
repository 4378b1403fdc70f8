/*
 * Builds the navigator's scene tree sections and draws their headers and rows into an ImGui table,
 * with the name in column 0, the hover marker in 1 and the selection and visibility toggles in 2
 * and 3. The factory at the end fills a vector of sections. An entity section's draw reads list
 * sizes under the entity lists' mutex, draws header toggles for the whole group, then rows from a
 * cached filtered list. Component data sits behind registryMutex instead, so helpers take one
 * mutex or the other for a short time and work on copies. Toggle clicks run through the
 * navigator's recorded wrapper with a snapshot kind for undo.
 */
#include "ui/navigator/NavigatorWindow.h"
#include "ui/navigator/SceneTreeSections.h"

#include "commands/EntityDeletion.h"
#include "commands/Events.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/SymmetryOperationType.h"
#include "scene/text/SymmetryOperationText.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/navigator/SceneTreeRows.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/EntityTooltips.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

using ListPtr = const EntityList EntityListCache::*;

// Stands in for typed dashes in the filter of sections whose layout sets enDashFilter.
constexpr const char* kEnDash = "\u2013";

// For colours that come without an alpha value.
ImVec4 opaque(float r, float g, float b) { return ImVec4(r, g, b, 1.0f); }


// Returns a copy taken under the shared lock, so the caller can compare it with many rows without
// locking again.
std::uint32_t hoveredEntity(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    return s.sceneContext()->hoveredEntity;
}

// The cached lists are guarded by updateMutex, not by registryMutex. The size may be out of date
// once the lock is released, so it serves for labels and emptiness checks, not for indexing the
// list.
std::size_t listSize(Structure& s, ListPtr list) {
    std::lock_guard lock(s.entityLists.updateMutex);
    return (s.entityLists.*list).size();
}

// Begins the section's id scope: every drawn section takes the next number.
void pushSectionId(ImGuiLayerNavigator& navigator) { ImGui::PushID(++navigator.sectionIdCounter); }


// Selection of a row entity from its toggle: nothing while the selection mode is 0.
void toggleRowSelection(Structure& s, std::uint32_t entity) {
    // Mode is read once per click. The header toggles do not pass through here and so do not meet
    // this check.
    if (s.selection.mode.load() == 0) return;
    s.selection.setSelected(entity, !s.selection.isSelected(entity));
}

// Holds no registry lock around the handle calls. A null entity is ignored.
void toggleVisibility(Structure& s, std::uint32_t entity) {
    if (isNullEntity(entity)) return;
    EntityHandle h(&s, entity);
    h.setVisible(!h.isVisible());
}

// Stores value as the entity's update request, replacing an earlier one, or merges the bits when
// orInto is set: an old 1 and a new 2 give 3 when merged and 2 when replaced. Null or no longer
// valid entities are ignored. It takes registryMutex exclusively because it writes a component, so
// a caller must not hold that mutex already.
void setUpdateRequest(Structure& s, std::uint32_t entity, std::int32_t value, bool orInto) {
    if (isNullEntity(entity)) return;
    std::unique_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(entity);
    if (!s.registry.valid(e)) return;
    const auto* old = s.registry.tryGet<Scene::UpdateRequestComponent>(e);
    const std::int32_t v = orInto && old ? (old->value | value) : value;
    s.registry.emplaceOrReplace<Scene::UpdateRequestComponent>(e, v);
}

} // namespace

// ---- the entity popup

void drawEntityPopup(ImGuiLayerNavigator& navigator, const char* popupId, Structure& s, std::uint32_t entity) {
    // BeginPopup returns false while the popup is closed, and EndPopup may only follow a true
    // result, hence the early return. The id is resolved against the current ImGui id stack, so
    // this must be called in the same id scope as the matching OpenPopup.
    if (!ImGui::BeginPopup(popupId, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_NoSavedSettings))
        return;
    EntityHandle h(&s, entity);
    // An entity without a name gets no heading.
    if (const std::string name = h.name(); !name.empty()) separatorText(name.c_str());
    // The last argument only draws the check mark. The change itself happens in the call that
    // follows a click.
    if (ImGui::MenuItem("Selected", nullptr, h.isSelected())) popupToggleSelected(navigator, s, entity);
    if (ImGui::MenuItem("Visible", nullptr, h.isVisible())) popupToggleVisible(navigator, s, entity);
    ImGui::Separator();
    if (ImGui::MenuItem("Inspect\u2026")) navigator.inspect(entity, 0);
    ImGui::Separator();
    if (ImGui::MenuItem("Delete")) popupDelete(navigator, s, entity);
    ImGui::EndPopup();
}

// Changes the selection through the handle rather than through s.selection, so the cached lists
// have to be told with markSelectionChanged. Entities that are null or not selectable keep their
// state. The undo snapshot is pushed after the change.
void popupToggleSelected(ImGuiLayerNavigator& navigator, Structure& s, std::uint32_t entity) {
    EntityHandle h(&s, entity);
    if (!isNullEntity(entity) && h.isSelectable()) {
        h.setSelected(!h.isSelected());
        s.entityLists.markSelectionChanged();
    }
    navigator.pushUndo(static_cast<std::uint16_t>(SnapshotKind::Selection));
}

// As with the selection, the snapshot follows the change.
void popupToggleVisible(ImGuiLayerNavigator& navigator, Structure& s, std::uint32_t entity) {
    toggleVisibility(s, entity);
    navigator.pushUndo(static_cast<std::uint16_t>(SnapshotKind::Visibility));
}

// Passes a list of one to the general deletion, with follow-ups that carry the structure event and
// the main window. Unlike the two toggles above, it pushes no snapshot itself.
void popupDelete(ImGuiLayerNavigator& navigator, Structure& s, std::uint32_t entity) {
    deleteEntities(s, {entity}, JobFollowUps(StructureEvent{navigator.structure}, navigator.mainWindow));
}

namespace {

// ---- the header toggles over all of a section's entities

struct HeaderState {
    // Both flags stay false for an empty list, so an empty group shows neither as fully selected
    // nor as hidden.
    bool allSelected = false;
    bool noneVisible = false;
};

// Compares list sizes instead of visiting entities, which relies on the selected list being a
// subset of the full list: 5 atoms with 5 selected give allSelected, with 4 they do not. One lock
// covers all three lists so that the sizes belong together.
HeaderState headerState(Structure& s, ListPtr list, ListPtr selected, ListPtr visible) {
    std::lock_guard lock(s.entityLists.updateMutex);
    const EntityList& all = s.entityLists.*list;
    // Without this, 0 == 0 would report an empty section as fully selected.
    if (all.empty()) return {};
    return {all.size() == (s.entityLists.*selected).size(), (s.entityLists.*visible).empty()};
}

// Draws the selection and visibility cells of a section header, each acting on the whole list. The
// callbacks capture locals and parameters by reference, so they must run before this function
// returns. The optional after is called once per entity when the change has been made.
void drawHeaderToggles(const ImGuiLayerNavigator* navigator, Structure& s, const HeaderState& state, ListPtr list,
                       const std::function<void(std::uint32_t)>& after = {}) {
    ImGui::TableNextRow();
    selectionToggleCell(
        navigator->recorded([&] {
            // Works on a copy, so the list may be rebuilt as a result of the change without
            // disturbing the loop below.
            const EntityList entities = s.entityLists.copy(list);
            // A partly selected group becomes fully selected; only a fully selected one is
            // cleared.
            s.selection.setSelectedMany(entities, !state.allSelected);
            if (after)
                for (std::uint32_t e : entities) after(e);
        }, SnapshotKind::Selection),
        state.allSelected, 2);
    visibilityToggleCell(
        navigator->recorded([&] {
            const EntityList entities = s.entityLists.copy(list);
            // The new visibility equals noneVisible: with 2 of 5 entities visible the click hides
            // all 5, and with 0 visible it shows all 5.
            setVisibility(s, entities, state.noneVisible);
            if (after)
                for (std::uint32_t e : entities) after(e);
        }, SnapshotKind::Visibility),
        !state.noneVisible, 3);
    // Goes back to the name column, where the callers draw the section header next.
    ImGui::TableSetColumnIndex(0);
}

// The names of the listed entities that pass the filter, kept per document change.
struct FilteredRows {
    // State of the document and filter for which rows was built; rows stays valid as long as a
    // fresh stamp compares equal.
    DocumentStamp stamp;
    std::vector<std::uint32_t> rows;

    // `text` reads an entity's filter subject under the registry lock held shared.
    template <class Text>
    const std::vector<std::uint32_t>& update(Structure& s, ListPtr list, const std::string& filter, Text&& text) {
        // The stamp is taken before the list is copied. If an edit that alters the stamp lands in
        // between, the stored stamp is the older one and the next call rebuilds. The returned
        // reference points at the member and its contents change with the next rebuild.
        DocumentStamp now = documentStamp(s, filter);
        if (now == stamp) return rows;
        stamp = std::move(now);
        EntityList all = s.entityLists.copy(list);
        // An empty filter takes the whole list without reading a single name or locking the
        // registry.
        if (filter.empty()) {
            rows = std::move(all);
            return rows;
        }
        rows.clear();
        // Held once for the whole loop rather than per entity, so text must not lock registryMutex
        // itself.
        std::shared_lock lock(s.registryMutex);
        for (std::uint32_t e : all)
            if (passesFilter(text(s.registry, toEntity(e)), filter)) rows.push_back(e);
        return rows;
    }
};

// The view points into the component, so it may be used only while the registry lock is held. An
// entity without a tag yields an empty view, which is then matched against the filter like any
// other text.
std::string_view tagOf(const ecs::Registry& r, ecs::Entity e) {
    const auto* t = r.tryGet<Scene::TagComponent>(e);
    return t ? std::string_view(t->value) : std::string_view();
}

// ---- the entity-section pattern

enum class IconColor : std::uint8_t { Own, BondFirst, Text, Surface, Vector };
// None also switches off hover sampling for the row, not just the tooltip drawing.
enum class Tooltip : std::uint8_t { None, Atom, Bond };

// Everything that differs between the sections sharing EntitySection. The strings are kept as bare
// pointers and therefore must outlive the section; the layouts here use literals. The initialisers
// are positional, so reordering the fields means changing every layout.
struct EntitySectionLayout {
    // Format string for the entity count. It is parsed at run time, so a wrong placeholder shows
    // up as an exception while drawing, not as a compile error.
    const char* headerText;
    // Goes behind ### in the header label and must differ between sections of one scene.
    const char* headerId;
    // Format string for the row number, also parsed at run time.
    const char* rowId;
    const char* icon;
    const char* popupId;
    // The three lists describe the same kind of entity; selected and visible must be subsets of
    // list for the header state to hold.
    ListPtr list;
    ListPtr selected;
    ListPtr visible;
    IconColor iconColor;
    Tooltip tooltip;
    // Bond names are filtered this way: dashes in the filter text are turned into en dashes before
    // matching.
    bool enDashFilter;
    // When set, the toggle cells also put an update request of 2 on the entities they change.
    bool axesUpdateRequests;
};

// Falls back to the text colour when colouring is off, the entity is no longer valid, or an Own
// entity has no colour component. The first case returns before any lock is taken.
ImVec4 iconColorOf(Structure& s, std::uint32_t entity, IconColor kind, bool colored) {
    if (!colored || kind == IconColor::Text) return styleTextColor();
    // Stays held through the handle calls below, so a writer taking the mutex exclusively cannot
    // remove the entity between the validity check and the read.
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(entity);
    if (!s.registry.valid(e)) return styleTextColor();
    switch (kind) {
    case IconColor::Own:
        if (const auto* c = s.registry.tryGet<Scene::ColorComponent>(e)) return ImVec4(c->value[0], c->value[1], c->value[2], c->value[3]);
        break;
    case IconColor::BondFirst: {
        const Scene::Color c = BondHandle(&s, entity).bondFirstColor();
        return ImVec4(c[0], c[1], c[2], c[3]);
    }
    case IconColor::Surface: {
        const Scene::ColorRGB c = SurfaceHandle(&s, entity).positiveSurfaceColor();
        // The surface colour has three components only, so alpha is set to 1.
        return opaque(c[0], c[1], c[2]);
    }
    case IconColor::Vector: {
        const Scene::Color c = VectorHandle(&s, entity).vectorColor();
        return ImVec4(c[0], c[1], c[2], c[3]);
    }
    case IconColor::Text: break;
    }
    return styleTextColor();
}

class EntitySection final : public SceneTreeSection {
public:
    EntitySection(ImGuiLayerNavigator* navigator, EntitySectionLayout layout) : SceneTreeSection(navigator), layout_(layout) {}

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        const std::size_t count = listSize(s, layout_.list);
        // Leaves before pushSectionId, so a skipped section uses up no number and needs no PopID.
        if (count == 0 && !nav.showEmptyGroups) return;
        pushSectionId(nav);
        const HeaderState state = headerState(s, layout_.list, layout_.selected, layout_.visible);
        // ImGui shows the text before ### and builds the id from ### on. With 12 atoms in scene 1
        // the label is "Atoms (12)###Scene1Atoms"; the count can change without closing the tree
        // node, because the id part stays the same.
        const std::string label =
            fmt::format("{:s}###Scene{:d}{:s}", fmt::format(fmt::runtime(layout_.headerText), count), sceneNumberOf(s),
                        layout_.headerId);
        std::function<void(std::uint32_t)> after;
        // Uses replacement, not merging, so an earlier request on the entity is overwritten by 2.
        if (layout_.axesUpdateRequests) after = [&s](std::uint32_t e) { setUpdateRequest(s, e, 2, false); };
        drawHeaderToggles(navigator, s, state, layout_.list, after);
        if (header(label, state.noneVisible)) {
            const std::string filter =
                layout_.enDashFilter ? filterWithDashesAs(nav.filterText, kEnDash) : nav.filterText;
            const std::vector<std::uint32_t>& rows = rows_.update(s, layout_.list, filter, tagOf);
            // Read once per draw for all rows, and not at all when the indicator is off; the null
            // entity then matches no row.
            const std::uint32_t hovered = nav.hoveringIndicator ? hoveredEntity(s) : kNullEntity;
            // Only rows in view are drawn, but the number comes from the index in the filtered
            // list, starting at 1: rows[0] is always "##atom1", whichever atom the filter puts
            // there.
            forRowsInView(rows.size(), [&](std::size_t i) { drawRow(s, rows[i], i + 1, hovered); });
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

private:
    // Draws one table row and handles its clicks. Toggle cells come first, in columns 1 to 3, then
    // the name in column 0.
    void drawRow(Structure& s, std::uint32_t entity, std::size_t number, std::uint32_t hovered) {
        ImGuiLayerNavigator& nav = *navigator;
        ImGui::TableNextRow();
        const std::string rowId = fmt::format(fmt::runtime(layout_.rowId), number);
        // Gives the toggles and the popup of this row ids of their own, although every row uses
        // the same popup name.
        ImGui::PushID(rowId.c_str());
        EntityHandle h(&s, entity);
        // The null check keeps a null row entity from matching the null value that means nothing
        // is hovered.
        hoveredMarkerCell(hovered == entity && !isNullEntity(entity), 1);
        selectionToggleCell(
            navigator->recorded([&] {
                toggleRowSelection(s, entity);
                if (layout_.axesUpdateRequests) setUpdateRequest(s, entity, 2, false);
            }, SnapshotKind::Selection),
            h.isSelected(), 2);
        // Read before the visibility cell is drawn and reused for dimming, so a click on that cell
        // changes the look of the name from the next frame on.
        const bool visible = h.isVisible();
        visibilityToggleCell(
            navigator->recorded([&] {
                toggleVisibility(s, entity);
                if (layout_.axesUpdateRequests) setUpdateRequest(s, entity, 2, false);
            }, SnapshotKind::Visibility),
            visible, 3);
        ImGui::TableSetColumnIndex(0);
        // Filled by the callback that the row call runs, then read once that call has returned.
        SceneTreeRowClicks clicks;
        const std::string name = h.name();
        noteRow(name);
        if (sceneTreeEntityRow(rowId.c_str(), name, layout_.icon, iconColorOf(s, entity, layout_.iconColor, nav.coloredItems),
                               [&] { sampleRowClicks(clicks, layout_.tooltip != Tooltip::None); }, !visible,
                               nav.dimmedTextColor)) {
            // One action per frame, with the left button first. The middle button needs the
            // trailing call parentheses because recorded returns a callable.
            if (clicks.leftClicked)
                nav.inspect(entity, 0);
            else if (clicks.middleClicked)
                navigator->recorded([&] { toggleVisibility(s, entity); }, SnapshotKind::Visibility)();
            else if (clicks.rightClicked)
                ImGui::OpenPopup(layout_.popupId);
            // Runs on every frame, as an opened popup has to be submitted again each time. It
            // stays before TreePop so that the id stack matches the one under which OpenPopup was
            // called.
            drawEntityPopup(nav, layout_.popupId, s, entity);
            ImGui::TreePop();
        }
        if (clicks.hovered && layout_.tooltip != Tooltip::None) {
            ImGui::BeginTooltip();
            if (layout_.tooltip == Tooltip::Atom)
                drawAtomTooltip(AtomHandle(&s, entity));
            else
                drawBondTooltip(BondHandle(&s, entity));
            ImGui::EndTooltip();
        }
        ImGui::PopID();
    }

    EntitySectionLayout layout_;
    FilteredRows rows_;
};

// ---- General

class GeneralSection final : public SceneTreeSection {
public:
    using SceneTreeSection::SceneTreeSection;

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        pushSectionId(nav);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // Open on first use; after that the user's own choice stands.
        ImGui::SetNextItemOpen(true, ImGuiCond_Once);
        const std::string label = fmt::format("General###S{:d}G", sceneNumberOf(s));
        headerLabel = label;
        if (ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_FramePadding |
                                                 ImGuiTreeNodeFlags_AllowItemOverlap)) {
            struct Row {
                const char* id;
                const char* text;
                const char* icon;
                std::uint32_t entity, target;
            };
            // The entity and target columns are handed unchanged to inspect. These rows belong to
            // no listed entity, so they have no toggles.
            const Row rows[] = {{"##gs", "Structure", "\uf302", kNullEntity, 0},
                                {"##sty", "Styles", "\uf1fc", 0, 1},
                                {"##uc", "Unit Cell", "\uf1b2", 0, 2}};
            // Checked once per draw; without a valid cell the row with target 2 is left out.
            const bool cell = hasValidUnitCell(s);
            for (const Row& row : rows) {
                // The fixed row names go through the same filter as entity names.
                if (!passesFilter(row.text, nav.filterText)) continue;
                if (row.target == 2 && !cell) continue;
                ImGui::TableNextRow();
                ImGui::PushID(row.id);
                ImGui::TableSetColumnIndex(0);
                SceneTreeRowClicks clicks;
                noteRow(row.text);
                if (sceneTreeGeneralRow(row.id, row.text, row.icon, [&] { sampleRowClicks(clicks, false); })) {
                    if (clicks.leftClicked) nav.inspect(row.entity, row.target);
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
};

// ---- Asymmetric Unit and Unit Cell Atoms: rows that act on the atoms derived from them

// Per key (serial or id) of the displayed atoms: whether there is one, all visible, all
// selected. One pass over the atoms per document change.
struct DerivedStates {
    // All three have the same length and are indexed directly by the key. allVisible and
    // allSelected start at 1, so they mean something only where present is 1.
    std::vector<std::uint8_t> present, allVisible, allSelected;
};

// Which field of AtomIDComponent links a listed atom to the displayed atoms: serial for the
// asymmetric unit, id for the unit cell.
enum class DerivedKey : std::uint8_t { Serial, Id };

// Folds the displayed atoms into one entry per key. If key 3 has two atoms, one visible and one
// hidden, present[3] is 1 and allVisible[3] ends as 0. Keys outside 0 to size - 1 are skipped.
DerivedStates derivedStates(Structure& s, DerivedKey key, std::size_t size) {
    DerivedStates d;
    d.present.assign(size, 0);
    // 1 is the neutral start for the logical and below; starting at 0 would never let a key become
    // fully visible or selected.
    d.allVisible.assign(size, 1);
    d.allSelected.assign(size, 1);
    const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
    std::shared_lock lock(s.registryMutex);
    const ecs::SharedReader<Scene::AtomIDComponent> ids(s.registry);
    // With no readable id components, no key is marked present and the rows come out disabled.
    if (!ids) return d;
    for (std::uint32_t a : atoms) {
        const ecs::Entity e = toEntity(a);
        const auto* c = ids.tryGet(e);
        if (c == nullptr) continue;
        // Widened to a signed 64-bit value so that a negative key is caught before the conversion
        // to an unsigned index.
        const std::int64_t k = key == DerivedKey::Serial ? c->serial : c->id;
        if (k < 0 || static_cast<std::size_t>(k) >= size) continue;
        d.present[k] = 1;
        d.allVisible[k] = d.allVisible[k] && s.registry.contains<Scene::VisibleComponent>(e);
        d.allSelected[k] = d.allSelected[k] && s.registry.contains<Scene::SelectedComponent>(e);
    }
    return d;
}

// Collects the displayed atoms that share a key by scanning all atoms. It is called from the
// toggle callbacks only, so the scan costs nothing on ordinary frames. The lock is released on
// return, before the caller changes anything.
std::vector<std::uint32_t> derivedAtoms(Structure& s, DerivedKey key, std::int32_t value) {
    const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
    std::vector<std::uint32_t> out;
    std::shared_lock lock(s.registryMutex);
    for (std::uint32_t a : atoms)
        if (const auto* c = s.registry.tryGet<Scene::AtomIDComponent>(toEntity(a)))
            if ((key == DerivedKey::Serial ? c->serial : c->id) == value) out.push_back(a);
    return out;
}

// Returns 0 when the entity is invalid or has no id component. That is still within range, so such
// a row reads place 0 of the state vectors.
std::int32_t keyOf(Structure& s, std::uint32_t entity, DerivedKey key) {
    std::shared_lock lock(s.registryMutex);
    const auto* c = s.registry.valid(toEntity(entity)) ? s.registry.tryGet<Scene::AtomIDComponent>(toEntity(entity)) : nullptr;
    return c ? (key == DerivedKey::Serial ? c->serial : c->id) : 0;
}

// Lists reference atoms, while its toggle cells show and change the displayed atoms with the same
// key. One listed atom can stand for several displayed ones or for none.
class DerivedAtomSection final : public SceneTreeSection {
public:
    struct Layout {
        const char* headerText;
        const char* headerId;
        const char* rowId;
        const char* popupId;
        ListPtr list;
        DerivedKey key;
    };
    DerivedAtomSection(ImGuiLayerNavigator* navigator, Layout layout) : SceneTreeSection(navigator), layout_(layout) {}

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        // Without a valid unit cell the section stays away even when empty groups are to be shown.
        if (!hasValidUnitCell(s)) return;
        const std::size_t count = listSize(s, layout_.list);
        if (count == 0 && !nav.showEmptyGroups) return;
        pushSectionId(nav);
        // The header speaks for all displayed atoms, not for the listed ones, so its toggles below
        // also get the atoms list.
        const HeaderState state =
            headerState(s, &EntityListCache::atoms, &EntityListCache::selectedAtoms, &EntityListCache::visibleAtoms);
        const std::string label = fmt::format("{:s}###Scene{:d}{:s}", fmt::format(fmt::runtime(layout_.headerText), count),
                                              sceneNumberOf(s), layout_.headerId);
        drawHeaderToggles(navigator, s, state, &EntityListCache::atoms);
        if (header(label, state.noneVisible)) {
            const std::vector<std::uint32_t>& rows = rows_.update(s, layout_.list, nav.filterText, tagOf);
            // Must follow the update call, which refreshes rows_.stamp. The states are then
            // recomputed on the same changes as the rows, and only while the section is open.
            if (!(statesStamp_ == rows_.stamp)) {
                statesStamp_ = rows_.stamp;
                // Keys run from 1 to n; the vectors hold n + 1 places so that the last one
                // is in range. Serials of the asymmetric unit are bounded the same way.
                states_ = derivedStates(s, layout_.key, count + 1);
            }
            // The size passed here has to agree with the length of the state vectors, since
            // drawRow checks its index against it.
            forRowsInView(rows.size(), [&](std::size_t i) { drawRow(s, rows[i], i + 1, count + 1); });
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    // Reflects the last time the section was drawn open after a change; the vectors are empty
    // before the first such draw.
    const DerivedStates& states() const { return states_; }

private:
    void drawRow(Structure& s, std::uint32_t entity, std::size_t number, std::size_t size) {
        ImGuiLayerNavigator& nav = *navigator;
        ImGui::TableNextRow();
        const std::string rowId = fmt::format(fmt::runtime(layout_.rowId), number);
        ImGui::PushID(rowId.c_str());
        const std::int32_t k = keyOf(s, entity, layout_.key);
        // These defaults hold when the key is out of range: the toggles work but show unselected
        // and hidden.
        bool selected = false, visible = false, enabled = true, dimmed = false;
        if (k >= 0 && static_cast<std::size_t>(k) < size) {
            if (states_.present[k]) {
                selected = states_.allSelected[k];
                visible = states_.allVisible[k];
                dimmed = !visible;
            } else {
                // No displayed atom has this key, so there is nothing to toggle. The cells are
                // disabled and the name is dimmed.
                enabled = false;
                visible = true;
                dimmed = true;
            }
        }
        // Covers the two toggle cells only; the name drawn after EndDisabled can still be clicked
        // to inspect the atom.
        ImGui::BeginDisabled(!enabled);
        selectionToggleCell(
            navigator->recorded([&] {
                // Selects every atom of the key unless all of them are selected already, so a
                // mixed group becomes fully selected first.
                s.selection.setSelectedMany(derivedAtoms(s, layout_.key, k), !selected);
            }, SnapshotKind::Selection),
            selected, 2);
        visibilityToggleCell(
            navigator->recorded([&] {
                setVisibility(s, derivedAtoms(s, layout_.key, k), !visible);
            }, SnapshotKind::Visibility),
            visible, 3);
        ImGui::EndDisabled();
        ImGui::TableSetColumnIndex(0);
        SceneTreeRowClicks clicks;
        const std::string name = EntityHandle(&s, entity).name();
        noteRow(name);
        if (sceneTreeEntityRow(rowId.c_str(), name, "\uf111", iconColorOf(s, entity, IconColor::Own, nav.coloredItems),
                               [&] { sampleRowClicks(clicks, true); }, dimmed, nav.dimmedTextColor)) {
            if (clicks.leftClicked)
                nav.inspect(entity, 0);
            else if (clicks.middleClicked)
                navigator->recorded([&] { toggleVisibility(s, entity); }, SnapshotKind::Visibility)();
            else if (clicks.rightClicked)
                ImGui::OpenPopup(layout_.popupId);
            drawEntityPopup(nav, layout_.popupId, s, entity);
            ImGui::TreePop();
        }
        if (clicks.hovered) {
            ImGui::BeginTooltip();
            drawAtomTooltip(AtomHandle(&s, entity));
            ImGui::EndTooltip();
        }
        ImGui::PopID();
    }

    Layout layout_;
    FilteredRows rows_;
    // Stamp for which states_ was computed, kept apart from the one in rows_ because the two are
    // refreshed in separate steps.
    DocumentStamp statesStamp_;
    DerivedStates states_;
};

// ---- Atom Types

class AtomTypesSection final : public SceneTreeSection {
public:
    using SceneTreeSection::SceneTreeSection;

    void draw(Structure& s) override {
        ImGuiLayerNavigator& nav = *navigator;
        ElementList elements, allSelected, allVisible;
        {
            // One lock for the three copies keeps them consistent with each other; the rows are
            // then drawn without holding it.
            std::lock_guard lock(s.entityLists.updateMutex);
            elements = s.entityLists.presentElements;
            allSelected = s.entityLists.fullySelectedElements;
            allVisible = s.entityLists.fullyVisibleElements;
        }
        if (elements.empty() && !nav.showEmptyGroups) return;
        pushSectionId(nav);
        HeaderState state =
            headerState(s, &EntityListCache::atoms, &EntityListCache::selectedAtoms, &EntityListCache::visibleAtoms);
        // The element list and the atom lists are read under separate locks. With no elements to
        // show, the header is set to neutral whatever the atom lists say.
        if (elements.empty()) state = {};
        const std::string label =
            fmt::format("Atom Types ({:d})###Scene{:d}AtomsTypes", elements.size(), sceneNumberOf(s));
        drawHeaderToggles(navigator, s, state, &EntityListCache::atoms);
        if (header(label, state.noneVisible)) {
            std::size_t number = 0;
            for (std::uint8_t z : elements) {
                // The mask keeps the index within 0 to 127; atomic number 6 stays 6.
                const std::string_view symbol = ElementSymbols[z & 0x7F];
                if (!passesFilter(symbol, nav.filterText)) continue;
                ImGui::TableNextRow();
                // Counts only rows that pass the filter, so the ids run on without gaps.
                const std::string rowId = fmt::format("##atomType{:d}", ++number);
                ImGui::PushID(rowId.c_str());
                // An element counts as selected or visible only if all its atoms are, so a click
                // on a mixed element selects or shows the rest.
                const bool selected = std::find(allSelected.begin(), allSelected.end(), z) != allSelected.end();
                const bool visible = std::find(allVisible.begin(), allVisible.end(), z) != allVisible.end();
                selectionToggleCell(navigator->recorded([&] { s.selection.selectByElement(z, !selected); }, SnapshotKind::Selection), selected, 2);
                visibilityToggleCell(
                    navigator->recorded([&] {
                        setVisibility(s, atomsOfElement(s, z), !visible);
                    }, SnapshotKind::Visibility),
                    visible, 3);
                ImGui::TableSetColumnIndex(0);
                ImVec4 color = styleTextColor();
                if (nav.coloredItems) {
                    // White is used when colouring is on but no element colour callback is set.
                    color = ImVec4(1, 1, 1, 1);
                    if (s.callbacks && s.callbacks->elementColor) {
                        const std::array<float, 4> c = s.callbacks->elementColor(z);
                        color = opaque(c[0], c[1], c[2]);
                    }
                }
                SceneTreeRowClicks clicks;
                noteRow(symbol);
                if (sceneTreeEntityRow(rowId.c_str(), symbol, "\uf111", color, [&] { sampleRowClicks(clicks, false); },
                                       !visible, nav.dimmedTextColor)) {
                    // The first argument is the atomic number here, not an entity.
                    if (clicks.leftClicked) nav.inspect(z, 4);
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

private:
    // Scans all atoms at click time. Atoms without an AtomDataComponent are skipped.
    static std::vector<std::uint32_t> atomsOfElement(Structure& s, std::uint8_t z) {
        const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
        std::vector<std::uint32_t> out;
        std::shared_lock lock(s.registryMutex);
        for (std::uint32_t a : atoms)
            if (const auto* d = s.registry.tryGet<Scene::AtomDataComponent>(toEntity(a)); d && d->atomicNumber == z)
                out.push_back(a);
        return out;
    }
};

} // namespace

// Creates one set of sections for a navigator, in the order in which they stand in the vector. The
// sections keep the raw navigator pointer, so the navigator must outlive them.
std::vector<std::unique_ptr<SceneTreeSection>> makeSceneTreeSections(ImGuiLayerNavigator* navigator) {
    std::vector<std::unique_ptr<SceneTreeSection>> sections;
    sections.reserve(18);
    // Shortens the entries that follow. The two closing booleans of each layout are enDashFilter
    // and axesUpdateRequests.
    auto entity = [&](EntitySectionLayout layout) { sections.push_back(std::make_unique<EntitySection>(navigator, layout)); };
    using L = EntityListCache;
    sections.push_back(std::make_unique<GeneralSection>(navigator));
    sections.push_back(std::make_unique<DerivedAtomSection>(
        navigator, DerivedAtomSection::Layout{"Asymmetric Unit ({})", "AsymmetricUnit", "##auAtom{:d}",
                                            "Vexoral_asymmetricUnitEntityPopup", &L::asymmetricUnitAtoms,
                                            DerivedKey::Serial}));
    entity({"Atoms ({})", "Atoms", "##atom{:d}", "\uf111", "Vexoral_atomEntityPopup", &L::atoms, &L::selectedAtoms,
            &L::visibleAtoms, IconColor::Own, Tooltip::Atom, false, false});
    sections.push_back(std::make_unique<AtomTypesSection>(navigator));
    // The one layout with the en dash filter.
    entity({"Bonds ({})", "Bonds", "##bond{:d}", "\uf068", "Vexoral_bondEntityPopup", &L::bonds, &L::selectedBonds,
            &L::visibleBonds, IconColor::BondFirst, Tooltip::Bond, true, false});
    entity({"Boxes ({})", "Boxes", "##box{:d}", "\uf1cb", "Vexoral_boxEntityPopup", &L::boxes, &L::selectedBoxes,
            &L::visibleBoxes, IconColor::Text, Tooltip::None, false, false});
    // The one layout that sends update requests after a toggle.
    entity({"Reference Axes ({})", "Axes", "##axes{:d}", "\u2014", "Vexoral_axesEntityPopup", &L::axes,
            &L::selectedAxes, &L::visibleAxes, IconColor::Text, Tooltip::None, false, true});
    entity({"Labels ({})", "Labels", "##label{:d}", "\uf031", "Vexoral_labelEntityPopup", &L::labels,
            &L::selectedLabels, &L::visibleLabels, IconColor::Own, Tooltip::None, false, false});
    // The groups are appended at separate points to keep their place among the sections made here.
    appendObjectSections(sections, navigator, ObjectSectionGroup::LightsAndLines);
    appendObjectSections(sections, navigator, ObjectSectionGroup::MoleculesToSurfaces);
    appendObjectSections(sections, navigator, ObjectSectionGroup::SymmetryOperations);
    sections.push_back(std::make_unique<DerivedAtomSection>(
        navigator, DerivedAtomSection::Layout{"Unit Cell Atoms ({})", "UnitCellAtoms", "##ucAtom{:d}",
                                            "Vexoral_unitCellAtomsEntityPopup", &L::unitCellAtoms, DerivedKey::Id}));
    entity({"Vectors ({})", "Vectors", "##vector{:d}", "\uf124", "Vexoral_vectorsEntityPopup", &L::vectors,
            &L::selectedVectors, &L::visibleVectors, IconColor::Vector, Tooltip::None, false, false});
    appendObjectSections(sections, navigator, ObjectSectionGroup::Views);
    return sections;
}

// Lines, Polyhedra and Surfaces follow the pattern too; they are made here so that the
// other file only holds the sections with rules of their own.
std::unique_ptr<SceneTreeSection> makePatternSection(ImGuiLayerNavigator* navigator, PatternSection which) {
    using L = EntityListCache;
    // Each case returns, so only a value outside the three reaches the null pointer at the end,
    // which a caller has to expect.
    switch (which) {
    case PatternSection::Lines:
        return std::make_unique<EntitySection>(
            navigator, EntitySectionLayout{"Lines ({})", "Lines", "##line{:d}", "\u2014", "Vexoral_lineEntityPopup",
                                         &L::lines, &L::selectedLines, &L::visibleLines, IconColor::Own,
                                         Tooltip::None, false, false});
    case PatternSection::Polyhedra:
        return std::make_unique<EntitySection>(
            navigator, EntitySectionLayout{"Polyhedra ({})", "Polyhedra", "##polyhedron{:d}", "\uf20e",
                                         "Vexoral_polyhedraEntityPopup", &L::polyhedra, &L::selectedPolyhedra,
                                         &L::visiblePolyhedra, IconColor::Own, Tooltip::None, false, false});
    case PatternSection::Surfaces:
        return std::make_unique<EntitySection>(
            navigator, EntitySectionLayout{"Surfaces ({})", "Surfaces", "##surface{:d}", "\uf140",
                                         "Vexoral_surfaceEntityPopup", &L::surfaces, &L::selectedSurfaces,
                                         &L::visibleSurfaces, IconColor::Surface, Tooltip::None, false, false});
    }
    return nullptr;
}

// Exposes pointers into the section without copying, so the view must not outlive it, and its
// contents change when the section recomputes. The cast checks the class alone: an Asymmetric Unit
// section passes too, with states keyed by serial instead of id. Any other section gives an empty
// view.
DerivedStatesView unitCellStatesOf(const SceneTreeSection& section) {
    const auto* derived = dynamic_cast<const DerivedAtomSection*>(&section);
    if (derived == nullptr) return {};
    return {&derived->states().present, &derived->states().allVisible, &derived->states().allSelected};
}
