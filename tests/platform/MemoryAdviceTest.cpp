#include "platform/MemoryAdvice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Every other block of 24 MiB in small blocks is freed: the holes stay with the allocator
// (none of them borders the end of its heap), so it holds at least 12 MiB free.
TEST(MemoryAdvice, FreeMemoryIsGivenBackOnlyFromTheAmountAsked) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only the system allocator tells what it holds free";
#else
    constexpr std::size_t kBlock = 4096, kBlocks = 6144;
    std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
    for (auto& block : blocks) {
        block.reset(new char[kBlock]);
        std::memset(block.get(), 1, kBlock);
    }
    for (std::size_t i = 0; i < kBlocks; i += 2) blocks[i].reset();
    const std::size_t held = Platform::freeMemoryHeld();
    EXPECT_GE(held, kBlocks / 2 * kBlock);

    EXPECT_FALSE(Platform::releaseFreeMemory(held + (std::size_t{1} << 30)));
    EXPECT_TRUE(Platform::releaseFreeMemory(kBlocks / 2 * kBlock));
    EXPECT_TRUE(Platform::releaseFreeMemory());  // no least amount: always asked
    // The blocks still held are untouched by the release.
    for (std::size_t i = 1; i < kBlocks; i += 2) ASSERT_EQ(blocks[i][kBlock - 1], 1);
#endif
}

}  // namespace
