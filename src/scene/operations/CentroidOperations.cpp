/*
 * Creates a named dummy atom at the centroid of the selection, either as one plain atom or as a
 * full set of crystal atoms. The periodic path brings the centroid into the cell, stores it as an
 * asymmetric-unit atom, derives one unit-cell copy for each distinct symmetry image, and adds a
 * displayed atom at the original centroid. Name, note and the next free ids are worked out before
 * the first atom is created. Both paths end by applying the pending update, the periodic one also
 * around a rebuild of the cell index.
 */
#include "scene/operations/CentroidOperations.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <fmt/format.h>

#include "scene/Composition.h"
#include "scene/RegistryIds.h"
#include "scene/SceneMath.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/UnitCellAtoms.h"

using namespace Scene;

namespace {

// The matrix is stored column by column, so the first row is elements 0, 3 and 6. Symmetry
// rotations further down are stored row by row and must not be passed here.
Vec3d multiply(const std::array<double, 9>& columns, const Vec3d& v) {
    return {columns[0] * v[0] + columns[3] * v[1] + columns[6] * v[2],
            columns[1] * v[0] + columns[4] * v[1] + columns[7] * v[2],
            columns[2] * v[0] + columns[5] * v[1] + columns[8] * v[2]};
}

double distance2(const Vec3d& a, const Vec3d& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// The floor matters for negative fractions: -0.25 belongs to cell -1, while a bare cast would give
// 0.
std::array<std::int32_t, 3> floorCell(const Vec3d& f) {
    return {static_cast<std::int32_t>(std::floor(f[0])), static_cast<std::int32_t>(std::floor(f[1])),
            static_cast<std::int32_t>(std::floor(f[2]))};
}

}  // namespace

// The registry lock is taken in short scopes, shared to read and exclusive to write. Atom
// creation, copying, notes and the nested operations all run between those scopes with the lock
// released; keep that when moving code, since a thread must not lock a standard mutex it already
// holds.
bool AddCentroid::execute(Structure& structure) {
    const EntityList selection = structure.entityLists.copy(&EntityListCache::selectedAtoms);
    if (selection.size() < 2) return false;
    // Any other value reports success and creates nothing.
    if (periodic != 0 && periodic != 1) return true;

    // The periodic count looks at asymmetric-unit atoms only, so the unit-cell images of earlier
    // centroids do not raise the number.
    const EntityList counted = structure.entityLists.copy(periodic == 1 ? &EntityListCache::asymmetricUnitAtoms
                                                                        : &EntityListCache::atoms);
    std::size_t existing = 0;
    std::string note;
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        for (std::uint32_t atom : counted) {
            const ecs::Entity e = toEntity(atom);
            const auto* d = registry.tryGet<AtomDataComponent>(e);
            const auto* tag = registry.tryGet<TagComponent>(e);
            // An atom counts when its element is 0 and its tag starts with the eight characters
            // "Centroid", whatever follows. Two such atoms make the new one "Centroid 3".
            if (d != nullptr && d->atomicNumber == 0 && tag != nullptr && tag->value.size() >= 8 &&
                tag->value.compare(0, 8, "Centroid") == 0)
                ++existing;
        }
        // With more than ten selected atoms the note stays empty, and the later checks then set
        // none.
        if (selection.size() <= 10) {
            note = "Centroid of Atoms: ";
            for (std::size_t i = 0; i < selection.size(); ++i) {
                if (i != 0) note += ", ";
                if (const auto* tag = registry.tryGet<TagComponent>(toEntity(selection[i]))) note += tag->value;
            }
        }
    }
    const std::string name = fmt::format("Centroid {:d}", existing + 1);
    const Vec3d c = centroidOfEntities(selection, structure);

    if (periodic == 0) {
        AtomHandle atom = structure.atomManager.create(0, c, name, AtomKind::Atom);
        {
            std::unique_lock lock(structure.registryMutex);
            structure.registry.emplaceOrReplace<AtomRadiusComponent>(toEntity(atom.entity), 0.25);
            atom.updateAtomModelMatrix();
        }
        if (!note.empty()) atom.setNote(note);
        ApplyPendingUpdate{}.execute(structure);
        return true;
    }

    UnitCellContext cell;
    // Both counters end one above the largest value in use, or at 1 when there is none: serials 1,
    // 2 and 5 give 6. The serial comes from the asymmetric unit, the id from the unit-cell atoms.
    std::int32_t nextAsymmetricId = 1;
    std::int32_t nextAtomId = 1;
    {
        const EntityList asymmetricUnit = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
        std::shared_lock lock(structure.registryMutex);
        // The cell is copied out so that the steps below can use it after the lock is released.
        cell = *structure.unitCellContext();
        for (std::uint32_t atom : asymmetricUnit) {
            if (const auto* id = structure.registry.tryGet<AtomIDComponent>(toEntity(atom)))
                nextAsymmetricId = std::max(nextAsymmetricId, id->serial + 1);
        }
    }
    {
        const EntityList unitCell = structure.entityLists.copy(&EntityListCache::unitCellAtoms);
        std::shared_lock lock(structure.registryMutex);
        for (std::uint32_t atom : unitCell) {
            if (const auto* id = structure.registry.tryGet<AtomIDComponent>(toEntity(atom)))
                nextAtomId = std::max(nextAtomId, id->id + 1);
        }
    }
    // Four forms of one point are kept apart: c is the true centroid, cPrime its Cartesian
    // position after wrapping, s the snapped fractions, and p0 those fractions wrapped once more.
    // Symmetry and the Wyckoff test work on p0, the displayed atom on s and c.
    const Vec3d f = wrapFractional(multiply(cell.fractionalisation, c));
    const Vec3d cPrime = multiply(cell.orthogonalisation, f);
    const Vec3d s = snapFractionalCoordinate(multiply(cell.fractionalisation, cPrime));
    const Vec3d p0 = wrapFractional(s);

    AtomHandle asymmetric = structure.atomManager.create(0, cPrime, name, AtomKind::AsymmetricUnit);
    std::array<std::int32_t, 3> cellShift{};
    {
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(asymmetric.entity);
        asymmetric.setFractionalCoordinate(p0);
        registry.emplaceOrReplace<CellTupleComponent>(e, floorCell(p0));
        registry.update<AtomDataComponent>(e, [](AtomDataComponent& d) { d.symmetryOperation = 0; });
        registry.update<AtomIDComponent>(e, [&](AtomIDComponent& id) { id.serial = nextAsymmetricId; });
        registry.emplaceOrReplace<AtomRadiusComponent>(e, 0.25);
        asymmetric.updateAtomModelMatrix();
        // The first record that leaves p0 invariant wins, so the order of the records decides the
        // result. Without a match the atom gets no Wyckoff component.
        for (const WyckoffRecord& record : cell.wyckoffRecords) {
            if (!isInvariantUnder(p0, record)) continue;
            WyckoffPositionComponent w;
            w.multiplicity = record.multiplicity;
            w.letter = record.letter;
            // The length comes from the destination array, so the record's array must be at least
            // as long.
            std::memcpy(w.label.data(), record.label.data(), w.label.size());
            std::memcpy(w.siteSymmetry.data(), record.siteSymmetry.data(), w.siteSymmetry.size());
            registry.emplaceOrReplace<WyckoffPositionComponent>(e, w);
            break;
        }
        if (const auto* shift = registry.tryGet<CellShiftComponent>(e)) cellShift = shift->value;
    }
    if (!note.empty()) asymmetric.setNote(note);

    // All copies share the serial of the asymmetric atom, while each takes its own id; a failed
    // copy uses up none. A null position leaves the coordinates as createCopy made them. The
    // lambda takes the exclusive lock itself, so it must be called without it.
    auto makeUnitCellCopy = [&](std::uint8_t operation, const Vec3d* position) {
        AtomHandle copy = structure.atomManager.createCopy(asymmetric.entity, AtomKind::UnitCell);
        if (copy.isNull()) return copy;
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(copy.entity);
        registry.update<AtomIDComponent>(e, [&](AtomIDComponent& id) {
            id.serial = nextAsymmetricId;
            id.id = nextAtomId++;
        });
        registry.update<AtomDataComponent>(e, [&](AtomDataComponent& d) { d.symmetryOperation = operation; });
        registry.emplaceOrReplace<CellShiftComponent>(e, cellShift);
        if (position != nullptr) {
            copy.setFractionalCoordinate(*position);
            registry.emplaceOrReplace<CellTupleComponent>(e, floorCell(*position));
            copy.setCoordinate(multiply(cell.orthogonalisation, *position));
            copy.updateAtomModelMatrix();
        }
        return copy;
    };
    const AtomHandle first = makeUnitCellCopy(0, nullptr);

    // Entry 0 stays at p0 and stands for operation 0, which the first copy already covers. An
    // inversion without translation moves (0.1, 0.2, 0.3) to (-0.1, -0.2, -0.3) before wrapping.
    std::vector<Vec3d> images(cell.operators.size(), p0);
    for (std::size_t k = 1; k < cell.operators.size(); ++k) {
        const SymmetryOperation& op = cell.operators[k];
        const auto& r = op.rotation;  // row by row
        const Vec3d moved{r[0] * p0[0] + r[1] * p0[1] + r[2] * p0[2] + op.translation[0],
                          r[3] * p0[0] + r[4] * p0[1] + r[5] * p0[2] + op.translation[1],
                          r[6] * p0[0] + r[7] * p0[1] + r[8] * p0[2] + op.translation[2]};
        images[k] = snapFractionalCoordinate(wrapFractional(moved));
    }
    // On a special position several operations land on the same point. Images at p0 are dropped,
    // and of a coinciding group only the last is kept: if 1 and 3 coincide and 2 falls on p0, just
    // one copy is made, with operation 3. The limit is on the squared distance, so it means 0.001
    // in fractions.
    for (std::size_t k = 1; k < images.size(); ++k) {
        if (distance2(images[k], p0) < 1e-6) continue;
        bool later = false;
        for (std::size_t l = k + 1; l < images.size() && !later; ++l) later = distance2(images[k], images[l]) < 1e-6;
        if (later) continue;
        makeUnitCellCopy(static_cast<std::uint8_t>(k), &images[k]);
    }

    if (!first.isNull()) {
        AtomHandle shown = structure.atomManager.createCopy(first.entity, AtomKind::Atom);
        if (!shown.isNull()) {
            std::unique_lock lock(structure.registryMutex);
            shown.setFractionalCoordinate(s);
            structure.registry.emplaceOrReplace<CellTupleComponent>(toEntity(shown.entity), floorCell(s));
            // The unwrapped centroid is used here, so the displayed atom stays among the selected
            // atoms even when they lie outside the home cell.
            shown.setCoordinate(c);
            shown.updateAtomModelMatrix();
        }
    }
    ApplyPendingUpdate{}.execute(structure);
    RebuildCellIndex{}.execute(structure);
    ApplyPendingUpdate{}.execute(structure);
    return true;
}
