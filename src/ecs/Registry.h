#pragma once

// The entity registry of one document: versioned 32-bit ids, one sparse-set storage per
// component type, views, pool sort, signals and per-registry context values.
//
//   ecs::Registry registry;
//   registry.storage<Atom>();                      // create storages up front (writer)
//   const ecs::Entity e = registry.create();
//   registry.emplace<Atom>(e, 6);                  // fires onConstruct<Atom>
//   registry.emplace<Selected>(e);                 // tags store no value
//   for (ecs::Entity a : registry.view<Atom, Selected>(ecs::exclude<Deleted>)) { ... }
//   if (const Atom* atom = registry.tryGet<Atom>(e)) { ... }
//   registry.ctx().insertOrAssign<Settings>(Settings{});
//
// The registry takes no locks: its owner does. Everything callable on a const registry is
// truly read-only (no lazy storage creation, no caches), so any number of readers may work
// under a shared lock. Only storage<T>() and the signal sinks create a storage; readers use
// find<T>(), and the component functions below never create one either (a write to a type
// whose storage does not exist yet goes through storage<T>(), under the writer's lock).
//
// Iteration order is from the last slot of a storage to its first (views, range-for over a
// storage, each()); that makes removing the visited entity's components during a walk safe.
// Slot order (first to last) is entities()/values() of a storage.

#include "ecs/Context.h"
#include "ecs/Entity.h"
#include "ecs/EntityStorage.h"
#include "ecs/SparseSet.h"
#include "ecs/Storage.h"
#include "ecs/TypeId.h"
#include "ecs/View.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ecs {

class Registry {
public:
    Registry();
    ~Registry();
    // Storages and signal listeners keep the registry's address.
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    Registry(Registry&&) = delete;
    Registry& operator=(Registry&&) = delete;

    // ---- entities

    // Reuses the most recently released index (version advanced), else a new index with
    // version 0.
    Entity create() { return entities_.create(); }
    // Brings back exactly this id (see EntityStorage::create(Entity)).
    Entity create(Entity hint) { return entities_.create(hint); }

    [[nodiscard]] bool valid(Entity e) const noexcept { return entities_.valid(e); }

    // Removes every component of the entity (storages from the last created to the first)
    // and releases its id. False for an id that is not valid.
    bool destroy(Entity e);

    // One pass over the storages for the whole batch; the ids are copied first, so the range
    // may be a storage that the destruction empties. Ids that are not valid are skipped.
    void destroy(std::span<const Entity> batch);
    template <class It>
    void destroy(It first, It last)
    {
        std::vector<Entity> batch(first, last);
        destroy(std::span<const Entity>{batch});
    }

    // Releases an entity that has no component left; false (and nothing released) otherwise.
    bool release(Entity e);

    // True when no storage holds an element for the entity.
    [[nodiscard]] bool orphan(Entity e) const noexcept;

    [[nodiscard]] EntityStorage& entities() noexcept { return entities_; }
    [[nodiscard]] const EntityStorage& entities() const noexcept { return entities_; }
    [[nodiscard]] std::size_t alive() const noexcept { return entities_.inUse(); }

    // ---- storages

    // The storage of T, created on first call. Writers only: creation changes the registry.
    template <class T>
    Storage<T>& storage()
    {
        static_assert(std::is_same_v<T, std::remove_cvref_t<T>>, "storage of a plain type");
        const std::size_t index = typeIndex<T>();
        if (index < byIndex_.size() && byIndex_[index] != nullptr) {
            return *static_cast<Storage<T>*>(byIndex_[index]);
        }
        auto created = std::make_unique<Storage<T>>();
        Storage<T>& result = *created;
        adopt(std::move(created), index);
        return result;
    }

    // The storage of T, or null when it does not exist. Never creates one.
    template <class T>
    [[nodiscard]] Storage<std::remove_const_t<T>>* find() noexcept
    {
        return static_cast<Storage<std::remove_const_t<T>>*>(findIndex(typeIndex<std::remove_const_t<T>>()));
    }
    template <class T>
    [[nodiscard]] const Storage<std::remove_const_t<T>>* find() const noexcept
    {
        return static_cast<const Storage<std::remove_const_t<T>>*>(findIndex(typeIndex<std::remove_const_t<T>>()));
    }

    // Lookup by stable type id (typeId<T>); null when absent.
    [[nodiscard]] SparseSet* find(std::uint32_t id) noexcept;
    [[nodiscard]] const SparseSet* find(std::uint32_t id) const noexcept;

    // Every storage, in order of creation.
    [[nodiscard]] std::span<SparseSet* const> storages() const noexcept { return ordered_; }

    // ---- components (the entity is expected to be valid)

    template <class T, class... Args>
    typename Storage<T>::Ref emplace(Entity e, Args&&... args)
    {
        assert(valid(e) && "emplace on an id that is not valid");
        return storage<T>().emplace(e, std::forward<Args>(args)...);
    }

    template <class T, class... Args>
    typename Storage<T>::Ref emplaceOrReplace(Entity e, Args&&... args)
    {
        assert(valid(e) && "emplace on an id that is not valid");
        return storage<T>().emplaceOrReplace(e, std::forward<Args>(args)...);
    }

    // The component must be present (fires onUpdate).
    template <class T, class... Args>
    typename Storage<T>::Ref replace(Entity e, Args&&... args)
    {
        return storage<T>().replace(e, std::forward<Args>(args)...);
    }

    // Edits a present component in place with fn(T&)..., then fires onUpdate.
    template <class T, class... Fn>
    typename Storage<T>::Ref patch(Entity e, Fn&&... fn)
    {
        return storage<T>().patch(e, std::forward<Fn>(fn)...);
    }

    // Removes the components that are present; returns how many were removed.
    template <class... T>
    std::size_t remove(Entity e)
    {
        static_assert(sizeof...(T) > 0);
        std::size_t removed = 0;
        ((removed += removeOne<T>(e) ? 1 : 0), ...);
        return removed;
    }

    // Removal of components that must be present.
    template <class... T>
    void erase(Entity e)
    {
        [[maybe_unused]] const std::size_t removed = remove<T...>(e);
        assert(removed == sizeof...(T) && "erase of an absent component");
    }

    // True when the entity has every one of the components (version-checked).
    template <class... T>
    [[nodiscard]] bool contains(Entity e) const noexcept
    {
        static_assert(sizeof...(T) > 0);
        return (containsOne<T>(e) && ...);
    }
    template <class... T>
    [[nodiscard]] bool containsAny(Entity e) const noexcept
    {
        static_assert(sizeof...(T) > 0);
        return (containsOne<T>(e) || ...);
    }

    // The component must be present.
    template <class T>
    [[nodiscard]] T& get(Entity e) noexcept
    {
        Storage<T>* s = find<T>();
        assert(s != nullptr && "get from a storage that does not exist");
        return s->get(e);
    }
    template <class T>
    [[nodiscard]] const T& get(Entity e) const noexcept
    {
        const Storage<T>* s = find<T>();
        assert(s != nullptr && "get from a storage that does not exist");
        return s->get(e);
    }

    template <class T>
    [[nodiscard]] T* tryGet(Entity e) noexcept
    {
        Storage<T>* s = find<T>();
        return s != nullptr ? s->tryGet(e) : nullptr;
    }
    template <class T>
    [[nodiscard]] const T* tryGet(Entity e) const noexcept
    {
        const Storage<T>* s = find<T>();
        return s != nullptr ? s->tryGet(e) : nullptr;
    }

    // Empties the storages of these types (other storages untouched); fires onDestroy.
    template <class... T>
    void clear()
    {
        if constexpr (sizeof...(T) == 0) {
            clearAll();
        } else {
            (clearOne<T>(), ...);
        }
    }

    // Reorders T's storage so that iteration follows compare (two values, or two entities).
    template <class T, class Compare>
    void sort(Compare compare)
    {
        if (Storage<T>* s = find<T>()) {
            s->sort(std::move(compare));
        }
    }

    // Reorders T's storage so that iteration follows ascending key(Entity) (a std::uint64_t),
    // each key computed once.
    template <class T, class Key>
    void sortByKey(Key key)
    {
        if (Storage<T>* s = find<T>()) {
            s->sortByKey(std::move(key));
        }
    }

    // ---- views

    template <class... T, class... X>
    [[nodiscard]] View<sizeof...(X), T...> view(ExcludeList<X...> = {}) noexcept
    {
        return View<sizeof...(X), T...>{std::tuple{find<T>()...}, {static_cast<const SparseSet*>(find<X>())...}};
    }
    template <class... T, class... X>
    [[nodiscard]] View<sizeof...(X), const T...> view(ExcludeList<X...> = {}) const noexcept
    {
        return View<sizeof...(X), const T...>{std::tuple{find<T>()...}, {static_cast<const SparseSet*>(find<X>())...}};
    }

    // ---- signals (connecting creates the storage)

    template <class T>
    [[nodiscard]] EntitySink onConstruct() { return storage<T>().onConstruct(); }
    template <class T>
    [[nodiscard]] EntitySink onUpdate() { return storage<T>().onUpdate(); }
    template <class T>
    [[nodiscard]] EntitySink onDestroy() { return storage<T>().onDestroy(); }

    // ---- context values

    [[nodiscard]] Context& ctx() noexcept { return context_; }
    [[nodiscard]] const Context& ctx() const noexcept { return context_; }

private:
    void adopt(std::unique_ptr<SparseSet> storage, std::size_t index);
    void clearAll();

    [[nodiscard]] SparseSet* findIndex(std::size_t index) const noexcept
    {
        return index < byIndex_.size() ? byIndex_[index] : nullptr;
    }

    template <class T>
    bool removeOne(Entity e)
    {
        Storage<T>* s = find<T>();
        return s != nullptr && s->remove(e);
    }

    template <class T>
    [[nodiscard]] bool containsOne(Entity e) const noexcept
    {
        const Storage<T>* s = find<T>();
        return s != nullptr && s->contains(e);
    }

    template <class T>
    void clearOne()
    {
        if (Storage<T>* s = find<T>()) {
            s->clear();
        }
    }

    EntityStorage entities_;
    std::vector<std::unique_ptr<SparseSet>> owned_; // order of creation
    std::vector<SparseSet*> ordered_;                // the same, for storages()
    std::vector<SparseSet*> byIndex_;                // by typeIndex, for typed lookups
    Context context_;
};

} // namespace ecs
