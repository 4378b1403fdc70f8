#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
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

// The workers outlive each split: whatever limit a split is run under, no more bodies run
// at once than it allows, also after an earlier split started more workers.
TEST(ParallelChunksTest, NoMoreThreadsAtOnceThanTheLimit) {
    for (const unsigned threads : {16u, 3u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        chunkThreadLimit() = threads;
        std::atomic<int> running{0}, most{0};
        std::vector<int> seen(4000, 0);
        forEachChunk(seen.size(), 1, [&](std::size_t begin, std::size_t end, std::size_t) {
            const int now = running.fetch_add(1) + 1;
            for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (std::size_t i = begin; i < end; ++i) ++seen[i];
            running.fetch_sub(1);
        });
        EXPECT_LE(most.load(), static_cast<int>(threads));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
    }
    chunkThreadLimit() = 0;
}

// A body may split its own work, down several levels and with every worker busy: the
// inner chunks run on free workers or on the thread that asked for them, never waiting for
// a worker that thread itself occupies.
TEST(ParallelChunksTest, NestedSplitsFinishAndCoverTheirRanges) {
    chunkThreadLimit() = 4;
    constexpr std::size_t kOuter = 8, kMiddle = 8, kInner = 64;
    std::vector<std::atomic<int>> seen(kOuter * kMiddle * kInner);
    forEachChunk(kOuter, 1, [&](std::size_t ob, std::size_t oe, std::size_t) {
        for (std::size_t o = ob; o < oe; ++o) {
            forEachBlock(kMiddle, 1, [&](std::size_t mb, std::size_t me, std::size_t) {
                for (std::size_t m = mb; m < me; ++m) {
                    forEachChunk(kInner, 4, [&](std::size_t ib, std::size_t ie, std::size_t) {
                        for (std::size_t i = ib; i < ie; ++i) ++seen[(o * kMiddle + m) * kInner + i];
                    });
                }
            });
        }
    });
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;

    // A failure deep inside reaches the outermost caller, and the workers stay usable.
    EXPECT_THROW(forEachChunk(8, 1,
                              [](std::size_t begin, std::size_t end, std::size_t) {
                                  for (std::size_t o = begin; o < end; ++o)
                                      forEachChunk(64, 1, [o](std::size_t b, std::size_t, std::size_t) {
                                          if (o == 5 && b == 32) throw std::bad_alloc();
                                      });
                              }),
                 std::bad_alloc);
    std::atomic<int> after{0};
    forEachChunk(100, 1, [&](std::size_t begin, std::size_t end, std::size_t) { after += int(end - begin); });
    EXPECT_EQ(after.load(), 100);
    chunkThreadLimit() = 0;
}

// Every chunk still runs when one fails, and the failure that reaches the caller is the
// lowest chunk's, whichever thread finished first: the same error on any number of threads.
TEST(ParallelChunksTest, EveryChunkRunsAndTheLowestFailureWins) {
    chunkThreadLimit() = 8;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> ran(8);
        try {
            forEachChunk(8, 1, [&](std::size_t begin, std::size_t, std::size_t chunk) {
                ++ran[chunk];
                if (chunk == 2) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    throw std::out_of_range("chunk 2");
                }
                if (begin >= 5) throw std::length_error("later chunk");
            });
            FAIL() << "no exception";
        } catch (const std::out_of_range&) {
        } catch (const std::exception& e) {
            FAIL() << "the failure of a later chunk came through: " << e.what();
        }
        for (std::size_t c = 0; c < ran.size(); ++c) ASSERT_EQ(ran[c].load(), 1) << c;
    }
    chunkThreadLimit() = 0;
}
