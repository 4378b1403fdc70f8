#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene/SceneMath.h"

class Structure;

namespace Scene {

// What the mixed sites of a file held beyond the occupant each kept (one atom stands at a
// place): the element and occupancy of each occupant left out, by the site number
// (AtomIDComponent::serial) of the asymmetric-unit atom kept, which its copies carry too.
// A registry context value of the structures whose reader left occupants out.
struct SiteOccupantsContext {
    struct Occupant {
        std::uint8_t element = 0;
        float occupancy = 1.0f;
    };
    std::unordered_map<std::int32_t, std::vector<Occupant>> bySite;
};

}  // namespace Scene

// The occupants the atom's site left out when its file was read; empty for most atoms.
// Raw: the caller holds registryMutex shared, or no one else writes.
std::span<const Scene::SiteOccupantsContext::Occupant> leftOutSiteOccupants(const Structure& structure,
                                                                           std::uint32_t atom);

struct ElementCount {
    std::uint8_t element = 0;
    std::uint64_t count = 0;
};

struct ElementStatistic {
    std::uint8_t element = 0;
    std::uint64_t count = 0;
    double mass = 0.0;
};

// Atoms per element, with each atom's attached hydrogens counted as hydrogen; rows in
// increasing element number from 1 (from 0 with includeElementZero) up to 118.
// Raw: the caller holds registryMutex shared, or no one else writes.
std::vector<ElementCount> elementCountTable(const std::vector<std::uint32_t>& atoms, const Structure& structure,
                                            bool includeElementZero);

// The sum formula in Hill order: carbon first, then hydrogen when there is carbon, the
// rest by symbol ("C2 H6 O", "H2 O", "C2 H Br Cl2" with a space as separator).
std::string chemicalFormulaText(const std::vector<ElementCount>& counts, std::string_view separator);

// Counts and mass × occupancy per element, the share of attached hydrogens moved to
// hydrogen; rows of elements with a positive mass. Raw, as elementCountTable.
std::vector<ElementStatistic> elementStatistics(const std::vector<std::uint32_t>& atoms, const Structure& structure,
                                                bool hillOrder, bool includeElementZero);

// The mean coordinate; (0, 0, 0) for no entities. Locking: registryMutex shared per
// entity, so the caller holds no registry lock.
Scene::Vec3d centroidOfEntities(const std::vector<std::uint32_t>& entities, const Structure& structure);
Scene::Vec3f centroidOfEntitiesF(const std::vector<std::uint32_t>& entities, const Structure& structure);
Scene::Vec3f centroidOfEntitiesF(const std::vector<std::uint32_t>& entities,
                                 const std::shared_ptr<Structure>& structure);

// The inertia tensor about the (weighted, or with unitWeights plain) centre, column by
// column: the tensor in the upper-left block and (centre, 1) as the fourth column;
// entries below 1e-4 in magnitude become 0. Raw: the caller holds registryMutex shared.
std::array<double, 16> inertiaTensor(const std::vector<std::uint32_t>& atoms, const Structure& structure,
                                     bool unitWeights);
