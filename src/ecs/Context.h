/*
 * Stores one heap-allocated value per type in a table indexed by typeIndex, so a lookup is a
 * bounds check and a cast. emplace and insertOrAssign look first and reach insert only for an
 * absent type; insert fills the type's slot and notes its index in order_. The two vectors must
 * agree: an index stands in order_ once while its slot holds a value, and clear walks that list
 * backwards.
 */
#pragma once

#include "ecs/TypeId.h"

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace ecs {

// Values that belong to the registry as a whole (one per type), such as a document's
// settings. Lookups never insert, so they are safe under a shared lock.
class Context {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    Context(Context&&) noexcept = default;
    Context& operator=(Context&&) noexcept = default;
    ~Context() { clear(); }

    // Constructs the value when the type has none; returns the held value either way.
    template <class T, class... Args>
    T& emplace(Args&&... args)
    {
        if (T* found = find<T>()) {
            return *found;
        }
        return insert<T>(std::forward<Args>(args)...);
    }

    // Inserts the value, or replaces the held one.
    template <class T, class... Args>
    T& insertOrAssign(Args&&... args)
    {
        // Assigning into the held object keeps its address and its place in the destruction order,
        // so pointers from find stay usable.
        if (T* found = find<T>()) {
            *found = make<T>(std::forward<Args>(args)...);
            return *found;
        }
        return insert<T>(std::forward<Args>(args)...);
    }
    template <class T>
    T& insertOrAssign(T&& value)
        requires(!std::is_lvalue_reference_v<T>)
    {
        // Naming both template arguments picks the variadic overload above; this one takes a
        // single type, so the call cannot come back here.
        return insertOrAssign<T, T>(std::move(value));
    }

    template <class T>
    [[nodiscard]] T* find() noexcept
    {
        const std::size_t index = typeIndex<T>();
        return index < slots_.size() ? static_cast<T*>(slots_[index].value) : nullptr;
    }
    template <class T>
    [[nodiscard]] const T* find() const noexcept
    {
        const std::size_t index = typeIndex<T>();
        return index < slots_.size() ? static_cast<const T*>(slots_[index].value) : nullptr;
    }

    // The value must exist.
    template <class T>
    [[nodiscard]] T& get() noexcept { return *find<T>(); }
    template <class T>
    [[nodiscard]] const T& get() const noexcept { return *find<T>(); }

    template <class T>
    [[nodiscard]] bool contains() const noexcept { return find<T>() != nullptr; }

    template <class T>
    bool erase() noexcept
    {
        const std::size_t index = typeIndex<T>();
        if (index >= slots_.size() || slots_[index].value == nullptr) {
            return false;
        }
        destroy(slots_[index]);
        // Without this a type inserted again would be listed twice. Insert A and B, erase A,
        // insert A: the order is B, A, and clear destroys A first.
        std::erase(order_, index);
        return true;
    }

    void clear() noexcept
    {
        // Reverse order of insertion, as members of a class would go.
        for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
            if (slots_[*it].value != nullptr) {
                destroy(slots_[*it]);
            }
        }
        order_.clear();
    }

private:
    struct Slot {
        void* value = nullptr;
        void (*deleter)(void*) = nullptr;
    };

    template <class T, class... Args>
    static T make(Args&&... args)
    {
        // Aggregates take braces. Other types take parentheses, so a std::vector of int made from
        // 3 and 0 has three zeros, not the two elements 3 and 0.
        if constexpr (std::is_aggregate_v<T>) {
            return T{std::forward<Args>(args)...};
        } else {
            return T(std::forward<Args>(args)...);
        }
    }

    template <class T, class... Args>
    T& insert(Args&&... args)
    {
        const std::size_t index = typeIndex<T>();
        if (index >= slots_.size()) {
            slots_.resize(index + 1);
        }
        T* value = nullptr;
        if constexpr (std::is_aggregate_v<T>) {
            value = new T{std::forward<Args>(args)...};
        } else {
            value = new T(std::forward<Args>(args)...);
        }
        // The lambda captures nothing, so it converts to a plain function pointer that still knows
        // T once the value is only a void pointer.
        slots_[index] = Slot{value, [](void* p) { delete static_cast<T*>(p); }};
        order_.push_back(index);
        return *value;
    }

    static void destroy(Slot& slot) noexcept
    {
        slot.deleter(slot.value);
        slot = Slot{};
    }

    std::vector<Slot> slots_;
    std::vector<std::size_t> order_;
};

} // namespace ecs
