/*
 * Picks a centre and a rotation for the current scene and points a view's camera at it.
 * ResetCamera::execute chooses between two sources: crystalOrientation looks along a lattice axis
 * chosen by symmetry group, and principalAxesOrientation uses the inertia axes of the atoms or the
 * grid of a surface. Both take registryMutex themselves, so execute must have released it before
 * calling them. The result then goes to the camera in a fixed order, ending with the rotation and
 * the fit.
 */
#include "scene/camera/CameraReset.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <shared_mutex>
#include <vector>

#include "scene/Composition.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/JacobiEigenSolver.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/camera/ViewFraming.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/reference/UnitCellAtoms.h"

using namespace Scene;

namespace {

// 3 x 3 in f64, element (row r, column c) at 3r + c.
using M3 = std::array<double, 9>;

double& at(M3& m, int r, int c) { return m[static_cast<std::size_t>(r * 3 + c)]; }
double at(const M3& m, int r, int c) { return m[static_cast<std::size_t>(r * 3 + c)]; }

double det(const M3& m) {
    return at(m, 0, 0) * (at(m, 1, 1) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 1)) -
           at(m, 0, 1) * (at(m, 1, 0) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 0)) +
           at(m, 0, 2) * (at(m, 1, 0) * at(m, 2, 1) - at(m, 1, 1) * at(m, 2, 0));
}

Vec3d column(const M3& m, int c) { return {at(m, 0, c), at(m, 1, c), at(m, 2, c)}; }

void setColumn(M3& m, int c, const Vec3d& v) {
    for (int r = 0; r < 3; ++r) at(m, r, c) = v[static_cast<std::size_t>(r)];
}

// One tolerance serves both cell lengths and angles in degrees.
bool near(double a, double b) { return std::fabs(a - b) <= 0.001; }

// The view axis u and horizontal axis h in fractional coordinates; false for the
// identity orientation.
bool latticeAxes(const UnitCellContext& cell, Vec3f& u, Vec3f& h) {
    // The last two digits are the setting, so 16602 belongs to group 166.
    const int group = cell.settingCode / 100;
    const auto [a, b, c] = cell.dimensions;
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    const double alpha = cell.angles[0] * kDegrees;
    const double beta = cell.angles[1] * kDegrees;
    const double gamma = cell.angles[2] * kDegrees;
    h = {1, 0, 0};
    if (group >= 1 && group <= 143) {
        // The shortest cell axis becomes the view axis, with ties going to a, then b: lengths 5,
        // 7, 9 look along a. Here h must change to b, because the default h is a itself and would
        // vanish once its part along the view is removed.
        if (a <= b && a <= c) {
            u = {1, 0, 0};
            h = {0, 1, 0};
        } else if (b <= a && b <= c) {
            u = {0, 1, 0};
        } else {
            u = {0, 0, 1};
        }
        return true;
    }
    if (group >= 144 && group <= 167) {
        // Equal lengths and equal angles other than 90 degrees mark a rhombohedral cell, which is
        // viewed along its body diagonal a + b + c.
        const bool rhombohedral = near(a, b) && near(b, c) && near(a, c) && near(alpha, beta) && near(beta, gamma) &&
                                  near(alpha, gamma) && !near(alpha, 90.0);
        u = rhombohedral ? Vec3f{1, 1, 1} : Vec3f{0, 0, 1};
        return true;
    }
    if (group >= 168 && group <= 194) {
        u = {0, 0, 1};
        return true;
    }
    return false;
}

// Snaps E to the nearest signed axis permutation when it is within 10 degrees of one.
M3 snappedToAxes(const M3& e) {
    M3 s{};
    for (int j = 0; j < 3; ++j) {
        int best = 0;
        for (int r = 1; r < 3; ++r) {
            if (std::fabs(at(e, r, j)) > std::fabs(at(e, best, j))) best = r;
        }
        // Each column is replaced by the signed axis of its largest component.
        at(s, best, j) = at(e, best, j) > 0.0 ? 1.0 : -1.0;
    }
    // Two columns that choose the same axis give a determinant of 0 and a mirrored choice gives
    // -1; in both cases E is kept.
    if (std::fabs(det(s) - 1.0) > 0.01) return e;
    M3 q{};  // Sᵀ E
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += at(s, k, r) * at(e, k, c);
            at(q, r, c) = sum;
        }
    }
    if (std::fabs(det(q) - 1.0) >= 1e-4) return e;
    // Rounding can put the cosine a hair above 1 for an exact match.
    const double cosine = std::clamp((at(q, 0, 0) + at(q, 1, 1) + at(q, 2, 2) - 1.0) / 2.0, -1.0, 1.0);
    const double angle = std::acos(cosine);
    return angle < 1e-8 || angle <= 10.0 * std::numbers::pi / 180.0 ? s : e;
}

// Columns d, c and −s of a surface grid: the longest grid axis (made perpendicular to
// the shortest) points right and the view runs along the shortest.
M3 surfaceFrame(const Structure& structure, std::uint32_t surface) {
    const ecs::Registry& registry = structure.registry;
    const auto* size = registry.tryGet<SurfaceGridSizeComponent>(toEntity(surface));
    const auto* grid = registry.tryGet<SurfaceGridVectorsComponent>(toEntity(surface));
    std::array<Vec3d, 3> v{};
    std::array<double, 3> key{};
    // Slightly different weights settle equal lengths: in a cubic grid axis 2 counts as the
    // shortest and axis 0 as the longest.
    constexpr std::array<double, 3> kTieBreak{1.0002, 1.0001, 1.0};
    for (std::size_t j = 0; j < 3; ++j) {
        const double n = size != nullptr ? static_cast<double>(size->value[j]) : 0.0;
        v[j] = (grid != nullptr ? grid->value[j] : Vec3d{}) * n;
        key[j] = dot(v[j], v[j]) * kTieBreak[j];
    }
    std::array<std::size_t, 3> order{0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return key[x] < key[y]; });
    const Vec3d shortest = normalizedOrUnchanged(v[order[0]]);
    const Vec3d longest = normalizedOrUnchanged(v[order[2]]);
    // c is perpendicular to both axes, and the second product leaves the part of the longest axis
    // at right angles to the shortest. The negated shortest axis then makes the frame
    // right-handed.
    const Vec3d c = normalizedOrUnchanged(cross(longest, shortest));
    const Vec3d d = cross(shortest, c);
    M3 e{};
    setColumn(e, 0, d);
    setColumn(e, 1, c);
    setColumn(e, 2, shortest * -1.0);
    return e;
}

}  // namespace

// Needs a structure with a unit cell, since the context pointer is dereferenced unchecked; execute
// tests for that first.
CameraOrientation crystalOrientation(Structure& s) {
    const EntityList atoms = s.entityLists.copy(&EntityListCache::visibleAtoms);
    const std::array<float, 6> box = atomBoundingBox(atoms, s);
    std::shared_lock lock(s.registryMutex);
    const UnitCellContext& cell = *s.unitCellContext();
    const std::array<float, 9>& m = cell.orthogonalisationF;
    CameraOrientation result;
    result.centre = multiply(m, {0.5f, 0.5f, 0.5f});
    if (!atoms.empty()) {
        const Vec3f lo = multiply(cell.fractionalisationF, {box[0], box[1], box[2]});
        const Vec3f hi = multiply(cell.fractionalisationF, {box[3], box[4], box[5]});
        // The cell's middle is the centre unless the atoms' box leaves the cell by more than 0.01
        // in fractional terms. A box from -0.2 to 1.0 on one axis is centred at 0.4 there.
        const bool outside = std::any_of(lo.begin(), lo.end(), [](float f) { return f < -0.01f; }) ||
                             std::any_of(hi.begin(), hi.end(), [](float f) { return f > 1.01f; });
        if (outside) result.centre = multiply(m, (lo + hi) * 0.5f);
    }
    Vec3f u{}, h{};
    if (!latticeAxes(cell, u, h)) return result;
    const Vec3f z = normalizedOrUnchanged(multiply(m, u));
    const Vec3f x0 = normalizedOrUnchanged(multiply(m, h));
    // Cell axes need not be at right angles, so the part of x0 along z is removed before y is
    // built; otherwise the rows would not form a rotation.
    const Vec3f x = normalizedOrUnchanged(x0 - z * dot(x0, z));
    const Vec3f y = normalizedOrUnchanged(cross(z, x));
    result.rotation = matrixFromRows(x, y, z);
    return result;
}

CameraOrientation principalAxesOrientation(Structure& s) {
    const EntityList atoms = s.entityLists.copy(&EntityListCache::visibleAtoms);
    const EntityList surfaces = s.entityLists.copy(&EntityListCache::visibleSurfaces);
    std::shared_lock lock(s.registryMutex);
    const ecs::Registry& registry = s.registry;

    // If the solver fails, this identity frame and the zero eigenvalues remain, and the test for a
    // spherical top is skipped.
    M3 e{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 3> lambda{};
    const std::array<double, 16> tensor = inertiaTensor(atoms, s, true);
    JacobiEigenSolver solver;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            solver.matrix[static_cast<std::size_t>(r * 3 + c)] = tensor[static_cast<std::size_t>(c * 4 + r)];
    }
    solver.computeEigenvectors = 1;
    solver.sortMode = static_cast<std::uint8_t>(EigenSortMode::Ascending);
    if (solver.solve(30, 1e-12)) {
        e = solver.eigenvectors;
        lambda = solver.eigenvalues;
    }
    // A near-spherical top has no preferred axis: look down the diagonal of its frame.
    const double largest = std::max({lambda[0], lambda[1], lambda[2]});
    // Eigenvalues 90, 95 and 100 spread by 0.10 and count as spherical. The three combinations are
    // again perpendicular unit vectors with the same handedness. The zero check guards the
    // division.
    if (largest != 0.0 && (lambda[2] - lambda[0]) / largest < 0.15) {
        const Vec3d e0 = column(e, 0), e1 = column(e, 1), e2 = column(e, 2);
        setColumn(e, 0, (e0 - e2) * (1.0 / std::sqrt(2.0)));
        setColumn(e, 1, (e1 * 2.0 - e0 - e2) * (1.0 / std::sqrt(6.0)));
        setColumn(e, 2, (e0 + e1 + e2) * (1.0 / std::sqrt(3.0)));
    }
    // A visible surface overrides the atoms' axes, and the first one in the list decides.
    if (!surfaces.empty() && registry.valid(toEntity(surfaces.front()))) e = surfaceFrame(s, surfaces.front());
    // A mirrored frame is no rotation, and snappedToAxes would never snap it, so the third axis is
    // flipped before that call.
    if (det(e) < 0.0) setColumn(e, 2, column(e, 2) * -1.0);
    e = snappedToAxes(e);

    const std::array<Vec3d, 3> rows{column(e, 0), column(e, 1), column(e, 2)};
    // The extremes start reversed so that the first point measured replaces both.
    std::array<double, 3> lo{DBL_MAX, DBL_MAX, DBL_MAX};
    std::array<double, 3> hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    bool measured = false;
    auto measure = [&](const Vec3d& p, double radius) {
        measured = true;
        for (std::size_t i = 0; i < 3; ++i) {
            const double t = dot(rows[i], p);
            lo[i] = std::min(lo[i], t - radius);
            hi[i] = std::max(hi[i], t + radius);
        }
    };
    for (std::uint32_t atom : atoms) {
        const ecs::Entity a = toEntity(atom);
        // The list was copied before the lock was taken, so an atom in it may have been deleted
        // since.
        const auto* p = registry.valid(a) ? registry.tryGet<CoordinateComponent>(a) : nullptr;
        if (p == nullptr) continue;
        const auto* radius = registry.tryGet<AtomRadiusComponent>(a);
        measure(p->value, radius != nullptr ? radius->value : 0.0);
    }
    for (std::uint32_t surface : surfaces) {
        if (!registry.valid(toEntity(surface))) continue;
        for (const Vec3d& corner : surfaceGridCorners(s, surface)) measure(corner, 0.0);
    }
    Vec3d centre{};
    if (measured) {
        // Takes the middle of the extent along each camera axis and adds the axes up again, which
        // works because they are perpendicular unit vectors. An extent from -2 to 6 contributes 2
        // along its axis. With nothing measured the centre stays at the origin.
        for (std::size_t i = 0; i < 3; ++i) centre = centre + rows[i] * ((lo[i] + hi[i]) / 2.0);
    }
    CameraOrientation result;
    result.centre = toFloat(centre);
    result.rotation = matrixFromRows(toFloat(rows[0]), toFloat(rows[1]), toFloat(rows[2]));
    return result;
}

bool ResetCamera::execute(Structure& s) {
    if (!s.viewManager.isView(viewEntity)) return false;
    bool crystal = hasValidUnitCell(s);
    if (crystal) {
        // The inner scope ends the shared lock before the orientation functions and the camera
        // calls below take the same mutex.
        std::shared_lock lock(s.registryMutex);
        const auto* boxes = s.registry.find<BoxComponent>();
        const auto* surfaces = s.registry.find<SurfaceComponent>();
        // The lattice view needs at least one box and no surface at all; otherwise the principal
        // axes are used, even with a valid cell.
        crystal = boxes != nullptr && !boxes->empty() && (surfaces == nullptr || surfaces->empty());
    }
    const CameraOrientation orientation = crystal ? crystalOrientation(s) : principalAxesOrientation(s);

    CameraHandle camera(&s, viewEntity);
    camera.setLookAt(orientation.centre);
    camera.update();
    camera.setRotationCenter(orientation.centre);
    camera.update();
    // The offset of 10 along z keeps the position apart from the look-at point, so there is a
    // direction to look in.
    camera.setPosition(orientation.centre + Vec3f{0.0f, 0.0f, 10.0f});
    camera.update();
    // Runs partialUpdate itself, so no update call follows. The fit comes last because it has to
    // see the final rotation.
    camera.setRotationMatrix(orientation.rotation);
    FitView(viewEntity, 0.1f, 1).execute(s);
    return true;
}
