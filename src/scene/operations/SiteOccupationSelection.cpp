/*
 * Filters the visible atoms by occupancy in two passes: matches are gathered in a local list under
 * the shared registry lock, then selected once that lock is released.
 */
#include "scene/operations/SiteOccupationSelection.h"

#include <mutex>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"

using namespace Scene;

bool SelectBySof::execute(Structure& structure) {
    result = 0;
    if (replace == 1) {
        for (std::uint32_t atom : structure.entityLists.copy(&EntityListCache::selectedAtoms))
            structure.selection.setSelected(atom, false);
    }
    const EntityList visible = structure.entityLists.copy(&EntityListCache::visibleAtoms);
    std::vector<std::uint32_t> passing;
    {
        std::shared_lock lock(structure.registryMutex);
        for (std::uint32_t atom : visible) {
            const ecs::Entity e = toEntity(atom);
            // The list was copied before the lock was taken, so an atom may have gone since.
            if (!structure.registry.valid(e)) continue;
            const auto* o = structure.registry.tryGet<OccupancyComponent>(e);
            // With threshold 1, an atom lacking the component fails comparison 0 (1 < 1) but
            // passes 1.
            const float occupancy = o != nullptr ? o->value : 1.0f;
            bool pass = false;
            switch (comparison) {
                case 0: pass = occupancy < threshold; break;
                case 1: pass = occupancy <= threshold; break;
                // Exact float equality without tolerance: 0.3333 does not match 0.333.
                case 2: pass = occupancy == threshold; break;
                case 3: pass = occupancy > threshold; break;
                case 4: pass = occupancy >= threshold; break;
                default: break;
            }
            if (pass) passing.push_back(atom);
        }
    }
    // The call stands left of the ?:, so it runs for each atom even once result is 1.
    for (std::uint32_t atom : passing) result |= structure.selection.setSelected(atom, true) ? 1 : 0;
    return result != 0;
}
