#pragma once

#include "ecs/Entity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ecs {

// Membership of entity ids by their index, whole ids compared so that a reused slot does
// not count.
class EntityIdSet {
public:
    explicit EntityIdSet(std::span<const std::uint32_t> ids) {
        std::uint32_t largest = 0;
        for (const std::uint32_t id : ids) largest = std::max(largest, id & kIndexMask);
        slots_.assign(ids.empty() ? 0 : std::size_t{largest} + 1, kNone);
        for (const std::uint32_t id : ids) slots_[id & kIndexMask] = id;
    }
    bool contains(std::uint32_t id) const {
        const std::size_t index = id & kIndexMask;
        return index < slots_.size() && slots_[index] == id;
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> slots_;
};

}  // namespace ecs
