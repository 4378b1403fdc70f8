#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "scene/SceneChange.h"

class Structure;

namespace ecs {
class SparseSet;
}

using EntityList = std::vector<std::uint32_t>;
using ElementList = std::vector<std::uint8_t>;

// What an edit that took entities out of the registry, or brought them back, did to its
// pools, for the lists to follow it without walking the scene: the entities that went and
// those that came back, and for each pool that changed, its size before and every slot that
// may hold another entity than before (a slot beyond the new size is passed over).
struct PoolSlotChange {
    const ecs::SparseSet* pool = nullptr;
    std::size_t sizeBefore = 0;
    std::vector<std::uint32_t> touched;
};
// Atoms per element (the low 7 bits of the atomic number): how many, how many of them are
// not visible and how many are not selected.
struct AtomTally {
    std::array<std::uint32_t, 128> count{};
    std::array<std::uint32_t, 128> hidden{};
    std::array<std::uint32_t, 128> unselected{};
};
struct EntitySetChange {
    std::vector<std::uint32_t> gone;
    std::vector<std::uint32_t> back;
    std::vector<PoolSlotChange> pools;
    // The atoms of `gone` as they were before they went (EntityListCache::tallyAtoms), when
    // goneTallied: the element tables then follow the change instead of counting every atom.
    bool goneTallied = false;
    AtomTally goneAtoms;
};

// The structure's cached lists of entities per kind, narrowed to the selectable,
// selected and visible ones, and the element tables of its atoms. Edits never touch
// the lists: they raise pendingUpdateLevel, and rebuildEntityLists brings the lists up
// to date once (level 1: selection only; level 2: visibility and selection, for edits
// that only show or hide entities; higher: everything).
//
// Every mark also records what changed in `change`, for the views to redo only what reads
// it; the plain marks record every kind (with the aspects of their level), the ones given
// a SceneChange record just that.
//
// updateMutex guards every list, pendingUpdateLevel, listsChanged and change. Readers hold it
// while they copy or walk a list. It comes before registryMutex in the lock order: a
// thread holding registryMutex never waits for it.
class EntityListCache {
public:
    explicit EntityListCache(Structure* owner);
    EntityListCache(const EntityListCache&) = delete;
    EntityListCache& operator=(const EntityListCache&) = delete;

    Structure* owner;
    EntityList renderables;
    EntityList atoms;
    ElementList presentElements;
    EntityList asymmetricUnitAtoms;
    EntityList unitCellAtoms;
    EntityList axes;
    EntityList bonds;
    EntityList boxes;
    EntityList cameras;
    EntityList labels;
    EntityList lights;
    EntityList lines;
    EntityList molecules;
    EntityList polyhedra;
    EntityList surfaces;
    EntityList vectors;
    EntityList selectableRenderables;
    EntityList selectableAtoms;
    EntityList selectableAxes;
    EntityList selectableBonds;
    EntityList selectableBoxes;
    EntityList selectableLabels;
    EntityList selectableLines;
    EntityList selectableMolecules;
    EntityList selectablePolyhedra;
    EntityList selectableSurfaces;
    EntityList selectableVectors;
    EntityList selectedRenderables;
    EntityList selectedAtoms;
    ElementList fullySelectedElements;
    EntityList selectedAxes;
    EntityList selectedBonds;
    EntityList selectedBoxes;
    EntityList selectedLabels;
    EntityList selectedLines;
    EntityList selectedMolecules;
    EntityList selectedPolyhedra;
    EntityList selectedSurfaces;
    EntityList selectedVectors;
    EntityList visibleRenderables;
    EntityList visibleAtoms;
    ElementList fullyVisibleElements;
    EntityList visibleAxes;
    EntityList visibleBonds;
    EntityList visibleBoxes;
    EntityList visibleLabels;
    EntityList visibleLines;
    EntityList visibleMolecules;
    EntityList visiblePolyhedra;
    EntityList visibleSurfaces;
    EntityList visibleVectors;
    std::mutex updateMutex;
    std::uint8_t pendingUpdateLevel = 0;  // 0 current, 1 selection changed, 2 visibility changed, 3+ full rebuild
    std::uint8_t listsChanged = 1;
    // What changed since the views last took it; everything before a view first read it.
    SceneChange change = SceneChange::everything();
    // Counts the changes of the lists, so that a reader can keep what it derived from
    // them until the next one.
    std::uint64_t generation = 0;

    // Full rebuild unless the level read under updateMutex is 1 or 2. Leaves the level at
    // 0 and listsChanged at 1. Locks: takes updateMutex, then registryMutex (exclusive for
    // a full rebuild, shared at levels 1 and 2); the caller holds neither.
    void rebuildEntityLists();

    // Brings lists that were current up to date after `made`, new polyhedra that are
    // renderable, visible and selectable, neither selected nor deleted, were appended to
    // each of their storages: the lists a full rebuild would give, without walking the
    // rest of the scene. Sets listsChanged. Locks: the caller holds updateMutex, has read
    // pendingUpdateLevel 0 under it, and holds registryMutex.
    void appendNewPolyhedra(const std::vector<std::uint32_t>& made);
    // The same for new bonds that are renderable, visible and selectable, neither selected
    // nor deleted. Locks as appendNewPolyhedra.
    void appendNewBonds(const std::vector<std::uint32_t>& made);

    // Brings lists that were current before `edit` (a removal, or its undo, and nothing
    // else) to what a full rebuild gives after it, sorting the atoms' pools as a full
    // rebuild does, and records `what`. Sets listsChanged. Locks: the caller holds
    // updateMutex, read pendingUpdateLevel 0 under it before the edit, and holds
    // registryMutex exclusive.
    void followEntitySetChange(const EntitySetChange& edit, const SceneChange& what);

    // The atoms among `ids` (entities with the atom kind), as the element tables count them;
    // those tagged for deletion only `withTagged` (atoms about to go, which the lists still
    // hold). Locks: the caller holds registryMutex.
    AtomTally tallyAtoms(const std::vector<std::uint32_t>& ids, bool withTagged) const;

    // Level 1 when nothing is pending. Locks: takes updateMutex; the caller must not hold
    // registryMutex.
    void markSelectionChanged();
    // At least 2: entities were shown or hidden, nothing else. Locks as markSelectionChanged.
    void markVisibilityChanged();
    // At least 3. Locks as markSelectionChanged.
    void markStructureChanged();
    // At least `level`. Locks as markSelectionChanged.
    void raiseLevel(std::uint8_t level);
    // At least `level` (0: none), recording `what` instead of every kind. Locks as
    // markSelectionChanged.
    void raiseLevel(std::uint8_t level, const SceneChange& what);

    // A copy of one list, taken under updateMutex (waits for a rebuild in progress).
    // Locks as markSelectionChanged: copy first, then take registryMutex to read the ids.
    EntityList copy(const EntityList EntityListCache::* list);
    // Waits for a rebuild in progress. Locks as markSelectionChanged.
    void waitForRebuild();

private:
    void appendNew(const std::vector<std::uint32_t>& made, std::uint16_t kindBit, EntityList EntityListCache::* kind,
                   EntityList EntityListCache::* selectable, EntityList EntityListCache::* visible);
    void rebuildFull();
    void rebuildVisibility();
    void rebuildSelection();
    void countElements();
    // The element tables from `tally_`.
    void listElements();

    // What the element tables were made from, over the atoms of the list; kept for a
    // removal or its undo to follow.
    AtomTally tally_;
};
