#pragma once

#include <cstdint>

#include "scene/SceneMath.h"

namespace Scene {

// What every bond holds, in one record: its two atoms (the smaller 32-bit id first, by
// unsigned comparison of the whole id), its type, the number of cylinders it is drawn in
// and its style, 0 to 3 (0 halves in its atoms' colours, any other in its own; no bond
// holds a UnionStyleComponent: entityStyle in EntityStyle.h reads either). type: 1 single, 2 double, 3 triple, 10 hydrogen bond, 11 aromatic, 12 dative,
// 13 van der Waals, 14 metallophilic, anything else custom.
struct BondRecordComponent {
    std::uint32_t first = 0xFFFFFFFFu;
    std::uint32_t second = 0xFFFFFFFFu;
    std::uint8_t type = 0;
    std::uint8_t fragments = 1;
    std::uint8_t style = 0;
    // Always zero: the record has no padding, so that equal records are equal bytes where
    // they are copied whole (undo snapshots).
    std::uint8_t unused = 0;
};

struct BondColorComponent {
    Color first{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
    Color second{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
};

// A number rather than the type's code: aromatic and resonance bonds lie between orders.
struct BondOrderComponent {
    float value = 1.0f;
};

// A 32-bit number as the atoms carry theirs; 0 when unset.
struct BondIDComponent {
    std::int32_t id = 0;
};

// Unit normal of the plane in which the cylinders of a multiple bond lie.
struct BondPlaneComponent {
    Vec3f normal{};
};

}  // namespace Scene
