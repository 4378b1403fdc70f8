#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Scene {

struct OxidationStatePair {
    std::uint8_t atomicNumber;
    std::int8_t state;
};

// The oxidation states offered per element: 627 pairs sorted by atomic number, then by
// ascending state. Dummy atoms (atomic number 0) have none.
std::span<const OxidationStatePair> oxidationStateTable();

// The element's states from the highest to the lowest, as a menu lists them.
std::vector<std::int8_t> offeredOxidationStates(std::uint8_t atomicNumber);

}  // namespace Scene
