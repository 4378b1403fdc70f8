#include "scene/operations/CreatePolyhedra.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <fmt/format.h>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"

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
bool coordinationComplete(Structure& structure, std::uint32_t candidate, const EntityList& unitCellAtoms,
                          std::size_t bondCount) {
    std::uint32_t template_ = kNullEntity;
    {
        std::shared_lock lock(structure.registryMutex);
        const std::int32_t id = keyOf(structure.registry, candidate).atomId;
        for (std::uint32_t u : unitCellAtoms)
            if (keyOf(structure.registry, u).atomId == id) {
                template_ = u;
                break;
            }
    }
    if (isNullEntity(template_)) return true;
    std::size_t bonded = 0;
    for (const NeighbourPair& p : structure.neighbourPairCache.pairsOf(template_))
        if (p.type != 255) ++bonded;
    return bondCount >= bonded;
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
    std::vector<std::uint32_t> owners;
    for (std::uint32_t p : polyhedra) owners.push_back(EntityHandle(&structure, p).parent());
    std::erase_if(candidates, [&owners](std::uint32_t c) { return std::find(owners.begin(), owners.end(), c) != owners.end(); });

    const bool periodic = hasValidUnitCell(structure);
    const EntityList unitCellAtoms = periodic ? structure.entityLists.copy(&EntityListCache::unitCellAtoms) : EntityList{};
    bool created = false;
    for (std::uint32_t centre : candidates) {
        const std::vector<std::uint32_t> bonds = structure.bondManager.bondsOfAtom(centre);
        if (periodic && !coordinationComplete(structure, centre, unitCellAtoms, bonds.size())) continue;
        const std::vector<Vec3f> vertices = bondedPositions(structure, centre, bonds);
        if (vertices.size() < 4) continue;

        AtomHandle centreHandle(&structure, centre);
        PolyhedronHandle polyhedron = structure.polyhedronManager.create();
        if (polyhedron.isNull()) continue;
        centreHandle.addChild(polyhedron);
        {
            std::unique_lock lock(structure.registryMutex);
            const Vec3d c = centreHandle.coordinate();
            polyhedron.setCoordinate({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
            polyhedron.setPolyhedronHull(vertices);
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
