#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ecs/Registry.h"

// Which of an atom's bonds make its coordination in the analyses (bond valence sums, shape
// measures, coordination polyhedra). Bond determination may bond two cations, such as the
// Ti-Ti pairs of rutile along c, which are no part of the cation's coordination sphere.

struct CoordinationAtom {
    std::uint8_t element = 0;
    std::int8_t state = 0;  // oxidation state
    bool hasState = false;
};

// Whether the bond from `centre` to `neighbour` counts. For a cation whose neighbour has a
// non-zero oxidation state, only a bond to an anion counts; otherwise a metal bonded to any
// non-metal leaves its bonds to other metals out. `centreHasNonMetalNeighbour`: whether any
// atom bonded to the centre is a non-metal.
bool countsInCoordination(const CoordinationAtom& centre, const CoordinationAtom& neighbour,
                          bool centreHasNonMetalNeighbour);

// The element and oxidation state of an atom. Locks: the caller holds the registry lock.
CoordinationAtom coordinationAtomOf(const ecs::Registry& registry, std::uint32_t atom);

// Of `bonds`, the bonds of `centre`, those that make its coordination, in their order; bonds
// that are no longer there are left out. Locks: the caller holds the registry lock.
std::vector<std::uint32_t> coordinationBonds(const ecs::Registry& registry, std::uint32_t centre,
                                             std::span<const std::uint32_t> bonds);
