#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"

namespace Scene::detail {

// The kind test shared by every manager: alive (under one shared lock), then the tag
// (under a second); a null id takes no lock.
template <class... Tags>
bool isKind(const Structure& structure, std::uint32_t id) {
    if (isNullEntity(id)) return false;
    if (!structure.entityPool.isAlive(id)) return false;
    std::shared_lock lock(structure.registryMutex);
    return structure.registry.containsAny<Tags...>(toEntity(id));
}

// Below this many entities a storage's share of a batch costs less than starting a thread.
inline constexpr std::size_t kStorageTaskBatch = 16384;

// One storage's share of a batch of new entities: it grows and fills that storage only.
struct StorageColumn {
    std::size_t bytes;  // about what it writes: the largest are started first
    std::function<void()> fill;
};

// Fills every column of a batch of `entities`: in order when a storage has a listener to
// call; otherwise, for large batches, on every core at once (the caller's write lock covers
// the helpers), which also spreads the cost of touching the grown storages' fresh pages.
// The largest start first, so that no large one starts last and keeps the others waiting.
inline void fillColumns(std::vector<StorageColumn>& columns, bool listened, std::size_t entities) {
    if (listened || entities < kStorageTaskBatch) {
        for (const StorageColumn& column : columns) column.fill();
        return;
    }
    std::stable_sort(columns.begin(), columns.end(),
                     [](const StorageColumn& a, const StorageColumn& b) { return a.bytes > b.bytes; });
    std::atomic<std::size_t> next{0};
    forEachChunk(columns.size(), 1, [&](std::size_t, std::size_t, std::size_t) {
        for (std::size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < columns.size();) columns[c].fill();
    });
}

inline void attachFlags(ecs::Registry& registry, ecs::Entity e) {
    registry.emplace<RenderableComponent>(e);
    registry.emplace<VisibleComponent>(e);
    registry.emplace<SelectableComponent>(e);
    registry.emplace<EnableLightingComponent>(e);
}

}  // namespace Scene::detail
