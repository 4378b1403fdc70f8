#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "scene/ParallelChunks.h"

TEST(ParallelChunksTest, ChunksCoverTheRangeOnceAndPassFailuresOn) {
    struct Row {
        const char* name;
        std::size_t count, minChunk;
        unsigned threads;
    };
    const Row rows[] = {{"empty", 0, 4, 8}, {"fewer than a chunk", 3, 4, 8}, {"serial", 1000, 4, 1},
                        {"uneven split", 1001, 10, 7}, {"more threads than chunks", 25, 10, 16}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chunkThreadLimit() = row.threads;
        std::vector<int> seen(row.count, 0);
        std::vector<char> chunkUsed(chunkCount(row.count, row.minChunk), 0);
        forEachChunk(row.count, row.minChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
            chunkUsed[chunk] = 1;
            for (std::size_t i = begin; i < end; ++i) ++seen[i];
        });
        for (std::size_t i = 0; i < row.count; ++i) ASSERT_EQ(seen[i], 1) << i;
        EXPECT_LE(chunkUsed.size(), std::max<std::size_t>(1, row.threads));
    }
    chunkThreadLimit() = 4;
    EXPECT_THROW(forEachChunk(100, 1,
                              [](std::size_t begin, std::size_t, std::size_t) {
                                  if (begin > 0) throw std::bad_alloc();
                              }),
                 std::bad_alloc);
    chunkThreadLimit() = 0;
}

// Blocks go to whichever worker is free: every item is still visited once, by a worker
// numbered below the count that scratch space is sized for, and a failure reaches the caller.
TEST(ParallelChunksTest, BlocksCoverTheRangeOnceAndPassFailuresOn) {
    struct Row {
        const char* name;
        std::size_t count, block;
        unsigned threads;
    };
    const Row rows[] = {{"empty", 0, 4, 8}, {"one short block", 3, 4, 8}, {"serial", 1000, 16, 1},
                        {"uneven last block", 1001, 10, 7}, {"more threads than blocks", 25, 10, 16}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chunkThreadLimit() = row.threads;
        const std::size_t workers = chunkCount(row.count, row.block);
        std::vector<int> seen(row.count, 0);
        std::vector<char> workerUsed(workers, 0);
        forEachBlock(row.count, row.block, [&](std::size_t begin, std::size_t end, std::size_t worker) {
            ASSERT_LT(worker, workers);
            ASSERT_LE(end - begin, row.block);
            ASSERT_EQ(begin % row.block, 0u);
            workerUsed[worker] = 1;
            for (std::size_t i = begin; i < end; ++i) ++seen[i];
        });
        for (std::size_t i = 0; i < row.count; ++i) ASSERT_EQ(seen[i], 1) << i;
    }
    chunkThreadLimit() = 4;
    EXPECT_THROW(forEachBlock(1000, 1,
                              [](std::size_t begin, std::size_t, std::size_t) {
                                  if (begin == 500) throw std::bad_alloc();
                              }),
                 std::bad_alloc);
    chunkThreadLimit() = 0;
}
