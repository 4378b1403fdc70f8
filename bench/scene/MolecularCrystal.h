#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "scene/Structure.h"
#include "scene/StructureUpdate.h"

namespace bench {

// Oxygen red and hydrogen white, so that every O-H bond is two-coloured.
inline const StructureCallbacks& waterCallbacks() {
    static const StructureCallbacks c = [] {
        StructureCallbacks r;
        r.elementColor = [](std::uint8_t z) {
            return z == 8 ? std::array<float, 4>{1.0f, 0.05f, 0.05f, 1.0f} : std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f};
        };
        r.displayRadius = [](std::uint8_t z) { return z == 8 ? 0.3 : 0.2; };
        return r;
    }();
    return c;
}

// A molecular crystal of water-like molecules on a 3 Å grid with a cell box; built once
// per size and kept for every benchmark of that size.
inline std::shared_ptr<Structure> molecularCrystal(std::size_t atoms) {
    static std::map<std::size_t, std::shared_ptr<Structure>> made;
    auto& s = made[atoms];
    if (s != nullptr) return s;
    s = std::make_shared<Structure>(&waterCallbacks(), kNoDefaultView | kNoDefaultLights);
    const std::size_t molecules = atoms / 3;
    const auto side = static_cast<std::size_t>(std::cbrt(static_cast<double>(molecules))) + 1;
    s->bondManager.reserve(2 * molecules);
    for (std::size_t m = 0; m < molecules; ++m) {
        const double x = 3.0 * double(m % side), y = 3.0 * double(m / side % side), z = 3.0 * double(m / side / side);
        const auto o = s->atomManager.create(8, {x, y, z}, "O").entity;
        const auto h1 = s->atomManager.create(1, {x + 0.96, y, z}, "H").entity;
        const auto h2 = s->atomManager.create(1, {x - 0.24, y + 0.93, z}, "H").entity;
        s->bondManager.create(o, h1, 1, BondCreateMode::Plain);
        s->bondManager.create(o, h2, 1, BondCreateMode::Plain);
    }
    auto cell = s->boxManager.create("Unit Cell");
    (void)cell;
    updateStructure(*s);
    return s;
}

} // namespace bench
