/*
 * Builds the per-instance records for two draw lists, the atom bodies and the outlines of their
 * displacement ellipsoids. Both builders hold the registry lock shared for the whole pass, skip
 * ids that lack a needed component, and append to the output without clearing it. Bodies take
 * their transform from the shared matrix reader, whereas outlines pack axes, scaled lengths,
 * centre and line width into the columns themselves.
 */
#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/entities/AtomMatrices.h"
#include "scene/renderdata/InstanceFlagPools.h"
#include "scene/renderdata/RenderListBuilders.h"

float ellipsoidScale(float probability) {
    // A probability that is not a number reads as the lower bound, as for the model matrix.
    const float p = probability >= 0.01f ? std::min(probability, 0.999f) : 0.01f;
    return std::sqrt(Scene::chiSquareQuantile3(p));
}

// The output follows the order of ids but can be shorter, so a record is matched to its atom by
// entityId, not by index. The unnamed flag has no effect.
void buildAtomList(Structure& structure, std::span<const std::uint32_t> ids, bool, std::vector<InstanceRecord>& out) {
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    // The readers and flag pools are set up once, after the lock is taken, and then serve every id
    // in the loop.
    const ecs::SharedReader<Scene::AtomRadiusComponent> radii(registry);
    const Scene::AtomMatrixReader models(structure);
    const ecs::SharedReader<Scene::ColorComponent> colors(registry);
    // Without radius or colour storage no atom could pass the checks below, so the list stays as
    // it was.
    if (!radii || !colors) return;
    const InstanceFlagPools pools(registry);
    for (const std::uint32_t id : ids) {
        const ecs::Entity e = toEntity(id);
        const auto* radius = radii.tryGet(e);
        const auto* color = colors.tryGet(e);
        if (radius == nullptr || color == nullptr) continue;
        // The radius only gates: size and shape come from the model matrix.
        if (std::fabs(static_cast<float>(radius->value)) < 1e-8f) continue;
        const std::optional<Scene::Mat4f> model = models(e);
        if (!model) continue;
        InstanceRecord record = copiedRecord(*model);
        record.entityId = id;
        record.color = packColorRgba8(color->value);
        record.flags = pools.flags(e);
        out.push_back(record);
    }
}

void buildDisplacementEllipseList(Structure& structure, std::span<const std::uint32_t> ids, bool,
                                  std::vector<InstanceRecord>& out) {
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    // Stays empty when the structure yields no displacement matrix; the ellipsoid conversion then
    // receives a null pointer instead of a cell.
    const std::optional<std::array<double, 9>> cell = displacementMatrixOf(structure);
    for (const std::uint32_t id : ids) {
        const ecs::Entity e = toEntity(id);
        const auto* displacement = registry.tryGet<Scene::AtomDisplacementComponent>(e);
        const auto* position = registry.tryGet<Scene::CoordinateComponent>(e);
        if (displacement == nullptr || position == nullptr || !registry.contains<Scene::ColorComponent>(e)) continue;
        const AtomHandle atom(&structure, id);
        const float w = atom.lineWidth();
        // Only a width of exactly zero turns the outline off; the test comes before the ellipsoid
        // is computed, which spares that work for hidden outlines.
        if (w == 0.0f) continue;
        const float s = ellipsoidScale(atom.atomProbability());
        // The drawn ellipsoid is the Cartesian one; its rotation is row-major, axis k in column k.
        const Scene::DisplacementEllipsoid drawn = Scene::cartesianEllipsoid(*displacement, cell ? &*cell : nullptr);
        const auto& axes = drawn.rotation;
        const auto& lengths = drawn.semiAxes;
        const Scene::Vec3f c = Scene::toFloat(position->value);
        InstanceRecord record;
        record.entityId = id;
        record.color = packColorRgba8(atom.contrastLineColor());
        record.flags = instanceFlags(structure, id);
        // Gathers column k from the row-major rotation: axis 1 reads elements 1, 4 and 7. Reading
        // three consecutive elements would give a row, which is the inverse rotation.
        auto axis = [&](std::size_t k) {
            return std::array<float, 3>{static_cast<float>(axes[k]), static_cast<float>(axes[3 + k]),
                                        static_cast<float>(axes[6 + k])};
        };
        const auto a0 = axis(0), a1 = axis(1), a2 = axis(2);
        record.column0 = a0;
        // The columns hold unit directions, with the scaled semi-axis in the fourth component: a
        // length of 0.1 at probability 0.5 is stored as about 0.154. The first one goes through a
        // half float and so has less precision than the other two.
        record.column0w = floatToHalf(s * static_cast<float>(lengths[0]));
        record.column1 = {a1[0], a1[1], a1[2], s * static_cast<float>(lengths[1])};
        record.column2 = {a2[0], a2[1], a2[2], s * static_cast<float>(lengths[2])};
        // The last component carries the line width rather than the 1 of an affine matrix, so
        // these four columns cannot be used directly as a model matrix.
        record.column3 = {c[0], c[1], c[2], w};
        out.push_back(record);
    }
}
