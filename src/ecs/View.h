#pragma once

#include "ecs/Storage.h"

#include <array>
#include <cstddef>
#include <tuple>
#include <utility>
#include <type_traits>

namespace ecs {

// Types a view leaves out: registry.view<A, B>(ecs::exclude<Deleted>).
template <class... T>
struct ExcludeList {};
template <class... T>
inline constexpr ExcludeList<T...> exclude{};

// Entities that have every component in T... and none of the excluded ones. The walk goes
// over the smallest of the included storages (chosen when the view is made), from its last
// slot to its first, so removing the visited entity's components during the walk is safe.
// A view of a const registry (T const-qualified) yields const values. A view over a storage
// that does not exist is empty; an excluded storage that does not exist excludes nothing.
template <std::size_t NExclude, class... T>
class View {
    static_assert(sizeof...(T) > 0, "a view needs at least one component type");

    template <class U>
    using StoragePtr = std::conditional_t<std::is_const_v<U>, const Storage<std::remove_const_t<U>>*,
        Storage<std::remove_const_t<U>>*>;

public:
    View(std::tuple<StoragePtr<T>...> storages, std::array<const SparseSet*, NExclude> excluded) noexcept
        : storages_(storages), excluded_(excluded)
    {
        driver_ = nullptr;
        bool missing = false;
        std::apply(
            [&](auto*... s) {
                ((s == nullptr ? (missing = true, void()) : (driver_ == nullptr || s->size() < driver_->size() ? (driver_ = s, void()) : void())), ...);
            },
            storages_);
        if (missing) {
            driver_ = nullptr;
        }
    }

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entity;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entity*;
        using reference = Entity;

        Iterator() = default;
        Iterator(const View* view, std::size_t pos) noexcept : view_(view), pos_(pos) { settle(); }

        Entity operator*() const noexcept { return view_->driver_->at(pos_ - 1); }
        Iterator& operator++() noexcept
        {
            pos_ = std::min(pos_ - 1, view_->driver_->size());
            settle();
            return *this;
        }
        Iterator operator++(int) noexcept
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const noexcept { return pos_ == other.pos_; }

    private:
        void settle() noexcept
        {
            while (pos_ > 0 && !view_->accepts(view_->driver_->at(pos_ - 1))) {
                --pos_;
            }
        }

        const View* view_ = nullptr;
        std::size_t pos_ = 0;
    };

    [[nodiscard]] Iterator begin() const noexcept
    {
        return driver_ == nullptr ? Iterator{} : Iterator{this, driver_->size()};
    }
    [[nodiscard]] Iterator end() const noexcept { return driver_ == nullptr ? Iterator{} : Iterator{this, 0}; }

    // fn(Entity, values...) with the values of the types that hold data (tags are passed
    // over), or fn(Entity).
    template <class Fn>
    void each(Fn&& fn) const
    {
        if (driver_ == nullptr) {
            return;
        }
        constexpr auto indices = std::index_sequence_for<T...>{};
        std::array<std::size_t, sizeof...(T)> positions{};
        for (std::size_t pos = driver_->size(); pos > 0; pos = std::min(pos - 1, driver_->size())) {
            const Entity e = driver_->at(pos - 1);
            // One sparse lookup per storage gives both the test and the value's slot.
            if (!locate(e, pos - 1, positions, indices) || excluded(e)) {
                continue;
            }
            if constexpr (std::is_invocable_v<Fn&, Entity>) {
                fn(e);
            } else {
                std::apply([&](auto&&... values) { fn(e, values...); }, dataAt(positions, indices));
            }
        }
    }

    [[nodiscard]] bool contains(Entity e) const noexcept { return driver_ != nullptr && accepts(e); }

    // The size of the storage the view walks: an upper bound of the number of entities.
    [[nodiscard]] std::size_t sizeHint() const noexcept { return driver_ == nullptr ? 0 : driver_->size(); }

    // Counts the entities (walks the view).
    [[nodiscard]] std::size_t count() const noexcept
    {
        std::size_t n = 0;
        for ([[maybe_unused]] Entity e : *this) {
            ++n;
        }
        return n;
    }

    [[nodiscard]] bool empty() const noexcept { return begin() == end(); }

    // U may be named with or without const.
    template <class U>
    [[nodiscard]] decltype(auto) get(Entity e) const noexcept
    {
        return storage<U>()->get(e);
    }

    template <class U>
    [[nodiscard]] auto* storage() const noexcept
    {
        return std::get<indexOf<U>()>(storages_);
    }

private:
    template <class U>
    static constexpr std::size_t indexOf() noexcept
    {
        constexpr bool matches[] = {std::is_same_v<std::remove_const_t<U>, std::remove_const_t<T>>...};
        for (std::size_t i = 0; i < sizeof...(T); ++i) {
            if (matches[i]) {
                return i;
            }
        }
        return sizeof...(T);
    }

    [[nodiscard]] bool accepts(Entity e) const noexcept
    {
        const SparseSet* driver = driver_;
        const bool all = std::apply(
            [e, driver](auto*... s) { return ((static_cast<const SparseSet*>(s) == driver || s->contains(e)) && ...); },
            storages_);
        return all && !excluded(e);
    }

    [[nodiscard]] bool excluded(Entity e) const noexcept
    {
        for (const SparseSet* x : excluded_) {
            if (x != nullptr && x->contains(e)) {
                return true;
            }
        }
        return false;
    }

    template <std::size_t... I>
    [[nodiscard]] bool locate(Entity e, std::size_t driverPos, std::array<std::size_t, sizeof...(T)>& positions,
        std::index_sequence<I...>) const noexcept
    {
        return ([&] {
            const auto* s = std::get<I>(storages_);
            positions[I] = static_cast<const SparseSet*>(s) == driver_ ? driverPos : s->position(e);
            return positions[I] < s->size();
        }() && ...);
    }

    template <std::size_t... I>
    [[nodiscard]] auto dataAt(const std::array<std::size_t, sizeof...(T)>& positions, std::index_sequence<I...>) const noexcept
    {
        return std::tuple_cat(valueAt<I>(positions[I])...);
    }

    template <std::size_t I>
    [[nodiscard]] auto valueAt(std::size_t slot) const noexcept
    {
        using U = std::tuple_element_t<I, std::tuple<T...>>;
        if constexpr (std::is_empty_v<U>) {
            return std::tuple<>{};
        } else {
            return std::forward_as_tuple(std::get<I>(storages_)->values()[slot]);
        }
    }

    std::tuple<StoragePtr<T>...> storages_;
    std::array<const SparseSet*, NExclude> excluded_;
    const SparseSet* driver_ = nullptr;
};

} // namespace ecs
