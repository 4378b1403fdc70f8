#pragma once

#include "scene/ParallelChunks.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

// std::sort for long lists on several threads: the chunks are sorted side by side, then
// merged pairwise, each round's merges side by side. Short lists take std::sort.
template <class It, class Compare>
void parallelSort(It first, It last, Compare compare) {
    constexpr std::size_t kSmallestChunk = 32768;
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    if (n < 2 * kSmallestChunk || chunkCount(n, kSmallestChunk) < 2) {
        std::sort(first, last, compare);
        return;
    }
    const auto at = [first](std::size_t i) { return first + static_cast<std::ptrdiff_t>(i); };
    // Chunk c ends at ends[c]; empty trailing chunks end where the list does.
    std::vector<std::size_t> ends(chunkCount(n, kSmallestChunk), n);
    forEachChunk(n, kSmallestChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        std::sort(at(begin), at(end), compare);
        ends[chunk] = end;
    });
    std::vector<std::size_t> bounds{0};
    bounds.insert(bounds.end(), ends.begin(), ends.end());
    while (bounds.size() > 2) {
        const std::size_t pairs = (bounds.size() - 1) / 2;
        forEachChunk(pairs, 1, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i)
                std::inplace_merge(at(bounds[2 * i]), at(bounds[2 * i + 1]), at(bounds[2 * i + 2]), compare);
        });
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
        if (merged.back() != bounds.back()) merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}
