/*
 * Answers two questions about one named atom of a loaded file as JSON: how close its coordination
 * comes to reference shapes, and how much open space it sees around itself. Both summaries start
 * with findAtom, which picks one copy of the atom, and return a small error object when there is
 * none. They then copy positions and elements out of the registry under a shared lock, and run the
 * geometry on those copies after the lock is released.
 */
#include "AtomAnalysis.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/PointGroupDetector.h"
#include "scene/analysis/ShapeMeasure.h"
#include "scene/analysis/VsaCalculator.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/Coordination.h"

namespace {

// The CShM window's defaults.
constexpr double kSymmetryTolerance = 0.001;
constexpr std::uint32_t kVsaGridSize = 12;
constexpr double kVsaMaxDistance = 5.0;

// A null structure means nothing was found. The shared pointer keeps the structure alive while a
// summary works on it, since the load result holds weak pointers.
struct FoundAtom {
    std::shared_ptr<Structure> structure;
    std::uint32_t atom = kNullEntity;
};

// Displayed copies share their names; the copy with the most bonds is the one whose
// coordination is complete.
FoundAtom findAtom(const LoadResult& result, const std::string& name) {
    FoundAtom best;
    std::size_t bestBonds = 0;
    for (const auto& weak : result.structures) {
        auto structure = weak.lock();
        if (!structure) continue;
        const EntityList atoms = structure->entityLists.copy(&EntityListCache::atoms);
        std::vector<std::uint32_t> named;
        {
            // Names are collected in this inner scope so that the lock is gone before the bond
            // manager is asked below.
            std::shared_lock lock(structure->registryMutex);
            for (std::uint32_t a : atoms) {
                const auto* tag = structure->registry.tryGet<Scene::TagComponent>(toEntity(a));
                if (tag != nullptr && tag->value == name) named.push_back(a);
            }
        }
        for (std::uint32_t a : named) {
            const std::size_t bonds = structure->bondManager.bondsOfAtom(a).size();
            // The first test lets an atom without bonds be taken at all. The strict comparison
            // keeps the earlier copy on a tie: with 2, 6 and 6 bonds the second copy wins.
            if (!best.structure || bonds > bestBonds) {
                best = {structure, a};
                bestBonds = bonds;
            }
        }
    }
    return best;
}

// Reads the registry without locking, so the caller must hold registryMutex; the same goes for
// elementOf.
Scene::Vec3d positionOf(const Structure& s, std::uint32_t atom) {
    const auto* c = s.registry.tryGet<Scene::CoordinateComponent>(toEntity(atom));
    return c != nullptr ? c->value : Scene::Vec3d{};
}

std::uint8_t elementOf(const Structure& s, std::uint32_t atom) {
    const auto* d = s.registry.tryGet<Scene::AtomDataComponent>(toEntity(atom));
    // The mask keeps the low seven bits, so a stored 134 (0x86) gives 6. An atom without data
    // gives 0.
    return d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0;
}

nlohmann::json missing(const std::string& atom) { return {{"atom", atom}, {"error", "no atom of that name"}}; }

}  // namespace

nlohmann::json summariseShapeMeasures(const LoadResult& result, const std::string& atom) {
    const FoundAtom found = findAtom(result, atom);
    if (!found.structure) return missing(atom);
    Structure& s = *found.structure;
    const std::vector<std::uint32_t> bonds = s.bondManager.bondsOfAtom(found.atom);
    std::vector<ShapeMeasure::Point> points;
    PointGroupDetector detector;
    nlohmann::json ligands = nlohmann::json::array();
    {
        std::shared_lock lock(s.registryMutex);
        // The centre goes in first, and both point lists keep the same order. The coordination
        // number below depends on this entry.
        points.push_back(positionOf(s, found.atom));
        detector.points.push_back({points.back(), elementOf(s, found.atom)});
        for (std::uint32_t bond : coordinationBonds(s.registry, found.atom, bonds)) {
            const auto* c = s.registry.tryGet<Scene::BondRecordComponent>(toEntity(bond));
            // Hydrogen bonds and van der Waals contacts are weak interactions, not donors.
            if (c == nullptr || c->type == 10 || c->type == 13) continue;
            // The atom may stand at either end of the bond record, so the ligand is whichever end
            // it is not.
            const std::uint32_t other = c->first == found.atom ? c->second : c->first;
            points.push_back(positionOf(s, other));
            detector.points.push_back({points.back(), elementOf(s, other)});
            const auto* tag = s.registry.tryGet<Scene::TagComponent>(toEntity(other));
            // An unnamed ligand still adds an empty string, which keeps the names in step with the
            // points after the centre.
            ligands.push_back(tag != nullptr ? tag->value : std::string());
        }
    }
    // Subtracting the centre cannot underflow, as it is always present: six donors make seven
    // points and give 6.
    nlohmann::json out{{"atom", atom}, {"coordinationNumber", points.size() - 1}, {"ligands", ligands}};
    PointGroupResult group;
    // The key is left out when no group is detected within the tolerance.
    if (detector.detect(group, kSymmetryTolerance)) out["pointGroup"] = std::string(pointGroupSymbol(group.groupIndex));
    nlohmann::json shapes = nlohmann::json::array();
    for (const CShMResult& row : computeShapeMeasures(points))
        shapes.push_back({{"shape", std::string(shapeLabel(row.shape))},
                          {"name", std::string(shapeName(row.shape))},
                          {"pointGroup", std::string(shapePointGroup(row.shape))},
                          {"measure", row.measure},
                          {"rmsd", row.rmsd}});
    out["shapes"] = shapes;
    return out;
}

nlohmann::json summariseVisibleSolidAngle(const LoadResult& result, const std::string& atom) {
    const FoundAtom found = findAtom(result, atom);
    if (!found.structure) return missing(atom);
    Structure& s = *found.structure;
    const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
    std::vector<VsaObstacle> obstacles;
    {
        std::shared_lock lock(s.registryMutex);
        const Scene::Vec3d centre = positionOf(s, found.atom);
        for (std::uint32_t a : atoms) {
            if (a == found.atom) continue;
            const Scene::Vec3d p = positionOf(s, a);
            // Obstacles are placed relative to the atom, so it sits at the origin: with the centre
            // at (1,2,3), a neighbour at (4,2,3) becomes (3,0,0). The atom itself is skipped
            // above, or it would enclose its own viewpoint.
            obstacles.push_back({p[0] - centre[0], p[1] - centre[1], p[2] - centre[2],
                                 static_cast<double>(vsaVanDerWaalsRadius(elementOf(s, a)))});
        }
    }
    VsaCalculator calculator;
    calculator.gridSize = kVsaGridSize;
    calculator.maxDistance = kVsaMaxDistance;
    const double vsa = calculator.compute(obstacles.data(), obstacles.size());
    nlohmann::json clusters = nlohmann::json::array();
    // Adding 0.5 before the cast rounds to the nearest ray: 1000 rays at a ratio of 0.1236 give
    // 124.1, stored as 124.
    for (const VsaCluster& c : calculator.clusters)
        clusters.push_back({{"ratio", c.ratio},
                            {"rays", static_cast<std::int64_t>(calculator.totalRays * c.ratio + 0.5)}});
    // The obstacle count covers every other atom handed over, including those farther away than
    // maxDistance.
    return {{"atom", atom},
            {"vsa", vsa},
            {"gridSize", kVsaGridSize},
            {"maxDistance", kVsaMaxDistance},
            {"obstacles", obstacles.size()},
            {"totalRays", calculator.totalRays},
            {"visibleRays", calculator.visibleRays.size()},
            {"clusters", clusters}};
}
