#include "io/formats/CoordinateRange.h"

#include <cmath>
#include <shared_mutex>

#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"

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
    std::shared_lock lock(structure.registryMutex);
    return allWithin<Scene::CoordinateComponent>(structure.registry, 1.0e12) &&
           allWithin<Scene::FractionalCoordinateComponent>(structure.registry, 1.0e9);
}
