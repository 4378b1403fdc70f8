/*
 * Loads fixture files and compares the bonds the program made with those an independent
 * brute-force computation gives for the same atoms. Atoms, bonds and thresholds are first copied
 * out of the loaded structure under its lock. The expected bonds then come in two passes: each
 * pair is classified by elements and distance, and hydrogen bonds are afterwards filtered by
 * acceptor and angle, which needs the whole first pass. Fixed atom and bond counts per fixture
 * guard against both sides drifting together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IoTestSupport.h"
#include "scene/components/BondComponents.h"
#include "scene/operations/BondClassification.h"

using namespace iotest;

namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

// A plain copy of what the rule needs, so the computation can run after the registry lock is
// released.
struct Atom {
    std::uint32_t id;
    std::uint8_t element;
    Scene::Vec3d position;
};

// The pair rule written out again, from the element data only: window, hydrogen pairs by
// bond valence, non-metals by radii, metal to non-metal by bond valence for groups 15 to
// 17 and by radii otherwise, metals by group.
std::uint8_t expectedType(std::uint8_t a, std::uint8_t b, double distance, const Scene::BondDeterminationSettings& s) {
    const double cap = std::min<double>(s.maxDist, 5.0);
    // The result 255 stands for no bond. The window is half open: a distance equal to minDist is
    // accepted, one equal to the cap is not.
    if (a == 0 || b == 0 || distance < s.minDist || distance >= cap) return 255;
    const ElementBondData& ea = elementBondData[a];
    const ElementBondData& eb = elementBondData[b];
    const double r0 = bondValenceR0(a, b);
    // The valence is 1 at the distance r0 and falls by a factor of e for each further 0.37. A pair
    // without an r0 gets 0 and so fails any positive threshold.
    const double valence = r0 > 0.0 ? std::exp((r0 - distance) / 0.37) : 0.0;
    const bool withinRadii = distance <= ea.covalentRadius + eb.covalentRadius + s.thrCov;
    // True when exactly one end is hydrogen; a pair of two hydrogens goes on to the tests below.
    if (ea.isHydrogen != eb.isHydrogen) {
        const ElementBondData& other = ea.isHydrogen ? eb : ea;
        // The covalent test must come first, since a short contact would usually meet the
        // hydrogen-bond threshold as well.
        if (valence >= s.thrHydrogen) return 1;
        if (other.group >= 15 && other.group <= 17 && valence >= s.thrHBond) return 10;
        return 255;
    }
    if (!ea.isMetal && !eb.isMetal) return withinRadii ? 1 : 255;
    if (ea.isMetal != eb.isMetal) {
        const ElementBondData& other = ea.isMetal ? eb : ea;
        if (other.group >= 15) return valence >= s.thrDative ? 12 : 255;
        return withinRadii ? 12 : 255;
    }
    // Two metals remain here. A group below 4 on either side rules out a bond; two of group 10 or
    // higher go by valence, and a mixed pair such as groups 4 and 10 goes by radii.
    if (ea.group < 4 || eb.group < 4) return 255;
    if (ea.group >= 10 && eb.group >= 10) return valence >= s.thrMetallophilic ? 14 : 255;
    return withinRadii ? 1 : 255;
}

std::map<Pair, std::uint8_t> expectedBonds(const std::vector<Atom>& atoms, const Scene::BondDeterminationSettings& s) {
    std::map<Pair, std::uint8_t> out;
    for (std::size_t j = 0; j < atoms.size(); ++j) {
        // Starting below j visits each pair once. The key puts the smaller id first, as the bonds
        // read from the structure do, so the two maps can be compared directly.
        for (std::size_t i = 0; i < j; ++i) {
            const Scene::Vec3d d{atoms[j].position[0] - atoms[i].position[0], atoms[j].position[1] - atoms[i].position[1],
                                 atoms[j].position[2] - atoms[i].position[2]};
            const double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const std::uint8_t type = expectedType(atoms[j].element, atoms[i].element, distance, s);
            if (type != 255) out[std::minmax(atoms[i].id, atoms[j].id)] = type;
        }
    }
    // A hydrogen bond needs a strong acceptor and a donor-hydrogen-acceptor angle of at
    // least the threshold; the donor is the hydrogen's nearest covalent partner.
    std::map<std::uint32_t, const Atom*> byId;
    for (const Atom& a : atoms) byId[a.id] = &a;
    auto distance = [](const Atom& a, const Atom& b) {
        const double x = a.position[0] - b.position[0], y = a.position[1] - b.position[1], z = a.position[2] - b.position[2];
        return std::sqrt(x * x + y * y + z * z);
    };
    // Collected here and erased after the loop, because erasing the current entry would invalidate
    // the iterator of the range loop.
    std::vector<Pair> rejected;
    for (const auto& [pair, type] : out) {
        if (type != 10) continue;
        const Atom* h = byId[pair.first]->element == 1 ? byId[pair.first] : byId[pair.second];
        const Atom* acceptor = h == byId[pair.first] ? byId[pair.second] : byId[pair.first];
        const Atom* donor = nullptr;
        for (const auto& [other, otherType] : out) {
            // Weak bonds are passed over, so another hydrogen bond can never supply the donor.
            if (isWeakOrNoBond(otherType) || (other.first != h->id && other.second != h->id)) continue;
            const Atom* partner = byId[other.first == h->id ? other.second : other.first];
            if (donor == nullptr || distance(*h, *partner) < distance(*h, *donor)) donor = partner;
        }
        double angle = 0.0;
        if (donor != nullptr) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) dot += (donor->position[k] - h->position[k]) * (acceptor->position[k] - h->position[k]);
            // Rounding can push the cosine just past 1, where acos gives NaN; NaN is not less than
            // the threshold, so the bond would wrongly stay. A straight donor-hydrogen-acceptor
            // line gives 180 degrees.
            angle = std::acos(std::clamp(dot / (distance(*h, *donor) * distance(*h, *acceptor)), -1.0, 1.0)) * 180.0 / M_PI;
        }
        // The comparison includes the limit, so an acceptor at exactly 3.04 is rejected. A
        // hydrogen without a covalent partner has no donor and loses the bond too.
        if (elementElectronegativity[acceptor->element] <= 3.04f || donor == nullptr || angle < s.thrHBondAngle)
            rejected.push_back(pair);
    }
    for (const Pair& pair : rejected) out.erase(pair);
    return out;
}

}  // namespace

// Bonds of whole loads over our fixtures. The counts were checked against the pair rule
// computed here by brute force over the displayed atoms; the fixtures hold no metal with
// ligands of two elements and no hydrogen with two acceptors, the cases of the
// determination's filters that this computation leaves out.
TEST(BondCountRegressionTest, LoadsGiveTheBondsOfThePairRule) {
    // The atom counts are of displayed atoms. The 27 of nacl.cif fit a 3 x 3 x 3 grid of
    // alternating ions, whose neighbour contacts number 3 directions x 9 lines x 2 = 54.
    const struct {
        const char* file;
        std::size_t atoms;
        std::map<std::uint8_t, std::size_t> typeCounts;
    } cases[] = {
        {"xyz/water.xyz", 3, {{1, 2}}},
        {"xyz/methanol_labels.xyz", 6, {{1, 5}}},  // the geminal O-H contact is no hydrogen bond
        {"cif/nacl.cif", 27, {{12, 54}}},
        {"cif/rutile.cif", 15, {{1, 4}, {12, 14}}},
        {"cif/corundum.cif", 46, {{12, 66}, {14, 10}}},
        {"cif/diamond.cif", 8, {{1, 6}}},
        {"cif/loop_rows_per_line.cif", 16, {{1, 4}}},
    };
    for (const auto& c : cases) {
        const Loaded loaded = load(fixture(c.file));
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << c.file << loaded.result.errorText;
        auto structure = loaded.structure();
        const std::vector<std::uint32_t> atomIds = listOf(*structure, &EntityListCache::atoms);
        const std::vector<std::uint32_t> bondIds = listOf(*structure, &EntityListCache::bonds);
        std::vector<Atom> atoms;
        std::map<Pair, std::uint8_t> found;
        Scene::BondDeterminationSettings settings;
        {
            std::shared_lock lock(structure->registryMutex);
            // Uses the structure's own thresholds, copied while locked, so both sides judge by the
            // same numbers.
            settings = *structure->bondDeterminationSettings();
            for (std::uint32_t id : atomIds) {
                // The mask keeps the low seven bits as the index into the element tables; a stored
                // 134 would count as element 6.
                atoms.push_back({id, static_cast<std::uint8_t>(component<Scene::AtomDataComponent>(*structure, id)->atomicNumber & 0x7F),
                                 component<Scene::CoordinateComponent>(*structure, id)->value});
            }
            for (std::uint32_t id : bondIds) {
                const auto* ends = component<Scene::BondRecordComponent>(*structure, id);
                found[std::minmax(ends->first, ends->second)] = component<Scene::BondRecordComponent>(*structure, id)->type;
            }
        }
        const std::map<Pair, std::uint8_t> expected = expectedBonds(atoms, settings);
        EXPECT_EQ(atoms.size(), c.atoms) << c.file;
        std::map<std::uint8_t, std::size_t> counts;
        // Counted from the computed bonds; the comparison of the two maps below ties the same
        // counts to the loaded ones.
        for (const auto& [pair, type] : expected) ++counts[type];
        EXPECT_EQ(found, expected) << c.file;
        EXPECT_EQ(counts, c.typeCounts) << c.file;
    }
}
