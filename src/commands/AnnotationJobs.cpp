/*
 * Runs the jobs that add labels, vectors and a computed grid surface to a structure. Each creates
 * its entity through a manager, fills in the components under an exclusive lock on registryMutex,
 * and passes the new entity to the follow-ups in `then`. Creating entities, reading names and
 * attaching children happen outside those locks, an order to keep when adding steps. A null handle
 * from a manager ends the job without any follow-up.
 */
#include "commands/DocumentJobs.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/entities/BondGeometry.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace {

// p·u + q·v + r·w for the three columns of a column-major 3×3 matrix.
Scene::Vec3d combineColumns(const std::array<double, 9>& m, const std::array<double, 3>& pqr) {
    // Column c starts at m[3c], so row i takes m[i], m[3 + i] and m[6 + i]. For (1, 0, 0) the
    // result is the first column, m[0] to m[2].
    Scene::Vec3d out{};
    for (int i = 0; i < 3; ++i) out[i] = m[i] * pqr[0] + m[3 + i] * pqr[1] + m[6 + i] * pqr[2];
    return out;
}

// The reference axes' label sits where the axes are drawn on screen and carries their name.
std::uint32_t labelReferenceAxes(Structure& structure, std::uint32_t axes) {
    LabelHandle label = structure.labelManager.create(0);
    if (label.isNull()) return kNullEntity;
    const std::string name = EntityHandle(&structure, axes).name();
    {
        std::unique_lock lock(structure.registryMutex);
        const auto* style = structure.registry.tryGet<Scene::AxesStyleComponent>(toEntity(axes));
        // Axes without a style component use the component's default position. The two values are
        // screen coordinates, so z is just 0.
        const Scene::Vec2f screen = style ? style->position2D : Scene::AxesStyleComponent{}.position2D;
        label.setCoordinate(Scene::Vec3d{screen[0], screen[1], 0.0});
        label.setLabelText(std::string_view(name));
    }
    EntityHandle(&structure, axes).addChild(label.entity);
    return label.entity;
}

// A bond with a record is labelled with its length to three decimals, so 1.54 becomes "1.540 Å".
// Everything else, including a bond without a record, gets its name, which a label source then
// replaces with "Copy of" and its own text.
std::uint32_t labelEntity(Structure& structure, std::uint32_t entity) {
    const bool isBond = structure.bondManager.isBond(entity);
    const bool isLabel = structure.labelManager.isLabel(entity);
    std::string text;
    if (isBond) {
        std::shared_lock lock(structure.registryMutex);
        if (structure.registry.contains<Scene::BondRecordComponent>(toEntity(entity)))
            text = fmt::format("{:.3f} Å", BondHandle(&structure, entity).bondLength());
    }
    if (text.empty()) text = EntityHandle(&structure, entity).name();

    LabelHandle label = structure.labelManager.create(2);
    if (label.isNull()) return kNullEntity;
    // These carry what is read under the lock to the steps after it. The style stays 0 when the
    // source label has no style component.
    std::int32_t sourceStyle = 0;
    bool hasPosition = false;
    Scene::Vec3d position{};
    {
        std::unique_lock lock(structure.registryMutex);
        if (!text.empty()) label.setLabelText(std::string_view(text));
        // Not every entity has a coordinate; without one the label stays where its creation put
        // it.
        if (const std::optional<Scene::Vec3d> p = Scene::entityCoordinate(structure.registry, entity)) {
            hasPosition = true;
            position = *p;
            label.setCoordinate(position);
        }
        if (isLabel) {
            if (const auto* style = structure.registry.tryGet<Scene::UnionStyleComponent>(toEntity(entity)))
                sourceStyle = style->value;
            const auto* data = structure.registry.tryGet<Scene::LabelDataComponent>(toEntity(entity));
            label.setLabelText(fmt::format("Copy of {:s}", data ? data->text : std::string()));
        }
    }
    if (isLabel) {
        label.setLabelStyle(sourceStyle, true);
        // Re-anchoring moved the copy; it belongs exactly where its source is.
        if (hasPosition) {
            std::unique_lock lock(structure.registryMutex);
            label.setCoordinate(position);
        }
    }
    EntityHandle(&structure, entity).addChild(label.entity);
    return label.entity;
}

} // namespace

void runAddLabelJob(Structure& structure, const AddLabelsToSelectionEvent& event, const JobFollowUps& then) {
    // The event holds only an id, and that entity may be gone by the time the job runs; the job
    // then ends silently.
    if (isNullEntity(event.entity) || !structure.entityPool.isAlive(event.entity)) return;
    const std::uint32_t label = structure.axesManager.isAxes(event.entity) ? labelReferenceAxes(structure, event.entity)
                                                                           : labelEntity(structure, event.entity);
    if (!isNullEntity(label)) then.inspect(label);
}

// coordinateType says how to read the direction: 1 combines the columns of the cell's
// orthogonalisation matrix, 2 those of its reciprocal axes, and other values take the numbers as
// they are. The vector starts at the event's atom, or at (0, 0, 0) if that id is not an atom.
void runAddVectorJob(Structure& structure, const AddVectorEvent& event, const JobFollowUps& then) {
    Scene::Vec3d origin{0.0, 0.0, 0.0};
    const bool anchored = structure.atomManager.isAtom(event.atom);
    Scene::Vec3d direction{event.direction[0], event.direction[1], event.direction[2]};
    {
        std::shared_lock lock(structure.registryMutex);
        if (anchored) origin = AtomHandle(&structure, event.atom).coordinate();
        const Scene::UnitCellContext& cell = *structure.unitCellContext();
        if (event.coordinateType == 1) direction = combineColumns(cell.orthogonalisation, event.direction);
        if (event.coordinateType == 2) direction = combineColumns(cell.reciprocalAxes, event.direction);
    }
    const double length2 = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    // The limit applies to the squared length, so it means a length of 0.0001. Shorter directions
    // stay unscaled, which avoids dividing by zero. For (3, 0, 4) the square is 25 and the result
    // (0.6, 0, 0.8).
    if (length2 >= 1e-8) {
        const double length = std::sqrt(length2);
        for (double& d : direction) d /= length;
    }
    VectorHandle vector = structure.vectorManager.create(origin, direction);
    if (vector.isNull()) return;
    {
        std::unique_lock lock(structure.registryMutex);
        const ecs::Entity e = toEntity(vector.entity);
        // Scaling has removed the direction's own length, so the event's length is kept
        // separately. A negative one loses its sign and does not turn the vector round.
        structure.registry.emplaceOrReplace<Scene::LengthComponent>(
            e, Scene::LengthComponent{static_cast<float>(std::abs(event.length))});
        // Colour, style and width are touched only when the event carries them; otherwise what
        // creation set remains.
        if (event.hasColor) structure.registry.emplaceOrReplace<Scene::ColorComponent>(e, Scene::ColorComponent{event.color});
        if (event.hasStyle) vector.setStyle(event.style);
        if (event.hasWidth) structure.registry.emplaceOrReplace<Scene::WidthComponent>(e, Scene::WidthComponent{event.width});
    }
    then.message("Vector Added");
    then.inspect(vector.entity);
    then.queueRefreshRenderData();
}

// The factor 3z² − r² gives the sign: on the z axis it is 2z², so positive, and in the plane z = 0
// it is −r², so negative. The exponential makes the value fade with distance, and at the origin it
// is 0.
double gridSurfaceValue(double x, double y, double z) {
    const double r = std::sqrt(x * x + y * y + z * z);
    return std::exp(-5.165253465916571 * r) * (3.0 * z * z - r * r) * 11.739171751974272;
}

void runCreateGridSurfaceJob(Structure& structure, const JobFollowUps& then) {
    constexpr std::uint32_t kSize = 40;
    constexpr double kStep = 0.1;
    SurfaceHandle surface = structure.surfaceManager.create();
    if (surface.isNull()) return;
    {
        std::unique_lock lock(structure.registryMutex);
        if (!surface.setSurfaceGridSize(kSize, kSize, kSize)) return;
        // Each vector spans one grid step, not the whole edge, and has to match the spacing used
        // to compute the values below.
        surface.surfaceGridVectors() = {Scene::Vec3d{kStep, 0, 0}, Scene::Vec3d{0, kStep, 0}, Scene::Vec3d{0, 0, kStep}};
        Scene::GridValues& values = surface.volumetricData();
        values.resize(std::size_t(kSize) * kSize * kSize);
        // The values are stored with k running fastest, so point (i, j, k) lands at (i · 40 + j) ·
        // 40 + k and the loops must keep this nesting. Index 20 is the centre: each coordinate
        // runs from −2.0 to 1.9, and point (20, 20, 20) is the origin.
        std::size_t n = 0;
        for (std::uint32_t i = 0; i < kSize; ++i)
            for (std::uint32_t j = 0; j < kSize; ++j)
                for (std::uint32_t k = 0; k < kSize; ++k)
                    values[n++] = gridSurfaceValue((double(i) - 20.0) * kStep, (double(j) - 20.0) * kStep,
                                                   (double(k) - 20.0) * kStep);
    }
    then.inspect(surface.entity);
    // Both updates come after the grid is filled and the lock released.
    surface.updateSurfaceMinMax();
    surface.updateSurfaceModelMatrix();
}
