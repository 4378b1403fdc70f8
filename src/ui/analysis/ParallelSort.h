#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

// std::sort for long lists on several threads: the chunks are sorted side by side, then
// merged pairwise, each round's merges side by side. Short lists take std::sort.
template <class It, class Compare>
void parallelSort(It first, It last, Compare compare) {
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (n < 65536 || threads < 2) {
        std::sort(first, last, compare);
        return;
    }
    std::vector<It> bounds;
    for (std::size_t t = 0; t <= threads; ++t) bounds.push_back(first + static_cast<std::ptrdiff_t>(n * t / threads));
    const auto sideBySide = [](std::size_t count, const std::function<void(std::size_t)>& work) {
        std::vector<std::thread> pool;
        for (std::size_t i = 1; i < count; ++i) pool.emplace_back(work, i);
        if (count > 0) work(0);
        for (std::thread& t : pool) t.join();
    };
    sideBySide(threads, [&](std::size_t i) { std::sort(bounds[i], bounds[i + 1], compare); });
    while (bounds.size() > 2) {
        const std::size_t pairs = (bounds.size() - 1) / 2;
        sideBySide(pairs, [&](std::size_t i) { std::inplace_merge(bounds[2 * i], bounds[2 * i + 1], bounds[2 * i + 2], compare); });
        std::vector<It> merged;
        for (std::size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
        if (merged.back() != bounds.back()) merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}
