#pragma once

#include <cstdint>

#include "ecs/Registry.h"

// The ChangedKind bit of the kind an entity's tag names; ChangedKind::Other for an entity
// without one. Raw: the caller holds registryMutex.
std::uint16_t changedKindOf(const ecs::Registry& registry, ecs::Entity entity);
