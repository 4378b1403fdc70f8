#include "scene/operations/Hybridization.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/ShapeMeasure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/BondClassification.h"

using namespace Scene;

namespace {

std::uint8_t hybridizationOf(const ecs::Registry& registry, std::uint32_t atom) {
    const auto* h = registry.tryGet<AtomHybridizationComponent>(toEntity(atom));
    return h != nullptr ? h->value : 0;
}

// The code of the best-fitting shape; 0 where the table writes nothing.
std::uint8_t codeForShape(std::string_view shape, bool light, bool transitionMetal, std::uint8_t group) {
    if (shape == "L-2") return (light || group < 15) ? 2 : 7;
    if (shape == "vT-2" || shape == "vT-3" || shape == "T-4") return 5;
    if (shape == "vTP-2" || shape == "TP-3") return 3;
    if (shape == "vOC-2" || shape == "fac-vOC-3") return transitionMetal ? 8 : 5;
    if (shape == "mer-vOC-3") return light ? 5 : (transitionMetal ? 8 : 7);
    if (shape == "SP-4") return light ? 5 : (transitionMetal ? 6 : 8);
    if (shape == "SS-4" || shape == "vTBPY-4" || shape == "TBPY-5" || shape == "JTBPY-5") return light ? 5 : 7;
    if (shape == "vOC-5" || shape == "SPY-5" || shape == "OC-6") return light ? 5 : 8;
    if (shape == "TPR-6") return transitionMetal ? 8 : 0;
    if (shape == "PBPY-7" || shape == "JPBPY-7") return light ? 5 : 9;
    return 10;
}

}  // namespace

void assignHybridizationBySerial(Structure& structure, std::int32_t serial, std::uint8_t code) {
    const EntityList lists[] = {structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms),
                                structure.entityLists.copy(&EntityListCache::unitCellAtoms),
                                structure.entityLists.copy(&EntityListCache::atoms)};
    std::unique_lock lock(structure.registryMutex);
    for (const EntityList& list : lists) {
        for (std::uint32_t atom : list) {
            const ecs::Entity e = toEntity(atom);
            if (!structure.registry.valid(e)) continue;
            const auto* id = structure.registry.tryGet<AtomIDComponent>(e);
            if (id != nullptr && id->serial == serial)
                structure.registry.emplaceOrReplace<AtomHybridizationComponent>(e, code);
        }
    }
}

void assignHybridization(Structure& structure, std::uint32_t atom, std::uint8_t code) {
    std::int32_t serial = 0;
    {
        std::shared_lock lock(structure.registryMutex);
        if (!structure.registry.valid(toEntity(atom))) return;
        if (const auto* id = structure.registry.tryGet<AtomIDComponent>(toEntity(atom))) serial = id->serial;
    }
    if (serial != 0) {
        assignHybridizationBySerial(structure, serial, code);
        return;
    }
    std::unique_lock lock(structure.registryMutex);
    structure.registry.emplaceOrReplace<AtomHybridizationComponent>(toEntity(atom), code);
}

namespace {

// The atoms of every kind (asymmetric-unit, unit-cell, displayed) that share a site
// serial, built once per pass so that assigning a code does not walk every list again.
class SerialIndex {
public:
    explicit SerialIndex(Structure& structure) {
        const EntityList lists[] = {structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms),
                                    structure.entityLists.copy(&EntityListCache::unitCellAtoms),
                                    structure.entityLists.copy(&EntityListCache::atoms)};
        std::shared_lock lock(structure.registryMutex);
        for (const EntityList& list : lists)
            for (std::uint32_t atom : list) {
                const ecs::Entity e = toEntity(atom);
                if (!structure.registry.valid(e)) continue;
                if (const auto* id = structure.registry.tryGet<AtomIDComponent>(e)) {
                    serialOf_[atom] = id->serial;
                    if (id->serial != 0) atoms_[id->serial].push_back(atom);
                }
            }
    }

    // Gives the atom's site (or the atom alone, without a serial) the code.
    void assign(Structure& structure, std::uint32_t atom, std::uint8_t code) const {
        std::unique_lock lock(structure.registryMutex);
        const auto serial = serialOf_.find(atom);
        if (serial != serialOf_.end() && serial->second != 0) {
            for (std::uint32_t member : atoms_.at(serial->second))
                if (structure.registry.valid(toEntity(member)))
                    structure.registry.emplaceOrReplace<AtomHybridizationComponent>(toEntity(member), code);
            return;
        }
        if (structure.registry.valid(toEntity(atom)))
            structure.registry.emplaceOrReplace<AtomHybridizationComponent>(toEntity(atom), code);
    }

private:
    std::unordered_map<std::uint32_t, std::int32_t> serialOf_;
    std::unordered_map<std::int32_t, std::vector<std::uint32_t>> atoms_;
};

}  // namespace

bool DetermineHybridization::execute(Structure& structure) {
    const SerialIndex sites(structure);
    const bool periodic = hasValidUnitCell(structure);
    EntityList set = structure.entityLists.copy(periodic ? &EntityListCache::unitCellAtoms : &EntityListCache::atoms);
    if (resetAll == 1) {
        std::unique_lock lock(structure.registryMutex);
        if (auto* storage = structure.registry.find<AtomHybridizationComponent>())
            for (AtomHybridizationComponent& h : storage->values()) h.value = 0;
    }
    {
        std::shared_lock lock(structure.registryMutex);
        std::erase_if(set, [&](std::uint32_t atom) { return hybridizationOf(structure.registry, atom) != 0; });
    }
    auto elementOf = [&](std::uint32_t atom) -> std::uint8_t {
        std::shared_lock lock(structure.registryMutex);
        const auto* d = structure.registry.tryGet<AtomDataComponent>(toEntity(atom));
        return d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0;
    };

    for (std::uint32_t atom : set) {
        const std::uint8_t z = elementOf(atom);
        const std::uint8_t g = elementBondData[z].group;
        std::uint8_t code = 0;
        if (z == 0) code = 10;
        else if (z == 1 || g == 1) code = 1;
        else if (g == 2 && z > 19) code = 1;
        else if (g == 18 && z <= 18) code = 10;
        else if ((z >= 58 && z <= 71) || (z >= 90 && z <= 103)) code = 10;
        if (code != 0) sites.assign(structure, atom, code);
    }

    std::array<double, 9> m{};
    {
        std::shared_lock lock(structure.registryMutex);
        m = structure.unitCellContext()->orthogonalisation;
    }
    for (std::uint32_t atom : set) {
        std::vector<ShapeMeasure::Point> points;
        std::vector<std::uint8_t> elements;
        float lastDistance = 0.0f;
        bool transitionMetal = false;
        {
            std::shared_lock lock(structure.registryMutex);
            const ecs::Registry& registry = structure.registry;
            if (!registry.valid(toEntity(atom)) || hybridizationOf(registry, atom) != 0) continue;
            const auto* own = registry.tryGet<CoordinateComponent>(toEntity(atom));
            points.push_back(own != nullptr ? own->value : Vec3d{});
            transitionMetal = AtomHandle(&structure, atom).isTransitionMetal();
        }
        const std::uint8_t z = elementOf(atom);
        elements.push_back(z);
        if (periodic) {
            for (const NeighbourPair& p : structure.neighbourPairCache.pairsOf(atom)) {
                if (isWeakOrNoBond(p.type)) continue;
                const std::uint32_t other = p.firstAtom == atom ? p.secondAtom : p.firstAtom;
                std::shared_lock lock(structure.registryMutex);
                const auto* f = structure.registry.tryGet<FractionalCoordinateComponent>(toEntity(other));
                const Vec3d fp = f != nullptr ? f->value : Vec3d{};
                const Vec3d g3{fp[0] + p.shift[0], fp[1] + p.shift[1], fp[2] + p.shift[2]};
                points.push_back({m[0] * g3[0] + m[3] * g3[1] + m[6] * g3[2], m[1] * g3[0] + m[4] * g3[1] + m[7] * g3[2],
                                  m[2] * g3[0] + m[5] * g3[1] + m[8] * g3[2]});
                const auto* d = structure.registry.tryGet<AtomDataComponent>(toEntity(other));
                elements.push_back(d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0);
                lastDistance = p.distance;
            }
        } else {
            for (std::uint32_t bond : structure.bondManager.bondsOfAtom(atom)) {
                std::shared_lock lock(structure.registryMutex);
                const ecs::Registry& registry = structure.registry;
                const auto* c = registry.tryGet<BondConnectivityComponent>(toEntity(bond));
                const auto* t = registry.tryGet<BondTypeComponent>(toEntity(bond));
                if (c == nullptr || (t != nullptr && isWeakOrNoBond(t->type))) continue;
                const std::uint32_t other = c->first == atom ? c->second : c->first;
                const auto* oc = registry.tryGet<CoordinateComponent>(toEntity(other));
                points.push_back(oc != nullptr ? oc->value : Vec3d{});
                const auto* d = registry.tryGet<AtomDataComponent>(toEntity(other));
                elements.push_back(d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0);
                const auto* length = registry.tryGet<LengthComponent>(toEntity(bond));
                lastDistance = length != nullptr ? length->value : 0.0f;
            }
        }

        const std::size_t neighbours = points.size() - 1;
        const std::uint8_t g = elementBondData[z].group;
        const bool light = z <= 10 || z > 118;
        std::uint8_t code = 0;
        if (neighbours == 0 || neighbours > 7) {
            code = 10;
        } else if (neighbours == 1) {
            const float d = std::fabs(lastDistance);
            if (g == 17) {
                code = 5;
            } else if ((g == 15 || g == 16) && d > 0.0f) {
                const float r0 = bondValenceR0(z, elements[1]);
                if (r0 > 0.0f) {
                    const float s = std::exp(2.7027028f * (r0 - d));
                    if (g == 15) code = s <= 1.35f ? 5 : (s <= 2.2f ? 3 : 2);
                    else code = s <= 1.35f ? 5 : 3;
                } else {
                    code = 5;
                }
            } else {
                code = 10;
            }
        } else {
            ShapeMeasure prepared;
            prepared.setPoints(points);
            double best = 100.0;
            std::uint8_t bestShape = 0;
            for (std::uint8_t id : shapesForVertexCount(neighbours)) {
                ShapeMeasure row = prepared;
                row.setReferenceShape(id);
                const double value = row.computeExhaustive();
                if (value < best) {
                    best = value;
                    bestShape = id;
                }
            }
            code = (bestShape == 0 || best > 5.0) ? 10 : codeForShape(shapeLabel(bestShape), light, transitionMetal, g);
        }
        if (code != 0) sites.assign(structure, atom, code);
    }
    return true;
}
