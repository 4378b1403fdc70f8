/*
 * Creates polyhedron entities around atoms, either from given points, through a bulk operation or
 * as a Voronoi cell. The two single-atom jobs collect positions, refuse fewer than four of them
 * and pass the resulting vertices to a shared creation helper. They then request a redraw, show
 * the new entity in the inspector, push a snapshot and report. Registry locks are held for short
 * stretches and released before the follow-ups, whose listeners take the same lock.
 */
#include "commands/DocumentJobs.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/BondComponents.h"
#include "scene/operations/Coordination.h"
#include "scene/operations/CreatePolyhedra.h"
#include "scene/operations/VoronoiCell.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

namespace {

// Bonds of every type and hidden neighbours count; of the bonds, only those that make the
// atom's coordination when `coordination` is set. Locks: registryMutex shared.
std::vector<Scene::Vec3f> bondedNeighbours(Structure& structure, std::uint32_t atom, bool coordination) {
    // Fetched before the lock is taken, so a bond may be gone by the time it is looked at; the
    // loop therefore checks that both the bond and the far atom are still alive.
    std::vector<std::uint32_t> bonds = structure.bondManager.bondsOfAtom(atom);
    std::vector<Scene::Vec3f> positions;
    std::shared_lock lock(structure.registryMutex);
    if (coordination) bonds = coordinationBonds(structure.registry, atom, bonds);
    for (const std::uint32_t bond : bonds) {
        if (isNullEntity(bond) || !structure.entityPool.isAliveRaw(bond)) continue;
        const auto* link = structure.registry.tryGet<Scene::BondRecordComponent>(toEntity(bond));
        if (!link) continue;
        // The neighbour is whichever end is not the given atom: for a bond (5, 9) seen from atom 9
        // it is 5.
        const std::uint32_t other = link->first == atom ? link->second : link->first;
        if (isNullEntity(other) || !structure.entityPool.isAliveRaw(other)) continue;
        positions.push_back(AtomHandle(&structure, other).coordinateF());
    }
    return positions;
}

// Named after, parented to and coloured like the centre atom.
PolyhedronHandle createPolyhedron(Structure& structure, std::uint32_t atom, const Scene::Vec3f& centre,
                                  const std::vector<Scene::Vec3f>& vertices, std::string_view prefix) {
    AtomHandle centreAtom(&structure, atom);
    PolyhedronHandle polyhedron = structure.polyhedronManager.create();
    // The null handle goes back to the caller, which must test it before using the entity.
    if (polyhedron.isNull()) return polyhedron;
    // Keeps an entity from becoming its own child.
    if (polyhedron.entity != atom) centreAtom.addChild(polyhedron);
    {
        // Position, hull and colour are written under one exclusive lock, so a reader holding the
        // shared lock cannot see a polyhedron with only some of them set.
        std::unique_lock lock(structure.registryMutex);
        polyhedron.setCoordinate({centre[0], centre[1], centre[2]});
        polyhedron.setPolyhedronHull(vertices);
        Scene::Color color = centreAtom.rawColor();
        // Takes the centre atom's colour but sets the fourth component to one half, so the atoms
        // inside remain visible.
        color[3] = 0.5f;
        polyhedron.setColor(color);
    }
    polyhedron.setName(fmt::format("{:s} {:s}", prefix, centreAtom.name()));
    return polyhedron;
}

} // namespace

void runAddPolyhedronJob(Structure& structure, const AddPolyhedronEvent& event, const JobFollowUps& then) {
    if (!structure.atomManager.isAtom(event.centre)) return;
    std::vector<Scene::Vec3f> vertices;
    Scene::Vec3f centre{};
    // From a selection, the selected atoms are the vertices and their mean is the centre;
    // event.centre then supplies just the parent, name and colour. Otherwise the centre atom's own
    // position and its coordination neighbours are used.
    if (event.fromSelection) {
        // Copied before the registry lock, because selectedAtomsOf must be called with no lock
        // held.
        const std::vector<std::uint32_t> selected = selectedAtomsOf(structure);
        std::shared_lock lock(structure.registryMutex);
        for (const std::uint32_t id : selected) {
            const Scene::Vec3f p = AtomHandle(&structure, id).coordinateF();
            vertices.push_back(p);
            for (int k = 0; k < 3; ++k) centre[k] += p[k];
        }
        // Skipped for an empty selection, which would divide by zero. Vertices at x = 0, 0, 2 and
        // 6 give a centre at x = 2.
        if (!vertices.empty())
            for (float& c : centre) c /= static_cast<float>(vertices.size());
    } else {
        {
            // Released at the end of this block, since bondedNeighbours takes the same mutex
            // again.
            std::shared_lock lock(structure.registryMutex);
            centre = AtomHandle(&structure, event.centre).coordinateF();
        }
        vertices = bondedNeighbours(structure, event.centre, true);
    }
    // Three points always lie in one plane, so four are the least that can enclose a volume.
    if (vertices.size() < 4) {
        then.message("Add Polyhedron: too few vertices");
        return;
    }
    const PolyhedronHandle polyhedron = createPolyhedron(structure, event.centre, centre, vertices, "Polyhedron");
    if (polyhedron.isNull()) return;
    requestRedraw(structure);
    then.inspect(polyhedron.entity);
    then.snapshot();
    then.message("Polyhedron Created");
}

void runAddPolyhedraJob(Structure& structure, const AddPolyhedraEvent& event, const JobFollowUps& then) {
    // Success is judged by comparing the number of polyhedra before and after, not by a result
    // from the operation.
    const std::size_t before = structure.entityLists.copy(&EntityListCache::polyhedra).size();
    CreatePolyhedra create;
    create.mode = event.mode;
    create.atom = event.atom;
    create.execute(structure);
    const std::size_t after = structure.entityLists.copy(&EntityListCache::polyhedra).size();
    if (after > before) {
        then.snapshot();
        then.message("Polyhedra Created");
    } else {
        then.message("No Polyhedra Created");
    }
}

void runAddVoronoiCellJob(Structure& structure, const AddVoronoiCellEvent& event, const JobFollowUps& then) {
    if (!structure.atomManager.isAtom(event.atom)) return;
    Scene::Vec3f centre{};
    {
        std::shared_lock lock(structure.registryMutex);
        centre = AtomHandle(&structure, event.atom).coordinateF();
    }
    // Passing false keeps every living bonded neighbour, not just those that make up the
    // coordination.
    const std::vector<Scene::Vec3f> neighbours = bondedNeighbours(structure, event.atom, false);
    if (neighbours.size() <= 3) {
        then.message("Add Voronoi Cell: too few vertices");
        return;
    }
    VoronoiCellResult result{};
    computeVoronoiCell(result, neighbours, centre);
    // A cell can be closed and still have three vertices or fewer; that case falls to the next
    // branch and gets its own message.
    if (result.status == static_cast<std::int32_t>(VoronoiCellStatus::Closed) && result.vertices.size() > 3) {
        PolyhedronHandle cell = createPolyhedron(structure, event.atom, centre, result.vertices, "Voronoi Cell");
        if (cell.isNull()) return;
        // The volume is kept as a note on the new entity, rounded to three decimals.
        cell.setNote(fmt::format("Volume: {:.3f} Å³", result.volume));
        requestRedraw(structure);
        then.inspect(cell.entity);
        then.snapshot();
        then.message("Voronoi Cell Created");
    } else if (result.status == static_cast<std::int32_t>(VoronoiCellStatus::Closed)) {
        then.message("Add Voronoi Cell: too few Voronoi vertices");
    } else if (result.status == static_cast<std::int32_t>(VoronoiCellStatus::Unbounded)) {
        then.message("Add Voronoi Cell: infinite cell detected");
    } else {
        then.message("Add Voronoi Cell: error in algorithm");
    }
}
