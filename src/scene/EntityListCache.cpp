#include "scene/EntityListCache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>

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
    list.clear();
    const ecs::Storage<Kind>* pool = registry.find<Kind>();
    if (pool == nullptr) return;
    const ecs::Storage<DeletedComponent>* deleted = registry.find<DeletedComponent>();
    if (list.capacity() < pool->size()) list.reserve(pool->size());
    for (ecs::Entity e : *pool) {
        if (deleted == nullptr || !deleted->contains(e)) list.push_back(toId(e));
    }
}

template <class Kind, class Tag>
void fillTaggedList(ecs::Registry& registry, EntityList& list) {
    list.clear();
    const auto* kind = registry.find<Kind>();
    const auto* tag = registry.find<Tag>();
    if (kind == nullptr || tag == nullptr) return;
    const std::size_t hint = std::min(kind->size(), tag->size());
    if (list.capacity() < hint) list.reserve(hint);
    for (ecs::Entity e : registry.view<Kind, Tag>(ecs::exclude<DeletedComponent>)) list.push_back(toId(e));
}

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

template <class Tag>
void addSelectionFamily(ListTasks& tasks, ecs::Registry& registry, EntityListCache& c,
                        EntityList EntityListCache::* renderables, std::array<EntityList EntityListCache::*, 9> kinds) {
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
    std::atomic<std::size_t> next{0};
    forEachChunk(std::min<std::size_t>(tasks.size(), 4), 1, [&](std::size_t, std::size_t, std::size_t) {
        for (std::size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks.size();) tasks[t]();
    });
}

std::uint32_t atomIdOf(const ecs::SharedReader<AtomIDComponent>& ids, ecs::Entity e) {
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

}  // namespace

EntityListCache::EntityListCache(Structure* structure) : owner(structure) {
    presentElements.reserve(118);
    fullySelectedElements.reserve(118);
    fullyVisibleElements.reserve(118);
}

void EntityListCache::rebuildEntityLists() {
    std::lock_guard lock(updateMutex);
    if (pendingUpdateLevel == 1) {
        std::shared_lock registryLock(owner->registryMutex);
        rebuildSelection();
    } else if (pendingUpdateLevel == 2) {
        std::shared_lock registryLock(owner->registryMutex);
        rebuildVisibility();
        rebuildSelection();
    } else {
        std::unique_lock registryLock(owner->registryMutex);
        // Atoms or bonds may have come or gone: the distance statistics no longer hold.
        owner->registry.ctx().erase<Scene::BondStatistics>();
        rebuildFull();
        rebuildSelection();
    }
    pendingUpdateLevel = 0;
    listsChanged = 1;
    ++generation;
}

void EntityListCache::rebuildFull() {
    ecs::Registry& registry = owner->registry;
    const ecs::SharedReader<AtomIDComponent> ids(registry);
    const ecs::SharedReader<AtomDataComponent> data(registry);
    const std::size_t entities = registry.entities().size();
    // Equal ids (every atom a document places by symmetry shares its site's) in creation
    // order, so that reading the same file twice lists the atoms alike. Each sort moves
    // only its own storage.
    const auto created = [](ecs::Entity e) { return std::uint64_t{toId(e) & 0xFFFFFFu}; };
    const ListTasks sorts{
        [&] {
            registry.sortByKey<AtomComponent>(
                [&](ecs::Entity e) { return (std::uint64_t{atomIdOf(ids, e)} << 24) | created(e); });
        },
        [&] {
            registry.sortByKey<AsymmetricUnitCellAtomComponent>(
                [&](ecs::Entity e) { return (std::uint64_t{atomSerialOf(ids, e)} << 24) | created(e); });
        },
        [&] {
            registry.sortByKey<UnitCellAtomComponent>([&](ecs::Entity e) {
                return (std::uint64_t{atomSerialOf(ids, e)} << 32) |
                       (std::uint64_t{symmetryOperationOf(data, e)} << 24) | created(e);
            });
        }};
    runListTasks(sorts, entities);

    ListTasks fills;
    fills.emplace_back([&] {
        fillKindList<RenderableComponent>(registry, renderables);
        std::reverse(renderables.begin(), renderables.end());
    });
    fills.emplace_back([&] {
        fillKindList<AtomComponent>(registry, atoms);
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
    addSelectionFamily<SelectableComponent>(
        fills, registry, *this, &EntityListCache::selectableRenderables,
        {&EntityListCache::selectableAxes, &EntityListCache::selectableBonds, &EntityListCache::selectableBoxes,
         &EntityListCache::selectableLabels, &EntityListCache::selectableLines, &EntityListCache::selectableMolecules,
         &EntityListCache::selectablePolyhedra, &EntityListCache::selectableSurfaces,
         &EntityListCache::selectableVectors});
    addSelectionFamily<VisibleComponent>(
        fills, registry, *this, &EntityListCache::visibleRenderables,
        {&EntityListCache::visibleAxes, &EntityListCache::visibleBonds, &EntityListCache::visibleBoxes,
         &EntityListCache::visibleLabels, &EntityListCache::visibleLines, &EntityListCache::visibleMolecules,
         &EntityListCache::visiblePolyhedra, &EntityListCache::visibleSurfaces, &EntityListCache::visibleVectors});
    runListTasks(fills, entities);
}

void EntityListCache::rebuildVisibility() {
    ecs::Registry& registry = owner->registry;
    ListTasks tasks;
    addSelectionFamily<VisibleComponent>(
        tasks, registry, *this, &EntityListCache::visibleRenderables,
        {&EntityListCache::visibleAxes, &EntityListCache::visibleBonds, &EntityListCache::visibleBoxes,
         &EntityListCache::visibleLabels, &EntityListCache::visibleLines, &EntityListCache::visibleMolecules,
         &EntityListCache::visiblePolyhedra, &EntityListCache::visibleSurfaces, &EntityListCache::visibleVectors});
    tasks.emplace_back([&] { filterAtoms<VisibleComponent>(registry, atoms, visibleAtoms); });
    runListTasks(tasks, registry.entities().size());
}

void EntityListCache::rebuildSelection() {
    ecs::Registry& registry = owner->registry;
    ListTasks tasks;
    addSelectionFamily<SelectedComponent>(
        tasks, registry, *this, &EntityListCache::selectedRenderables,
        {&EntityListCache::selectedAxes, &EntityListCache::selectedBonds, &EntityListCache::selectedBoxes,
         &EntityListCache::selectedLabels, &EntityListCache::selectedLines, &EntityListCache::selectedMolecules,
         &EntityListCache::selectedPolyhedra, &EntityListCache::selectedSurfaces, &EntityListCache::selectedVectors});
    tasks.emplace_back([&] { filterAtoms<SelectedComponent>(registry, atoms, selectedAtoms); });
    tasks.emplace_back([&] { countElements(); });
    runListTasks(tasks, registry.entities().size());
}

void EntityListCache::countElements() {
    const ecs::Registry& registry = owner->registry;
    std::array<std::uint32_t, 128> count{};
    std::array<bool, 128> allVisible;
    std::array<bool, 128> allSelected;
    allVisible.fill(true);
    allSelected.fill(true);
    const ecs::SharedReader<AtomDataComponent> data(registry);
    const auto& visible = *registry.find<VisibleComponent>();
    const auto& selected = *registry.find<SelectedComponent>();
    for (std::uint32_t id : atoms) {
        const ecs::Entity e = toEntity(id);
        const AtomDataComponent* d = data.tryGet(e);
        const std::size_t element = d != nullptr ? (d->atomicNumber & 0x7Fu) : 0u;
        ++count[element];
        if (!visible.contains(e)) allVisible[element] = false;
        if (!selected.contains(e)) allSelected[element] = false;
    }
    presentElements.clear();
    fullyVisibleElements.clear();
    fullySelectedElements.clear();
    for (std::size_t e = 0; e < 128; ++e) {
        if (count[e] == 0) continue;
        presentElements.push_back(static_cast<std::uint8_t>(e));
        if (allVisible[e]) fullyVisibleElements.push_back(static_cast<std::uint8_t>(e));
        if (allSelected[e]) fullySelectedElements.push_back(static_cast<std::uint8_t>(e));
    }
}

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
    if (pendingUpdateLevel == 0) pendingUpdateLevel = 1;
    change.merge(changeOfLevel(1));
}

void EntityListCache::markVisibilityChanged() { raiseLevel(2); }

void EntityListCache::markStructureChanged() { raiseLevel(3); }

void EntityListCache::raiseLevel(std::uint8_t level) { raiseLevel(level, changeOfLevel(level)); }

void EntityListCache::raiseLevel(std::uint8_t level, const SceneChange& what) {
    std::lock_guard lock(updateMutex);
    if (pendingUpdateLevel < level) pendingUpdateLevel = level;
    change.merge(what);
}

EntityList EntityListCache::copy(const EntityList EntityListCache::* list) {
    std::lock_guard lock(updateMutex);
    return this->*list;
}

void EntityListCache::waitForRebuild() { std::lock_guard lock(updateMutex); }
