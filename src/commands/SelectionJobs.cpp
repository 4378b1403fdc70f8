/*
 * Implements the selection commands: by kind, element, cell or rectangle, plus inverting, growing,
 * reducing, extending to whole molecules and deleting. Most jobs copy a cached entity list, work
 * out which entities to change, apply that through the selection manager and push a snapshot of
 * the selection kind. The registry lock is taken only while components are read and is released
 * before the selection changes. Mode and filter changes go through one helper that applies the
 * kind filter under the mode mutex. Several jobs rely on sorted, duplicate-free id lists for their
 * lookups.
 */
#include "commands/SelectionJobs.h"

#include "commands/EntityDeletion.h"

#include "scene/EntityListCache.h"
#include "scene/RectanglePicking.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/reference/ElementTables.h"
#include "scene/StructureUpdate.h"
#include "scene/undo/HistorySnapshot.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr auto kSelection = static_cast<std::uint16_t>(SnapshotKind::Selection);

// Returns a copy, so a job can go on iterating over it while its own changes alter the cached
// lists.
EntityList listOf(Structure& structure, const EntityList EntityListCache::* list) {
    return structure.entityLists.copy(list);
}

// True when the manager reports a count above zero; some callers use this to tell a real change
// from a command with no effect.
bool setAll(Structure& structure, const EntityList& entities, bool select) {
    return structure.selection.setSelectedMany(entities, select) > 0;
}

// Besides removing repeats, this gives the order that binary_search needs.
void sortUnique(std::vector<std::uint32_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The mask keeps the low seven bits, so the result lies between 0 and 127 and a stored 134 reads
// as 6. An entity without atom data gives 0. Takes the registry lock itself, so it must be called
// without it.
std::uint8_t elementOf(const Structure& structure, std::uint32_t atom) {
    std::shared_lock lock(structure.registryMutex);
    const auto* data = structure.registry.tryGet<Scene::AtomDataComponent>(toEntity(atom));
    return data ? static_cast<std::uint8_t>(data->atomicNumber & 0x7F) : 0;
}

// Returns a copy of the record, which stays valid after the lock is released; an entity without
// one gives a default record.
Scene::BondRecordComponent endsOf(const Structure& structure, std::uint32_t bond) {
    std::shared_lock lock(structure.registryMutex);
    const auto* ends = structure.registry.tryGet<Scene::BondRecordComponent>(toEntity(bond));
    return ends ? *ends : Scene::BondRecordComponent{};
}

// Both limits belong to the range: 0.0 and 1.0 are inside, 1.001 and NaN are not.
bool inClosedUnitRange(double v) { return !std::isnan(v) && v >= 0.0 && v <= 1.0; }

// Stores a mode or filter and applies the filter, both under the mode mutex.
template <class Change>
void changeModeOrFilter(Structure& structure, Change&& change) {
    std::lock_guard lock(structure.selection.modeMutex);
    change(structure.selection);
    structure.selection.applyKindFilter();
}

} // namespace

void runSelectAllJob(Structure& structure, bool select, const JobFollowUps& then) {
    // The result is not looked at, so the snapshot and the message go out even if everything
    // already had the wanted state.
    setAll(structure, listOf(structure, &EntityListCache::selectableRenderables), select);
    then.snapshot(kSelection);
    then.message(select ? "Select All" : "Deselect All");
}

void runSelectKindJob(Structure& structure, SelectionKind kind, bool select, const JobFollowUps& then) {
    using L = const EntityList EntityListCache::*;
    struct Lists {
        L selectable, selected;
    };
    // The kind's numeric value indexes this table without a range check, so the rows must follow
    // the order of SelectionKind and a new kind needs a row here. Boxes use the selectable list on
    // both sides, so deselecting them goes over all selectable boxes.
    static constexpr Lists lists[] = {
        {&EntityListCache::selectableAtoms, &EntityListCache::selectedAtoms},
        {&EntityListCache::selectableBonds, &EntityListCache::selectedBonds},
        {&EntityListCache::selectableBoxes, &EntityListCache::selectableBoxes},
        {&EntityListCache::selectablePolyhedra, &EntityListCache::selectedPolyhedra},
        {&EntityListCache::selectableVectors, &EntityListCache::selectedVectors},
    };
    const Lists& pick = lists[static_cast<std::size_t>(kind)];
    // Selecting starts from what can be selected, deselecting from what is selected now, which
    // keeps the second list short.
    setAll(structure, listOf(structure, select ? pick.selectable : pick.selected), select);
    then.snapshot(kSelection);
}

// One job serves metals and non-metals: the comparison keeps an atom when its table entry agrees
// with the metal argument.
void runSelectMetalAtomsJob(Structure& structure, bool metal, bool select, const JobFollowUps& then) {
    const EntityList atoms =
        listOf(structure, select ? &EntityListCache::selectableAtoms : &EntityListCache::selectedAtoms);
    std::vector<std::uint32_t> matching;
    matching.reserve(atoms.size());
    for (const std::uint32_t atom : atoms)
        if ((ElementIsMetal[elementOf(structure, atom)] != 0) == metal) matching.push_back(atom);
    setAll(structure, matching, select);
    then.snapshot(kSelection);
}

void runSelectElementJob(Structure& structure, std::uint8_t element, bool select, const JobFollowUps& then) {
    structure.selection.selectByElement(element, select);
    then.snapshot(kSelection);
}

// Changes the atoms whose three fractional coordinates lie in the closed unit range, and the bonds
// that have both ends among them. An atom at (0, 0.5, 1) counts as inside, one at (0, 0.5, 1.2)
// does not, and a bond between these two is left alone.
void runUnitCellSelectionJob(Structure& structure, bool select, const JobFollowUps& then) {
    if (!hasValidUnitCell(structure)) return;
    const EntityList atoms = listOf(structure, &EntityListCache::selectableAtoms);
    std::vector<std::uint32_t> inside;
    {
        std::shared_lock lock(structure.registryMutex);
        for (const std::uint32_t atom : atoms) {
            const auto* f = structure.registry.tryGet<Scene::FractionalCoordinateComponent>(toEntity(atom));
            // An atom without fractional coordinates counts as outside.
            if (f && inClosedUnitRange(f->value[0]) && inClosedUnitRange(f->value[1]) &&
                inClosedUnitRange(f->value[2]))
                inside.push_back(atom);
        }
    }
    // Must come before the bond loop, which searches this list by bisection. The bond lists
    // fetched below also follow its order, so entry i belongs to inside[i].
    sortUnique(inside);
    std::vector<std::uint32_t> bonds;
    const BondsOfAtoms bondsOfInside = structure.bondManager.bondsOfAtoms(inside);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        for (const std::uint32_t bond : bondsOfInside[i]) {
            const Scene::BondRecordComponent ends = endsOf(structure, bond);
            if (std::binary_search(inside.begin(), inside.end(), ends.first) &&
                std::binary_search(inside.begin(), inside.end(), ends.second))
                bonds.push_back(bond);
        }
    }
    // A bond with both ends inside was found twice, once from each atom.
    sortUnique(bonds);
    setAll(structure, inside, select);
    setAll(structure, bonds, select);
    then.snapshot(kSelection);
}

// Deselects the visible entities that are selected and selects the visible ones that are not. Mode
// 0 leaves everything as it is.
void runInvertSelectionJob(Structure& structure, const JobFollowUps& then) {
    SelectionManager& selection = structure.selection;
    if (selection.mode.load() == 0) return;
    // Split by the state before, then each part turned over at once: the same flips.
    std::vector<std::uint32_t> selected, unselected;
    {
        const EntityList visible = listOf(structure, &EntityListCache::visibleRenderables);
        std::shared_lock lock(structure.registryMutex);
        // The pool is null when the registry has no storage for the selected component; every
        // visible entity then counts as unselected.
        const ecs::Storage<Scene::SelectedComponent>* pool = structure.registry.find<Scene::SelectedComponent>();
        for (const std::uint32_t e : visible)
            (pool != nullptr && pool->contains(toEntity(e)) ? selected : unselected).push_back(e);
    }
    const std::size_t off = selection.setSelectedMany(selected, false);
    const std::size_t on = selection.setSelectedMany(unselected, true);
    // When nothing flipped, no snapshot is pushed, so the undo history gains no empty step.
    if (off + on == 0) return;
    then.snapshot(kSelection);
    then.message("Invert Selection");
}

// The return value is a snapshot kind: kSnapshotKindNone for an empty selection, otherwise
// whatever deleteEntities returns.
std::uint16_t runDeleteSelectionJob(Structure& structure, const JobFollowUps& then) {
    const EntityList selected = listOf(structure, &EntityListCache::selectedRenderables);
    if (selected.empty()) {
        then.message("Delete Selection: nothing selected");
        return kSnapshotKindNone;
    }
    return deleteEntities(structure, selected, then, "Delete Selection");
}

void setSelectionMode(Structure& structure, std::uint8_t mode) {
    changeModeOrFilter(structure, [mode](SelectionManager& s) { s.mode.store(mode); });
}

void setSelectionFilter(Structure& structure, std::uint8_t filter) {
    changeModeOrFilter(structure, [filter](SelectionManager& s) { s.kindFilter.store(filter); });
}

// Steps through the modes 0, 1, 2, 3 and back to 0; the load and the store stay together because
// the helper holds the mode mutex around both.
void cycleSelectionMode(Structure& structure) {
    changeModeOrFilter(structure,
                       [](SelectionManager& s) { s.mode.store(static_cast<std::uint8_t>((s.mode.load() + 1) % 4)); });
}

// Steps through the filters 0, 1, 2 and back to 0.
void cycleSelectionFilter(Structure& structure) {
    changeModeOrFilter(structure, [](SelectionManager& s) {
        s.kindFilter.store(static_cast<std::uint8_t>((s.kindFilter.load() + 1) % 3));
    });
}

// Extends the selection to everything connected to it through bonds. It starts from the selected
// atoms and bonds, or from the inspected entity when there are none, and sweeps over all bonds
// until a pass adds nothing.
void runSelectMoleculesJob(Structure& structure, const JobFollowUps& then) {
    const EntityList selectedAtoms = listOf(structure, &EntityListCache::selectedAtoms);
    const EntityList selectedBonds = listOf(structure, &EntityListCache::selectedBonds);
    const EntityList bonds = listOf(structure, &EntityListCache::bonds);
    std::unordered_set<std::uint32_t> result;
    result.reserve(structure.entityLists.copy(&EntityListCache::atoms).size() + bonds.size());
    // With no atom or bond selected, the inspected entity can serve as the start, provided it is
    // an atom or a bond.
    if (selectedAtoms.empty() && selectedBonds.empty()) {
        std::uint32_t inspected = kNullEntity;
        {
            std::shared_lock lock(structure.registryMutex);
            inspected = structure.sceneContext()->inspectedEntity;
        }
        if (!structure.atomManager.isAtom(inspected) && !structure.bondManager.isBond(inspected)) {
            then.message("Select Molecule(s): No atoms/bonds selected.");
            return;
        }
        result.insert(inspected);
    }
    // The selected state is read once: the closure never changes it.
    std::unordered_set<std::uint32_t> selected(selectedAtoms.begin(), selectedAtoms.end());
    selected.insert(selectedBonds.begin(), selectedBonds.end());
    std::vector<Scene::BondRecordComponent> ends(bonds.size());
    // Read once up front, so the repeated passes below need neither the registry nor its lock.
    for (std::size_t i = 0; i < bonds.size(); ++i) ends[i] = endsOf(structure, bonds[i]);
    auto reached = [&](std::uint32_t e) { return selected.count(e) != 0 || result.count(e) != 0; };
    // A bond with any reached part brings in itself and both ends. With A selected in a chain
    // A-B-C and bond BC listed before AB, the first pass adds AB, A and B, the second adds BC and
    // C, and the third finds no growth and stops. The fixed bound caps the number of passes for
    // very long chains.
    for (int pass = 0; pass < 1000; ++pass) {
        const std::size_t before = result.size();
        for (std::size_t i = 0; i < bonds.size(); ++i) {
            if (reached(bonds[i]) || reached(ends[i].first) || reached(ends[i].second)) {
                result.insert(bonds[i]);
                result.insert(ends[i].first);
                result.insert(ends[i].second);
            }
        }
        if (result.size() == before) break;
    }
    std::vector<std::uint32_t> members(result.begin(), result.end());
    // A hash set has no defined order, so sorting makes the order handed to the manager
    // repeatable.
    std::sort(members.begin(), members.end());
    // A false result means the manager had nothing to add, so no snapshot is pushed.
    if (!structure.selection.selectList(members, true)) {
        then.message("Select Molecule(s): No more atoms to select.");
        return;
    }
    then.snapshot(kSelection);
    then.message("Select Molecule(s)");
    then.refreshFollowingDocument();
}

// Grows by one step along the bond graph: a selected bond adds its two end atoms, any other entity
// adds its bonds. Going from one atom to its neighbours therefore takes two calls, the first for
// the bonds and the second for the atoms beyond them.
void runGrowSelectionJob(Structure& structure, const JobFollowUps& then) {
    const EntityList selected = listOf(structure, &EntityListCache::selectedRenderables);
    std::vector<std::uint32_t> grown;
    // Indexed in step with the selected list; the entries for bonds are not used, since the loop
    // handles those through their ends.
    const BondsOfAtoms bondsOfSelected = structure.bondManager.bondsOfAtoms(selected);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const std::uint32_t e = selected[i];
        if (structure.bondManager.isBond(e)) {
            const Scene::BondRecordComponent ends = endsOf(structure, e);
            grown.push_back(ends.first);
            grown.push_back(ends.second);
        } else {
            grown.insert(grown.end(), bondsOfSelected[i].begin(), bondsOfSelected[i].end());
        }
    }
    if (grown.empty()) {
        then.message("Grow Selection: nothing selected");
        return;
    }
    // Two selected bonds that share an atom, or two selected atoms that share a bond, add the same
    // id twice.
    sortUnique(grown);
    // No change means that everything one step away was already selected.
    if (!setAll(structure, grown, true)) {
        then.message("Grow Selection: all fragments completed");
        return;
    }
    then.snapshot(kSelection);
    then.message("Grow Selection");
}

// Peels the outer layer off the selection. In a fully selected chain A-B-C, the end atoms A and C
// go first, the next call removes the two bonds, each left with one selected end, and a third
// removes B.
void runReduceSelectionJob(Structure& structure, bool adjustCameraOnGrow, const JobFollowUps& then) {
    const EntityList atoms = listOf(structure, &EntityListCache::selectedAtoms);
    const EntityList bonds = listOf(structure, &EntityListCache::selectedBonds);
    if (atoms.empty() && bonds.empty()) {
        then.message("Reduce Selection: nothing selected");
        return;
    }
    // For an atom the count is its number of selected bonds, for a bond its number of selected end
    // atoms, from 0 to 2. A value of 0 or 1 marks the edge of the selection.
    std::unordered_map<std::uint32_t, std::uint16_t> counts;
    counts.reserve(atoms.size() + bonds.size());
    // Enters atoms without any selected bond as well, so isolated ones have count 0 and become
    // candidates.
    for (const std::uint32_t atom : atoms) counts[atom] = 0;
    const std::unordered_set<std::uint32_t> selectedAtoms(atoms.begin(), atoms.end());
    for (const std::uint32_t bond : bonds) {
        const Scene::BondRecordComponent ends = endsOf(structure, bond);
        ++counts[ends.first];
        ++counts[ends.second];
        counts[bond] = static_cast<std::uint16_t>(selectedAtoms.count(ends.first) + selectedAtoms.count(ends.second));
    }
    // In a fully selected six-membered ring every atom and bond has count 2, so the first loop
    // finds nothing. The fallback then takes all six atoms at limit 2, and the bonds follow on the
    // next call.
    std::vector<std::uint32_t> candidates;
    candidates.reserve(counts.size());
    for (const auto& [entity, count] : counts)
        if (count <= 1) candidates.push_back(entity);
    // No boundary of ends: the atoms with the fewest selected bonds go, up to four.
    for (std::uint16_t limit = 2; candidates.empty() && limit <= 4; ++limit)
        for (const auto& [entity, count] : counts)
            if (count <= limit && structure.atomManager.isAtom(entity)) candidates.push_back(entity);
    // Reached empty when each bond has both ends selected and each atom has more than four
    // selected bonds.
    if (candidates.empty()) {
        then.message("Reduce Selection: failed");
        return;
    }
    // Puts the ids from the hash map into a repeatable order; its keys are unique, so no
    // duplicates need removing.
    std::sort(candidates.begin(), candidates.end());
    setAll(structure, candidates, false);
    requestRedraw(structure);
    if (adjustCameraOnGrow) then.resetZoom(3);
    then.refreshFollowingDocument();
    then.snapshot(kSelection);
    then.message("Reduce Selection");
}

// Accepts the two corners in any order and returns them relative to origin. Corners (300, 200) and
// (100, 250) with origin (20, 50) give left 80, top 150, right 280 and bottom 200. The casts to
// signed come first, so a corner left of or above the origin gives a negative value instead of
// wrapping around.
SelectionRectangle rectangleFromCorners(const std::array<std::uint32_t, 2>& a, const std::array<std::uint32_t, 2>& b,
                                        const std::array<std::int32_t, 2>& origin) {
    const auto ax = static_cast<std::int32_t>(a[0]), ay = static_cast<std::int32_t>(a[1]);
    const auto bx = static_cast<std::int32_t>(b[0]), by = static_cast<std::int32_t>(b[1]);
    return {std::min(ax, bx) - origin[0], std::min(ay, by) - origin[1], std::max(ax, bx) - origin[0],
            std::max(ay, by) - origin[1]};
}

// Returns false, with the selection untouched, when the rectangle has no area, the viewport is
// empty, an edge lies past the right or bottom border, or the camera is not a usable view.
bool runRectangleSelectionJob(Structure& structure, const SelectionRectangle& r, std::uint32_t width,
                              std::uint32_t height, std::uint32_t camera, bool shiftHeld, const JobFollowUps& then) {
    if (r.left == r.right || r.top == r.bottom || width == 0 || height == 0) return false;
    // Pixels become fractions of the viewport: a left edge of 80 in a width of 800 is 0.1.
    const float left = static_cast<float>(r.left) / static_cast<float>(width);
    const float right = static_cast<float>(r.right) / static_cast<float>(width);
    const float top = static_cast<float>(r.top) / static_cast<float>(height);
    const float bottom = static_cast<float>(r.bottom) / static_cast<float>(height);
    if (left > 1.0f || right > 1.0f || top > 1.0f || bottom > 1.0f) return false;
    if (!structure.viewManager.isView(camera)) return false;

    Scene::CameraData view;
    {
        std::shared_lock lock(structure.registryMutex);
        auto* data = structure.registry.tryGet<Scene::CameraData>(toEntity(camera));
        if (!data) return false;
        // The camera has its own mutex, taken inside the registry lock. Copying the data under
        // both lets the picking below work on a fixed view after they are released.
        std::lock_guard cameraLock(data->cameraMutex.get());
        view = *data;
    }
    // Both the rectangle and the picking take rows from the top: the picking volume does
    // the one flip into view coordinates, so none happens here.
    const std::vector<std::uint32_t> picked = pickEntitiesInRectangle(structure, view, left, top, right, bottom);

    SelectionManager& selection = structure.selection;
    std::uint8_t previous = 0;
    // Shift switches to mode 2 for this one call. The mode is stored directly, without applying
    // the kind filter, and the mutex is released before selectList runs; the earlier mode is put
    // back afterwards.
    if (shiftHeld) {
        std::lock_guard lock(selection.modeMutex);
        previous = selection.mode.load();
        selection.mode.store(2);
    }
    selection.selectList(picked, true);
    if (shiftHeld) {
        std::lock_guard lock(selection.modeMutex);
        selection.mode.store(previous);
    }
    // Pushed whether or not anything was picked, so true means the rectangle was processed, not
    // that the selection changed.
    then.snapshot(kSelection);
    return true;
}
