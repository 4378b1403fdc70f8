/*
 * Walks the bond graph from a picked atom or bond and passes the connected atoms to a query, a
 * deletion or a selection change, all through one shared search. Trimming the structure skips that
 * search and works from the number of bond records at each atom. Both read the registry under its
 * shared lock and release it before touching the selection or the deletion queue. Deletion here
 * only marks atoms in the queue.
 */
#include "scene/operations/MoleculeOperations.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/BondClassification.h"

using namespace Scene;

namespace {

// Both members hold the same ids: the set answers membership tests, the vector keeps the sequence.
// An atom has to enter both together.
struct Molecule {
    std::unordered_set<std::uint32_t> atoms;
    std::vector<std::uint32_t> order;  // traversal order
};

// Fills molecule and also hands back the bond list it walked, so that a caller can pick out the
// molecule's bonds from the same list. On false, molecule is still empty.
bool moleculeOf(Structure& s, std::uint32_t entity, Molecule& molecule, EntityList& bonds) {
    if (s.bondManager.isBond(entity)) {
        std::shared_lock lock(s.registryMutex);
        if (const auto* c = s.registry.tryGet<BondRecordComponent>(toEntity(entity))) entity = c->first;
    }
    if (!s.atomManager.isAtom(entity)) return false;
    bonds = s.entityLists.copy(&EntityListCache::bonds);
    std::unordered_map<std::uint32_t, std::unordered_set<std::uint32_t>> adjacency;
    adjacency.max_load_factor(1.0f);
    {
        std::shared_lock lock(s.registryMutex);
        for (std::uint32_t bond : bonds) {
            const ecs::Entity e = toEntity(bond);
            const auto* c = s.registry.tryGet<BondRecordComponent>(e);
            if (c == nullptr || isWeakOrNoBond(c->type)) continue;
            // Stored in both directions so the walk can start at either end; the sets absorb a
            // second bond between the same two atoms.
            adjacency[c->first].insert(c->second);
            adjacency[c->second].insert(c->first);
        }
    }
    std::vector<std::uint32_t> stack{entity};
    molecule.atoms.insert(entity);
    molecule.order.push_back(entity);
    while (!stack.empty()) {
        const std::uint32_t atom = stack.back();
        stack.pop_back();
        auto it = adjacency.find(atom);
        // An atom without a joining bond has no entry, so a lone atom forms a molecule of one.
        if (it == adjacency.end()) continue;
        for (std::uint32_t next : it->second) {
            // Atoms are marked when pushed, not when popped, so a ring ends the walk and no atom
            // is listed twice.
            if (molecule.atoms.insert(next).second) {
                molecule.order.push_back(next);
                stack.push_back(next);
            }
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint32_t> moleculeAtomsOf(Structure& structure, std::uint32_t entity) {
    Molecule molecule;
    EntityList bonds;
    if (!moleculeOf(structure, entity, molecule, bonds)) return {};
    return std::move(molecule.order);
}

bool DeleteMolecule::execute(Structure& structure) {
    Molecule molecule;
    EntityList bonds;
    if (!moleculeOf(structure, entity, molecule, bonds)) return false;
    std::lock_guard lock(structure.deletionQueue.mutex);
    structure.deletionQueue.markDeleted(molecule.order);
    return true;
}

bool ToggleMoleculeSelection::execute(Structure& structure) {
    if (action > 2) return false;
    Molecule molecule;
    EntityList bonds;
    if (!moleculeOf(structure, entity, molecule, bonds)) return false;
    std::vector<std::uint32_t> members = molecule.order;
    {
        std::shared_lock lock(structure.registryMutex);
        for (std::uint32_t bond : bonds) {
            const ecs::Entity e = toEntity(bond);
            const auto* c = structure.registry.tryGet<BondRecordComponent>(e);
            if (c == nullptr || isWeakOrNoBond(c->type)) continue;
            // The list covers the whole structure, so both ends are tested against the molecule.
            if (molecule.atoms.count(c->first) != 0 && molecule.atoms.count(c->second) != 0) members.push_back(bond);
        }
    }
    if (action == 0 || action == 1) {
        structure.selection.selectList(members, action == 0);
        return true;
    }
    for (std::uint32_t member : members) {
        // The mode is read again before each flip: once it is 0 the rest stay as they are, and the
        // call still returns true.
        if (structure.selection.mode.load() == 0) break;
        structure.selection.setSelected(member, !structure.selection.isSelected(member));
    }
    return true;
}

bool ReduceStructure::execute(Structure& structure) {
    const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
    if (atoms.empty()) return false;
    std::unordered_map<std::uint32_t, std::uint32_t> degree;
    degree.max_load_factor(1.0f);
    degree.reserve(atoms.size());
    // Isolated atoms need an entry of 0 to be found below; bond ends outside this list are
    // ignored.
    for (std::uint32_t atom : atoms) degree[atom] = 0;
    std::vector<std::uint32_t> remove;
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        if (const auto* pool = registry.find<BondRecordComponent>()) {
            for (const BondRecordComponent& c : pool->values()) {
                auto a = degree.find(c.first);
                if (a != degree.end()) a->second = std::min<std::uint32_t>(a->second + 1, 0xFFFF);
                auto b = degree.find(c.second);
                if (b != degree.end()) b->second = std::min<std::uint32_t>(b->second + 1, 0xFFFF);
            }
        }
        std::uint32_t smallest = 0xFFFFFFFFu;
        for (std::uint32_t atom : atoms) {
            const std::uint32_t d = degree[atom];
            smallest = std::min(smallest, d);
            if (d <= 1) remove.push_back(atom);
        }
        // Reached only when every atom has at least two bond records, as in a closed ring.
        if (remove.empty()) {
            std::array<float, 3> centroid{};
            std::vector<std::array<float, 3>> positions(atoms.size());
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                const auto* c = registry.tryGet<CoordinateComponent>(toEntity(atoms[i]));
                if (c != nullptr)
                    positions[i] = {static_cast<float>(c->value[0]), static_cast<float>(c->value[1]),
                                    static_cast<float>(c->value[2])};
                for (int k = 0; k < 3; ++k) centroid[k] += positions[i][k];
            }
            for (float& x : centroid) x /= static_cast<float>(atoms.size());
            // -1 marks atoms above the smallest degree; a squared distance cannot be negative.
            std::vector<float> distance(atoms.size(), -1.0f);
            float largest = 0.0f;
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                if (degree[atoms[i]] != smallest) continue;
                float d2 = 0.0f;
                for (int k = 0; k < 3; ++k) d2 += (positions[i][k] - centroid[k]) * (positions[i][k] - centroid[k]);
                distance[i] = d2;
                largest = std::max(largest, d2);
            }
            // The factor applies to squared distances, so it reaches to about 97.5% of the largest
            // distance: with 10 as the farthest, the threshold is 95, so 9.8 (96.04) goes and 9.7
            // (94.09) stays.
            const float threshold = 0.95f * largest;
            for (std::size_t i = 0; i < atoms.size(); ++i)
                if (distance[i] >= 0.0f && distance[i] >= threshold) remove.push_back(atoms[i]);
        }
    }
    if (remove.empty()) return false;
    {
        std::lock_guard lock(structure.deletionQueue.mutex);
        structure.deletionQueue.markDeleted(remove);
    }
    // The shared lock above must have ended by now, since a shared_mutex cannot be upgraded to
    // exclusive by its holder.
    std::unique_lock lock(structure.registryMutex);
    structure.sceneContext()->redrawRequested = 1;
    return true;
}
