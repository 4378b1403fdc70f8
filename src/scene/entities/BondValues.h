#pragma once

#include "ecs/Registry.h"
#include "ecs/Storage.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"

namespace Scene {

// A bond holds its colours and its radius as components only where it carries its own:
// a bond made with the defaults every bond starts from stores neither, and the default
// stands wherever they are read. Every reader goes through these, so that an absent value
// reads as the default and never as a missing bond. Raw: the caller holds registryMutex
// (shared to read, exclusive to keep).
inline constexpr float kDefaultBondRadius = 0.07f;

// Bit for bit, so that a value that would save differently (a negative zero, a NaN) is kept.
bool isDefaultBondColors(const Color& first, const Color& second);
bool isDefaultBondRadius(float radius);

inline BondColorComponent bondColorsIn(const ecs::Storage<BondColorComponent>* pool, ecs::Entity bond) {
    const BondColorComponent* own = pool != nullptr ? pool->tryGet(bond) : nullptr;
    return own != nullptr ? *own : BondColorComponent{};
}
inline float bondRadiusIn(const ecs::Storage<RadiusComponent>* pool, ecs::Entity bond) {
    const RadiusComponent* own = pool != nullptr ? pool->tryGet(bond) : nullptr;
    return own != nullptr ? own->value : kDefaultBondRadius;
}
inline BondColorComponent bondColorsOf(const ecs::Registry& registry, ecs::Entity bond) {
    return bondColorsIn(registry.find<BondColorComponent>(), bond);
}
inline float bondRadiusOf(const ecs::Registry& registry, ecs::Entity bond) {
    return bondRadiusIn(registry.find<RadiusComponent>(), bond);
}

// What a bond half shows: its own colour beyond style 0, else the colour of its atom
// (`atomColor`, null when the atom has none), and this colour for an atom that is gone or
// has none.
inline constexpr Color kFallbackBondColor{1.0f, 0.549f, 0.0f, 1.0f};
inline Color bondHalfColor(std::int32_t style, const Color& own, bool atomAlive, const ColorComponent* atomColor) {
    if (style != 0) return own;
    return atomAlive && atomColor != nullptr ? atomColor->value : kFallbackBondColor;
}

// Sets the value: over the bond's own when it holds one, else stored only when it differs
// from the default (an absent one already reads as the default).
void keepBondColors(ecs::Registry& registry, ecs::Entity bond, const Color& first, const Color& second);
void keepBondRadius(ecs::Registry& registry, ecs::Entity bond, float radius);

}  // namespace Scene
