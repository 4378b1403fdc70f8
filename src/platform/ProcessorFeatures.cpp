/*
 * Reads the processor's CPUID words and checks them for the instruction sets the program needs.
 * Reading and judging are separate, so the check can run on any given words. Where there is no
 * CPUID the words stay 0 and the check names the first set.
 */
#include "platform/ProcessorFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(_MSC_VER)
#include <intrin.h>
#endif

namespace Platform {

CpuidWords queryCpuid() {
    CpuidWords w;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    w.highestLeaf = __get_cpuid_max(0, nullptr);
    if (w.highestLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) w.leaf1Ecx = c;
    // A leaf above the highest one may return another leaf's data, so it must not be queried.
    if (w.highestLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        w.leaf7Ebx = b;
    }
#elif defined(_MSC_VER)
    int r[4] = {};
    __cpuid(r, 0);
    w.highestLeaf = static_cast<std::uint32_t>(r[0]);
    if (w.highestLeaf >= 1) {
        __cpuid(r, 1);
        w.leaf1Ecx = static_cast<std::uint32_t>(r[2]);
    }
    if (w.highestLeaf >= 7) {
        __cpuidex(r, 7, 0);
        w.leaf7Ebx = static_cast<std::uint32_t>(r[1]);
    }
#endif
    return w;
}

std::string_view missingProcessorFeature(const CpuidWords& w) {
    auto has = [](std::uint32_t word, std::uint32_t bit) { return (word >> bit) & 1u; };
    if (w.highestLeaf == 0) return "SSE 4.2";
    if (!has(w.leaf1Ecx, 0) || !has(w.leaf1Ecx, 19) || !has(w.leaf1Ecx, 20)) return "SSE 4.2";
    if (!has(w.leaf1Ecx, 12)) return "FMA";
    // Bits 26 and 27 tell that the processor has XSAVE and that the operating system has enabled
    // it; without that, AVX registers cannot be used even if bit 28 is set.
    if (!has(w.leaf1Ecx, 26) || !has(w.leaf1Ecx, 27) || !has(w.leaf1Ecx, 28)) return "AVX";
    if (w.highestLeaf < 7 || !has(w.leaf7Ebx, 5)) return "AVX2";
    return {};
}

} // namespace Platform
