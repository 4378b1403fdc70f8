/*
 * Keeps the entity id lists of one structure, by kind and narrowed to the selectable, visible or
 * selected, along with a per-element tally of its atoms. Marks raise pendingUpdateLevel and merge
 * into change; rebuildEntityLists then redoes the selection lists, the visibility and selection
 * lists, or everything. followEntitySetChange and appendNew patch the lists after a known edit
 * instead, and have to leave the order a full rebuild would give. In a full rebuild the atom pools
 * are sorted first, the lists are filled by walking the pools, and the selected lists and the
 * tally come last because they read the atom list. The work is cut into tasks that write separate
 * lists, so large structures can spread it over a few threads.
 */
#include "scene/EntityListCache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

#include "ecs/EntityIdSet.h"
#include "scene/ParallelChunks.h"
#include "scene/operations/BondStatistics.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/Tags.h"

using namespace Scene;

namespace {

// The kind's entities without the deletion tag, in registry iteration order.
template <class Kind>
void fillKindList(ecs::Registry& registry, EntityList& list) {
    // Clearing comes before the test for a missing storage, so a kind that was never added gives
    // an empty list and not the previous one. The capacity stays for the next fill.
    list.clear();
    const ecs::Storage<Kind>* pool = registry.find<Kind>();
    if (pool == nullptr) return;
    const ecs::Storage<DeletedComponent>* deleted = registry.find<DeletedComponent>();
    // The pool size is an upper bound, since entities with the deletion tag are skipped; one
    // reservation avoids growth inside the loop.
    if (list.capacity() < pool->size()) list.reserve(pool->size());
    for (ecs::Entity e : *pool) {
        if (deleted == nullptr || !deleted->contains(e)) list.push_back(toId(e));
    }
}

// Lists the entities that have both components and no deletion tag. The order is that of the view,
// which walks the smaller of the two storages, so it can differ from the order of the kind's own
// list. ListFollower::walk repeats the same choice of storage.
template <class Kind, class Tag>
void fillTaggedList(ecs::Registry& registry, EntityList& list) {
    list.clear();
    const auto* kind = registry.find<Kind>();
    const auto* tag = registry.find<Tag>();
    if (kind == nullptr || tag == nullptr) return;
    // An entity has to be in both storages, so the smaller size bounds the result.
    const std::size_t hint = std::min(kind->size(), tag->size());
    if (list.capacity() < hint) list.reserve(hint);
    for (ecs::Entity e : registry.view<Kind, Tag>(ecs::exclude<DeletedComponent>)) list.push_back(toId(e));
}

// Narrows an already filled atom list by a tag and keeps its order. The deletion tag needs no test
// here because fillKindList has left those atoms out; `atoms` must be up to date before this runs.
template <class Tag>
void filterAtoms(const ecs::Registry& registry, const EntityList& atoms, EntityList& list) {
    list.clear();
    const auto* tag = registry.find<Tag>();
    if (tag == nullptr) return;
    if (list.capacity() < atoms.size()) list.reserve(atoms.size());
    for (std::uint32_t id : atoms) {
        if (tag->contains(toEntity(id))) list.push_back(id);
    }
}

using ListTasks = std::vector<std::function<void()>>;

// The lists of one tag: its renderables, then its axes, bonds, boxes, labels, lines,
// molecules, polyhedra, surfaces and vectors.
struct ListFamily {
    // Members are named by pointer, so the same task-building code serves the selectable, visible
    // and selected lists.
    EntityList EntityListCache::* renderables;
    // The position is the meaning: 0 axes, 1 bonds, 2 boxes, 3 labels, 4 lines, 5 molecules, 6
    // polyhedra, 7 surfaces, 8 vectors. addSelectionFamily and followEntitySetChange index by
    // these numbers, so a reordering has to be made in the three tables and in both functions.
    std::array<EntityList EntityListCache::*, 9> kinds;
};
using Cache = EntityListCache;
constexpr ListFamily kSelectableFamily{
    &Cache::selectableRenderables,
    {&Cache::selectableAxes, &Cache::selectableBonds, &Cache::selectableBoxes, &Cache::selectableLabels, &Cache::selectableLines,
     &Cache::selectableMolecules, &Cache::selectablePolyhedra, &Cache::selectableSurfaces, &Cache::selectableVectors}};
constexpr ListFamily kVisibleFamily{
    &Cache::visibleRenderables,
    {&Cache::visibleAxes, &Cache::visibleBonds, &Cache::visibleBoxes, &Cache::visibleLabels, &Cache::visibleLines, &Cache::visibleMolecules,
     &Cache::visiblePolyhedra, &Cache::visibleSurfaces, &Cache::visibleVectors}};
constexpr ListFamily kSelectedFamily{
    &Cache::selectedRenderables,
    {&Cache::selectedAxes, &Cache::selectedBonds, &Cache::selectedBoxes, &Cache::selectedLabels, &Cache::selectedLines,
     &Cache::selectedMolecules, &Cache::selectedPolyhedra, &Cache::selectedSurfaces, &Cache::selectedVectors}};

// Adds four tasks for one tag: renderables, bonds and polyhedra each get their own, and the other
// seven kinds share one. Atoms are not included; callers add a filterAtoms task for them. The
// tasks run after this returns, so the registry and the cache must outlive them.
template <class Tag>
void addSelectionFamily(ListTasks& tasks, ecs::Registry& registry, EntityListCache& c, const ListFamily& family) {
    // Copied into locals so that the lambdas capture the member pointers by value and do not
    // depend on `family` when they run.
    const auto renderables = family.renderables;
    const auto kinds = family.kinds;
    tasks.emplace_back([&registry, &c, renderables] { fillTaggedList<RenderableComponent, Tag>(registry, c.*renderables); });
    tasks.emplace_back([&registry, &c, kinds] {
        fillTaggedList<AxesComponent, Tag>(registry, c.*kinds[0]);
        fillTaggedList<BoxComponent, Tag>(registry, c.*kinds[2]);
        fillTaggedList<LabelComponent, Tag>(registry, c.*kinds[3]);
        fillTaggedList<LineComponent, Tag>(registry, c.*kinds[4]);
        fillTaggedList<MoleculeComponent, Tag>(registry, c.*kinds[5]);
        fillTaggedList<SurfaceComponent, Tag>(registry, c.*kinds[7]);
        fillTaggedList<VectorComponent, Tag>(registry, c.*kinds[8]);
    });
    tasks.emplace_back([&registry, &c, kinds] { fillTaggedList<BondComponent, Tag>(registry, c.*kinds[1]); });
    tasks.emplace_back([&registry, &c, kinds] { fillTaggedList<PolyhedronComponent, Tag>(registry, c.*kinds[6]); });
}

// Each task fills lists no other task touches and only reads the registry, so the lists
// come out the same on any number of threads. The largest list bounds the gain, so a few
// threads take it all; a structure whose lists take a millisecond or two stays on this one.
void runListTasks(const ListTasks& tasks, std::size_t entities) {
    if (entities < 131072 || tasks.size() < 2) {
        for (const auto& task : tasks) task();
        return;
    }
    // Hands out task indices: each worker takes the next one until they run out, so a worker with
    // short tasks goes on to more. Relaxed order is enough because the counter only has to give
    // each index once; it carries no data between threads.
    std::atomic<std::size_t> next{0};
    forEachChunk(std::min<std::size_t>(tasks.size(), 4), 1, [&](std::size_t, std::size_t, std::size_t) {
        for (std::size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks.size();) tasks[t]();
    });
}

std::uint32_t atomIdOf(const ecs::SharedReader<AtomIDComponent>& ids, ecs::Entity e) {
    // An atom without the component gets 0 and sorts among the lowest keys. The cast to unsigned
    // puts a negative id after all the non-negative ones.
    const AtomIDComponent* id = ids.tryGet(e);
    return id != nullptr ? static_cast<std::uint32_t>(id->id) : 0u;
}

std::uint32_t atomSerialOf(const ecs::SharedReader<AtomIDComponent>& ids, ecs::Entity e) {
    const AtomIDComponent* id = ids.tryGet(e);
    return id != nullptr ? static_cast<std::uint32_t>(id->serial) : 0u;
}

std::uint8_t symmetryOperationOf(const ecs::SharedReader<AtomDataComponent>& data, ecs::Entity e) {
    const AtomDataComponent* d = data.tryGet(e);
    return d != nullptr ? d->symmetryOperation : 0u;
}

// The orders of the atoms' pools and lists: equal ids (every atom a document places by
// symmetry shares its site's) in creation order, so that reading the same file twice lists
// the atoms alike. Unique while every index fits its 24 bits.
struct AtomKeys {
    explicit AtomKeys(const ecs::Registry& registry) : ids(registry), data(registry) {}
    // Drops the version bits above the 24-bit index, which would otherwise spill into the id part
    // of the key.
    static std::uint64_t created(ecs::Entity e) { return std::uint64_t{toId(e) & 0xFFFFFFu}; }
    // The id sits above the 24 index bits, so it decides first and the index only breaks ties: id
    // 2 with index 900 comes before id 3 with index 1.
    std::uint64_t atom(ecs::Entity e) const { return (std::uint64_t{atomIdOf(ids, e)} << 24) | created(e); }
    std::uint64_t asymmetricUnit(ecs::Entity e) const { return (std::uint64_t{atomSerialOf(ids, e)} << 24) | created(e); }
    // Fills the 64 bits exactly: 32 of serial, 8 of symmetry operation, 24 of index. Serial 5,
    // operation 3, index 7 gives 5 << 32 | 3 << 24 | 7, so atoms group by serial, then by
    // operation, then by index. A wider field would overlap its neighbour.
    std::uint64_t unitCell(ecs::Entity e) const {
        return (std::uint64_t{atomSerialOf(ids, e)} << 32) | (std::uint64_t{symmetryOperationOf(data, e)} << 24) |
               created(e);
    }
    ecs::SharedReader<AtomIDComponent> ids;
    ecs::SharedReader<AtomDataComponent> data;
};

using Ranked = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// `list`, in ascending rank, without the ids `drops` names and with `added` (rank, id) put in
// by rank; `rankOf` gives the rank of an id the list keeps.
template <class Drops, class RankOf>
void dropAndInsert(EntityList& list, const Drops& drops, Ranked added, const RankOf& rankOf) {
    // Dropping comes first because rankOf may only be asked about ids that stay; a removed entity
    // has no slot to look up.
    std::erase_if(list, drops);
    if (added.empty()) return;
    std::sort(added.begin(), added.end());
    std::vector<std::size_t> at(added.size());
    for (std::size_t k = 0; k < added.size(); ++k) {
        const std::uint64_t rank = added[k].first;
        // The place is counted in the shrunken list, before any insertion. The binary search
        // relies on the kept ids being in ascending rank already.
        at[k] = static_cast<std::size_t>(
            std::partition_point(list.begin(), list.end(), [&](std::uint32_t id) { return rankOf(id) < rank; }) -
            list.begin());
    }
    // Merges from the back so that each kept id moves at most once and no second list is needed.
    // With ranks 10, 30, 50 and added 20, 60, the places are 1 and 3: 60 goes to slot 4, 50 and 30
    // move to slots 3 and 2, 20 lands in slot 1, and 10 never moves.
    std::size_t from = list.size();
    list.resize(list.size() + added.size());
    std::size_t to = list.size();
    for (std::size_t k = added.size(); k-- > 0;) {
        while (from > at[k]) list[--to] = list[--from];
        list[--to] = added[k].second;
    }
}

// Follows one edit of the pools (EntitySetChange) in lists that were what a full rebuild
// gives before it.
class ListFollower {
public:
    // Built after the edit: the storages show the new state, while `edit` tells what they were. It
    // keeps references to the registry and the edit, so both must outlive it.
    ListFollower(ecs::Registry& registry, const EntitySetChange& edit)
        : registry_(registry), edit_(edit), keys_(registry), deleted_(registry.find<DeletedComponent>()), gone_(edit.gone) {}

    // A list in the walk order of the kind's storage (its reverse with `forward`), or of
    // the smaller of the kind's and the tag's, as fillKindList and fillTaggedList give it.
    template <class Kind, class Tag = void>
    void walk(EntityList& list, bool forward = false) const {
        // Patches the list by looking only at the slots the edit touched, and falls back to a
        // refill when the earlier order cannot be carried over.
        const ecs::SparseSet* kind = registry_.find<Kind>();
        const ecs::SparseSet* tag = nullptr;
        if constexpr (!std::is_void_v<Tag>) tag = registry_.find<Tag>();
        const auto refill = [&] {
            if constexpr (std::is_void_v<Tag>) {
                fillKindList<Kind>(registry_, list);
                if (forward) std::reverse(list.begin(), list.end());
            } else {
                fillTaggedList<Kind, Tag>(registry_, list);
            }
        };
        if (kind == nullptr || (!std::is_void_v<Tag> && tag == nullptr)) return refill();
        // The view walks the smaller storage, the kind's on a tie.
        const ecs::SparseSet* driver = tag != nullptr && tag->size() < kind->size() ? tag : kind;
        const ecs::SparseSet* driverBefore =
            tag != nullptr && sizeBefore(tag) < sizeBefore(kind) ? tag : kind;
        // A changed driver or a storage that was empty before leaves no earlier order to patch.
        if (driver != driverBefore || sizeBefore(kind) == 0 || (tag != nullptr && sizeBefore(tag) == 0)) return refill();
        const PoolSlotChange* change = changeOf(driver);
        if (change == nullptr) return;  // nothing the walk meets came or went
        const ecs::SparseSet* other = driver == kind ? tag : kind;
        const std::size_t size = driver->size();
        // A slot may have been touched several times in one edit; without the removal of
        // duplicates its entity would be inserted more than once.
        std::vector<std::uint32_t> slots = change->touched;
        std::sort(slots.begin(), slots.end());
        slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
        // The walk goes from the last slot to the first, so with 10 entities slot 9 has rank 0 and
        // slot 0 has rank 9; `forward` uses the slot number itself. A change of size shifts all
        // the backward ranks alike, so kept ids stay in ascending order.
        const auto rankOfSlot = [&](std::size_t slot) -> std::uint64_t { return forward ? slot : size - 1 - slot; };
        // What stands in a changed slot may have stood elsewhere: it leaves its old place.
        std::vector<std::uint32_t> moved;
        Ranked added;
        for (const std::uint32_t slot : slots) {
            // The storage shrank past this slot, so nothing stands in it now.
            if (slot >= size) continue;
            const ecs::Entity e = driver->at(slot);
            // Recorded before the tests below, so that an entity already listed is taken out of
            // its old place and put back only if it still qualifies.
            moved.push_back(toId(e));
            if ((other == nullptr || other->contains(e)) && (deleted_ == nullptr || !deleted_->contains(e)))
                added.emplace_back(rankOfSlot(slot), toId(e));
        }
        std::sort(moved.begin(), moved.end());
        const auto drops = [&](std::uint32_t id) {
            return gone_.contains(id) || (!moved.empty() && std::binary_search(moved.begin(), moved.end(), id));
        };
        // Kept ids are ranked by their present slot in the driver, which is the scale the added
        // ones were ranked on.
        dropAndInsert(list, drops, std::move(added), [&](std::uint32_t id) { return rankOfSlot(driver->position(toEntity(id))); });
    }

    // A list in ascending key of the atoms of `Pool` that have `Tag` (every one without).
    template <class Pool, class Tag = void, class Key>
    void sorted(EntityList& list, const Key& key) const {
        // Unlike walk, this needs no slot history: the key of an atom does not depend on where it
        // stands in its pool, so only the ids that came back have to be placed.
        const ecs::SparseSet* tag = nullptr;
        if constexpr (!std::is_void_v<Tag>) tag = registry_.find<Tag>();
        const ecs::SparseSet* pool = registry_.find<Pool>();
        Ranked added;
        for (const std::uint32_t id : edit_.back) {
            const ecs::Entity e = toEntity(id);
            if (pool == nullptr || !pool->contains(e)) continue;
            // With a tag asked for but no storage for it, no atom qualifies.
            if (!std::is_void_v<Tag> && (tag == nullptr || !tag->contains(e))) continue;
            if (deleted_ != nullptr && deleted_->contains(e)) continue;
            added.emplace_back(key(e), id);
        }
        dropAndInsert(list, [&](std::uint32_t id) { return gone_.contains(id); }, std::move(added),
                      [&](std::uint32_t id) { return key(toEntity(id)); });
    }

    // The atoms' pool in the slot order a sort gives: the list's entities, last first.
    template <class Pool, class Key>
    void sortPool(EntityList& list, const Key& key) const {
        // Has to follow sorted() on the same list, whose order it copies into the pool.
        ecs::Storage<Pool>* pool = registry_.find<Pool>();
        if (pool == nullptr) return list.clear();
        // The pool may still hold atoms with the deletion tag, which the list leaves out. The list
        // then does not name every slot, so the pool is sorted by key and the list filled from it
        // again.
        if (pool->size() != list.size()) {
            registry_.sortByKey<Pool>(key);
            return fillKindList<Pool>(registry_, list);
        }
        std::vector<ecs::Entity> slots(list.size());
        // Storages are walked from the last slot, so the list goes in backwards: a list a, b, c is
        // stored as c, b, a and is walked as a, b, c.
        for (std::size_t i = 0; i < list.size(); ++i) slots[i] = toEntity(list[list.size() - 1 - i]);
        pool->arrange(slots);
    }

    const AtomKeys& keys() const { return keys_; }

private:
    const PoolSlotChange* changeOf(const ecs::SparseSet* pool) const {
        for (const PoolSlotChange& change : edit_.pools)
            if (change.pool == pool) return &change;
        return nullptr;
    }
    // A pool the edit does not mention kept its size, so the present one also holds for before.
    std::size_t sizeBefore(const ecs::SparseSet* pool) const {
        const PoolSlotChange* change = changeOf(pool);
        return change != nullptr ? change->sizeBefore : pool->size();
    }

    ecs::Registry& registry_;
    const EntitySetChange& edit_;
    AtomKeys keys_;
    const ecs::SparseSet* deleted_;
    ecs::EntityIdSet gone_;
};

// One atom into a tally: its element, and whether it is hidden or not selected (a missing
// storage holds no atom).
template <class Visible, class Selected>
void tallyAtom(AtomTally& t, const ecs::SharedReader<AtomDataComponent>& data, const Visible* visible,
               const Selected* selected, ecs::Entity e) {
    const AtomDataComponent* d = data.tryGet(e);
    // The mask keeps the index within the 128 entries of the tally. An atom without data counts as
    // element 0.
    const std::size_t element = d != nullptr ? (d->atomicNumber & 0x7Fu) : 0u;
    ++t.count[element];
    if (visible == nullptr || !visible->contains(e)) ++t.hidden[element];
    if (selected == nullptr || !selected->contains(e)) ++t.unselected[element];
}

}  // namespace

EntityListCache::EntityListCache(Structure* structure) : owner(structure) {
    presentElements.reserve(118);
    fullySelectedElements.reserve(118);
    fullyVisibleElements.reserve(118);
}

// Holds updateMutex for the whole rebuild and takes registryMutex inside it. A thread that held
// registryMutex exclusively while asking for updateMutex could deadlock with this one.
void EntityListCache::rebuildEntityLists() {
    std::lock_guard lock(updateMutex);
    if (pendingUpdateLevel == 1) {
        // Shared is enough for the two lower levels: they read the registry and write only the
        // lists of the cache.
        std::shared_lock registryLock(owner->registryMutex);
        rebuildSelection();
    } else if (pendingUpdateLevel == 2) {
        std::shared_lock registryLock(owner->registryMutex);
        rebuildVisibility();
        // Needed after a visibility change too, because the tally that rebuildSelection renews
        // counts hidden atoms as well as unselected ones.
        rebuildSelection();
    } else {
        // Exclusive, because the full rebuild reorders the atom pools and the line below erases
        // from the registry's context. Level 0 also comes here, so a call with nothing pending
        // rebuilds everything.
        std::unique_lock registryLock(owner->registryMutex);
        // Atoms or bonds may have come or gone: the distance statistics no longer hold.
        owner->registry.ctx().erase<Scene::BondStatistics>();
        rebuildFull();
        rebuildSelection();
    }
    // Reset while updateMutex is still held: a mark made during the rebuild waits for the mutex
    // and raises the level afterwards, so it is not lost.
    pendingUpdateLevel = 0;
    listsChanged = 1;
    ++generation;
}

// Brings the lists up to date from the record of one edit. They must have been current before that
// edit, since untouched entries are kept as they are. It takes no lock itself although it writes
// lists, pools and context, so the caller has to keep other threads out.
void EntityListCache::followEntitySetChange(const EntitySetChange& edit, const SceneChange& what) {
    ecs::Registry& registry = owner->registry;
    registry.ctx().erase<Scene::BondStatistics>();
    // Keys of equal indices would leave the order to the sort.
    if (registry.entities().size() > (std::size_t{1} << 24)) {
        rebuildFull();
        rebuildSelection();
    } else {
        const ListFollower f(registry, edit);
        const AtomKeys& k = f.keys();
        const auto atomKey = [&](ecs::Entity e) { return k.atom(e); };
        const auto asymmetricKey = [&](ecs::Entity e) { return k.asymmetricUnit(e); };
        const auto unitCellKey = [&](ecs::Entity e) { return k.unitCell(e); };
        // Each task follows lists no other task touches, and the pool of its own sorted list.
        ListTasks tasks{
            [&] {
                f.sorted<AtomComponent>(atoms, atomKey);
                f.sortPool<AtomComponent>(atoms, atomKey);
            },
            [&] {
                f.sorted<AtomComponent, SelectableComponent>(selectableAtoms, atomKey);
                f.sorted<AtomComponent, VisibleComponent>(visibleAtoms, atomKey);
                f.sorted<AtomComponent, SelectedComponent>(selectedAtoms, atomKey);
            },
            [&] {
                f.sorted<AsymmetricUnitCellAtomComponent>(asymmetricUnitAtoms, asymmetricKey);
                f.sortPool<AsymmetricUnitCellAtomComponent>(asymmetricUnitAtoms, asymmetricKey);
                f.sorted<UnitCellAtomComponent>(unitCellAtoms, unitCellKey);
                f.sortPool<UnitCellAtomComponent>(unitCellAtoms, unitCellKey);
            },
            [&] { f.walk<RenderableComponent>(renderables, true); },
            [&] { f.walk<BondComponent>(bonds); },
            [&] {
                f.walk<PolyhedronComponent>(polyhedra);
                f.walk<AxesComponent>(axes);
                f.walk<BoxComponent>(boxes);
                f.walk<CameraComponent>(cameras);
                f.walk<LabelComponent>(labels);
                f.walk<LightComponent>(lights);
                f.walk<LineComponent>(lines);
                f.walk<MoleculeComponent>(molecules);
                f.walk<SurfaceComponent>(surfaces);
                f.walk<VectorComponent>(vectors);
            }};
        // Adds three tasks for one tag. The tag is a template argument that cannot be deduced,
        // which is why the calls below name operator() explicitly.
        const auto family = [&]<class Tag>(const ListFamily& lists) {
            EntityList& renderable = this->*lists.renderables;
            std::array<EntityList*, 9> kinds{};
            // Resolved to plain pointers and captured by value, because this array is gone by the
            // time the tasks run; the lists they point to are members and remain.
            for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = &(this->*lists.kinds[i]);
            tasks.emplace_back([&f, &renderable] { f.walk<RenderableComponent, Tag>(renderable); });
            tasks.emplace_back([&f, kinds] { f.walk<BondComponent, Tag>(*kinds[1]); });
            tasks.emplace_back([&f, kinds] {
                f.walk<AxesComponent, Tag>(*kinds[0]);
                f.walk<BoxComponent, Tag>(*kinds[2]);
                f.walk<LabelComponent, Tag>(*kinds[3]);
                f.walk<LineComponent, Tag>(*kinds[4]);
                f.walk<MoleculeComponent, Tag>(*kinds[5]);
                f.walk<PolyhedronComponent, Tag>(*kinds[6]);
                f.walk<SurfaceComponent, Tag>(*kinds[7]);
                f.walk<VectorComponent, Tag>(*kinds[8]);
            });
        };
        family.template operator()<SelectableComponent>(kSelectableFamily);
        family.template operator()<VisibleComponent>(kVisibleFamily);
        family.template operator()<SelectedComponent>(kSelectedFamily);
        runListTasks(tasks, registry.entities().size());
        // The atoms that stayed kept their elements, visibility and selection: the tables
        // follow the atoms that went and came, unless the counts no longer add up to the list.
        bool followed = false;
        // Subtracting needs a tally of the atoms that went. When atoms went without one, the
        // counts are taken anew.
        if (edit.gone.empty() || edit.goneTallied) {
            const AtomTally back = tallyAtoms(edit.back, false);
            const AtomTally none;
            const AtomTally& gone = edit.gone.empty() ? none : edit.goneAtoms;
            std::size_t total = 0;
            for (std::size_t e = 0; e < 128; ++e) {
                // With 40 atoms of an element, 2 back and 5 gone, the count becomes 37; the hidden
                // and unselected counts follow in the same way.
                tally_.count[e] = tally_.count[e] + back.count[e] - gone.count[e];
                tally_.hidden[e] = tally_.hidden[e] + back.hidden[e] - gone.hidden[e];
                tally_.unselected[e] = tally_.unselected[e] + back.unselected[e] - gone.unselected[e];
                total += tally_.count[e];
            }
            // The counts over all elements must add up to the length of the atom list; a
            // difference means the tally cannot be carried on, and countElements starts afresh.
            followed = total == atoms.size();
        }
        if (followed)
            listElements();
        else
            countElements();
    }
    change.merge(what);
    listsChanged = 1;
    ++generation;
}

// Renews every list except the selected ones and the element tables; callers run rebuildSelection
// next. Needs registryMutex exclusively, because the sorts move entities within their pools.
void EntityListCache::rebuildFull() {
    ecs::Registry& registry = owner->registry;
    const std::size_t entities = registry.entities().size();
    const AtomKeys keys(registry);
    // Each task reorders a pool of its own, and the keys come from the id and data storages, which
    // none of the sorts move. All three have to finish before the fills, which take their order
    // from the pools.
    const ListTasks sorts{
        [&] { registry.sortByKey<AtomComponent>([&](ecs::Entity e) { return keys.atom(e); }); },
        [&] {
            registry.sortByKey<AsymmetricUnitCellAtomComponent>([&](ecs::Entity e) { return keys.asymmetricUnit(e); });
        },
        [&] { registry.sortByKey<UnitCellAtomComponent>([&](ecs::Entity e) { return keys.unitCell(e); }); }};
    runListTasks(sorts, entities);

    ListTasks fills;
    fills.emplace_back([&] {
        fillKindList<RenderableComponent>(registry, renderables);
        // The walk starts at the last slot; reversing puts later entities at the end, where
        // appendNew adds them.
        std::reverse(renderables.begin(), renderables.end());
    });
    fills.emplace_back([&] {
        // The cell index follows the atom list: one that comes out different leaves it stale.
        CellAtomIndex& index = owner->cellAtomIndex;
        EntityList before;
        // The old list is copied only when there is an index that could become stale.
        if (index.current()) before = atoms;
        fillKindList<AtomComponent>(registry, atoms);
        if (index.current() && atoms != before) index.markStale();
        // In the same task as the atom list because it filters that list; as a separate task it
        // could read it half filled.
        filterAtoms<SelectableComponent>(registry, atoms, selectableAtoms);
        filterAtoms<VisibleComponent>(registry, atoms, visibleAtoms);
    });
    fills.emplace_back([&] { fillKindList<AsymmetricUnitCellAtomComponent>(registry, asymmetricUnitAtoms); });
    fills.emplace_back([&] { fillKindList<UnitCellAtomComponent>(registry, unitCellAtoms); });
    fills.emplace_back([&] { fillKindList<BondComponent>(registry, bonds); });
    fills.emplace_back([&] { fillKindList<PolyhedronComponent>(registry, polyhedra); });
    fills.emplace_back([&] {
        fillKindList<AxesComponent>(registry, axes);
        fillKindList<BoxComponent>(registry, boxes);
        fillKindList<CameraComponent>(registry, cameras);
        fillKindList<LabelComponent>(registry, labels);
        fillKindList<LightComponent>(registry, lights);
        fillKindList<LineComponent>(registry, lines);
        fillKindList<MoleculeComponent>(registry, molecules);
        fillKindList<SurfaceComponent>(registry, surfaces);
        fillKindList<VectorComponent>(registry, vectors);
    });
    addSelectionFamily<SelectableComponent>(fills, registry, *this, kSelectableFamily);
    addSelectionFamily<VisibleComponent>(fills, registry, *this, kVisibleFamily);
    runListTasks(fills, entities);
}

// Leaves membership alone: the visible atoms are filtered from the atom list as it stands, so that
// list must still be current.
void EntityListCache::rebuildVisibility() {
    ecs::Registry& registry = owner->registry;
    ListTasks tasks;
    addSelectionFamily<VisibleComponent>(tasks, registry, *this, kVisibleFamily);
    tasks.emplace_back([&] { filterAtoms<VisibleComponent>(registry, atoms, visibleAtoms); });
    runListTasks(tasks, registry.entities().size());
}

void EntityListCache::rebuildSelection() {
    ecs::Registry& registry = owner->registry;
    ListTasks tasks;
    addSelectionFamily<SelectedComponent>(tasks, registry, *this, kSelectedFamily);
    tasks.emplace_back([&] { filterAtoms<SelectedComponent>(registry, atoms, selectedAtoms); });
    // Can run beside the other tasks: it reads the atom list and the tags, not the selected lists,
    // and writes only the tally and the element tables.
    tasks.emplace_back([&] { countElements(); });
    runListTasks(tasks, registry.entities().size());
}

void EntityListCache::countElements() {
    const ecs::Registry& registry = owner->registry;
    const ecs::SharedReader<AtomDataComponent> data(registry);
    const auto& visible = *registry.find<VisibleComponent>();
    const auto& selected = *registry.find<SelectedComponent>();
    // Counted chunk by chunk on every core, then summed: the same on any number of threads.
    constexpr std::size_t kChunk = 32768;
    // One tally per chunk, so threads never add to the same counter; the sums do not depend on
    // which chunk ends first.
    std::vector<AtomTally> tallies(chunkCount(atoms.size(), kChunk));
    forEachChunk(atoms.size(), kChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        AtomTally& t = tallies[chunk];
        for (std::size_t i = begin; i < end; ++i) tallyAtom(t, data, &visible, &selected, toEntity(atoms[i]));
    });
    tally_ = AtomTally{};
    for (const AtomTally& t : tallies) {
        for (std::size_t e = 0; e < 128; ++e) {
            tally_.count[e] += t.count[e];
            tally_.hidden[e] += t.hidden[e];
            tally_.unselected[e] += t.unselected[e];
        }
    }
    listElements();
}

// Derives the three element tables from the tally, in ascending element number. With count[6] = 4,
// hidden[6] = 1 and unselected[6] = 0, element 6 is present and fully selected but not fully
// visible. Elements without atoms are skipped, or their zero counts would pass as fully visible
// and selected.
void EntityListCache::listElements() {
    presentElements.clear();
    fullyVisibleElements.clear();
    fullySelectedElements.clear();
    for (std::size_t e = 0; e < 128; ++e) {
        if (tally_.count[e] == 0) continue;
        presentElements.push_back(static_cast<std::uint8_t>(e));
        if (tally_.hidden[e] == 0) fullyVisibleElements.push_back(static_cast<std::uint8_t>(e));
        if (tally_.unselected[e] == 0) fullySelectedElements.push_back(static_cast<std::uint8_t>(e));
    }
}

// Tallies the given ids, passing over those that are not atoms. Atoms with the deletion tag count
// only when `withTagged` is set.
AtomTally EntityListCache::tallyAtoms(const std::vector<std::uint32_t>& ids, bool withTagged) const {
    AtomTally t;
    const ecs::Registry& registry = owner->registry;
    const auto* kind = registry.find<AtomComponent>();
    if (kind == nullptr) return t;
    const ecs::SharedReader<AtomDataComponent> data(registry);
    const auto* visible = registry.find<VisibleComponent>();
    const auto* selected = registry.find<SelectedComponent>();
    // A null pointer here switches the test for the deletion tag off in the loop.
    const auto* deleted = withTagged ? nullptr : registry.find<DeletedComponent>();
    for (const std::uint32_t id : ids) {
        const ecs::Entity e = toEntity(id);
        if (!kind->contains(e) || (deleted != nullptr && deleted->contains(e))) continue;
        tallyAtom(t, data, visible, selected, e);
    }
    return t;
}

// Adds new entities of one kind without a rebuild. They must be selectable, visible, renderable
// and unselected, since the selected lists are not touched, and `made` must be in the order they
// entered the storages. With 8 and 9 made, a walked list 7, 5 becomes 9, 8, 7, 5 and renderables
// 5, 7 become 5, 7, 8, 9. It takes no lock itself.
void EntityListCache::appendNew(const std::vector<std::uint32_t>& made, std::uint16_t kindBit,
                                EntityList EntityListCache::* kind, EntityList EntityListCache::* selectable,
                                EntityList EntityListCache::* visible) {
    // Storages are walked from their last slot, so the new entities lead every walked list
    // and trail the renderables, which are reversed.
    const auto prependNewestFirst = [&](EntityList& list) { list.insert(list.begin(), made.rbegin(), made.rend()); };
    prependNewestFirst(this->*kind);
    prependNewestFirst(this->*selectable);
    prependNewestFirst(this->*visible);
    prependNewestFirst(selectableRenderables);
    prependNewestFirst(visibleRenderables);
    renderables.insert(renderables.end(), made.begin(), made.end());
    change.add(kindBit, ChangedAspect::Membership, made);
    listsChanged = 1;
    ++generation;
}

void EntityListCache::appendNewPolyhedra(const std::vector<std::uint32_t>& made) {
    appendNew(made, ChangedKind::Polyhedra, &EntityListCache::polyhedra, &EntityListCache::selectablePolyhedra, &EntityListCache::visiblePolyhedra);
}

void EntityListCache::appendNewBonds(const std::vector<std::uint32_t>& made) {
    appendNew(made, ChangedKind::Bonds, &EntityListCache::bonds, &EntityListCache::selectableBonds, &EntityListCache::visibleBonds);
}

namespace {

// What an unnamed mark of the level may have touched.
SceneChange changeOfLevel(std::uint8_t level) {
    // Level 0 gives an empty change. Level 2 names the selection as well, matching
    // rebuildEntityLists, which renews the selected lists after the visible ones.
    SceneChange c;
    if (level == 1)
        c.add(ChangedKind::All, ChangedAspect::Selection);
    else if (level == 2)
        c.add(ChangedKind::All, ChangedAspect::Selection | ChangedAspect::Visibility);
    else if (level >= 3)
        c = SceneChange::everything();
    return c;
}

} // namespace

void EntityListCache::markSelectionChanged() {
    std::lock_guard lock(updateMutex);
    // Raises the level only from 0, so a pending visibility or full rebuild, which covers the
    // selection anyway, is not lowered.
    if (pendingUpdateLevel == 0) pendingUpdateLevel = 1;
    change.merge(changeOfLevel(1));
}

void EntityListCache::markVisibilityChanged() { raiseLevel(2); }

void EntityListCache::markStructureChanged() { raiseLevel(3); }

void EntityListCache::raiseLevel(std::uint8_t level) { raiseLevel(level, changeOfLevel(level)); }

// The level only goes up while `change` collects every mark: after a 3 and then a 2 the level
// stays 3, and one rebuild serves both.
void EntityListCache::raiseLevel(std::uint8_t level, const SceneChange& what) {
    std::lock_guard lock(updateMutex);
    if (pendingUpdateLevel < level) pendingUpdateLevel = level;
    change.merge(what);
}

// Returns a copy because a reference would outlive the lock and could be read while a rebuild
// refills the list. The call waits for a running rebuild to end.
EntityList EntityListCache::copy(const EntityList EntityListCache::* list) {
    std::lock_guard lock(updateMutex);
    return this->*list;
}

// rebuildEntityLists holds updateMutex from start to end, so getting it once means that a rebuild
// under way has finished. It starts none, and marks still pending stay pending.
void EntityListCache::waitForRebuild() { std::lock_guard lock(updateMutex); }
