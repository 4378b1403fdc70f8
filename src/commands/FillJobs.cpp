/*
 * Carries out the commands that fill a structure with atoms and the one that calculates charges.
 * The three fill jobs set up a FillCellRange, run it and hand over to finishFill, which does the
 * optional bonds and view changes, asks for a redraw and takes the snapshot last, so that the
 * history entry holds the finished result. The charge job works on a copy of the atoms: it reads
 * them under a shared lock, solves without a lock and writes back under an exclusive one. Locks
 * are held for short blocks only.
 */
#include "commands/DocumentJobs.h"

#include "scene/Composition.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/ChargeEquilibration.h"
#include "scene/camera/CameraReset.h"
#include "scene/camera/ViewFraming.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/BondNaming.h"
#include "scene/operations/CellFilling.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace {

// New pairs only: the bonds the structure had stay as they were.
void addBonds(Structure& structure) {
    Scene::BondDeterminationSettings settings;
    {
        std::shared_lock lock(structure.registryMutex);
        // Copied by value so that the lock can go before determineBonds runs; the pointer is read
        // only while the registry is held.
        settings = *structure.bondDeterminationSettings();
    }
    determineBonds(structure, allAtomsOf(structure), settings, 0, 0);
    NameBonds{}.execute(structure);
}

// The view turns to the new centre of what is shown, then frames it.
void recentreView(Structure& structure) {
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (!structure.viewManager.isView(view)) return;
    const Scene::Vec3f centre =
        centroidOfEntitiesF(structure.entityLists.copy(&EntityListCache::visibleAtoms), structure);
    CameraHandle camera(&structure, view);
    const Scene::Vec3f direction = camera.viewDirection();
    // Places the camera one view direction away from the new centre, so the viewing angle is kept:
    // centre (2, 0, 0) with direction (0, 0, 1) gives (2, 0, 1). FitView comes last because it
    // starts from this position.
    camera.setPosition({centre[0] + direction[0], centre[1] + direction[1], centre[2] + direction[2]});
    camera.update();
    camera.setRotationCenter(centre);
    camera.update();
    camera.setLookAt(centre);
    camera.update();
    FitView(view, 0.1f, 1).execute(structure);
}

void resetView(Structure& structure) {
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (structure.viewManager.isView(view)) ResetCamera(view).execute(structure);
}

// Order matters: bonds are determined on the filled atoms, the view follows, and the snapshot
// records both. The cell fills pass their event's resetView flag as recentre, the spherical fill
// passes it as reset, so the same flag leads to different view changes.
void finishFill(Structure& structure, bool bonds, bool recentre, bool reset, const JobFollowUps& then) {
    if (bonds) addBonds(structure);
    if (recentre) recentreView(structure);
    if (reset) resetView(structure);
    requestRedraw(structure);
    then.snapshot();
}

} // namespace

void runFillUnitCellJob(Structure& structure, const FillUnitCellEvent& event, const JobFollowUps& then) {
    FillCellRange fill;
    fill.aMin = event.min[0], fill.bMin = event.min[1], fill.cMin = event.min[2];
    fill.aMax = event.max[0], fill.bMax = event.max[1], fill.cMax = event.max[2];
    fill.mode = 0;
    // A non-periodic structure fills nothing, yet the optional steps and the snapshot follow.
    fill.execute(structure);
    finishFill(structure, event.addBonds != 0, event.resetView != 0, false, then);
}

void runFillAsymmetricUnitJob(Structure& structure, const FillAsymmetricUnitEvent& event, const JobFollowUps& then) {
    FillCellRange fill;
    fill.mode = 1;
    fill.execute(structure);
    finishFill(structure, event.addBonds != 0, event.resetView != 0, false, then);
}

bool sphericalShellIsEmpty(const FillSphericalRangeEvent& event) {
    // Written as negated comparisons so that a NaN radius counts as empty too. Outer 5 with inner
    // 5 is empty, outer 5 with inner 2 is not, and an outer radius of 0 is empty whatever the
    // inner one.
    return !(event.outerRadius > 0.0f) || !(event.outerRadius > event.innerRadius);
}

void runFillSphericalRangeJob(Structure& structure, const FillSphericalRangeEvent& event, const JobFollowUps& then) {
    // Leaves before finishFill, so no bonds, view change or snapshot follow.
    if (sphericalShellIsEmpty(event) || !hasValidUnitCell(structure)) return;
    const std::array<double, 3> centre{event.centre[0], event.centre[1], event.centre[2]};
    const double outer2 = static_cast<double>(event.outerRadius * event.outerRadius);
    const double inner2 = static_cast<double>(event.innerRadius * event.innerRadius);
    FractionalRange range;
    {
        std::shared_lock lock(structure.registryMutex);
        // Every fraction the sphere reaches, also in oblique cells where the two extreme
        // corners of its box do not bound the range.
        range = fractionalRangeOfSphere(*structure.unitCellContext(), centre, event.outerRadius);
    }
    FillCellRange fill;
    fill.aMin = range.min[0], fill.bMin = range.min[1], fill.cMin = range.min[2];
    fill.aMax = range.max[0], fill.bMax = range.max[1], fill.cMax = range.max[2];
    fill.mode = 0;
    // The fractional range covers more than the sphere, so each position is tested by its squared
    // distance, which needs no root. Both limits belong to the shell: with radii 2 and 5 the
    // bounds are 4 and 25, and a point at distance 5 passes.
    fill.cartesianFilter = [centre, inner2, outer2](double x, double y, double z) {
        const double d2 = (x - centre[0]) * (x - centre[0]) + (y - centre[1]) * (y - centre[1]) +
                          (z - centre[2]) * (z - centre[2]);
        return d2 >= inner2 && d2 <= outer2;
    };
    fill.execute(structure);
    finishFill(structure, event.addBonds != 0, false, event.resetView != 0, then);
}

// The exits before the charges are stored raise a message only: the registry is unchanged, so
// there is nothing to snapshot.
void runCalculateChargesJob(Structure& structure, const CalculateChargesEvent& event, const JobFollowUps& then) {
    const std::vector<std::uint32_t> atoms = event.selectionOnly ? selectedAtomsOf(structure) : allAtomsOf(structure);
    if (atoms.empty()) {
        then.message("Calculate Charges: no atoms found");
        return;
    }
    if (atoms.size() > kMaxChargeAtoms) {
        then.message(fmt::format("Calculate Charges: too many atoms (max. {:d})", kMaxChargeAtoms));
        return;
    }
    std::vector<QeqAtom> input;
    input.reserve(atoms.size());
    {
        std::shared_lock lock(structure.registryMutex);
        for (const std::uint32_t id : atoms) {
            const AtomHandle atom(&structure, id);
            const Scene::Vec3d p = atom.coordinate();
            // Pushed in the order of atoms, since charges[i] is later stored on atoms[i].
            input.push_back({p[0], p[1], p[2], atom.atomicNumber()});
        }
    }
    ChargeEquilibration solver;
    solver.totalCharge = static_cast<double>(event.totalCharge);
    solver.maxPrincipalQuantumNumber = 3;
    solver.hydrogenCorrection = event.method == 0 ? 1 : 0;
    solver.solve(input);
    if (solver.charges.size() != atoms.size()) {
        then.message("Calculate Charges: method failed");
        return;
    }
    {
        std::unique_lock lock(structure.registryMutex);
        // The solver runs without the lock (off the GUI thread from the dialog): an atom
        // deleted meanwhile keeps no charge.
        for (std::size_t i = 0; i < atoms.size(); ++i)
            if (structure.registry.valid(toEntity(atoms[i])))
                structure.registry.emplaceOrReplace<Scene::TotalChargeComponent>(toEntity(atoms[i]), Scene::TotalChargeComponent{static_cast<float>(solver.charges[i])});
    }
    if (!event.dipoleMoment) {
        then.message(fmt::format("Charges have been calculated for {:d} atoms.", atoms.size()));
    } else {
        constexpr double kDebyePerElectronAngstrom = 4.803205467200591;
        Scene::Vec3d centre{0.0, 0.0, 0.0}, dipole{0.0, 0.0, 0.0};
        {
            std::shared_lock lock(structure.registryMutex);
            double weights = 0.0;
            for (const std::uint32_t id : atoms) {
                const AtomHandle atom(&structure, id);
                const double w = atom.massTimesOccupancyDouble();
                const Scene::Vec3d p = atom.coordinate();
                for (int k = 0; k < 3; ++k) centre[k] += w * p[k];
                weights += w;
            }
            // Keeps the division defined when the atoms carry practically no mass.
            if (weights < 1e-8) weights = 1.0;
            for (double& c : centre) c /= weights;
            for (const std::uint32_t id : atoms) {
                const auto* charge = structure.registry.tryGet<Scene::TotalChargeComponent>(toEntity(id));
                const double q = charge ? static_cast<double>(charge->value) : 0.0;
                const Scene::Vec3d p = AtomHandle(&structure, id).coordinate();
                // Measured from the centre of mass, because the dipole of a set with a net charge
                // depends on the origin. Charges +0.5 at x = 1 and -0.5 at x = 0 give 0.5 along x,
                // or about 2.40 Debye after scaling.
                for (int k = 0; k < 3; ++k) dipole[k] += q * (p[k] - centre[k]);
            }
        }
        // The chemists' arrow points from the positive to the negative charge.
        const double sign = event.chemistryConvention ? -kDebyePerElectronAngstrom : kDebyePerElectronAngstrom;
        for (double& d : dipole) d *= sign;
        const double length = std::sqrt(dipole[0] * dipole[0] + dipole[1] * dipole[1] + dipole[2] * dipole[2]);
        // Below this length, in Debye, the dipole is reported as zero and no arrow is made; the
        // test also keeps the division by length away from zero.
        if (length > 0.01) {
            const Scene::Vec3d direction{dipole[0] / length, dipole[1] / length, dipole[2] / length};
            VectorHandle vector = structure.vectorManager.create(centre, direction);
            if (!vector.isNull()) {
                {
                    std::unique_lock lock(structure.registryMutex);
                    structure.registry.emplaceOrReplace<Scene::LengthComponent>(toEntity(vector.entity), Scene::LengthComponent{static_cast<float>(length)});
                    vector.setStyle(3);
                    structure.registry.emplaceOrReplace<Scene::ColorComponent>(toEntity(vector.entity), Scene::ColorComponent{{1.0f, 0.0f, 1.0f, 1.0f}});
                }
                vector.setName("Dipole moment (calc.)");
                vector.setNote(fmt::format("{:.4f} Debye", length));
            }
            then.message(fmt::format("Charges and dipole moment\nhave been calculated for {:d} atoms.", atoms.size()));
        } else {
            then.message(
                fmt::format("Charges and dipole moment (= 0)\nhave been calculated for {:d} atoms.", atoms.size()));
        }
    }
    requestRedraw(structure);
    then.snapshot();
}
