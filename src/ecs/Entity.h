#pragma once

#include <cstdint>
#include <functional>

namespace ecs {

// An id is stored as it is in components, snapshots and documents, so its layout is fixed:
// bits 0-23 the index, bits 24-31 the version.
enum class Entity : std::uint32_t {};

inline constexpr std::uint32_t kIndexBits = 24;
inline constexpr std::uint32_t kIndexMask = 0xFFFFFFu;
inline constexpr std::uint32_t kVersionMask = 0xFFu;
// The all-ones version is never handed out: it marks the null id, and an index whose version
// would reach it is retired for good, so no stale id can ever become valid again.
inline constexpr std::uint32_t kRetiredVersion = 0xFFu;
inline constexpr std::uint32_t kNullIndex = 0xFFFFFFu;

inline constexpr Entity null{0xFFFFFFFFu};

[[nodiscard]] constexpr std::uint32_t toIntegral(Entity e) noexcept { return static_cast<std::uint32_t>(e); }
[[nodiscard]] constexpr std::uint32_t toIndex(Entity e) noexcept { return toIntegral(e) & kIndexMask; }
[[nodiscard]] constexpr std::uint32_t toVersion(Entity e) noexcept { return toIntegral(e) >> kIndexBits; }
[[nodiscard]] constexpr Entity makeEntity(std::uint32_t index, std::uint32_t version) noexcept
{
    return Entity{(index & kIndexMask) | ((version & kVersionMask) << kIndexBits)};
}
[[nodiscard]] constexpr Entity toEntity(std::uint32_t raw) noexcept { return Entity{raw}; }

// Many readers treat any id with the null index as null, whatever its version.
[[nodiscard]] constexpr bool isNull(Entity e) noexcept { return toIndex(e) == kNullIndex; }

} // namespace ecs
