#pragma once

#include "scene/ParallelChunks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The items 0 … n-1 in sets, joined pair by pair; a set's root is its smallest item, so
// the roots do not depend on the order of the joins.
class DisjointSets {
public:
    // Every item in a set of its own; a large table is first touched on every core.
    explicit DisjointSets(std::size_t n)
        : parent_(constructedOnEveryCore<std::uint32_t>(n, [](std::size_t i) { return static_cast<std::uint32_t>(i); })) {}

    // The root of x's set, halving the path on the way.
    std::uint32_t find(std::uint32_t x) {
        while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
        return x;
    }
    void join(std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }

private:
    UntouchedArray<std::uint32_t> parent_;
};
