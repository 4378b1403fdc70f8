/*
 * Collects what the compute pass needs to know of one surface, reading the registry and the handle
 * under a single shared hold so the values belong together. A null handle or a dead entity yields
 * the default block, and a missing component leaves its field at a default. The grid vectors are
 * inverted last, because the skew flag is derived from that inverse.
 */
#include "scene/renderdata/SurfaceComputeParams.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"

Scene::Mat3f inverseGridMatrix(const std::array<Scene::Vec3d, 3>& g) {
    // m(r, c) = g[r][c]: the rows are the grid vectors.
    const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                       g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                       g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
    Scene::Mat3f out{};
    // Avoids dividing by nearly zero; the result is then the zero matrix. The threshold is
    // absolute, so three perpendicular vectors of length 0.002 (determinant 8e-9) count as
    // degenerate too.
    if (std::fabs(det) < 1e-8) return out;
    const double inv[3][3] = {
        {(g[1][1] * g[2][2] - g[1][2] * g[2][1]) / det, (g[0][2] * g[2][1] - g[0][1] * g[2][2]) / det,
         (g[0][1] * g[1][2] - g[0][2] * g[1][1]) / det},
        {(g[1][2] * g[2][0] - g[1][0] * g[2][2]) / det, (g[0][0] * g[2][2] - g[0][2] * g[2][0]) / det,
         (g[0][2] * g[1][0] - g[0][0] * g[1][2]) / det},
        {(g[1][0] * g[2][1] - g[1][1] * g[2][0]) / det, (g[0][1] * g[2][0] - g[0][0] * g[2][1]) / det,
         (g[0][0] * g[1][1] - g[0][1] * g[1][0]) / det}};
    // Stored column by column: row 0, column 1 lands in out[3]. The arithmetic stays in double
    // until this narrowing.
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < 3; ++r) out[c * 3 + r] = static_cast<float>(inv[r][c]);
    return out;
}

SurfaceComputeParams makeSurfaceComputeParams(const SurfaceHandle& surface) {
    SurfaceComputeParams p;
    if (surface.isNull()) return p;
    Structure& structure = *surface.structure;
    std::shared_lock lock(structure.registryMutex);
    const ecs::Entity e = toEntity(surface.entity);
    // Tested under the lock, since the entity may have been destroyed after the handle was made.
    if (!structure.registry.valid(e)) return p;
    const ecs::Registry& registry = structure.registry;
    if (const auto* size = registry.tryGet<Scene::SurfaceGridSizeComponent>(e)) p.gridSize = size->value;
    p.isoValue = surface.isoValue();
    p.negativeIsoValue = -p.isoValue;
    p.positiveColor = surface.positiveSurfaceColorRGBA();
    p.negativeColor = surface.negativeSurfaceColorRGBA();
    if (const auto* model = registry.tryGet<Scene::ModelMatrixComponent>(e)) p.modelMatrix = model->value;
    const bool visible = registry.contains<Scene::VisibleComponent>(e);
    const bool selected = registry.contains<Scene::SelectedComponent>(e);
    const bool lighting = registry.contains<Scene::EnableLightingComponent>(e);
    // Visible and lit but not selected gives 1 | 4 = 5.
    p.stateBits = (visible ? 1u : 0u) | (selected ? 2u : 0u) | (lighting ? 4u : 0u);
    p.entity = surface.entity;
    p.visible = visible ? 1u : 0u;
    p.opaque = surface.surfaceOpacity() >= 1.0f ? 1u : 0u;
    const auto* style = registry.tryGet<Scene::UnionStyleComponent>(e);
    p.styleOne = style != nullptr && style->value == 1 ? 1u : 0u;
    const auto* vectors = registry.tryGet<Scene::SurfaceGridVectorsComponent>(e);
    p.inverseGrid = inverseGridMatrix(vectors != nullptr ? vectors->value : Scene::SurfaceGridVectorsComponent{}.value);
    const Scene::Mat3f& m = p.inverseGrid;
    // Indices 0, 4 and 8 are the diagonal. Absolute values keep entries of opposite sign from
    // cancelling.
    const float offDiagonal = std::fabs(m[1]) + std::fabs(m[2]) + std::fabs(m[3]) + std::fabs(m[5]) +
                              std::fabs(m[6]) + std::fabs(m[7]);
    // Vectors (2,0,0), (1,2,0), (0,0,2) put -0.25 in m[1], so the grid is skewed. A right-angled
    // grid turned away from the axes is flagged as well.
    p.skewed = offDiagonal > 1e-4f ? 1u : 0u;
    return p;
}
