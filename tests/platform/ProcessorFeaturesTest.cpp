/*
 * Feeds made-up processor words to the feature check, so the set it names does not depend on the
 * machine running the test, and compares the process queries with facts about the running test
 * binary.
 */
#include "platform/ProcessorFeatures.h"
#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr std::uint32_t bit(int n) { return 1u << n; }
constexpr std::uint32_t kSse = bit(0) | bit(19) | bit(20);
constexpr std::uint32_t kAvx = bit(26) | bit(27) | bit(28);
constexpr std::uint32_t kFma = bit(12);

TEST(ProcessorFeatures, FirstMissingInstructionSetIsNamed) {
    struct Case { Platform::CpuidWords words; std::string_view expected; };
    // The fifth row has bit 5 set but a highest leaf of 6, so the third word must not count and
    // AVX2 is missing; the sixth row has leaf 7 but lacks the bit.
    const Case cases[] = {
        {{0, kSse | kFma | kAvx, bit(5)}, "SSE 4.2"},                // no standard leaves at all
        {{7, (kSse & ~bit(20)) | kFma | kAvx, bit(5)}, "SSE 4.2"},   // SSE4.2 missing
        {{7, kSse | kAvx, bit(5)}, "FMA"},                           // AVX without FMA reports FMA
        {{7, kSse | kFma | bit(26) | bit(28), bit(5)}, "AVX"},        // OSXSAVE missing
        {{6, kSse | kFma | kAvx, bit(5)}, "AVX2"},                   // highest leaf below 7
        {{7, kSse | kFma | kAvx, 0}, "AVX2"},
        {{7, kSse | kFma | kAvx, bit(5)}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform::missingProcessorFeature(c.words), c.expected);
}

TEST(ProcessInfo, ExecutablePathIsThisTestBinary) {
    const std::filesystem::path exe = Platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exe.is_absolute());
    // Renaming the test program breaks this check.
    EXPECT_EQ(exe.filename(), "platform_tests");
    EXPECT_GT(Platform::currentThreadId(), 0u);
}

TEST(ProcessInfo, CpuSecondsGrowWithWorkDone) {
    const double before = Platform::processCpuSeconds();
    // Volatile keeps the compiler from dropping the loop, which would leave the second reading
    // nothing to count.
    volatile double sink = 0.0;
    for (int i = 0; i < 20'000'000; ++i) sink = sink + 1e-9 * i;
    const double after = Platform::processCpuSeconds();
    EXPECT_GT(before, 0.0);
    EXPECT_GT(after, before);
}

} // namespace
