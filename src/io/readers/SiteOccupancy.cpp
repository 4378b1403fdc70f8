/*
 * Assigns Wyckoff positions first, then scales the atoms' occupancies by the site multiplicities
 * in one pass under the registry lock.
 */
#include "io/readers/SiteOccupancy.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/UnitCellAtoms.h"

void applyChemicalOccupancies(Structure& structure) {
    assignWyckoffPositions(structure);
    const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    std::unique_lock lock(structure.registryMutex);
    ecs::Registry& registry = structure.registry;
    const Scene::UnitCellContext& cell = *structure.unitCellContext();
    // The largest multiplicity among the cell's records stands for the general position; starting
    // at 1 keeps the ratio below from becoming 0 when there are no records.
    std::uint8_t general = 1;
    for (const WyckoffRecord& record : cell.wyckoffRecords) {
        general = std::max(general, record.multiplicity);
    }
    for (std::uint32_t id : atoms) {
        const ecs::Entity e = toEntity(id);
        std::uint8_t multiplicity = 0;
        if (const auto* wyckoff = registry.tryGet<Scene::WyckoffPositionComponent>(e)) {
            multiplicity = wyckoff->multiplicity;
        }
        const auto* occupancy = registry.tryGet<Scene::OccupancyComponent>(e);
        double value = occupancy != nullptr ? occupancy->value : 1.0;
        if (std::fabs(value - 1.0) >= 1e-4) {
            value = std::clamp(value, 0.0, 1.0);
            // A factor below 1e-4, negative ones included, counts as full occupancy, so any
            // component is removed further down.
            if (std::fabs(value) < 1e-4) {
                value = 1.0;
            }
            if (value < 1.0) {
                // With a general multiplicity of 8 and a site of 4, 0.25 becomes 0.5, while 0.5
                // becomes 1 and loses its component. An atom without a multiplicity divides by 1.
                value *= static_cast<double>(general) / (multiplicity == 0 ? 1.0 : multiplicity);
            }
        }
        if (std::fabs(value - 1.0) >= 1e-4) {
            registry.emplaceOrReplace<Scene::OccupancyComponent>(e, static_cast<float>(value));
        } else if (occupancy != nullptr) {
            registry.remove<Scene::OccupancyComponent>(e);
        }
    }
}
