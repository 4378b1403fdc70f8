/*
 * Decides which of an atom's bonds belong to its coordination, from elements and oxidation states.
 * coordinationBonds gathers the live bonded neighbours first, then puts each one to
 * countsInCoordination, whose metal rule depends on the neighbours as a whole. Nothing is cached
 * or changed, so each call reflects the registry as it stands.
 */
#include "scene/operations/Coordination.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/operations/BondClassification.h"

using namespace Scene;

namespace {

bool isMetal(std::uint8_t element) { return elementBondData[element & 0x7F].isMetal != 0; }
// Element 0, the default when an atom has no data, is not a non-metal, so an unknown neighbour
// cannot push metal bonds out.
bool isNonMetal(std::uint8_t element) { return (element & 0x7F) != 0 && !isMetal(element); }

}  // namespace

bool countsInCoordination(const CoordinationAtom& centre, const CoordinationAtom& neighbour,
                          bool centreHasNonMetalNeighbour) {
    // A cation's sphere holds its anions; an anion keeps every neighbour (the S-S pair of a
    // persulfide is part of the sulfur's coordination).
    if (centre.hasState && neighbour.hasState && centre.state > 0 && neighbour.state != 0) {
        // With a centre at +4, a neighbour at -2 counts and one at +4 does not.
        return neighbour.state < 0;
    }
    // Without usable states, a metal bonded to an oxygen and a metal keeps only the oxygen; bonded
    // to metals alone, it keeps them all.
    return !(isMetal(centre.element) && isMetal(neighbour.element) && centreHasNonMetalNeighbour);
}

CoordinationAtom coordinationAtomOf(const ecs::Registry& registry, std::uint32_t atom) {
    CoordinationAtom out;
    const ecs::Entity e = toEntity(atom);
    if (const auto* data = registry.tryGet<AtomDataComponent>(e)) out.element = data->atomicNumber & 0x7F;
    if (const auto* state = registry.tryGet<OxidationStateComponent>(e)) {
        out.state = state->value;
        // Tells a stored state of 0 from no state at all.
        out.hasState = true;
    }
    return out;
}

std::vector<std::uint32_t> coordinationBonds(const ecs::Registry& registry, std::uint32_t centre,
                                             std::span<const std::uint32_t> bonds) {
    struct Bonded {
        std::uint32_t bond;
        CoordinationAtom atom;
    };
    std::vector<Bonded> bonded;
    bonded.reserve(bonds.size());
    bool nonMetalNeighbour = false;
    for (const std::uint32_t bond : bonds) {
        if (isNullEntity(bond) || !registry.valid(toEntity(bond))) continue;
        const auto* link = registry.tryGet<BondRecordComponent>(toEntity(bond));
        if (link == nullptr) continue;
        const std::uint32_t other = link->first == centre ? link->second : link->first;
        if (isNullEntity(other) || !registry.valid(toEntity(other))) continue;
        bonded.push_back({bond, coordinationAtomOf(registry, other)});
        nonMetalNeighbour = nonMetalNeighbour || isNonMetal(bonded.back().atom.element);
    }
    const CoordinationAtom self = coordinationAtomOf(registry, centre);
    std::vector<std::uint32_t> out;
    out.reserve(bonded.size());
    // Needs the finished flag: a non-metal last in the list still excludes a metal listed first.
    for (const Bonded& b : bonded) {
        if (countsInCoordination(self, b.atom, nonMetalNeighbour)) out.push_back(b.bond);
    }
    return out;
}
