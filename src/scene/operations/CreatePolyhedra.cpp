#include "scene/operations/CreatePolyhedra.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/SceneMath.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/operations/BondClassification.h"
#include "scene/operations/Coordination.h"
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

// The coordinating neighbours (Coordination.h) of the first unit-cell atom in list order of
// each atom id, as (id, count) sorted by id: two passes over the bonded pairs, counted by
// entity slot.
using BondedById = std::vector<std::pair<std::int32_t, std::size_t>>;

BondedById bondedNeighboursById(Structure& structure, const EntityList& unitCellAtoms) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> firstById;  // (atom id, list position)
    firstById.reserve(unitCellAtoms.size());
    std::vector<std::uint32_t> positionAt;  // by entity index: list position + 1, or 0
    std::vector<CoordinationAtom> atomAt(unitCellAtoms.size());
    {
        std::shared_lock lock(structure.registryMutex);
        for (std::size_t i = 0; i < unitCellAtoms.size(); ++i) {
            const std::uint32_t u = unitCellAtoms[i];
            firstById.emplace_back(keyOf(structure.registry, u).atomId, static_cast<std::uint32_t>(i));
            atomAt[i] = coordinationAtomOf(structure.registry, u);
            const std::uint32_t index = ecs::toIndex(toEntity(u));
            if (index >= positionAt.size()) positionAt.resize(std::size_t{index} + 1, 0);
            positionAt[index] = static_cast<std::uint32_t>(i) + 1;
        }
    }
    constexpr std::uint32_t kUnlisted = 0xFFFFFFFFu;
    const auto positionOf = [&](std::uint32_t atom) {
        const std::uint32_t index = ecs::toIndex(toEntity(atom));
        if (index >= positionAt.size() || positionAt[index] == 0) return kUnlisted;
        const std::uint32_t position = positionAt[index] - 1;
        return unitCellAtoms[position] == atom ? position : kUnlisted;
    };
    std::vector<char> nonMetalNeighbour(unitCellAtoms.size(), 0);
    structure.neighbourPairCache.forEachBondedPair([&](const NeighbourPair& p) {
        const std::uint32_t a = positionOf(p.firstAtom), b = positionOf(p.secondAtom);
        if (a == kUnlisted || b == kUnlisted) return;
        if (atomAt[b].element != 0 && elementBondData[atomAt[b].element].isMetal == 0) nonMetalNeighbour[a] = 1;
        if (atomAt[a].element != 0 && elementBondData[atomAt[a].element].isMetal == 0) nonMetalNeighbour[b] = 1;
    });
    std::vector<std::size_t> bondedOf(unitCellAtoms.size(), 0);
    // As pairsOf lists them: once from each end, so an atom paired with its own image twice.
    structure.neighbourPairCache.forEachBondedPair([&](const NeighbourPair& p) {
        const std::uint32_t a = positionOf(p.firstAtom), b = positionOf(p.secondAtom);
        if (a == kUnlisted || b == kUnlisted) return;
        if (countsInCoordination(atomAt[a], atomAt[b], nonMetalNeighbour[a] != 0)) ++bondedOf[a];
        if (countsInCoordination(atomAt[b], atomAt[a], nonMetalNeighbour[b] != 0)) ++bondedOf[b];
    });
    std::sort(firstById.begin(), firstById.end());
    BondedById byId;
    byId.reserve(firstById.size());
    for (const auto& [id, position] : firstById)
        if (byId.empty() || byId.back().first != id) byId.emplace_back(id, bondedOf[position]);
    return byId;
}

// Step 3: a drawn atom with fewer bonds than its unit-cell atom has bonded neighbours sits
// at the border of the drawn fragment, and its polyhedron would be incomplete. Locks: the
// caller holds registryMutex shared.
bool coordinationComplete(const ecs::Registry& registry, std::uint32_t candidate, const BondedById& bondedById,
                          std::size_t bondCount) {
    const std::int32_t id = keyOf(registry, candidate).atomId;
    const auto found = std::lower_bound(bondedById.begin(), bondedById.end(), id,
                                        [](const auto& entry, std::int32_t value) { return entry.first < value; });
    return found == bondedById.end() || found->first != id || bondCount >= found->second;
}

// Step 4.1: the live atoms bonded to the centre, hidden ones and every bond type included.
// Locks: the caller holds registryMutex shared.
void bondedPositions(const ecs::Registry& registry, std::uint32_t centre, std::span<const std::uint32_t> bonds,
                     std::vector<Vec3f>& out) {
    out.clear();
    for (std::uint32_t bond : bonds) {
        if (isNullEntity(bond) || !registry.valid(toEntity(bond))) continue;
        const auto* c = registry.tryGet<BondRecordComponent>(toEntity(bond));
        if (c == nullptr) continue;
        const std::uint32_t other = c->first == centre ? c->second : c->first;
        if (isNullEntity(other) || !registry.valid(toEntity(other))) continue;
        if (const auto* p = registry.tryGet<CoordinateComponent>(toEntity(other)))
            out.push_back({static_cast<float>(p->value[0]), static_cast<float>(p->value[1]), static_cast<float>(p->value[2])});
    }
}

// Out of line on purpose: inlined after toFloat, GCC 12's vectoriser drops the rounding of
// two lanes of the double→float→double trip at -O2, leaving x and y unrounded.
[[gnu::noinline]] Vec3d widen(const Vec3f& v) { return {v[0], v[1], v[2]}; }

// What one polyhedron is made of, found before any entity exists.
struct PolyhedronPlan {
    bool ready = false;
    Vec3d coordinate{};
    Color color{};
    std::string name;
    PolyhedronHullComponent hull;
};

struct Created {
    std::size_t count = 0;
    bool listed = false;  // the entity lists hold them already
};

// The polyhedra of the ready plans, in plan order, each holding what PolyhedronManager::create
// gives it, then named, placed, coloured, parented to its centre and given its hull: the
// same ids and storage orders as making them one by one, with each storage grown once.
// Lists that were current get the new polyhedra added in place; otherwise a full rebuild
// is left pending. Locks: the caller holds none.
Created createPolyhedra(Structure& structure, const EntityList& centres, std::vector<PolyhedronPlan>& plans) {
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < plans.size(); ++i)
        if (plans[i].ready) ready.push_back(i);
    if (ready.empty()) return {};
    // Held throughout, so that no rebuild between making them and listing them lists them twice.
    std::unique_lock listLock(structure.entityLists.updateMutex);
    const bool listsCurrent = structure.entityLists.pendingUpdateLevel == 0;
    {
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        std::erase_if(ready, [&](std::size_t i) { return !registry.valid(toEntity(centres[i])); });
        if (ready.empty()) return {};
        registry.entities().reserve(registry.entities().size() + ready.size());
        std::vector<ecs::Entity> made;
        made.reserve(ready.size());
        for (std::size_t k = 0; k < ready.size(); ++k) made.push_back(registry.create());
        structure.sceneContext()->modified = 1;
        const auto plan = [&](std::size_t k) -> PolyhedronPlan& { return plans[ready[k]]; };
        registry.storage<PolyhedronComponent>().appendBatch(made);
        registry.storage<RenderableComponent>().appendBatch(made);
        registry.storage<VisibleComponent>().appendBatch(made);
        registry.storage<SelectableComponent>().appendBatch(made);
        registry.storage<EnableLightingComponent>().appendBatch(made);
        structure.polyhedronManager.nameCounter += static_cast<std::uint32_t>(made.size());
        registry.storage<TagComponent>().appendBatch(made, [&](std::size_t k) { return TagComponent{std::move(plan(k).name)}; });
        registry.storage<FlatShadingComponent>().appendBatch(made);
        registry.storage<ColorComponent>().appendBatch(made, [&](std::size_t k) { return ColorComponent{plan(k).color}; });
        registry.storage<CoordinateComponent>().appendBatch(made, [&](std::size_t k) { return CoordinateComponent{plan(k).coordinate}; });
        registry.storage<ParentComponent>().appendBatch(made, [&](std::size_t k) { return ParentComponent{centres[ready[k]]}; });
        // Each centre is listed once, so the centres without children yet get theirs in one
        // append, in the order emplacing them one by one would give.
        ecs::Storage<ChildrenComponent>& children = registry.storage<ChildrenComponent>();
        std::vector<ecs::Entity> childless;
        for (std::size_t k = 0; k < made.size(); ++k)
            if (!children.contains(toEntity(centres[ready[k]]))) childless.push_back(toEntity(centres[ready[k]]));
        children.appendBatch(childless);
        for (std::size_t k = 0; k < made.size(); ++k)
            children.get(toEntity(centres[ready[k]])).children.insert(toId(made[k]));
        registry.storage<PolyhedronHullComponent>().appendBatch(
            made, [&](std::size_t k) { return std::move(plan(k).hull); });
        if (listsCurrent) {
            EntityList ids;
            ids.reserve(made.size());
            for (const ecs::Entity e : made) ids.push_back(toId(e));
            structure.entityLists.appendNewPolyhedra(ids);
        }
    }
    listLock.unlock();
    if (!listsCurrent) structure.entityLists.markStructureChanged();
    return {ready.size(), listsCurrent};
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
    const BondedById bondedById =
        periodic ? bondedNeighboursById(structure, structure.entityLists.copy(&EntityListCache::unitCellAtoms)) : BondedById{};
    const BondsOfAtoms bondsByCentre = structure.bondManager.bondsOfAtoms(candidates);
    // Each centre's vertices, hull, name and colour are found on every core under this
    // thread's shared hold; the entities are made afterwards, in candidate order.
    std::vector<PolyhedronPlan> plans(candidates.size());
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        const auto plan = [&](std::size_t i, std::vector<Vec3f>& vertices) {
            const std::uint32_t centre = candidates[i];
            const std::vector<std::uint32_t> bonds = coordinationBonds(registry, centre, bondsByCentre[i]);
            if (periodic && !coordinationComplete(registry, centre, bondedById, bonds.size())) return;
            bondedPositions(registry, centre, bonds, vertices);
            if (vertices.size() < 4) return;
            const AtomHandle centreHandle(&structure, centre);
            const Vec3f c = toFloat(centreHandle.coordinate());
            PolyhedronPlan& planned = plans[i];
            buildConvexHull(planned.hull, vertices, c);
            planned.coordinate = widen(c);
            planned.color = centreHandle.rawColor();
            planned.color[3] = 0.5f;
            const auto* tag = registry.tryGet<TagComponent>(toEntity(centre));
            planned.name = "Polyhedron ";
            if (tag != nullptr) planned.name += tag->value;
            planned.ready = true;
        };
        // Small blocks handed out in turn: a core slowed by other work holds up no fixed
        // share. Each plan depends on its centre alone, so any thread count gives the same.
        constexpr std::size_t kBlock = 64;
        std::atomic<std::size_t> nextBlock{0};
        forEachChunk(candidates.size(), 4 * kBlock, [&](std::size_t, std::size_t, std::size_t) {
            std::vector<Vec3f> vertices;
            for (std::size_t begin = nextBlock.fetch_add(kBlock); begin < candidates.size(); begin = nextBlock.fetch_add(kBlock))
                for (std::size_t i = begin; i < std::min(begin + kBlock, candidates.size()); ++i) plan(i, vertices);
        });
    }

    const Created created = createPolyhedra(structure, candidates, plans);
    if (created.count > 0 && !created.listed) ApplyPendingUpdate{}.execute(structure);
    return true;
}
