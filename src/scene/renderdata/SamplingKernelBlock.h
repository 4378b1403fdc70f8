#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The fixed sampling kernel of the ambient-occlusion pass: sixteen rotations as half
// precision (cos, sin) pairs of the odd multiples of π/16 in a shuffled order, then a
// 64-word table read only by the occlusion shaders.
struct SamplingKernelBlock {
    std::array<std::array<std::uint16_t, 2>, 16> rotations{};
    std::array<std::uint32_t, 64> table{};
};

static_assert(sizeof(SamplingKernelBlock) == 320);
static_assert(offsetof(SamplingKernelBlock, table) == 64);

// The multiples n of π/16 of the rotations, in block order.
inline constexpr std::array<std::uint32_t, 16> kSamplingKernelMultiples = {1, 5,  27, 7,  19, 11, 21, 13,
                                                                           29, 3, 31, 9, 25, 15, 23, 17};

SamplingKernelBlock makeSamplingKernelBlock();
