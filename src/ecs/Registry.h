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
// Copies may share: a copy linked to its site (linkSite) reads every component of a type
// that declares kSharedWithSite (SiteLinks.h) through the site while it holds none itself.
// The component functions below resolve such reads, give the site's readers the old value
// before the site's own one changes or goes, and hand out shared values read-only, so a
// linked copy behaves as if it held copies of its site's values. The storages themselves
// hold only their own elements: direct storage walks do not see the shared ones, and views
// of shared types are refused.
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
#include "ecs/SiteLinks.h"
#include "ecs/SparseSet.h"
#include "ecs/Storage.h"
#include "ecs/TypeId.h"
#include "ecs/View.h"

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
        if constexpr (SharedWithSite<T>) {
            sharedTypes_.push_back(
                {&Registry::takeShared<T>, &Registry::missesShared<T>, &Registry::dropSameAsSites<T>, index});
        }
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
        if constexpr (SharedWithSite<T>) {
            shareOut<T>(e);
        }
        return storage<T>().emplace(e, std::forward<Args>(args)...);
    }

    template <class T, class... Args>
    typename Storage<T>::Ref emplaceOrReplace(Entity e, Args&&... args)
    {
        assert(valid(e) && "emplace on an id that is not valid");
        if constexpr (SharedWithSite<T>) {
            shareOut<T>(e);
        }
        return storage<T>().emplaceOrReplace(e, std::forward<Args>(args)...);
    }

    // The component must be present (fires onUpdate).
    template <class T, class... Args>
    typename Storage<T>::Ref replace(Entity e, Args&&... args)
    {
        if constexpr (SharedWithSite<T>) {
            shareOut<T>(e);
            takeShared<T>(*this, e, siteOf(e));
        }
        return storage<T>().replace(e, std::forward<Args>(args)...);
    }

    // Edits a present component in place with fn(T&)..., then fires onUpdate.
    template <class T, class... Fn>
    typename Storage<T>::Ref patch(Entity e, Fn&&... fn)
    {
        if constexpr (SharedWithSite<T>) {
            shareOut<T>(e);
            takeShared<T>(*this, e, siteOf(e));
        }
        return storage<T>().patch(e, std::forward<Fn>(fn)...);
    }

    // Edits with fn(T&) a copy of the value the entity holds or reads through its site, and
    // stores it only when the edit changed it, so that a copy holds its own value only where
    // it differs from its site's. False when the entity has no value of T to edit.
    template <class T, class Fn>
    bool update(Entity e, Fn&& fn)
    {
        static_assert(SharedWithSite<T>);
        const T* read = resolve<T>(e);
        if (read == nullptr) {
            return false;
        }
        T value = *read;
        fn(value);
        if (!sameShared(value, *read)) {
            emplaceOrReplace<T>(e, std::move(value));
        }
        return true;
    }
    // Gives the entity this value, held only where it differs from the one it reads.
    template <class T>
    void assign(Entity e, const T& value)
    {
        static_assert(SharedWithSite<T>);
        const T* read = resolve<T>(e);
        if (read == nullptr || !sameShared(value, *read)) {
            emplaceOrReplace<T>(e, T(value));
        }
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

    // What get and tryGet hand out: shared values only to read (edits go through emplace,
    // replace or patch, which keep the site's readers as they were).
    template <class T>
    using Ref = std::conditional_t<SharedWithSite<T>, const T&, T&>;
    template <class T>
    using Ptr = std::conditional_t<SharedWithSite<T>, const T*, T*>;

    // The component must be present.
    template <class T>
    [[nodiscard]] Ref<T> get(Entity e) noexcept
    {
        if constexpr (SharedWithSite<T>) {
            const T* value = resolve<T>(e);
            assert(value != nullptr && "get of an absent component");
            return *value;
        } else {
            Storage<T>* s = find<T>();
            assert(s != nullptr && "get from a storage that does not exist");
            return s->get(e);
        }
    }
    template <class T>
    [[nodiscard]] const T& get(Entity e) const noexcept
    {
        if constexpr (SharedWithSite<T>) {
            const T* value = resolve<T>(e);
            assert(value != nullptr && "get of an absent component");
            return *value;
        } else {
            const Storage<T>* s = find<T>();
            assert(s != nullptr && "get from a storage that does not exist");
            return s->get(e);
        }
    }

    template <class T>
    [[nodiscard]] Ptr<T> tryGet(Entity e) noexcept
    {
        if constexpr (SharedWithSite<T>) {
            return resolve<T>(e);
        } else {
            Storage<T>* s = find<T>();
            return s != nullptr ? s->tryGet(e) : nullptr;
        }
    }
    template <class T>
    [[nodiscard]] const T* tryGet(Entity e) const noexcept
    {
        if constexpr (SharedWithSite<T>) {
            return resolve<T>(e);
        } else {
            const Storage<T>* s = find<T>();
            return s != nullptr ? s->tryGet(e) : nullptr;
        }
    }

    // The entity's own value of a shared type, or the one it reads through its sites; null
    // when neither holds one.
    template <class T>
    [[nodiscard]] const T* resolve(Entity e) const noexcept
    {
        static_assert(SharedWithSite<T>);
        const Storage<T>* s = find<T>();
        return s != nullptr ? resolveIn(*s, e) : nullptr;
    }
    // The same through a storage of this registry that the caller looked up once.
    template <class T>
    [[nodiscard]] const T* resolveIn(const Storage<T>& s, Entity e) const noexcept
    {
        for (;;) {
            if (const T* own = s.tryGet(e)) {
                return own;
            }
            e = siteOf(e);
            if (e == null) {
                return nullptr;
            }
        }
    }

    // ---- sites

    // Links a copy to the entity it was copied from, from then on its site: the copy reads
    // every shared type it holds no value of through the site. The copy must not be linked
    // yet; both must be valid.
    void linkSite(Entity copy, Entity site)
    {
        assert(valid(copy) && valid(site) && copy != site && "a link of ids that are not valid");
        assert(siteOf(copy) == null && "a copy linked twice");
        sites_.link(copy, site);
    }
    // Makes room for links of entities up to entity index `highest`, so that a batch of
    // linkSite calls grows the link table once.
    void reserveSiteLinks(std::uint32_t highest) { sites_.reserveIndex(highest); }
    // The site the entity reads shared values through, or null.
    [[nodiscard]] Entity siteOf(Entity e) const noexcept
    {
        return valid(e) ? sites_.siteOf(toIndex(e)) : null;
    }
    // True when some copy reads shared values through the entity.
    [[nodiscard]] bool hasReaders(Entity e) const noexcept
    {
        return valid(e) && sites_.firstReader(toIndex(e)) != null;
    }
    // fn(Entity) for each copy linked to the entity.
    template <class Fn>
    void forEachReader(Entity e, Fn&& fn) const
    {
        if (!valid(e)) {
            return;
        }
        for (Entity r = sites_.firstReader(toIndex(e)); r != null; r = sites_.nextReader(toIndex(r))) {
            fn(r);
        }
    }
    // Gives the entity its own value of every shared type it reads through its site, then
    // ends the link.
    void detachSite(Entity e);

    // fn(Entity, const T&) for every entity that holds a value of the shared type T or reads
    // one through its sites: the holders in slot order, each followed by the copies that
    // read its value.
    template <class T, class Fn>
    void forEachHolder(Fn&& fn) const
    {
        static_assert(SharedWithSite<T>);
        const Storage<T>* s = find<T>();
        forEachHolderIn<T>(0, s != nullptr ? s->size() : 0, std::forward<Fn>(fn));
    }
    // The same for the holders in slots [first, last) of T's storage, each with its copies:
    // walks of consecutive ranges give together what one walk of the whole storage gives.
    template <class T, class Fn>
    void forEachHolderIn(std::size_t first, std::size_t last, Fn&& fn) const
    {
        static_assert(SharedWithSite<T>);
        const Storage<T>* s = find<T>();
        if (s == nullptr) {
            return;
        }
        const std::span<const Entity> held = s->entities();
        const std::span<const T> values = s->values();
        last = std::min(last, held.size());
        std::vector<Entity> pending;
        for (std::size_t i = first; i < last; ++i) {
            fn(held[i], values[i]);
            if (sites_.linked() == 0) {
                continue;
            }
            pending.push_back(held[i]);
            while (!pending.empty()) {
                const Entity site = pending.back();
                pending.pop_back();
                for (Entity r = sites_.firstReader(toIndex(site)); r != null; r = sites_.nextReader(toIndex(r))) {
                    if (!s->contains(r)) {
                        fn(r, values[i]);
                        pending.push_back(r);
                    }
                }
            }
        }
    }
    [[nodiscard]] const SiteLinks& siteLinks() const noexcept { return sites_; }
    // fn(copy, site) for every link, in the order of the copies' indices.
    template <class Fn>
    void forEachLink(Fn&& fn) const
    {
        for (std::uint32_t index = 0; index < sites_.extent(); ++index) {
            const Entity site = sites_.siteOf(index);
            if (site == null) {
                continue;
            }
            const std::size_t pos = entities_.position(index);
            if (pos < entities_.inUse()) {
                fn(entities_.packed()[pos], site);
            }
        }
    }

    // Links a copy that holds values of its own back to the entity it was copied from,
    // where that changes nothing the copy reads: for documents brought back from stored
    // bytes, whose copies hold every value. False, with nothing linked, for ids that are not
    // valid, a copy linked already or a link that would close a loop, and when the copy
    // lacks a shared type that the site gives.
    bool relinkSite(Entity copy, Entity site);
    // Drops each value a linked copy holds that equals, byte for byte, the one its site
    // gives it; the storages keep the order of what stays and give back the room of what
    // went (written once, it would stay resident).
    void dropValuesSameAsSites();
    // The same split by type, for callers that drop the types' values on several threads:
    // each type touches only its own storage, so different types may go at once (while
    // nothing else changes the registry). Types are numbered below sharedTypeCount().
    [[nodiscard]] std::size_t sharedTypeCount() const noexcept { return sharedTypes_.size(); }
    void dropValuesSameAsSitesOf(std::size_t type);
    // Whether shared type number `type` is T.
    template <class T>
    [[nodiscard]] bool isSharedType(std::size_t type) const noexcept
    {
        return type < sharedTypes_.size() && sharedTypes_[type].index == typeIndex<T>();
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
        static_assert(!(SharedWithSite<T> || ...), "a view walks storages, which hold no shared values");
        return View<sizeof...(X), T...>{std::tuple{find<T>()...}, {static_cast<const SparseSet*>(find<X>())...}};
    }
    template <class... T, class... X>
    [[nodiscard]] View<sizeof...(X), const T...> view(ExcludeList<X...> = {}) const noexcept
    {
        static_assert(!(SharedWithSite<T> || ...), "a view walks storages, which hold no shared values");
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
        if constexpr (SharedWithSite<T>) {
            if (s == nullptr) {
                return false;
            }
            shareOut<T>(e);
            // A value read through the site goes only with the link.
            if (!s->contains(e) && siteOf(e) != null && resolve<T>(e) != nullptr) {
                detachSite(e);
            }
        }
        return s != nullptr && s->remove(e);
    }

    template <class T>
    [[nodiscard]] bool containsOne(Entity e) const noexcept
    {
        if constexpr (SharedWithSite<T>) {
            return resolve<T>(e) != nullptr;
        } else {
            const Storage<T>* s = find<T>();
            return s != nullptr && s->contains(e);
        }
    }

    // Gives `reader` its own copy of the value it reads of T through `from`, unless it holds
    // one already.
    template <class T>
    static void takeShared(Registry& registry, Entity reader, Entity from)
    {
        if (from == null) {
            return;
        }
        Storage<T>& s = registry.storage<T>();
        if (s.contains(reader)) {
            return;
        }
        if (const T* value = registry.resolve<T>(from)) {
            T copy = *value; // the emplace may move the storage's values
            s.emplace(reader, std::move(copy));
        }
    }

    // Before the entity's own T changes or goes: each copy that reads it gets the old value.
    // A copy that read none keeps reading none: it takes its own values of everything and
    // leaves the link, since a link cannot carry the absence of one type.
    template <class T>
    void shareOut(Entity e)
    {
        if (!hasReaders(e)) {
            return;
        }
        if (resolve<T>(e) != nullptr) {
            forEachReader(e, [&](Entity reader) { takeShared<T>(*this, reader, e); });
            return;
        }
        std::vector<Entity> readers;
        forEachReader(e, [&](Entity reader) { readers.push_back(reader); });
        const Storage<T>* s = find<T>();
        for (Entity reader : readers) {
            if (s == nullptr || !s->contains(reader)) {
                detachSite(reader);
            }
        }
    }

    // Whether `copy` holds no T while `site` gives one.
    template <class T>
    static bool missesShared(const Registry& registry, Entity copy, Entity site)
    {
        const Storage<T>* s = registry.find<T>();
        return s != nullptr && !s->contains(copy) && registry.resolve<T>(site) != nullptr;
    }

    // Byte for byte for plain values; through == (of the type or of its one `value`) for the
    // others; never for a type with neither.
    template <class T>
    static bool sameShared(const T& a, const T& b)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            return std::memcmp(&a, &b, sizeof(T)) == 0;
        } else if constexpr (std::equality_comparable<T>) {
            return a == b;
        } else if constexpr (requires { a.value == b.value; }) {
            return a.value == b.value;
        } else {
            return false;
        }
    }

    template <class T>
    static void dropSameAsSites(Registry& registry)
    {
        Storage<T>* s = registry.find<T>();
        if (s == nullptr || s->empty()) {
            return;
        }
        const std::span<const Entity> held = s->entities();
        const std::span<const T> values = s->values();
        std::vector<std::uint8_t> drop(held.size(), 0);
        bool any = false;
        for (std::size_t pos = 0; pos < held.size(); ++pos) {
            const Entity site = registry.siteOf(held[pos]);
            const T* given = site != null ? registry.resolve<T>(site) : nullptr;
            if (given == nullptr) {
                continue;
            }
            const bool same = sameShared(*given, values[pos]);
            drop[pos] = same ? 1 : 0;
            any = any || same;
        }
        if (any) {
            s->removeInOrder(drop);
            s->shrinkToFit();
        }
    }

    // Every reader of the site (but those marked in skip) gets its own values of all shared
    // types; the links stay.
    void releaseReaders(Entity site, const std::vector<std::uint8_t>* skip);
    // Ends the links of the entity's readers and its own.
    void dropLinks(Entity e);

    template <class T>
    void clearOne()
    {
        if (Storage<T>* s = find<T>()) {
            s->clear();
        }
    }

    struct SharedType {
        void (*take)(Registry&, Entity reader, Entity from);
        bool (*misses)(const Registry&, Entity copy, Entity site);
        void (*dropSame)(Registry&);
        std::size_t index; // typeIndex of the type
    };

    EntityStorage entities_;
    SiteLinks sites_;
    std::vector<SharedType> sharedTypes_;            // one per shared storage
    std::vector<std::unique_ptr<SparseSet>> owned_; // order of creation
    std::vector<SparseSet*> ordered_;                // the same, for storages()
    std::vector<SparseSet*> byIndex_;                // by typeIndex, for typed lookups
    Context context_;
};

// Reads one shared type for many entities, its storage looked up once: what the storage's
// own tryGet is for other types.
template <class T>
class SharedReader {
public:
    explicit SharedReader(const Registry& registry) noexcept : registry_(&registry), storage_(registry.find<T>()) {}

    [[nodiscard]] explicit operator bool() const noexcept { return storage_ != nullptr; }

    [[nodiscard]] const T* tryGet(Entity e) const noexcept
    {
        return storage_ != nullptr ? registry_->resolveIn(*storage_, e) : nullptr;
    }
    [[nodiscard]] bool contains(Entity e) const noexcept { return tryGet(e) != nullptr; }

private:
    const Registry* registry_;
    const Storage<T>* storage_;
};

} // namespace ecs
