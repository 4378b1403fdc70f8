#include "scene/operations/CreatePolyhedra.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <span>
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
                          const std::unordered_map<std::int32_t, std::size_t>& bondedById, std::size_t bondCount) {
    std::int32_t id = 0;
    {
        std::shared_lock lock(structure.registryMutex);
        id = keyOf(structure.registry, candidate).atomId;
    }
    const auto found = bondedById.find(id);
    return found == bondedById.end() || bondCount >= found->second;
}

// The bonded neighbours of the first unit-cell atom in list order of each atom id, counted
// in one pass over the pairs instead of one locked look-up per candidate.
std::unordered_map<std::int32_t, std::size_t> bondedNeighboursById(Structure& structure, const EntityList& unitCellAtoms) {
    std::unordered_map<std::int32_t, std::uint32_t> firstById;
    firstById.reserve(unitCellAtoms.size());
    {
        std::shared_lock lock(structure.registryMutex);
        for (std::uint32_t u : unitCellAtoms) firstById.emplace(keyOf(structure.registry, u).atomId, u);
    }
    std::unordered_map<std::uint32_t, std::size_t> bondedOf;
    bondedOf.reserve(firstById.size());
    for (const auto& [id, u] : firstById) bondedOf.emplace(u, 0);
    // As pairsOf lists them: once from each end, so an atom paired with its own image twice.
    const auto count = [&bondedOf](std::uint32_t atom) {
        if (const auto it = bondedOf.find(atom); it != bondedOf.end()) ++it->second;
    };
    for (const NeighbourPair& p : structure.neighbourPairCache.allPairs()) {
        if (p.type == 255) continue;
        count(p.firstAtom);
        count(p.secondAtom);
    }
    std::unordered_map<std::int32_t, std::size_t> byId;
    byId.reserve(firstById.size());
    for (const auto& [id, u] : firstById) byId.emplace(id, bondedOf[u]);
    return byId;
}

// Step 4.1: the live atoms bonded to the centre, hidden ones and every bond type included.
std::vector<Vec3f> bondedPositions(Structure& structure, std::uint32_t centre, std::span<const std::uint32_t> bonds) {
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
    const auto bondedById =
        periodic ? bondedNeighboursById(structure, structure.entityLists.copy(&EntityListCache::unitCellAtoms))
                 : std::unordered_map<std::int32_t, std::size_t>{};
    const BondsOfAtoms bondsByCentre = structure.bondManager.bondsOfAtoms(candidates);
    // Each centre's vertices and hull are found on every core; the entities are made on
    // this thread, in candidate order, from the plans.
    struct Plan {
        bool ready = false;
        PolyhedronHullComponent hull;
    };
    std::vector<Plan> plans(candidates.size());
    forEachChunk(candidates.size(), 256, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t centre = candidates[i];
            const std::span<const std::uint32_t> bonds = bondsByCentre[i];
            if (periodic && !coordinationComplete(structure, centre, bondedById, bonds.size())) continue;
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
