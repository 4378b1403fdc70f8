#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "scene/components/BondComponents.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/UnitCell.h"

using namespace iotest;

namespace {

// One bond as its atoms and type tell it, whatever the entities are called.
struct BondRecord {
    std::uint8_t type = 0;
    std::array<std::uint8_t, 2> elements{};
    std::array<Scene::Vec3d, 2> positions{};
};

std::vector<BondRecord> bondsOf(Structure& structure) {
    const EntityList bonds = listOf(structure, &EntityListCache::bonds);
    std::vector<BondRecord> out;
    std::shared_lock lock(structure.registryMutex);
    for (std::uint32_t bond : bonds) {
        const auto* link = component<Scene::BondRecordComponent>(structure, bond);
        const auto* type = component<Scene::BondRecordComponent>(structure, bond);
        if (link == nullptr) continue;
        BondRecord record;
        record.type = type != nullptr ? type->type : 0;
        const std::uint32_t ends[2] = {link->first, link->second};
        for (int k = 0; k < 2; ++k) {
            record.elements[k] = component<Scene::AtomDataComponent>(structure, ends[k])->atomicNumber;
            record.positions[k] = component<Scene::CoordinateComponent>(structure, ends[k])->value;
        }
        if (std::make_pair(record.elements[1], record.positions[1]) < std::make_pair(record.elements[0], record.positions[0])) {
            std::swap(record.elements[0], record.elements[1]);
            std::swap(record.positions[0], record.positions[1]);
        }
        out.push_back(record);
    }
    return out;
}

bool sameBond(const BondRecord& a, const BondRecord& b) {
    if (a.type != b.type || a.elements != b.elements) return false;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i)
            if (std::fabs(a.positions[k][i] - b.positions[k][i]) > 1e-4) return false;
    return true;
}

// The bonds of `a` that `b` lacks, as text, and those of `b` that `a` lacks.
std::string difference(std::vector<BondRecord> a, std::vector<BondRecord> b) {
    std::string out;
    const auto describe = [](const char* side, const BondRecord& r) {
        char text[160];
        std::snprintf(text, sizeof text, "%s %s-%s type %d (%.3f %.3f %.3f)-(%.3f %.3f %.3f)\n", side,
                      std::string(elementSymbol(r.elements[0])).c_str(), std::string(elementSymbol(r.elements[1])).c_str(),
                      r.type, r.positions[0][0], r.positions[0][1], r.positions[0][2], r.positions[1][0],
                      r.positions[1][1], r.positions[1][2]);
        return std::string(text);
    };
    for (const BondRecord& x : a) {
        const auto found = std::find_if(b.begin(), b.end(), [&](const BondRecord& y) { return sameBond(x, y); });
        if (found == b.end()) {
            out += describe("only in the CIF:", x);
        } else {
            b.erase(found);
        }
    }
    for (const BondRecord& y : b) out += describe("only in the POSCAR:", y);
    return out;
}

// The unit cell of a loaded structure as a POSCAR in direct coordinates: the species by
// falling atomic number, so that they come in another order than the file's sites, and
// within a species the atoms in list order or the reverse.
std::string poscarOf(Structure& structure, bool reversed) {
    const EntityList atoms = listOf(structure, &EntityListCache::unitCellAtoms);
    std::map<int, std::vector<Scene::Vec3d>, std::greater<>> bySpecies;
    std::shared_lock lock(structure.registryMutex);
    for (std::uint32_t atom : atoms) {
        bySpecies[component<Scene::AtomDataComponent>(structure, atom)->atomicNumber].push_back(
            component<Scene::FractionalCoordinateComponent>(structure, atom)->value);
    }
    const auto& o = structure.unitCellContext()->orthogonalisation;
    char line[160];
    std::string text = "the unit cell\n1.0\n";
    for (int axis = 0; axis < 3; ++axis) {
        std::snprintf(line, sizeof line, "%.12f %.12f %.12f\n", o[3 * axis], o[3 * axis + 1], o[3 * axis + 2]);
        text += line;
    }
    std::string names, counts;
    for (const auto& [element, positions] : bySpecies) {
        names += std::string(elementSymbol(static_cast<std::uint8_t>(element))) + " ";
        counts += std::to_string(positions.size()) + " ";
    }
    text += names + "\n" + counts + "\nDirect\n";
    for (auto& [element, positions] : bySpecies) {
        if (reversed) std::reverse(positions.begin(), positions.end());
        for (const Scene::Vec3d& f : positions) {
            std::snprintf(line, sizeof line, "%.12f %.12f %.12f\n", f[0], f[1], f[2]);
            text += line;
        }
    }
    return text;
}

}  // namespace

// A structure read as a CIF and as a POSCAR of its unit cell, its atoms listed in other
// orders, gets the same bonds, hydrogen bonds included: where a hydrogen's two donors are
// equally near, or two acceptors, the choice follows the geometry, not the order in which
// the atoms happen to have been made.
TEST(BondsAcrossFormatsTest, EqualAtomsGiveEqualBonds) {
    TempFolder folder;
    for (const char* file : {"cif/hydrogen_between_donors.cif", "cif/octanol_chains.cif", "cif/monoclinic_b.cif"}) {
        SCOPED_TRACE(file);
        const Loaded cif = load(fixture(file));
        ASSERT_EQ(cif.result.status, LoadStatus::Ok) << cif.result.errorText;
        const std::vector<BondRecord> expected = bondsOf(*cif.structure());
        ASSERT_FALSE(expected.empty());
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(reversed ? "reversed" : "in order");
            const Loaded poscar = load(folder.write("POSCAR", poscarOf(*cif.structure(), reversed)), 16);
            ASSERT_EQ(poscar.result.status, LoadStatus::Ok) << poscar.result.errorText;
            const std::vector<BondRecord> found = bondsOf(*poscar.structure());
            EXPECT_EQ(found.size(), expected.size());
            EXPECT_EQ(difference(expected, found), "");
        }
    }
}
