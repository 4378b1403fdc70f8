/*
 * Fills a structure with a small crystal whose asymmetric-unit, unit-cell and placed atoms are
 * tied together by ids and serials, and offers small helpers to set those ids and read colours.
 * The helpers lock the registry themselves, so call them without holding its mutex.
 */
#pragma once

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/UnitCell.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace uitest {

// A small crystal of our own: two asymmetric-unit atoms (serials 1 and 2), four unit-cell
// atoms (ids 1 to 4; the last two from serial 2) and one placed atom per unit-cell atom,
// carrying its id and serial, in a primitive cubic cell.
struct SmallCrystal {
    // Entity ids in creation order, so uc[i] and atoms[i] belong together: both carry id i + 1 and
    // the same serial.
    std::vector<std::uint32_t> au, uc, atoms;
};

// Only elements 1 and 8 have real masses; others get ten times their number, so 26 gives 260,
// which keeps expected sums easy to work out.
inline double testElementMass(std::uint8_t z) { return z == 1 ? 1.008 : z == 8 ? 15.999 : 10.0 * z; }

inline void setAtomIds(Structure& s, std::uint32_t atom, std::int32_t id, std::int32_t serial) {
    std::unique_lock lock(s.registryMutex);
    s.registry.emplaceOrReplace<Scene::AtomIDComponent>(toEntity(atom), id, serial);
}

inline SmallCrystal buildSmallCrystal(Structure& s) {
    *s.unitCellContext() = Scene::UnitCellContext(1, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
    SmallCrystal c;
    const std::uint8_t elements[2] = {26, 8};
    const char* names[2] = {"Fe1", "O1"};
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t a = s.atomManager.create(elements[i], {0, 0, 0}, names[i], AtomKind::AsymmetricUnit).entity;
        setAtomIds(s, a, i + 1, i + 1);
        c.au.push_back(a);
    }
    const int serialOf[4] = {1, 1, 2, 2};
    // Names needn't fit the elements: the last atom is called fe3 but has serial 2 and so element
    // 8.
    const char* placed[4] = {"Fe1", "Fe2a", "O1", "fe3"};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t z = serialOf[i] == 1 ? 26 : 8;
        const std::uint32_t u = s.atomManager.create(z, {0, 0, 0}, placed[i], AtomKind::UnitCell).entity;
        setAtomIds(s, u, i + 1, serialOf[i]);
        c.uc.push_back(u);
        // Placed atoms stand at x = 0, 1, 2 and 3, while the unit-cell atoms all stay at the
        // origin.
        const std::uint32_t a = s.atomManager.create(z, {1.0 * i, 0, 0}, placed[i], AtomKind::Atom).entity;
        setAtomIds(s, a, i + 1, serialOf[i]);
        c.atoms.push_back(a);
    }
    updateStructure(s);
    return c;
}

inline Scene::Color colorOf(Structure& s, std::uint32_t e) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.get<Scene::ColorComponent>(toEntity(e)).value;
}

} // namespace uitest
