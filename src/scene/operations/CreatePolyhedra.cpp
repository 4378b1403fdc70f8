#include "scene/operations/CreatePolyhedra.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/SceneMath.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/PolyhedronHull.h"

using namespace Scene;

namespace {

struct AtomKey {
    std::uint8_t element = 0;
    std::uint8_t symmetryOperation = 0;
    std::int32_t atomId = 0;
    std::int32_t asymmetricId = 0;
};

// Locks: the caller holds registryMutex shared.
AtomKey keyOf(const ecs::Registry& registry, std::uint32_t atom) {
    AtomKey key;
    if (const auto* d = registry.tryGet<AtomDataComponent>(toEntity(atom))) {
        key.element = static_cast<std::uint8_t>(d->atomicNumber & 0x7F);
        key.symmetryOperation = d->symmetryOperation;
    }
    if (const auto* id = registry.tryGet<AtomIDComponent>(toEntity(atom))) {
        key.atomId = id->id;
        key.asymmetricId = id->serial;
    }
    return key;
}

// Step 1: the atoms the mode names, in list order; empty when the mode names none.
EntityList candidatesOf(Structure& structure, PolyhedraCentreMode mode, std::uint32_t reference) {
    const bool selected = mode == PolyhedraCentreMode::SelectedAtoms;
    const EntityList list = structure.entityLists.copy(selected ? &EntityListCache::selectedAtoms : &EntityListCache::visibleAtoms);
    EntityList out;
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    AtomKey ref;
    if (mode == PolyhedraCentreMode::SameElement || mode == PolyhedraCentreMode::SymmetryIdentical ||
        mode == PolyhedraCentreMode::SymmetryEquivalent) {
        if (!registry.valid(toEntity(reference))) return out;
        ref = keyOf(registry, reference);
        if (mode != PolyhedraCentreMode::SameElement && ref.asymmetricId == 0) return out;
    }
    for (std::uint32_t atom : list) {
        const AtomKey k = keyOf(registry, atom);
        bool take = false;
        switch (mode) {
            case PolyhedraCentreMode::MetalCentres: take = isPolyhedronMetal(k.element); break;
            case PolyhedraCentreMode::SelectedAtoms: take = true; break;
            case PolyhedraCentreMode::SameElement: take = k.element == ref.element; break;
            case PolyhedraCentreMode::SymmetryIdentical:
                take = k.asymmetricId == ref.asymmetricId && k.symmetryOperation == ref.symmetryOperation;
                break;
            case PolyhedraCentreMode::SymmetryEquivalent: take = k.asymmetricId == ref.asymmetricId; break;
        }
        if (take) out.push_back(atom);
    }
    return out;
}

// Step 3: a drawn atom with fewer bonds than its unit-cell atom has bonded neighbours sits
// at the border of the drawn fragment, and its polyhedron would be incomplete.
bool coordinationComplete(Structure& structure, std::uint32_t candidate,
                          const std::unordered_map<std::int32_t, std::uint32_t>& unitCellAtomById, std::size_t bondCount) {
    std::int32_t id = 0;
    {
        std::shared_lock lock(structure.registryMutex);
        id = keyOf(structure.registry, candidate).atomId;
    }
    const auto found = unitCellAtomById.find(id);
    if (found == unitCellAtomById.end()) return true;
    std::size_t bonded = 0;
    for (const NeighbourPair& p : structure.neighbourPairCache.pairsOf(found->second))
        if (p.type != 255) ++bonded;
    return bondCount >= bonded;
}

// The first unit-cell atom in list order for each atom id, found once instead of per candidate.
std::unordered_map<std::int32_t, std::uint32_t> unitCellAtomsById(Structure& structure, const EntityList& unitCellAtoms) {
    std::unordered_map<std::int32_t, std::uint32_t> byId;
    byId.reserve(unitCellAtoms.size());
    std::shared_lock lock(structure.registryMutex);
    for (std::uint32_t u : unitCellAtoms) byId.emplace(keyOf(structure.registry, u).atomId, u);
    return byId;
}

// Each centre's bonds in the order bondsOfAtom gives them (last storage slot first),
// gathered in one pass over the bonds instead of one per centre.
std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> bondsOfCentres(Structure& structure, const EntityList& centres) {
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> bonds;
    bonds.reserve(centres.size());
    for (std::uint32_t c : centres)
        if (structure.atomManager.isAtom(c)) bonds.try_emplace(c);
    std::shared_lock lock(structure.registryMutex);
    const auto* pool = structure.registry.find<BondConnectivityComponent>();
    if (pool == nullptr) return bonds;
    const auto values = pool->values();
    const auto entities = pool->entities();
    const auto add = [&bonds](std::uint32_t atom, std::uint32_t bond) {
        if (const auto it = bonds.find(atom); it != bonds.end()) it->second.push_back(bond);
    };
    for (std::size_t i = values.size(); i-- > 0;) {
        add(values[i].first, toId(entities[i]));
        if (values[i].second != values[i].first) add(values[i].second, toId(entities[i]));
    }
    return bonds;
}

// Step 4.1: the live atoms bonded to the centre, hidden ones and every bond type included.
std::vector<Vec3f> bondedPositions(Structure& structure, std::uint32_t centre, const std::vector<std::uint32_t>& bonds) {
    std::vector<Vec3f> out;
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    for (std::uint32_t bond : bonds) {
        if (isNullEntity(bond) || !registry.valid(toEntity(bond))) continue;
        const auto* c = registry.tryGet<BondConnectivityComponent>(toEntity(bond));
        if (c == nullptr) continue;
        const std::uint32_t other = c->first == centre ? c->second : c->first;
        if (isNullEntity(other) || !registry.valid(toEntity(other))) continue;
        if (const auto* p = registry.tryGet<CoordinateComponent>(toEntity(other)))
            out.push_back({static_cast<float>(p->value[0]), static_cast<float>(p->value[1]), static_cast<float>(p->value[2])});
    }
    return out;
}

}  // namespace

bool isPolyhedronMetal(std::uint8_t atomicNumber) {
    const int z = atomicNumber & 0x7F;
    return z == 3 || z == 4 || (z >= 11 && z <= 13) || (z >= 19 && z <= 31) || (z >= 37 && z <= 50) ||
           (z >= 55 && z <= 83) || (z >= 87 && z <= 112);
}

bool CreatePolyhedra::execute(Structure& structure) {
    if (mode > static_cast<std::uint32_t>(PolyhedraCentreMode::SymmetryEquivalent)) return true;
    EntityList candidates = candidatesOf(structure, static_cast<PolyhedraCentreMode>(mode), atom);
    if (candidates.empty()) return true;

    const EntityList polyhedra = structure.entityLists.copy(&EntityListCache::polyhedra);
    std::unordered_set<std::uint32_t> owners;
    for (std::uint32_t p : polyhedra) owners.insert(EntityHandle(&structure, p).parent());
    std::erase_if(candidates, [&owners](std::uint32_t c) { return owners.contains(c); });

    const bool periodic = hasValidUnitCell(structure);
    const auto unitCellAtomById =
        periodic ? unitCellAtomsById(structure, structure.entityLists.copy(&EntityListCache::unitCellAtoms))
                 : std::unordered_map<std::int32_t, std::uint32_t>{};
    const auto bondsByCentre = bondsOfCentres(structure, candidates);
    // Each centre's vertices and hull are found on every core; the entities are made on
    // this thread, in candidate order, from the plans.
    struct Plan {
        bool ready = false;
        PolyhedronHullComponent hull;
    };
    std::vector<Plan> plans(candidates.size());
    const std::vector<std::uint32_t> noBonds;
    forEachChunk(candidates.size(), 256, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t centre = candidates[i];
            const auto found = bondsByCentre.find(centre);
            const std::vector<std::uint32_t>& bonds = found == bondsByCentre.end() ? noBonds : found->second;
            if (periodic && !coordinationComplete(structure, centre, unitCellAtomById, bonds.size())) continue;
            const std::vector<Vec3f> vertices = bondedPositions(structure, centre, bonds);
            if (vertices.size() < 4) continue;
            Vec3f c{};
            {
                std::shared_lock lock(structure.registryMutex);
                c = toFloat(AtomHandle(&structure, centre).coordinate());
            }
            buildConvexHull(plans[i].hull, vertices, c);
            plans[i].ready = true;
        }
    });

    bool created = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!plans[i].ready) continue;
        AtomHandle centreHandle(&structure, candidates[i]);
        PolyhedronHandle polyhedron = structure.polyhedronManager.create();
        if (polyhedron.isNull()) continue;
        centreHandle.addChild(polyhedron);
        {
            std::unique_lock lock(structure.registryMutex);
            const Vec3d c = centreHandle.coordinate();
            polyhedron.setCoordinate({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
            structure.registry.emplaceOrReplace<PolyhedronHullComponent>(toEntity(polyhedron.entity), std::move(plans[i].hull));
            Color color = centreHandle.rawColor();
            color[3] = 0.5f;
            polyhedron.setColor(color);
        }
        polyhedron.setName(fmt::format("Polyhedron {:s}", centreHandle.nameView()));
        created = true;
    }
    if (created) {
        RequestUpdate{3}.execute(structure);
        ApplyPendingUpdate{}.execute(structure);
    }
    return true;
}
