/*
 * Builds small structures for tests and reads their atoms and bonds back as plain values. Atoms
 * are created through the atom manager, either at Cartesian positions or as unit cell templates at
 * fractional ones, and are then referred to by entity id. Where these helpers touch the registry
 * themselves they hold registryMutex, exclusively to write and shared to read.
 */
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"

namespace optest {

struct Site {
    std::uint8_t element;
    std::array<double, 3> fractional;
    std::string name;
};

// A template atom of the unit cell at a fractional position.
inline std::uint32_t addUnitCellAtom(Structure& s, const Site& site) {
    // The context is dereferenced unchecked, so the cell must be set first, as periodicStructure
    // does.
    const auto& cell = *s.unitCellContext();
    const auto cart = cell.fractionalToCartesian(site.fractional);
    AtomHandle h = s.atomManager.create(site.element, {cart[0], cart[1], cart[2]}, site.name, AtomKind::UnitCell);
    std::unique_lock lock(s.registryMutex);
    h.setFractionalCoordinate({site.fractional[0], site.fractional[1], site.fractional[2]});
    return h.entity;
}

inline std::unique_ptr<Structure> periodicStructure(double a, double b, double c, double alpha, double beta,
                                                    double gamma, const std::vector<Site>& sites) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    scenetest::setCell(*s, a, b, c, alpha, beta, gamma);
    for (const Site& site : sites) addUnitCellAtom(*s, site);
    // Runs once, after the last site, so the update sees the complete set of template atoms.
    updateStructure(*s);
    return s;
}

inline std::uint32_t addAtom(Structure& s, std::uint8_t z, const Scene::Vec3d& p, std::string name = {}) {
    return s.atomManager.create(z, p, std::move(name)).entity;
}

inline std::vector<std::uint32_t> atoms(Structure& s) { return s.entityLists.copy(&EntityListCache::atoms); }
inline std::vector<std::uint32_t> bonds(Structure& s) { return s.entityLists.copy(&EntityListCache::bonds); }

struct BondView {
    std::uint32_t first, second;
    std::uint8_t type;
};

inline std::vector<BondView> bondViews(Structure& s) {
    std::vector<BondView> out;
    for (std::uint32_t b : bonds(s)) {
        // The lock is taken anew for each bond, while the ids come from a list copied beforehand,
        // so no bond may be removed until the loop ends.
        std::shared_lock lock(s.registryMutex);
        const auto& c = s.registry.get<Scene::BondRecordComponent>(toEntity(b));
        out.push_back({c.first, c.second, s.registry.get<Scene::BondRecordComponent>(toEntity(b)).type});
    }
    return out;
}

inline bool bonded(Structure& s, std::uint32_t a, std::uint32_t b) {
    // Order of the ends does not matter: a bond stored as (3, 7) matches a query for 3, 7 and for
    // 7, 3.
    for (const BondView& v : bondViews(s))
        if ((v.first == a && v.second == b) || (v.first == b && v.second == a)) return true;
    return false;
}

inline std::string nameOf(Structure& s, std::uint32_t e) { return EntityHandle(&s, e).name(); }

}  // namespace optest
