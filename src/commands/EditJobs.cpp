/*
 * Carries out the editing commands that delete, create or restyle entities and the one that
 * removes the unit cell. The jobs work on copied id lists, write components under an exclusive
 * registryMutex in short inner blocks, and raise redraws and follow-ups once those blocks have
 * ended. A creation job whose entity could not be made returns before any follow-up. The two atom
 * style jobs take their atoms from styleTargets, while the remove-all and periodicity jobs leave
 * the deletion and its undo entry to deleteEntities.
 */
#include "commands/DocumentJobs.h"

#include "commands/EntityDeletion.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/reference/UnitCell.h"
#include "scene/operations/CentroidOperations.h"
#include "scene/operations/Hybridization.h"
#include "scene/operations/UnitCellEntities.h"
#include "scene/operations/UpdateOperations.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <mutex>
#include <shared_mutex>

namespace {

// Returns a pointer to member, which entityLists.copy uses to pick the list. Bonds and weak
// interactions share one list, so the caller has to filter it for the latter.
const EntityList EntityListCache::* listOf(RemovedKind kind) {
    switch (kind) {
    case RemovedKind::Atoms: return &EntityListCache::atoms;
    case RemovedKind::Bonds:
    case RemovedKind::WeakInteractions: return &EntityListCache::bonds;
    case RemovedKind::Boxes: return &EntityListCache::boxes;
    case RemovedKind::Labels: return &EntityListCache::labels;
    case RemovedKind::Lines: return &EntityListCache::lines;
    case RemovedKind::ReferenceAxes: return &EntityListCache::axes;
    case RemovedKind::Surfaces: return &EntityListCache::surfaces;
    case RemovedKind::Polyhedra: return &EntityListCache::polyhedra;
    case RemovedKind::Vectors: return &EntityListCache::vectors;
    }
    return &EntityListCache::atoms;
}

// Hydrogen bonds, van der Waals and metallophilic contacts, and "no bond".
bool isWeakInteraction(std::uint8_t type) { return type == 10 || type == 13 || type == 14 || type == 255; }

// Selected atoms, else the templates of a periodic structure and every atom.
std::vector<std::uint32_t> styleTargets(Structure& structure) {
    // A selection wins outright. Without one, a valid unit cell adds the asymmetric unit and unit
    // cell atoms ahead of the ordinary ones. The lists are joined without looking for duplicates,
    // so whatever a caller does to each atom must bear being repeated.
    std::vector<std::uint32_t> atoms = selectedAtomsOf(structure);
    if (!atoms.empty()) return atoms;
    if (hasValidUnitCell(structure)) {
        atoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
        for (const std::uint32_t id : structure.entityLists.copy(&EntityListCache::unitCellAtoms)) atoms.push_back(id);
    }
    for (const std::uint32_t id : allAtomsOf(structure)) atoms.push_back(id);
    return atoms;
}

} // namespace

const char* removedMessage(RemovedKind kind) {
    switch (kind) {
    case RemovedKind::Atoms: return "All Atoms Deleted";
    case RemovedKind::Bonds: return "All Bonds Deleted";
    case RemovedKind::Boxes: return "All Boxes Deleted";
    case RemovedKind::Labels: return "All Labels Deleted";
    case RemovedKind::Lines: return "All Lines Deleted";
    case RemovedKind::ReferenceAxes: return "All Reference Axes Deleted";
    case RemovedKind::Surfaces: return "All Surfaces Deleted";
    case RemovedKind::Polyhedra: return "All Polyhedra Deleted";
    case RemovedKind::Vectors: return "All Vectors Deleted";
    case RemovedKind::WeakInteractions: return "All Weak Interactions Deleted";
    }
    return "";
}

std::uint16_t runRemoveAllJob(Structure& structure, RemovedKind kind, const JobFollowUps& then) {
    std::vector<std::uint32_t> entities = structure.entityLists.copy(listOf(kind));
    if (kind == RemovedKind::WeakInteractions) {
        std::shared_lock lock(structure.registryMutex);
        // Erases from the list what is to survive: ordinary bonds and bonds without a record. Of
        // bonds with types 1, 10 and 255, the first is spared and the other two are deleted. The
        // shared lock ends with this block, before deleteEntities runs.
        std::erase_if(entities, [&](std::uint32_t bond) {
            const auto* type = structure.registry.tryGet<Scene::BondRecordComponent>(toEntity(bond));
            return !type || !isWeakInteraction(type->type);
        });
    }
    const std::uint16_t entry = deleteEntities(structure, entities, then, removedMessage(kind));
    requestRedraw(structure);
    return entry;
}

void runRemoveLooseAtomsJob(Structure& structure, const JobFollowUps& then) {
    RemoveLooseAtoms{}.execute(structure);
    // Pushed whether or not a loose atom was found.
    then.snapshot();
}

void runCreateBoxJob(Structure& structure, const CreateBoxEvent& event, const JobFollowUps& then) {
    BoxHandle box = structure.boxManager.create();
    // A null handle means no box was made, so the job ends without a redraw or an undo entry.
    if (box.isNull()) return;
    {
        std::unique_lock lock(structure.registryMutex);
        // The style comes from the event and is forced into 0 to 2: -1 becomes 0 and 7 becomes 2.
        box.setStyle(std::clamp(event.style, 0, 2));
        box.setOrigin(Scene::Vec3d{event.origin[0], event.origin[1], event.origin[2]});
        structure.registry.emplaceOrReplace<Scene::BoxLengthComponent>(toEntity(box.entity), Scene::BoxLengthComponent{{static_cast<float>(event.length[0]),
                                                   static_cast<float>(event.length[1]),
                                                   static_cast<float>(event.length[2])}});
    }
    requestRedraw(structure);
    then.inspect(box.entity);
    then.snapshot();
}

void runCreateUnitCellBoxJob(Structure& structure, const JobFollowUps& then) {
    if (!hasValidUnitCell(structure)) return;
    // The name matters: runRemovePeriodicityJob finds the cell's box by exactly this text, so the
    // two must change together.
    BoxHandle box = structure.boxManager.create("Unit Cell");
    if (box.isNull()) return;
    {
        std::unique_lock lock(structure.registryMutex);
        box.setStyle(0);
        box.setOrigin(Scene::Vec3d{0.0, 0.0, 0.0});
        structure.registry.emplaceOrReplace<Scene::BoxLengthComponent>(toEntity(box.entity), Scene::BoxLengthComponent{});
    }
    requestRedraw(structure);
    then.inspect(box.entity);
    then.snapshot();
}

void runCreateLineThroughAtomsJob(Structure& structure, const JobFollowUps& then) {
    const std::vector<std::uint32_t> selected = selectedAtomsOf(structure);
    // Only a selection of exactly two atoms defines the line; for any other count the job ends
    // silently.
    if (selected.size() != 2) return;
    Scene::Vec3d start{}, end{};
    {
        // Both positions are copied out under the shared lock, which is released before the line
        // manager is called.
        std::shared_lock lock(structure.registryMutex);
        start = AtomHandle(&structure, selected.front()).coordinate();
        end = AtomHandle(&structure, selected.back()).coordinate();
    }
    LineHandle line = structure.lineManager.create(start, end, {0.0f, 0.0f, 0.0f, 1.0f}, 0.02f);
    if (line.isNull()) return;
    {
        std::unique_lock lock(structure.registryMutex);
        // The length is set to 5.0 whatever the distance between the two atoms.
        line.setLineLength(5.0);
    }
    line.setNote(fmt::format("Line through {:s}–{:s}", AtomHandle(&structure, selected.front()).name(),
                             AtomHandle(&structure, selected.back()).name()));
    requestRedraw(structure);
    then.inspect(line.entity);
    then.snapshot();
}

void runAddCentroidJob(Structure& structure, const AddCentroidEvent& event, const JobFollowUps& then) {
    AddCentroid centroid;
    centroid.periodic = static_cast<std::uint32_t>(event.periodic);
    // When no centroid was made, nothing is redrawn, reported or recorded.
    if (!centroid.execute(structure)) return;
    requestRedraw(structure);
    then.message("Centroid Created");
    then.snapshot();
}

void runAddReferenceAxesJob(Structure& structure, const JobFollowUps& then) {
    if (!AddReferenceAxes{}.execute(structure)) return;
    requestRedraw(structure);
    then.message("Reference Axes Added");
    then.snapshot();
}

void runSetAtomStyleJob(Structure& structure, const SetAtomStyleEvent& event) {
    // The targets are gathered before the exclusive lock is taken, so that it covers only the
    // writes.
    const std::vector<std::uint32_t> atoms = styleTargets(structure);
    std::unique_lock lock(structure.registryMutex);
    for (const std::uint32_t id : atoms) AtomHandle(&structure, id).setAtomStyle(event.style);
}

// Gives each target the style its displacement data call for: 0 without such data, 1 when
// isotropic, 2 when anisotropic. ApplyEllipsoidStyle follows as a separate step.
void runResetStylesJob(Structure& structure) {
    const std::vector<std::uint32_t> atoms = styleTargets(structure);
    {
        std::unique_lock lock(structure.registryMutex);
        // Fetched once for all atoms. Without a matrix, cartesianEllipsoid receives a null pointer
        // in its place.
        const std::optional<std::array<double, 9>> cell = displacementMatrixOf(structure);
        for (const std::uint32_t id : atoms) {
            AtomHandle atom(&structure, id);
            std::int32_t style = 0;
            const auto* displacement = structure.registry.tryGet<Scene::AtomDisplacementComponent>(toEntity(id));
            // Hydrogen keeps style 0 even when it has displacement data.
            if (atom.atomicNumber() != 1 && displacement) {
                const Scene::DisplacementEllipsoid e = Scene::cartesianEllipsoid(*displacement, cell ? &*cell : nullptr);
                auto same = [](double x, double y) { return std::abs(x - y) <= 1e-8; };
                // Isotropic means three equal tensor values and a rotation whose diagonal is all
                // ones, which for a rotation matrix is the identity. Values 0.02, 0.02, 0.02 with
                // no rotation give style 1; 0.02, 0.02, 0.03 give style 2, as do equal values with
                // a turned frame. The tolerance of 1e-8 absorbs rounding.
                const bool isotropic = same(e.tensor[0], e.tensor[1]) && same(e.tensor[1], e.tensor[2]) && same(e.rotation[0], 1.0) &&
                                       same(e.rotation[4], 1.0) && same(e.rotation[8], 1.0);
                style = isotropic ? 1 : 2;
            }
            atom.setAtomStyle(style);
        }
    }
    // Runs after the block above has written the styles and released the lock.
    ApplyEllipsoidStyle ellipsoids;
    ellipsoids.limit = 0.5;
    ellipsoids.execute(structure);
}

void runDetermineHybridizationJob(Structure& structure, const JobFollowUps& then) {
    DetermineHybridization{}.execute(structure);
    then.message("Determine Hybridization");
}

// The order matters. The cell is reset first, then the template atoms are deleted, and only then
// are the remaining atoms listed and rewritten, so no deleted id is touched. The closing
// deleteEntities call is made even when there is no box or label to remove, because it is the
// job's only use of `then` and so the only source of its undo entry.
void runRemovePeriodicityJob(Structure& structure, const JobFollowUps& then) {
    {
        std::unique_lock lock(structure.registryMutex);
        *structure.unitCellContext() = Scene::UnitCellContext{};
    }
    DeleteAsymmetricUnitAtoms{}.execute(structure);
    DeleteUnitCellAtoms{}.execute(structure);
    // In the 1 Å cube fractional and Cartesian coordinates coincide.
    const std::vector<std::uint32_t> atoms = allAtomsOf(structure);
    {
        std::unique_lock lock(structure.registryMutex);
        for (const std::uint32_t id : atoms) {
            const ecs::Entity e = toEntity(id);
            const Scene::Vec3d p = AtomHandle(&structure, id).coordinate();
            structure.registry.emplaceOrReplace<Scene::FractionalCoordinateComponent>(e, Scene::FractionalCoordinateComponent{p});
            // floor rounds downwards where a plain cast would round towards zero: a coordinate of
            // 2.7 lies in cell 2 and -0.3 in cell -1, not in cell 0 together with 0.3.
            structure.registry.emplaceOrReplace<Scene::CellTupleComponent>(
                e, Scene::CellTupleComponent{{static_cast<std::int32_t>(std::floor(p[0])),
                                              static_cast<std::int32_t>(std::floor(p[1])),
                                              static_cast<std::int32_t>(std::floor(p[2]))}});
            structure.registry.update<Scene::AtomIDComponent>(e, [](Scene::AtomIDComponent& ids) { ids.serial = 0; });
            // Cleared so that no atom goes on naming a symmetry operation of the cell that was
            // replaced.
            structure.registry.update<Scene::AtomDataComponent>(e, [](Scene::AtomDataComponent& d) { d.symmetryOperation = 0; });
        }
    }
    // The cell's outline and its edge labels ("Unit Cell Axis a", …) describe a cell that is gone.
    std::vector<std::uint32_t> decoration;
    {
        const std::vector<std::uint32_t> boxes = structure.entityLists.copy(&EntityListCache::boxes);
        const std::vector<std::uint32_t> labels = structure.entityLists.copy(&EntityListCache::labels);
        for (const std::uint32_t box : boxes)
            if (EntityHandle(&structure, box).nameView() == "Unit Cell") decoration.push_back(box);
        // Boxes must match the name exactly, but labels match by prefix, because each edge label
        // ends differently. The prefix is ten characters long with its trailing space, so a label
        // called just "Unit Cell" stays.
        for (const std::uint32_t label : labels) {
            const std::string_view name = EntityHandle(&structure, label).nameView();
            if (name.size() >= 10 && name.starts_with("Unit Cell ")) decoration.push_back(label);
        }
    }
    // The atoms changed above: the entry is the whole scene.
    deleteEntities(structure, decoration, then, {}, true);
    requestRedraw(structure);
}
