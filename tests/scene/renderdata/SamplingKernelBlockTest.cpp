/*
 * Checks that the kernel block holds the rotations by n·π/16 for the sixteen odd n below 32, each
 * stored as a cosine and a sine in half precision, and that its table is all zeros.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/SamplingKernelBlock.h"

namespace {

TEST(SamplingKernelBlock, HoldsTheSixteenOddRotationsInHalfPrecision) {
    const SamplingKernelBlock block = makeSamplingKernelBlock();
    std::set<std::uint32_t> multiples(kSamplingKernelMultiples.begin(), kSamplingKernelMultiples.end());
    EXPECT_EQ(multiples.size(), 16u);
    for (std::size_t k = 0; k < 16; ++k) {
        const std::uint32_t n = kSamplingKernelMultiples[k];
        EXPECT_EQ(n % 2, 1u);
        EXPECT_LT(n, 32u);
        const float a = static_cast<float>(n) * 3.1415927f / 16.0f;
        EXPECT_EQ(block.rotations[k][0], floatToHalf(std::cos(a))) << k;
        EXPECT_EQ(block.rotations[k][1], floatToHalf(std::sin(a))) << k;
    }
    // n = 1 comes first: cos(π/16) = 0.98079 and sin(π/16) = 0.19509, up to the rounding of a
    // half.
    EXPECT_NEAR(halfToFloat(block.rotations[0][0]), 0.98079f, 1e-3f);
    EXPECT_NEAR(halfToFloat(block.rotations[0][1]), 0.19509f, 1e-3f);
    for (const std::uint32_t word : block.table) EXPECT_EQ(word, 0u);
}

}  // namespace
