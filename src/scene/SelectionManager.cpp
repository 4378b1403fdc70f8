/*
 * Selects and deselects entities by adding or removing a tag component, and reports each change to
 * the entity lists. Single changes go through setSelected and batches through setSelectedMany; the
 * mode-aware entry points decide what to clear or narrow down first and then call one of these
 * two. Clearing works on the whole tag storage or on one kind at a time. In each path the registry
 * lock ends before the entity lists are told, because updateMutex comes before registryMutex in
 * the lock order.
 */
#include "scene/SelectionManager.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <span>

#include "scene/ChangedKindOf.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/Tags.h"

using namespace Scene;

// The lock is released on return, so the answer may be out of date by the time the caller acts on
// it.
bool SelectionManager::isSelectable(std::uint32_t entity) const {
    if (!owner_->entityPool.isAlive(entity)) return false;
    std::shared_lock lock(owner_->registryMutex);
    return owner_->registry.contains<SelectableComponent>(toEntity(entity));
}

bool SelectionManager::isSelected(std::uint32_t entity) const {
    if (!owner_->entityPool.isAlive(entity)) return false;
    std::shared_lock lock(owner_->registryMutex);
    return owner_->registry.contains<SelectedComponent>(toEntity(entity));
}

// Called by setSelected before it takes the exclusive lock. setSelectedMany, which already holds
// that lock, tests the components directly instead.
bool SelectionManager::passesFilter(std::uint32_t entity) const {
    switch (kindFilter.load()) {
        case 1: return owner_->atomManager.isAtom(entity);
        case 2: return owner_->bondManager.isBond(entity);
        case 3: return owner_->polyhedronManager.isPolyhedron(entity);
        default: return true;
    }
}

bool SelectionManager::setSelected(std::uint32_t entity, bool selected) {
    // An entity already in the wanted state counts as no change, so no mark is raised for it.
    if (!isSelectable(entity) || isSelected(entity) == selected) return false;
    std::uint16_t kind = ChangedKind::Other;
    if (selected) {
        // Mode and filter restrict selecting only; deselecting still works with mode 0 or for a
        // kind the filter excludes.
        if (isNullEntity(entity) || mode.load() == 0 || !passesFilter(entity)) return false;
        std::unique_lock lock(owner_->registryMutex);
        const ecs::Entity e = toEntity(entity);
        // The lock was free between the checks above and this point, so the entity may have been
        // destroyed meanwhile.
        if (!owner_->registry.valid(e)) return false;
        owner_->registry.emplace<SelectedComponent>(e);
        kind = changedKindOf(owner_->registry, e);
    } else {
        std::unique_lock lock(owner_->registryMutex);
        owner_->registry.remove<SelectedComponent>(toEntity(entity));
        kind = changedKindOf(owner_->registry, toEntity(entity));
    }
    SceneChange what;
    what.add(kind, ChangedAspect::Selection, std::span<const std::uint32_t>(&entity, 1));
    // Both branches have released registryMutex by now, which raising the level requires.
    owner_->entityLists.raiseLevel(1, what);
    return true;
}

std::size_t SelectionManager::setSelectedMany(std::span<const std::uint32_t> entities, bool selected) {
    if (selected && mode.load() == 0) return 0;
    // Read once, so that a filter change during the loop cannot split the batch between two
    // filters.
    const std::uint8_t filter = kindFilter.load();
    std::vector<std::uint32_t> changed;
    std::uint16_t kinds = 0;
    {
        std::unique_lock lock(owner_->registryMutex);
        ecs::Registry& registry = owner_->registry;
        const auto passes = [&](ecs::Entity e) {
            switch (filter) {
                case 1: return registry.contains<AtomComponent>(e);
                case 2: return registry.contains<BondComponent>(e);
                case 3: return registry.contains<PolyhedronComponent>(e);
                default: return true;
            }
        };
        for (const std::uint32_t entity : entities) {
            const ecs::Entity e = toEntity(entity);
            // Validity comes before the component tests. A repeated id is skipped the second time,
            // since its state already matches: selecting {7, 7} counts 7 once.
            if (isNullEntity(entity) || !registry.valid(e) || !registry.contains<SelectableComponent>(e) ||
                registry.contains<SelectedComponent>(e) == selected)
                continue;
            if (selected) {
                if (!passes(e)) continue;
                registry.emplace<SelectedComponent>(e);
            } else {
                registry.remove<SelectedComponent>(e);
            }
            // Collects the kinds of all changed entities into one mask, so a mixed batch needs a
            // single mark.
            kinds |= changedKindOf(registry, e);
            changed.push_back(entity);
        }
    }
    if (changed.empty()) return 0;
    SceneChange what;
    what.add(kinds, ChangedAspect::Selection, changed);
    owner_->entityLists.raiseLevel(1, what);
    return changed.size();
}

// Ignores kind and filter, and marks the selection changed even when it was already empty.
void SelectionManager::clearSelectionStorage() {
    {
        std::unique_lock lock(owner_->registryMutex);
        owner_->registry.clear<SelectedComponent>();
    }
    owner_->entityLists.markSelectionChanged();
}

bool SelectionManager::select(std::uint32_t entity, bool selected) {
    switch (mode.load()) {
        case 0:
            return false;
        case 1:
            // Clearing comes before the entity is checked, so choosing one that is refused still
            // leaves the selection empty.
            clearSelectionStorage();
            return setSelected(entity, selected);
        case 3:
            // Subtract mode ignores the selected argument: a selected entity is dropped, and an
            // unselected one stays as it is.
            return isSelected(entity) ? setSelected(entity, false) : false;
        default:
            return setSelected(entity, selected);
    }
}

bool SelectionManager::selectList(const std::vector<std::uint32_t>& entities, bool selected) {
    const std::uint8_t current = mode.load();
    if (current == 0) return false;
    if (current == 3) {
        if (!selected) return false;
        EntityList cached = owner_->entityLists.copy(&EntityListCache::selectedRenderables);
        std::vector<std::uint32_t> wanted = entities;
        // set_intersection needs both ranges sorted. Both are local copies, so the caller's order
        // is untouched: cached {9, 2, 5} and wanted {5, 9, 7} give {5, 9}.
        std::sort(cached.begin(), cached.end());
        std::sort(wanted.begin(), wanted.end());
        std::vector<std::uint32_t> both;
        std::set_intersection(cached.begin(), cached.end(), wanted.begin(), wanted.end(), std::back_inserter(both));
        return setSelectedMany(both, false) > 0;
    }
    if (current == 1) clearSelectionStorage();
    return setSelectedMany(entities, selected) > 0;
}

bool SelectionManager::selectByElement(std::uint8_t element, bool selected) {
    if (mode.load() == 0) return false;
    // Selecting scans the atoms that could be selected, deselecting only those that are. The copy
    // can lag behind the registry, hence the isAtom and null checks in the loop.
    const EntityList atoms =
        owner_->entityLists.copy(selected ? &EntityListCache::selectableAtoms : &EntityListCache::selectedAtoms);
    std::vector<std::uint32_t> matching;
    for (std::uint32_t atom : atoms) {
        if (!owner_->atomManager.isAtom(atom)) continue;
        // Held for one atom at a time and released before setSelectedMany asks for the same mutex
        // exclusively.
        std::shared_lock lock(owner_->registryMutex);
        const auto* data = owner_->registry.tryGet<AtomDataComponent>(toEntity(atom));
        if (data != nullptr && data->atomicNumber == element) matching.push_back(atom);
    }
    return setSelectedMany(matching, selected) > 0;
}

bool SelectionManager::clearAll() {
    clearSelectionStorage();
    return true;
}

// Unlike clearSelectionStorage, this marks a change only when at least one entity lost its tag.
template <class Kind>
bool SelectionManager::clearKind() {
    bool any = false;
    {
        std::unique_lock lock(owner_->registryMutex);
        ecs::Registry& registry = owner_->registry;
        for (ecs::Entity e : registry.view<Kind, SelectedComponent>()) {
            registry.remove<SelectedComponent>(e);
            any = true;
        }
    }
    if (any) owner_->entityLists.markSelectionChanged();
    return any;
}

bool SelectionManager::clearAtoms() { return clearKind<AtomComponent>(); }
bool SelectionManager::clearBonds() { return clearKind<BondComponent>(); }
bool SelectionManager::clearPolyhedra() { return clearKind<PolyhedronComponent>(); }

bool SelectionManager::applyKindFilter() {
    if (mode.load() == 0) return clearAll();
    switch (kindFilter.load()) {
        case 1: {
            // Both calls are stored before being combined; joining them directly with || would
            // skip the polyhedra whenever a bond had been cleared.
            const bool bonds = clearBonds();
            const bool polyhedra = clearPolyhedra();
            return bonds || polyhedra;
        }
        case 2: {
            const bool atoms = clearAtoms();
            const bool polyhedra = clearPolyhedra();
            return atoms || polyhedra;
        }
        case 3: {
            const bool atoms = clearAtoms();
            const bool bonds = clearBonds();
            return atoms || bonds;
        }
        default:
            // With no kind filter each kind is allowed, so the selection stays as it is.
            return false;
    }
}
