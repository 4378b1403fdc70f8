#pragma once

#include <cstdint>
#include <string_view>

namespace Platform {

// The CPUID words the processor test looks at.
struct CpuidWords {
    std::uint32_t highestLeaf = 0; // leaf 0, EAX
    std::uint32_t leaf1Ecx = 0;
    std::uint32_t leaf7Ebx = 0;    // leaf 7, sub-leaf 0; 0 when the leaf does not exist
};

CpuidWords queryCpuid();

// The first instruction set the program needs that the words lack ("SSE 4.2", "FMA",
// "AVX", "AVX2"); empty when everything is there.
std::string_view missingProcessorFeature(const CpuidWords& words);

} // namespace Platform
