/*
 * Shared helpers for the scene tests: a fixed set of element data behind StructureCallbacks, and
 * shortcuts to build a structure, set its cell and read its pending update level. The functions
 * are inline so that several test sources can include them.
 */
#pragma once

#include <memory>

#include "scene/Structure.h"
#include "scene/reference/UnitCell.h"

namespace scenetest {

// Element data as the application feeds it, for the few elements the tests use.
inline double vdw(std::uint8_t z) {
    // Only the low seven bits choose the element, so 0x86 gives the same radius as 6.
    switch (z & 0x7F) {
        case 0: return 0.25;
        case 1: return 1.1;
        case 6: return 1.7;
        case 8: return 1.52;
        default: return 2.0;
    }
}

inline double covalent(std::uint8_t z) {
    switch (z & 0x7F) {
        case 1: return 0.32;
        case 6: return 0.75;
        case 8: return 0.63;
        default: return 1.0;
    }
}

inline double display(std::uint8_t z) {
    z &= 0x7F;
    if (z == 0) return 0.1;
    if (z == 1) return 0.2;
    // Follows the van der Waals radius: 0.2 · 1.7 = 0.34 for element 6.
    return 0.2 * vdw(z);
}

inline double mass(std::uint8_t z) {
    switch (z & 0x7F) {
        case 1: return 1.00794;
        case 6: return 12.0107;
        case 8: return 15.9994;
        default: return 50.0;
    }
}

inline std::array<float, 4> color(std::uint8_t z) { return {z / 128.0f, 0.5f, 0.25f, 1.0f}; }

inline double normalized(std::uint8_t) { return 1.0; }

inline const StructureCallbacks& elementCallbacks() {
    // Built on first use and kept until the program ends, so a structure may hold the pointer for
    // its whole life.
    static const StructureCallbacks callbacks = [] {
        StructureCallbacks c;
        c.elementColor = &color;
        c.elementMass = &mass;
        c.covalentRadius = &covalent;
        c.displayRadius = &display;
        c.normalizedRadius = &normalized;
        c.vdwRadius = &vdw;
        return c;
    }();
    return callbacks;
}

// A structure without view and lights unless asked: most tests count entities.
inline std::unique_ptr<Structure> emptyStructure(const StructureCallbacks* callbacks = nullptr) {
    // With the default null argument the structure gets no element data from this header; tests
    // that need it pass &elementCallbacks().
    return std::make_unique<Structure>(callbacks, kNoDefaultView | kNoDefaultLights);
}

inline void setCell(Structure& s, double a, double b, double c, double alpha, double beta, double gamma,
                    std::int16_t code = 100) {
    *s.unitCellContext() = Scene::UnitCellContext(code, a, b, c, alpha, beta, gamma);
}

// Takes updateMutex itself, so don't call it while holding that lock. A rebuild brings the level
// back to 0.
inline std::uint8_t level(Structure& s) {
    std::lock_guard lock(s.entityLists.updateMutex);
    return s.entityLists.pendingUpdateLevel;
}

}  // namespace scenetest
