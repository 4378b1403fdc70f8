#pragma once

#include "ecs/SparseSet.h"
#include "ecs/TypeId.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace ecs {

// Walks a storage's entities from the last slot to the first. It holds a position, not a
// pointer, so removing the current entity (swap-and-pop brings an already visited one into
// its slot) or appending new ones (not visited) during the walk is safe.
class EntityIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entity;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entity*;
    using reference = Entity;

    EntityIterator() = default;
    EntityIterator(const std::vector<Entity>* packed, std::size_t pos) noexcept : packed_(packed), pos_(pos) {}

    Entity operator*() const noexcept { return (*packed_)[pos_ - 1]; }
    EntityIterator& operator++() noexcept
    {
        --pos_;
        // A removal during the walk may shrink the list below the current position.
        if (pos_ > packed_->size()) {
            pos_ = packed_->size();
        }
        return *this;
    }
    EntityIterator operator++(int) noexcept
    {
        EntityIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const EntityIterator& other) const noexcept { return pos_ == other.pos_; }

    // Slot of the current entity.
    [[nodiscard]] std::size_t position() const noexcept { return pos_ - 1; }

private:
    const std::vector<Entity>* packed_ = nullptr;
    std::size_t pos_ = 0;
};

// The storage of one component type: a sparse set plus, for types with data, the values in
// the same packed order. Types without members (tags) keep no values at all. Values may move
// when other elements are removed or the storage is sorted, so hold no pointer across edits.
template <class T>
class Storage final : public SparseSet {
    static_assert(std::is_same_v<T, std::remove_cvref_t<T>>, "storage of a plain type");
    static_assert(std::is_move_constructible_v<T> && std::is_move_assignable_v<T>,
        "components move on removal and sort");

public:
    using value_type = T;
    static constexpr bool kIsTag = std::is_empty_v<T>;

    Storage() noexcept : SparseSet(ecs::typeId<T>, ecs::typeName<T>, !kIsTag, kIsTag ? 0 : sizeof(T)) {}

    // What emplace, replace and patch return: the value, or nothing for tags.
    using Ref = std::conditional_t<kIsTag, void, T&>;

    // Adds the component. An entity that already has it gets the new value instead (and the
    // update signal, not a second construct), so an element is never held twice.
    template <class... Args>
    Ref emplace(Entity e, Args&&... args)
    {
        const std::uint32_t slot = sparseSlot(toIndex(e));
        if (slot != kAbsent) {
            if ((slot >> kIndexBits) == toVersion(e)) {
                return assign(e, std::forward<Args>(args)...);
            }
            // An element left by an older id of the same index (only possible when a caller
            // bypassed the registry) would otherwise stay behind unreachable.
            remove(packed_[slot & kIndexMask]);
        }
        return add(e, std::forward<Args>(args)...);
    }

    template <class... Args>
    Ref emplaceOrReplace(Entity e, Args&&... args)
    {
        return emplace(e, std::forward<Args>(args)...);
    }

    // Replaces the value of a present component and fires the update signal. An absent one
    // is added (a fault in the caller, caught by the assert in debug builds).
    template <class... Args>
    Ref replace(Entity e, Args&&... args)
    {
        assert(contains(e) && "replace of an absent component");
        if (!contains(e)) {
            return add(e, std::forward<Args>(args)...);
        }
        return assign(e, std::forward<Args>(args)...);
    }

    // Edits a present component in place, then fires the update signal.
    template <class... Fn>
    Ref patch(Entity e, Fn&&... fn)
    {
        assert(contains(e) && "patch of an absent component");
        ++edits_;
        if constexpr (kIsTag) {
            (std::forward<Fn>(fn)(), ...);
            notify(onUpdate_, e);
        } else {
            T& value = values_[position(e)];
            (std::forward<Fn>(fn)(value), ...);
            notify(onUpdate_, e);
            return values_[position(e)];
        }
    }

    [[nodiscard]] T& get(Entity e) noexcept
        requires(!kIsTag)
    {
        assert(contains(e) && "get of an absent component");
        return values_[position(e)];
    }
    [[nodiscard]] const T& get(Entity e) const noexcept
        requires(!kIsTag)
    {
        assert(contains(e) && "get of an absent component");
        return values_[position(e)];
    }
    [[nodiscard]] T* tryGet(Entity e) noexcept
        requires(!kIsTag)
    {
        const std::size_t pos = position(e);
        return pos < values_.size() ? &values_[pos] : nullptr;
    }
    [[nodiscard]] const T* tryGet(Entity e) const noexcept
        requires(!kIsTag)
    {
        const std::size_t pos = position(e);
        return pos < values_.size() ? &values_[pos] : nullptr;
    }

    // Removal that expects the component to be present.
    void erase(Entity e)
    {
        [[maybe_unused]] const bool removed = remove(e);
        assert(removed && "erase of an absent component");
    }

    void clear() override
    {
        if (!onDestroy_.empty()) {
            // A listener may look at the storage, so remove one by one, last slot first.
            while (!packed_.empty()) {
                remove(packed_.back());
            }
            return;
        }
        clearEntities();
        if constexpr (!kIsTag) {
            values_.clear();
        }
    }

    bool emplaceDefault(Entity e) override
    {
        if constexpr (std::is_default_constructible_v<T>) {
            emplace(e);
            return true;
        } else {
            return false;
        }
    }

    // Values in slot order, first to last, parallel to entities(); for copying pools out
    // and back in bulk.
    [[nodiscard]] std::span<T> values() noexcept
        requires(!kIsTag)
    {
        return values_;
    }
    [[nodiscard]] std::span<const T> values() const noexcept
        requires(!kIsTag)
    {
        return values_;
    }
    [[nodiscard]] const void* rawValues() const noexcept override
    {
        if constexpr (kIsTag) {
            return nullptr;
        } else {
            return values_.data();
        }
    }
    [[nodiscard]] void* rawValues() noexcept override
    {
        if constexpr (kIsTag) {
            return nullptr;
        } else {
            return values_.data();
        }
    }

    // Iteration order: last slot to first.
    [[nodiscard]] EntityIterator begin() const noexcept { return {&packed_, packed_.size()}; }
    [[nodiscard]] EntityIterator end() const noexcept { return {&packed_, 0}; }

    // fn(Entity, T&) (fn(Entity) for tags), last slot to first. Removing the visited entity
    // from this storage inside fn is allowed.
    template <class Fn>
    void each(Fn&& fn)
    {
        for (std::size_t pos = packed_.size(); pos > 0; pos = std::min(pos - 1, packed_.size())) {
            if constexpr (kIsTag) {
                fn(packed_[pos - 1]);
            } else {
                fn(packed_[pos - 1], values_[pos - 1]);
            }
        }
    }
    template <class Fn>
    void each(Fn&& fn) const
    {
        for (std::size_t pos = packed_.size(); pos > 0; pos = std::min(pos - 1, packed_.size())) {
            if constexpr (kIsTag) {
                fn(packed_[pos - 1]);
            } else {
                fn(packed_[pos - 1], std::as_const(values_[pos - 1]));
            }
        }
    }

    // Reorders the storage so that iteration (last slot to first) follows `compare`, which
    // takes two values (const T&) or two entities. Every element is moved with its entity.
    // Ties end in no particular order.
    template <class Compare>
    void sort(Compare compare)
    {
        const std::size_t n = packed_.size();
        if (n < 2) {
            return;
        }
        std::vector<std::uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        // Sorted descending in slot order, which is ascending in iteration order.
        if constexpr (!kIsTag && std::is_invocable_r_v<bool, Compare&, const T&, const T&>) {
            std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return compare(std::as_const(values_[b]), std::as_const(values_[a])); });
        } else {
            static_assert(std::is_invocable_r_v<bool, Compare&, Entity, Entity>,
                "compare takes two values or two entities");
            std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return compare(packed_[b], packed_[a]); });
        }
        applyOrder(order);
    }

    // Like sort(), with each element's key (key(Entity) -> std::uint64_t) computed once for a
    // storage in order and at most twice otherwise:
    // iteration follows ascending keys, equal keys keep their slot order, and a storage that
    // already follows the keys (or their reverse) is not sorted again.
    template <class Key>
    void sortByKey(Key key)
    {
        const std::size_t n = packed_.size();
        if (n < 2) {
            return;
        }
        // Most calls find the storage in order: that is checked before anything is
        // allocated, since a large list's fresh pages cost more than computing its keys twice.
        std::uint64_t previous = static_cast<std::uint64_t>(key(packed_[0]));
        std::size_t checked = 1;
        for (; checked < n; ++checked) {
            const auto current = static_cast<std::uint64_t>(key(packed_[checked]));
            if (current > previous) {
                break;
            }
            previous = current;
        }
        if (checked == n) {
            return;
        }
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
        for (std::size_t pos = 0; pos < n; ++pos) {
            keyed[pos] = {static_cast<std::uint64_t>(key(packed_[pos])), static_cast<std::uint32_t>(pos)};
        }
        // Slot order is descending key.
        const auto before = [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        };
        std::vector<std::uint32_t> order(n);
        const bool reversed = std::adjacent_find(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first >= b.first;
        }) == keyed.end();
        if (reversed) {
            for (std::size_t pos = 0; pos < n; ++pos) {
                order[pos] = static_cast<std::uint32_t>(n - 1 - pos);
            }
        } else {
            // Usually a sorted storage with a batch appended: sort the tail and merge it in,
            // which gives what a whole sort gives, `before` being a total order.
            const auto sortedEnd = std::is_sorted_until(keyed.begin(), keyed.end(), before);
            std::sort(sortedEnd, keyed.end(), before);
            std::inplace_merge(keyed.begin(), sortedEnd, keyed.end(), before);
            for (std::size_t pos = 0; pos < n; ++pos) {
                order[pos] = keyed[pos].second;
            }
        }
        keyed = {};
        applyOrder(order);
    }

    // Puts the elements in the slot order given: `wanted[pos]` is the entity that ends up in
    // slot pos. It must name every held entity once. Fires no signals.
    void arrange(std::span<const Entity> wanted)
    {
        assert(wanted.size() == packed_.size() && "an arrangement names every element");
        if constexpr (kIsTag) {
            // Nothing but the entities moves: only the slots that change are written.
            for (std::size_t pos = 0; pos < wanted.size(); ++pos) {
                if (packed_[pos] != wanted[pos]) {
                    packed_[pos] = wanted[pos];
                    setSlot(wanted[pos], pos);
                }
            }
            return;
        }
        std::vector<std::uint32_t> order(wanted.size());
        for (std::size_t pos = 0; pos < wanted.size(); ++pos) {
            order[pos] = static_cast<std::uint32_t>(position(wanted[pos]));
        }
        applyOrder(order);
    }

    // Appends the component to every entity of the batch, none of which may hold it yet,
    // with value(i) for the i-th (nothing for tags); the storage grows once. Fires the
    // construct signal per entity when it has listeners.
    template <class Value>
    void appendBatch(std::span<const Entity> batch, Value value)
    {
        reserve(packed_.size() + batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            assert(sparseSlot(toIndex(batch[i])) == kAbsent && "batch append of a held element");
            if constexpr (!kIsTag) {
                values_.push_back(value(i));
            }
            pushEntity(batch[i]);
            notify(onConstruct_, batch[i]);
        }
    }
    void appendBatch(std::span<const Entity> batch)
        requires(kIsTag || std::is_default_constructible_v<T>)
    {
        if constexpr (kIsTag) {
            appendBatch(batch, [](std::size_t) { return 0; });
        } else {
            appendBatch(batch, [](std::size_t) { return T{}; });
        }
    }

    // Exchanges the elements (entity and value) of two slots. Fires no signals: for putting
    // an element back where a removal took it from.
    void swapSlots(std::size_t a, std::size_t b)
    {
        if (a == b) {
            return;
        }
        swapEntities(a, b);
        if constexpr (!kIsTag) {
            std::swap(values_[a], values_[b]);
        }
    }

    // Removes the elements at the positions `drop` marks (slot order; shorter means kept),
    // keeping the others in their order. Fires no signals: for rebuilding a storage.
    void removeInOrder(const std::vector<std::uint8_t>& drop)
    {
        ++edits_;
        std::size_t kept = 0;
        for (std::size_t pos = 0; pos < packed_.size(); ++pos) {
            const Entity e = packed_[pos];
            if (pos < drop.size() && drop[pos] != 0) {
                clearSlot(e);
                continue;
            }
            if (kept != pos) {
                packed_[kept] = e;
                if constexpr (!kIsTag) {
                    values_[kept] = std::move(values_[pos]);
                }
            }
            setSlot(e, kept);
            ++kept;
        }
        packed_.resize(kept);
        if constexpr (!kIsTag) {
            values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(kept), values_.end());
        }
    }

private:
    template <class... Args>
    Ref add(Entity e, Args&&... args)
    {
        if constexpr (kIsTag) {
            pushEntity(e);
            notify(onConstruct_, e);
        } else {
            if constexpr (std::is_aggregate_v<T>) {
                values_.push_back(T{std::forward<Args>(args)...});
            } else {
                values_.emplace_back(std::forward<Args>(args)...);
            }
            pushEntity(e);
            if (onConstruct_.empty()) {
                return values_.back();
            }
            notify(onConstruct_, e);
            return values_[position(e)]; // a listener may have moved it
        }
    }

    template <class... Args>
    Ref assign(Entity e, Args&&... args)
    {
        ++edits_;
        if constexpr (kIsTag) {
            notify(onUpdate_, e);
        } else {
            T& value = values_[position(e)];
            if constexpr (std::is_aggregate_v<T>) {
                value = T{std::forward<Args>(args)...};
            } else {
                value = T(std::forward<Args>(args)...);
            }
            notify(onUpdate_, e);
            return values_[position(e)];
        }
    }

    // Slot i receives the element that was at order[i]; moves each element once per cycle.
    void applyOrder(std::vector<std::uint32_t>& order)
    {
        const std::size_t n = order.size();
        for (std::size_t start = 0; start < n; ++start) {
            if (order[start] == start) {
                continue;
            }
            Entity heldEntity = packed_[start];
            [[maybe_unused]] auto heldValue = takeValue(start);
            std::size_t current = start;
            while (order[current] != start) {
                const std::size_t next = order[current];
                packed_[current] = packed_[next];
                moveValue(current, next);
                order[current] = static_cast<std::uint32_t>(current);
                current = next;
            }
            packed_[current] = heldEntity;
            putValue(current, heldValue);
            order[current] = static_cast<std::uint32_t>(current);
        }
        for (std::size_t pos = 0; pos < n; ++pos) {
            setSlot(packed_[pos], pos);
        }
    }

    auto takeValue(std::size_t pos)
    {
        if constexpr (kIsTag) {
            return 0;
        } else {
            return T(std::move(values_[pos]));
        }
    }
    void moveValue(std::size_t to, std::size_t from)
    {
        if constexpr (!kIsTag) {
            values_[to] = std::move(values_[from]);
        }
    }
    template <class V>
    void putValue(std::size_t pos, V& held)
    {
        if constexpr (!kIsTag) {
            values_[pos] = std::move(held);
        }
    }

    void eraseValueAt(std::size_t pos, std::size_t last) override
    {
        if constexpr (!kIsTag) {
            if (pos != last) {
                values_[pos] = std::move(values_[last]);
            }
            values_.pop_back();
        }
    }

    void reserveValues(std::size_t n) override
    {
        if constexpr (!kIsTag) {
            reserveAhead(values_, n);
        }
    }
    void shrinkValues() override
    {
        if constexpr (!kIsTag) {
            values_.shrink_to_fit();
        }
    }

    struct NoValues {};
    [[no_unique_address]] std::conditional_t<kIsTag, NoValues, std::vector<T>> values_;
};

} // namespace ecs
