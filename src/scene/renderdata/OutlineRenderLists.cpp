/*
 * Turns polyhedron hulls and surface grids into instance records: segments for edges, spheres for
 * vertices and corners. Each builder holds the registry's shared lock for its whole loop, asks
 * drawableHull or gridBox whether an id can be drawn, and appends records carrying the id, colour
 * and flags the helper put in `base`. An id that fails the test is skipped without a record. The
 * records of one id stay together and follow the order of `ids`, which the code that reuses
 * finished lists relies on.
 */
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/renderdata/BoxCorners.h"
#include "scene/renderdata/RenderListBuilders.h"

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

using Scene::Vec3f;

// Each record of a polyhedron list moves by 5e-7 Å per record before it on every axis, so
// that edges and vertices shared by neighbouring polyhedra never lie exactly on each other.
constexpr float kOutlineStagger = 5e-7f;

// A hull with status 1 and a non-zero edge radius; null otherwise. Raw.
const Scene::PolyhedronHullComponent* drawableHull(Structure& structure, std::uint32_t id, float& width,
                                                   Vec3f& centre, InstanceRecord& base) {
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(id);
    // The returned pointer leads into the registry, so the caller must hold registryMutex for as
    // long as it reads the hull.
    const auto* hull = registry.tryGet<Scene::PolyhedronHullComponent>(e);
    const auto* position = registry.tryGet<Scene::CoordinateComponent>(e);
    if (hull == nullptr || position == nullptr) return nullptr;
    const PolyhedronHandle polyhedron(&structure, id);
    // The width is written even when the hull is then turned down; `centre` and `base` are filled
    // only for a hull that is returned.
    width = polyhedron.lineWidth();
    if (width == 0.0f || hull->status != 1) return nullptr;
    centre = Scene::toFloat(position->value);
    base.entityId = id;
    base.color = packColorRgba8(polyhedron.lineColor());
    base.flags = instanceFlags(structure, id);
    return hull;
}

Vec3f staggered(const Vec3f& p, std::size_t before) {
    // The fourth record has three before it and moves by 1.5e-6 on x, y and z.
    const float shift = kOutlineStagger * static_cast<float>(before);
    return {p[0] + shift, p[1] + shift, p[2] + shift};
}

// The corners of a surface's grid box over its repeat range; false when the edge radius
// is 0 or the surface lacks its grid. Raw.
bool gridBox(Structure& structure, std::uint32_t id, float& width, BoxCorners& corners, InstanceRecord& base) {
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(id);
    const auto* origin = registry.tryGet<Scene::OriginComponent>(e);
    const auto* size = registry.tryGet<Scene::SurfaceGridSizeComponent>(e);
    const auto* vectors = registry.tryGet<Scene::SurfaceGridVectorsComponent>(e);
    if (origin == nullptr || size == nullptr || vectors == nullptr) return false;
    const SurfaceHandle surface(&structure, id);
    width = surface.lineWidth();
    if (width == 0.0f) return false;
    const auto* shift = registry.tryGet<Scene::SpatialShiftComponent>(e);
    const Vec3f basePoint = Scene::toFloat(shift != nullptr ? origin->value + shift->value : origin->value);
    const auto* repeat = registry.tryGet<Scene::RepeatComponent>(e);
    const Scene::RepeatComponent range = repeat != nullptr ? *repeat : Scene::RepeatComponent{};
    Vec3f extent;
    // n grid points span n - 1 steps. The subtraction is done in signed 64-bit, so a size of 0
    // gives -1 rather than a huge wrapped number.
    for (std::size_t r = 0; r < 3; ++r) extent[r] = static_cast<float>(static_cast<std::int64_t>(size->value[r]) - 1);
    const auto& g = vectors->value;
    const BoxCorners unit = boxCorners({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    for (std::size_t i = 0; i < 8; ++i) {
        Vec3f t;
        for (std::size_t r = 0; r < 3; ++r) {
            const float lo = range.range[r][0], hi = range.range[r][1];
            // Each unit corner coordinate picks an end of the repeat range: 0 gives lo, 1 gives
            // hi.
            t[r] = lo + (hi - lo) * unit[i][r];
        }
        // The extent scales the r-th component of the summed step vectors.
        for (std::size_t r = 0; r < 3; ++r) {
            const float sum = static_cast<float>(g[0][r]) * t[0] + static_cast<float>(g[1][r]) * t[1] +
                              static_cast<float>(g[2][r]) * t[2];
            // For 5 points, a step of 0.5 along x and a range of 0 to 2, the far corner lies 4 ·
            // 0.5 · 2 = 4 from the base point on x.
            corners[i][r] = basePoint[r] + extent[r] * sum;
        }
    }
    base.entityId = id;
    base.color = packColorRgba8(surface.lineColor());
    base.flags = instanceFlags(structure, id);
    return true;
}

}  // namespace

void buildPolyhedronEdgeList(Structure& structure, std::span<const std::uint32_t> ids, bool,
                             std::vector<InstanceRecord>& out) {
    // Taken here, so a caller must not already hold this mutex. It keeps the hull pointers below
    // valid until the loop ends.
    std::shared_lock lock(structure.registryMutex);
    // `out` may already hold records; the stagger counts just those added by this call.
    const std::size_t first = out.size();
    for (const std::uint32_t id : ids) {
        float width = 0.0f;
        Vec3f c;
        InstanceRecord base;
        const auto* hull = drawableHull(structure, id, width, c, base);
        if (hull == nullptr) continue;
        const auto& index = hull->edges;
        const auto& v = hull->vertices;
        // Indices come in pairs, (0, 1), (2, 3) and so on; an odd one left at the end is ignored,
        // so five indices give two edges.
        for (std::size_t k = 1; k < index.size(); k += 2) {
            // A pair naming a vertex the hull lacks is dropped and takes no stagger step, since
            // nothing is appended for it.
            if (index[k - 1] >= v.size() || index[k] >= v.size()) continue;
            const Vec3f a = c + v[index[k - 1]];
            const Vec3f b = c + v[index[k]];
            const Vec3f d = b - a;
            const float length = std::sqrt(Scene::dot(d, d));
            if (length < 1e-8f) continue;
            const Vec3f u = Scene::normalizedOrUnchanged(d);
            InstanceRecord record = segmentRecord(u, length, staggered((a + b) * 0.5f, out.size() - first), width);
            stampIdentity(record, base);
            out.push_back(record);
        }
    }
}

void buildPolyhedronVertexList(Structure& structure, std::span<const std::uint32_t> ids, bool,
                               std::vector<InstanceRecord>& out) {
    std::shared_lock lock(structure.registryMutex);
    const std::size_t first = out.size();
    for (const std::uint32_t id : ids) {
        float width = 0.0f;
        Vec3f c;
        InstanceRecord base;
        const auto* hull = drawableHull(structure, id, width, c, base);
        if (hull == nullptr) continue;
        for (const Vec3f& v : hull->vertices) {
            // Slightly more than the edge radius, so the sphere covers the segment ends that meet
            // there. The stagger counts vertices here but edges in the edge list, so the two lists
            // do not shift in step.
            InstanceRecord record = sphereRecord(1.001f * width, staggered(c + v, out.size() - first));
            stampIdentity(record, base);
            out.push_back(record);
        }
    }
}

void buildSurfaceGridEdgeList(Structure& structure, std::span<const std::uint32_t> ids, bool,
                              std::vector<InstanceRecord>& out) {
    std::shared_lock lock(structure.registryMutex);
    for (const std::uint32_t id : ids) {
        float width = 0.0f;
        BoxCorners corners;
        InstanceRecord base;
        if (gridBox(structure, id, width, corners, base)) appendEdgeSegments(corners, width, base, out);
    }
}

void buildSurfaceGridCornerList(Structure& structure, std::span<const std::uint32_t> ids, bool,
                                std::vector<InstanceRecord>& out) {
    std::shared_lock lock(structure.registryMutex);
    for (const std::uint32_t id : ids) {
        float width = 0.0f;
        BoxCorners corners;
        InstanceRecord base;
        // `corners` is not filled when gridBox returns false, so it must not be read before this
        // test.
        if (!gridBox(structure, id, width, corners, base)) continue;
        // Unlike box and polyhedron corners: the edge radius itself, and coinciding corners kept.
        for (const Vec3f& p : corners) {
            InstanceRecord record = sphereRecord(width, p);
            stampIdentity(record, base);
            out.push_back(record);
        }
    }
}
