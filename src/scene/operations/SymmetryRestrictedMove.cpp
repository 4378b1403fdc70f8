/*
 * Moves one atom by a Cartesian displacement, either alone or together with the other atoms of its
 * site. The symmetric path turns the displacement into fractional units, carries it back with an
 * inverse rotation, cuts it down to what the site allows and sends it out again through the
 * rotation of each copy. On that path the fractional coordinate changes first and the Cartesian
 * one is derived from it; a free atom goes the other way round. The entity lists are copied before
 * registryMutex is taken, and the pair cache and molecule table are rebuilt after it is released.
 */
#include "scene/operations/SymmetryRestrictedMove.h"

#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/operations/BondStatistics.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/UnitCellAtoms.h"

using Scene::Vec3d;
using Scene::operator+;
using Scene::operator*;

namespace {

// Compared with squared lengths, dot products and a determinant. As a squared length it makes a
// direction shorter than 1e-4 count as zero.
constexpr double kZeroSquared = 1e-8;
// A fractional step, so its real size grows with the cell: along an axis of length 10 it is 0.01.
constexpr double kSmallestStep = 0.001;

// Column-major 3 × 3 (the cell matrices).
Vec3d columnMajorTimes(const std::array<double, 9>& m, const Vec3d& v) {
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

// Row-major 3 × 3 (the rotation part of a symmetry operation).
Vec3d rowMajorTimes(const std::array<double, 9>& m, const Vec3d& v) {
    // The operation's translation has no place here: the vectors passed in are displacements, and
    // a translation shifts both ends of a displacement alike.
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

double determinant3(const std::array<std::array<double, 3>, 3>& g) {
    return g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
           g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
}

// The exact comparison works because dropTinyComponents has already written a true 0.0 into the
// small components.
bool isZero(const Vec3d& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

// Fractional coordinate, cell tuple, Cartesian coordinate and model matrix of one atom.
// Raw: the caller holds registryMutex exclusive.
void placeAtFractional(Structure& structure, std::uint32_t atom, const Vec3d& fractional) {
    AtomHandle handle(&structure, atom);
    handle.setFractionalCoordinate(fractional);
    handle.setCoordinate(structure.unitCellContext()->fractionalToCartesian(fractional));
    // Comes last, once the new Cartesian coordinate is stored.
    handle.updateAtomModelMatrix();
}

// Where the asymmetric-unit atom of a site lies, if the list holds it.
template <class SiteOf, class FractionalOf>
std::optional<Vec3d> asymmetricUnitPosition(const EntityList& asymmetricUnit, std::int32_t site, SiteOf&& siteOf,
                                            FractionalOf&& fractionalOf) {
    for (std::uint32_t atom : asymmetricUnit)
        if (siteOf(atom) == site) return fractionalOf(atom);
    return std::nullopt;
}

// The Wyckoff record whose free directions hold at the asymmetric-unit atom: of the
// records of its letter (one per triplet of the orbit), the first that maps the atom onto
// itself, as the Wyckoff assignment chose it; without a position, the letter's first.
const WyckoffRecord* siteRecord(const Scene::UnitCellContext& cell, char letter, const std::optional<Vec3d>& position) {
    const WyckoffRecord* first = nullptr;
    for (const WyckoffRecord& record : cell.wyckoffRecords) {
        if (record.letter != letter) continue;
        if (!first) first = &record;
        if (position && isInvariantUnder(*position, record)) return &record;
    }
    // Null when no record carries the letter; the caller then leaves the displacement
    // unrestricted.
    return first;
}

}  // namespace

Vec3d restrictToSite(const Vec3d& d, const WyckoffRecord& site) {
    std::array<Vec3d, 3> w{};
    std::array<bool, 3> free{};
    int count = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        w[j] = {site.coordinates[3 * j], site.coordinates[3 * j + 1], site.coordinates[3 * j + 2]};
        free[j] = Scene::dot(w[j], w[j]) >= kZeroSquared;
        count += free[j] ? 1 : 0;
    }
    if (count == 3) return d;
    if (count == 0) return {0.0, 0.0, 0.0};

    // One or two columns are free from here on. A single one passes as orthogonal, so the
    // least-squares part below is reached with two.
    bool orthogonal = true;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j)
            if (free[i] && free[j] && std::abs(Scene::dot(w[i], w[j])) >= kZeroSquared) orthogonal = false;
    if (orthogonal) {
        // For a site x,x,z the columns are (1,1,0), (0,0,0) and (0,0,1). A displacement (0.1, 0,
        // 0.05) gets the coefficient 0.1 / 2 = 0.05 on the first and 0.05 on the third, which
        // gives (0.05, 0.05, 0.05).
        Vec3d result{0.0, 0.0, 0.0};
        for (std::size_t j = 0; j < 3; ++j)
            if (free[j]) result = result + w[j] * (Scene::dot(w[j], d) / Scene::dot(w[j], w[j]));
        return result;
    }

    // Least squares over the free directions; a zero direction gets an identity row.
    std::array<std::array<double, 3>, 3> gram{};
    Vec3d rhs{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            // Without the 1 on the diagonal, the unused column would make the determinant zero.
            if (free[i] && free[j]) gram[i][j] = Scene::dot(w[i], w[j]);
            else gram[i][j] = i == j ? 1.0 : 0.0;
        }
        rhs[i] = free[i] ? Scene::dot(w[i], d) : 0.0;
    }
    // Free columns (1,0,1) and (0,1,1) with d = (0.3, 0, 0) give the rows (2,1,0), (1,2,0),
    // (0,0,1), the right side (0.3, 0, 0) and det = 3. The coefficients are 0.2 and -0.1, the
    // result (0.2, -0.1, 0.1).
    const double det = determinant3(gram);
    // Nearly parallel columns have no unique coefficients; zero is returned instead of dividing by
    // a value close to zero.
    if (std::abs(det) < kZeroSquared) return {0.0, 0.0, 0.0};
    Vec3d result{0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < 3; ++k) {
        // Cramer's rule: the right side replaces column k, and the ratio of the determinants is
        // the coefficient of w[k].
        std::array<std::array<double, 3>, 3> replaced = gram;
        for (std::size_t i = 0; i < 3; ++i) replaced[i][k] = rhs[i];
        const double coefficient = determinant3(replaced) / det;
        if (free[k]) result = result + w[k] * coefficient;
    }
    return result;
}

Vec3d cartesianToFractional(const Scene::UnitCellContext& cell, const Vec3d& p) {
    return columnMajorTimes(cell.fractionalisation, p);
}

Vec3d dropTinyComponents(const Vec3d& d) {
    Vec3d out = d;
    // Works on components, not on the length: (0.0004, 0.02, -0.0009) becomes (0, 0.02, 0). A
    // component of exactly 0.001 stays.
    for (double& component : out)
        if (std::abs(component) < kSmallestStep) component = 0.0;
    return out;
}

void moveFreeAtom(Structure& structure, std::uint32_t atom, const Vec3d& displacement) {
    const bool periodic = hasValidUnitCell(structure);
    std::unique_lock lock(structure.registryMutex);
    const ecs::Entity e = toEntity(atom);
    // When the update reports failure, the function ends with the matrix, the fractional
    // coordinate and the modified flag untouched.
    if (!structure.registry.update<Scene::CoordinateComponent>(
            e, [&](Scene::CoordinateComponent& c) { c.value = c.value + displacement; }))
        return;
    AtomHandle handle(&structure, atom);
    handle.updateAtomModelMatrix();
    // A fractional coordinate left behind would be saved and used by the cell operations.
    if (periodic && structure.registry.contains<Scene::FractionalCoordinateComponent>(e))
        handle.setFractionalCoordinate(cartesianToFractional(*structure.unitCellContext(),
                                                             structure.registry.get<Scene::CoordinateComponent>(e).value));
    structure.sceneContext()->modified = 1;
}

SymmetricMoveResult moveSymmetricAtom(Structure& structure, std::uint32_t atom, const Vec3d& displacement) {
    // Starts as NoOperation, so the early returns below report that status, also for an atom
    // without an id or data component.
    SymmetricMoveResult result;
    const EntityList asymmetricUnit = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    const EntityList unitCell = structure.entityLists.copy(&EntityListCache::unitCellAtoms);
    const EntityList displayed = structure.entityLists.copy(&EntityListCache::atoms);
    {
        std::unique_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        const Scene::UnitCellContext& cell = *structure.unitCellContext();
        const ecs::Entity e = toEntity(atom);
        const auto* ids = registry.tryGet<Scene::AtomIDComponent>(e);
        const auto* data = registry.tryGet<Scene::AtomDataComponent>(e);
        if (ids == nullptr || data == nullptr) return result;
        const std::int32_t site = ids->serial;
        const std::size_t operation = data->symmetryOperation;
        if (operation >= cell.inverseOperators.size()) return result;

        // An atom without an id counts as site 0, which cannot match the non-zero site this
        // function is called for.
        auto siteOf = [&](std::uint32_t id) {
            const auto* c = registry.tryGet<Scene::AtomIDComponent>(toEntity(id));
            return c != nullptr ? c->serial : 0;
        };
        auto operationOf = [&](std::uint32_t id) {
            const auto* c = registry.tryGet<Scene::AtomDataComponent>(toEntity(id));
            return c != nullptr ? static_cast<std::size_t>(c->symmetryOperation) : std::size_t{0};
        };
        auto fractionalOf = [&](std::uint32_t id) {
            const auto* c = registry.tryGet<Scene::FractionalCoordinateComponent>(toEntity(id));
            return c != nullptr ? c->value : Vec3d{0.0, 0.0, 0.0};
        };

        // With a twofold rotation about c, a fractional displacement (0.02, 0.01, 0) becomes
        // (-0.02, -0.01, 0) here. The same operator turns it back below, so the moved atom follows
        // the requested direction.
        Vec3d d = rowMajorTimes(cell.inverseOperators[operation].rotation,
                                cartesianToFractional(cell, displacement));
        // The letter comes from the moved atom but the position from the asymmetric-unit atom,
        // because d has just been carried into that atom's frame.
        const auto* wyckoff = registry.tryGet<Scene::WyckoffPositionComponent>(e);
        const char letter = wyckoff != nullptr ? wyckoff->letter : 0;
        if (const WyckoffRecord* record = siteRecord(cell, letter, asymmetricUnitPosition(asymmetricUnit, site, siteOf,
                                                                                          fractionalOf)))
            d = restrictToSite(d, *record);
        // Must follow the restriction, which can leave small remainders. Nothing has been written
        // up to this point, so a zero step can still return without a trace.
        d = dropTinyComponents(d);
        if (isZero(d)) {
            result.status = SymmetricMoveStatus::Restricted;
            return result;
        }

        for (std::uint32_t au : asymmetricUnit) {
            if (siteOf(au) != site) continue;
            placeAtFractional(structure, au, Scene::wrapFractional(fractionalOf(au) + d));
            break;
        }
        // Per operator, the step its unit-cell copy took; displayed copies follow it.
        std::vector<std::pair<std::size_t, Vec3d>> steps;
        for (std::uint32_t copy : unitCell) {
            if (siteOf(copy) != site) continue;
            const std::size_t k = operationOf(copy);
            if (k >= cell.operators.size()) continue;
            // The rotation can mix components into new small ones, so they are dropped again. The
            // step is added to the copy's own position, which keeps the operator's translation
            // without applying it a second time.
            const Vec3d step = dropTinyComponents(rowMajorTimes(cell.operators[k].rotation, d));
            placeAtFractional(structure, copy, Scene::wrapFractional(fractionalOf(copy) + step));
            steps.emplace_back(k, step);
        }
        for (std::uint32_t shown : displayed) {
            if (siteOf(shown) != site) continue;
            const std::size_t k = operationOf(shown);
            // The first step with the same operator is used, and the break keeps a displayed atom
            // from being moved twice when several unit-cell copies share that operator.
            for (const auto& [op, step] : steps) {
                if (op != k) continue;
                // Not wrapped: a displayed copy may lie in another cell.
                placeAtFractional(structure, shown, fractionalOf(shown) + step);
                break;
            }
            // Reached for each displayed atom of the site, whether or not a step matched its
            // operator.
            result.displayedAtoms.push_back(shown);
        }
        Scene::SceneContext& scene = *structure.sceneContext();
        scene.modified = 1;
        scene.powderPatternStale = 1;
        scene.bondValenceStale = 1;
        scene.shapeMeasureStale = 1;
        structure.registry.ctx().erase<Scene::BondStatistics>();  // the distances changed
    }
    // Runs outside the block above, so registryMutex is free again, and only after atoms have
    // really moved.
    structure.neighbourPairCache.rebuild();
    structure.moleculeTable.rebuild();
    result.status = SymmetricMoveStatus::Moved;
    return result;
}
