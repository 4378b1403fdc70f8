#pragma once

#include "scene/StructureCallbacks.h"

#include <array>
#include <cstdint>

// Element data for generated structures: a colour, radius and mass that grow with the
// atomic number, so that every element differs without the reference tables.
inline const StructureCallbacks& benchCallbacks() {
    static const StructureCallbacks callbacks = [] {
        StructureCallbacks r;
        r.elementColor = [](std::uint8_t z) { return std::array<float, 4>{z / 128.0f, 0.5f, 0.5f, 1.0f}; };
        r.displayRadius = [](std::uint8_t z) { return 0.2 + z * 0.01; };
        r.elementMass = [](std::uint8_t z) { return 2.0 * z; };
        return r;
    }();
    return callbacks;
}
