#include "io/formats/CoordinateRange.h"

#include <array>
#include <cmath>
#include <shared_mutex>

#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/UnitCell.h"

namespace {

// NaN compares false, so it is out of range too.
template <class Component>
bool allWithin(const ecs::Registry& registry, double limit) {
    const auto* storage = registry.find<Component>();
    if (storage == nullptr) return true;
    for (const Component& c : storage->values())
        if (!(std::fabs(c.value[0]) <= limit && std::fabs(c.value[1]) <= limit && std::fabs(c.value[2]) <= limit))
            return false;
    return true;
}

}  // namespace

bool coordinatesWithinRange(const Structure& structure) {
    // Cell edges are bounded too: an image a few cells away of an atom of a cell 1e63 Å
    // long is as infinite as the atom itself.
    if (hasValidUnitCell(structure)) {
        const std::array<double, 3>& edges = structure.unitCellContext()->dimensions;
        if (!(edges[0] <= 1.0e6 && edges[1] <= 1.0e6 && edges[2] <= 1.0e6)) return false;
    }
    std::shared_lock lock(structure.registryMutex);
    return allWithin<Scene::CoordinateComponent>(structure.registry, 1.0e12) &&
           allWithin<Scene::FractionalCoordinateComponent>(structure.registry, 1.0e9);
}
