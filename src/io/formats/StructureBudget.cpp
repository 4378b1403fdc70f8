/*
 * Adds up an estimated cost per structure against a byte limit and refuses the first one that goes
 * over it.
 */
#include "io/formats/StructureBudget.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "platform/ProcessInfo.h"
#include "scene/Structure.h"

bool StructureBudget::admit(std::uint64_t entities) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Both sums stop at the largest value instead of wrapping, so a huge count cannot look cheap.
    const std::uint64_t perEntity = entities > kMax / kEntityBytes ? kMax : entities * kEntityBytes;
    const std::uint64_t cost = perEntity > kMax - kStructureBytes ? kMax : perEntity + kStructureBytes;
    // Comparing by subtraction avoids overflow. With 1 MiB and 100 entities each, a structure
    // costs 495616 bytes: two fit, the third is refused.
    if (admitted_ > 0 && (cost > bytes_ || used_ > bytes_ - cost)) return false;
    used_ = cost > kMax - used_ ? kMax : used_ + cost;
    ++admitted_;
    return true;
}

std::uint64_t defaultStructureBudgetBytes() {
    constexpr std::uint64_t kFloor = 256ull << 20;
    return std::max<std::uint64_t>(Platform::usableMemoryBytes() / 4, kFloor);
}

std::uint64_t structureEntityCount(const Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.registry.entities().inUse();
}

std::string structureBudgetWarning(std::size_t kept) {
    return fmt::format("The file holds more structures than fit in memory; only the first {:d} have been read.", kept);
}
