/*
 * Creates and orients the entities that make a unit cell visible: reference axes, a box, axis
 * labels and lattice vectors. Both operations that add axes get a prepared AlignAxes from a shared
 * helper and execute it themselves, which lets them choose when the pending update is applied.
 * AlignAxes builds one rotation per arrow from the Cartesian, cell or reciprocal directions.
 * Managers create entities while registryMutex is free, and the components are then written in
 * short locked blocks.
 */
#include "scene/operations/UnitCellEntities.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include <fmt/format.h>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"

using namespace Scene;

namespace {

// Column j starts at 3 * j, as in the other matrices here; the cell's doubles are narrowed to
// float for the rotations.
Vec3f column(const std::array<double, 9>& m, std::size_t j) {
    return {static_cast<float>(m[3 * j]), static_cast<float>(m[3 * j + 1]), static_cast<float>(m[3 * j + 2])};
}

Vec3f columnOf(const Mat3f& m, std::size_t j) { return {m[3 * j], m[3 * j + 1], m[3 * j + 2]}; }

Mat3f fromColumns(const Vec3f& c0, const Vec3f& c1, const Vec3f& c2) {
    return {c0[0], c0[1], c0[2], c1[0], c1[1], c1[2], c2[0], c2[1], c2[2]};
}

Vec3d multiplyColumns(const std::array<double, 9>& m, const Vec3d& v) {
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

// The fraction marks the middle of a cell edge, where the label goes; doubled, it is the end of
// the lattice vector. The offset is Cartesian and is scaled with the cell before use.
struct CellAxis {
    std::string_view letter;
    Vec3d fraction;
    Vec3d offset;
};

// The label offsets are the float 0.707, not 1/√2, so that labels sit where they always did.
constexpr double kOffset = static_cast<double>(0.707f);
// Each label is pushed away from its edge along the two other Cartesian axes. The offset has a
// length of about 1, since 2 * 0.707 * 0.707 is nearly 1.
constexpr std::array<CellAxis, 3> kCellAxes{{
    {"a", {0.5, 0.0, 0.0}, {0.0, -kOffset, -kOffset}},
    {"b", {0.0, 0.5, 0.0}, {-kOffset, 0.0, -kOffset}},
    {"c", {0.0, 0.0, 0.5}, {-kOffset, -kOffset, 0.0}},
}};

}  // namespace

// Returns a column-major rotation that turns one unit vector onto another. Both must have length
// 1, because the dot product is used as the cosine of the angle.
Mat3f rotationBetween(const Vec3f& from, const Vec3f& to) {
    const float d = dot(from, to);
    if (d > 0.999999f) {
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    Mat3f r{};
    // Opposite vectors need their own branch: 1 / (1 + d) below would divide by zero, and the
    // cross product no longer gives an axis.
    if (d < -0.999999f) {
        // Both candidates are perpendicular to from, and the choice avoids a zero vector: (0,0,1)
        // gives (0,-1,0), and (0,1,0) gives (0,0,1).
        Vec3f n = std::abs(from[0]) > std::abs(from[2]) ? Vec3f{-from[1], from[0], 0.0f} : Vec3f{0.0f, -from[2], from[1]};
        n = normalizedOrUnchanged(n);
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t row = 0; row < 3; ++row) {
                // A half turn about n, 2nnᵀ - I. For from = (0,0,1) it is the diagonal (-1, 1,
                // -1), which sends z to -z.
                r[3 * c + row] = 2.0f * n[row] * n[c] - (row == c ? 1.0f : 0.0f);
            }
        }
        return r;
    }
    const Vec3f v = cross(from, to);
    const float k = 1.0f / (1.0f + d);
    // The cross-product matrix of v, stored by columns. Turning x onto y gives d = 0, v = (0,0,1)
    // and k = 1, and the sum below has the columns (0,1,0), (-1,0,0) and (0,0,1).
    const Mat3f skew{0.0f, v[2], -v[1], -v[2], 0.0f, v[0], v[1], -v[0], 0.0f};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t row = 0; row < 3; ++row) {
            r[3 * c + row] = (row == c ? d : 0.0f) + skew[3 * c + row] + k * v[row] * v[c];
        }
    }
    return r;
}

bool AlignAxes::execute(Structure& structure) {
    EntityList work;
    if (allAxes != 0) {
        work = structure.entityLists.copy(&EntityListCache::axes);
    } else {
        // An entity that is not an axes object ends the operation before anything is changed.
        if (!structure.axesManager.isAxes(axesEntity)) {
            return false;
        }
        work.push_back(axesEntity);
    }
    std::unique_lock lock(structure.registryMutex);
    // These directions stay in force for an axesType other than 1 or 2.
    std::array<Vec3f, 3> d{Vec3f{1, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1}};
    // The cell is read whatever its validity: a caller asking for cell axes gets them.
    if (axesType == 1 || axesType == 2) {
        const UnitCellContext& cell = *structure.unitCellContext();
        const std::array<double, 9>& directions = axesType == 1 ? cell.axisDirections : cell.reciprocalDirections;
        for (std::size_t j = 0; j < 3; ++j) {
            d[j] = column(directions, j);
        }
    }
    // Each axis gets its own rotation, because cell axes need not be at right angles and one
    // common rotation could not reach all three.
    const Mat3f ra = rotationBetween({1, 0, 0}, d[0]);
    const Mat3f rb = rotationBetween({0, 1, 0}, d[1]);
    const Mat3f rc = rotationBetween({0, 0, 1}, d[2]);
    AxesRotationsComponent rotations;
    // The arrow model points along +z; these column orders turn it onto x and y.
    rotations.rotations[0] = fromColumns(columnOf(ra, 2), columnOf(ra, 1), columnOf(ra, 0));
    // The third column is the image of the model's +z and has to be the target direction: rb
    // applied to y, which is d[1]. Unrotated, the columns are x, -z and y.
    rotations.rotations[1] = fromColumns(columnOf(rb, 0), columnOf(rb, 2) * -1.0f, columnOf(rb, 1));
    rotations.rotations[2] = rc;
    for (const std::uint32_t id : work) {
        // The work list was filled before the lock was taken, so an id in it may have died since.
        if (!structure.entityPool.isAliveRaw(id)) {
            continue;
        }
        const ecs::Entity e = toEntity(id);
        AxesTypeComponent type;
        // Starting from the present component keeps its other values; only the coordinate system
        // is replaced.
        if (const auto* current = structure.registry.tryGet<AxesTypeComponent>(e)) type = *current;
        type.coordinateSystem = axesType;
        structure.registry.emplaceOrReplace<AxesTypeComponent>(e, type);
        structure.registry.emplaceOrReplace<AxesRotationsComponent>(e, rotations);
        EntityHandle(&structure, id).setUpdateRequest(1);
    }
    return true;
}

namespace {

// New reference axes, aligned as AddReferenceAxes does; the lists stay as they were, for a
// caller that adds more entities before it brings them up to date once.
AlignAxes newReferenceAxes(Structure& structure) {
    const AxesHandle axes = structure.axesManager.create();
    AlignAxes align;
    align.axesEntity = axes.entity;
    align.allAxes = 0;
    // Taken after create has returned; a shared lock is enough to read whether the cell is valid.
    std::shared_lock lock(structure.registryMutex);
    align.axesType = hasValidUnitCell(structure) ? 1 : 0;
    return align;
}

}  // namespace

bool AddReferenceAxes::execute(Structure& structure) {
    AlignAxes align = newReferenceAxes(structure);
    ApplyPendingUpdate{}.execute(structure);
    return align.execute(structure);
}

bool CreateUnitCellEntities::execute(Structure& structure) {
    // Aligning one axes entity reads no list: the lists are rebuilt once, at the end. On a
    // large structure every rebuild walks all its atoms and bonds.
    if (options.createReferenceAxes) {
        newReferenceAxes(structure).execute(structure);
    }
    bool valid = false;
    {
        std::unique_lock lock(structure.registryMutex);
        std::uint32_t& visibility = structure.sceneContext()->visibility;
        // Done before the cell is tested, so the hydrogen setting also takes effect in a structure
        // without a valid cell. The other visibility bits keep their values.
        visibility = options.showHydrogen ? (visibility | ShowHydrogen) : (visibility & ~std::uint32_t{ShowHydrogen});
        valid = hasValidUnitCell(structure);
    }
    // No cell to draw, but new axes exist and still need the pending update.
    if (!valid && options.createReferenceAxes) {
        ApplyPendingUpdate{}.execute(structure);
        return true;
    }
    if (valid) {
        std::array<double, 9> m{};
        float longest = 0.0f;
        {
            // The matrix and the longest edge are copied out so that the lock is gone before the
            // managers are called below.
            std::shared_lock lock(structure.registryMutex);
            const UnitCellContext& cell = *structure.unitCellContext();
            m = cell.orthogonalisation;
            longest = static_cast<float>(std::max({cell.dimensions[0], cell.dimensions[1], cell.dimensions[2]}));
        }
        const float offsetScale = longest / 12.0f;
        // The lower limits keep small cells readable. A longest edge of 12 gives 0.0145, raised to
        // 0.02, and a font size of 0.6; an edge of 24 gives about 0.029 and 1.2.
        const float lineWidth = std::max(0.0012121212f * longest, 0.02f);
        const float fontSize = std::clamp(std::max(0.05f * longest, 0.3f), 0.01f, 512.0f);

        // Stays null when no box is wanted; the labels are then created without a parent.
        BoxHandle box;
        if (options.createUnitCellBox) {
            box = structure.boxManager.create("Unit Cell");
            std::unique_lock lock(structure.registryMutex);
            const ecs::Entity e = toEntity(box.entity);
            structure.registry.emplaceOrReplace<LineWidthComponent>(e, lineWidth);
            structure.registry.emplaceOrReplace<ColorComponent>(e, options.unitCellColour);
        }
        for (const CellAxis& axis : kCellAxes) {
            if (options.createUnitCellLabels) {
                // With a longest edge of 12 lying along x as the a axis, its label lands at (6, 0,
                // 0) + (0, -0.707, -0.707).
                const Vec3d position =
                    multiplyColumns(m, axis.fraction) + axis.offset * static_cast<double>(offsetScale);
                LabelHandle label = structure.labelManager.create(1);
                {
                    std::unique_lock lock(structure.registryMutex);
                    label.setLabelText(axis.letter);
                    label.setCoordinate(position);
                    label.setColor(options.unitCellColour);
                    label.setLabelSceneFontSize(fontSize);
                    label.setUpdateRequest(1);
                }
                label.setName(fmt::format("Unit Cell Axis {:s}", axis.letter));
                if (!box.isNull()) {
                    box.addChild(label);
                }
            }
            if (options.createUnitCellVectors) {
                // Twice the half-edge fraction, (1,0,0) for a, picks out the full matrix column,
                // so the vector spans the whole edge from the origin.
                VectorHandle vector = structure.vectorManager.create({0.0, 0.0, 0.0}, multiplyColumns(m, axis.fraction * 2.0));
                vector.setName(fmt::format("Lattice Vector {:s}", axis.letter));
                std::unique_lock lock(structure.registryMutex);
                const ecs::Entity e = toEntity(vector.entity);
                structure.registry.emplaceOrReplace<ColorComponent>(e, options.unitCellColour);
                structure.registry.emplaceOrReplace<WidthComponent>(e, 2.0f * lineWidth);
            }
        }
    }
    // The request has to come before the update that carries it out.
    RequestUpdate{3}.execute(structure);
    ApplyPendingUpdate{}.execute(structure);
    return true;
}
