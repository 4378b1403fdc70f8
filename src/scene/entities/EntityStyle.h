#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "ecs/Registry.h"
#include "ecs/Storage.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"

namespace Scene {

// An entity's style index, for everything that reads or sets the style of any entity: a
// bond keeps its style in its record, every other kind in its UnionStyleComponent (a copy
// reads its site's). Raw: the caller holds registryMutex (shared to read, exclusive to set).

// The largest style a bond takes; a bond's record keeps 0 to this.
inline constexpr std::int32_t kLastBondStyle = 3;

// Nothing when the entity is neither a bond nor holds a style.
inline std::optional<std::int32_t> entityStyle(const ecs::Registry& registry, ecs::Entity e) {
    if (const auto* record = registry.tryGet<BondRecordComponent>(e)) return record->style;
    if (const auto* style = registry.tryGet<UnionStyleComponent>(e)) return style->value;
    return std::nullopt;
}

inline std::int32_t entityStyleOr(const ecs::Registry& registry, ecs::Entity e, std::int32_t absent) {
    return entityStyle(registry, e).value_or(absent);
}

// A bond's style as its record keeps it: clamped to 0 … kLastBondStyle.
inline std::uint8_t bondStyleValue(std::int32_t style) {
    return static_cast<std::uint8_t>(std::clamp(style, 0, kLastBondStyle));
}

// A bond design's style (unsigned, as rules give it) as the record keeps it: one outside the
// bond styles (a hand-edited rule; a negative one wraps to a large one) gives the last,
// which like it draws the bond in its own colours.
inline std::uint8_t designBondStyle(std::uint32_t style) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(style, kLastBondStyle));
}

// Sets the style: a bond's in its record, any other entity's in its component (made when
// it has none).
inline void setEntityStyle(ecs::Registry& registry, ecs::Entity e, std::int32_t style) {
    if (auto* record = registry.tryGet<BondRecordComponent>(e)) {
        record->style = bondStyleValue(style);
        return;
    }
    registry.emplaceOrReplace<UnionStyleComponent>(e, style);
}

}  // namespace Scene
