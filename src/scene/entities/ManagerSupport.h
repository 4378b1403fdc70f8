#pragma once

#include <cstdint>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"

namespace Scene::detail {

// The kind test shared by every manager: alive (under one shared lock), then the tag
// (under a second); a null id takes no lock.
template <class... Tags>
bool isKind(const Structure& structure, std::uint32_t id) {
    if (isNullEntity(id)) return false;
    if (!structure.entityPool.isAlive(id)) return false;
    std::shared_lock lock(structure.registryMutex);
    return structure.registry.containsAny<Tags...>(toEntity(id));
}

inline void attachFlags(ecs::Registry& registry, ecs::Entity e) {
    registry.emplace<RenderableComponent>(e);
    registry.emplace<VisibleComponent>(e);
    registry.emplace<SelectableComponent>(e);
    registry.emplace<EnableLightingComponent>(e);
}

}  // namespace Scene::detail
