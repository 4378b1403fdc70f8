#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ecs {

namespace detail {

template <class T>
constexpr std::string_view prettyName() noexcept
{
    return __PRETTY_FUNCTION__;
}

template <class T>
constexpr std::string_view extractTypeName() noexcept
{
    // "constexpr std::string_view ecs::detail::prettyName() [with T = Foo; ...]"
    constexpr std::string_view full = prettyName<T>();
    constexpr std::string_view key = "T = ";
    constexpr auto start = full.find(key) + key.size();
    constexpr auto end = full.find_first_of(";]", start);
    return full.substr(start, end - start);
}

constexpr std::uint32_t fnv1a(std::string_view text) noexcept
{
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

inline std::size_t nextTypeIndex() noexcept
{
    static std::atomic<std::size_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace detail

template <class T>
inline constexpr std::string_view typeName = detail::extractTypeName<T>();

// Stable across runs and builds (a hash of the type's name), for keys that are looked up
// by number from outside: pool enumeration, undo tables, event pools.
template <class T>
inline constexpr std::uint32_t typeId = detail::fnv1a(typeName<T>);

// Dense, process-local index for O(1) lookups; differs between runs, never store it.
template <class T>
[[nodiscard]] std::size_t typeIndex() noexcept
{
    static const std::size_t index = detail::nextTypeIndex();
    return index;
}

} // namespace ecs
