/*
 * Compares parallelSort with std::sort on the same values, from empty input to 200003 elements.
 */
#include "ui/analysis/ParallelSort.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(ParallelSortTest, SortsLikeStdSortAtEverySize) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (const std::size_t n : {0u, 1u, 1000u, 65536u, 200003u}) {
        std::vector<int> values(n);
        for (int& v : values) v = int(rng() % 5000);  // many ties
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end(), std::greater<>());
        parallelSort(values.begin(), values.end(), std::greater<>());
        EXPECT_EQ(values, expected) << n;
    }
}

}  // namespace
