#pragma once

#include <cstdint>

#include "ecs/Entity.h"

// The document stores ids as plain 32-bit values; the registry speaks ecs::Entity.
inline ecs::Entity toEntity(std::uint32_t id) { return ecs::toEntity(id); }
inline std::uint32_t toId(ecs::Entity e) { return ecs::toIntegral(e); }
