/*
 * Turns a rectangle of the view into a volume that points can be tested against, then collects the
 * ids of the visible entities that pass. The constructor does the costly work once, preparing four
 * inward plane normals for a perspective camera or an inverted edge basis for an orthographic one,
 * so each test takes a few dot products. Picking walks the cached list twice, first for entities
 * with a single reference point, then for boxes. The test works in Cartesian coordinates, so
 * fractional box corners are converted first.
 */
#include "scene/RectanglePicking.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "scene/CameraRay.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/BondGeometry.h"

namespace Scene {

namespace {

// A click is not a rectangle: without this, the degenerate planes or the singular
// system would let every point in front of the camera pass.
constexpr float kMinimumExtent = 1e-6f;

// View coordinates run from 0 to 1 with 0.5 at the camera's position: x = 0 lands halfWidth to one
// side, x = 1 halfWidth to the other.
Vec3f mapToViewPlane(const CameraData& camera, float x, float y) {
    const Vec4f local{camera.position[0] + camera.halfWidth * (2.0f * x - 1.0f),
                      camera.position[1] + camera.halfHeight * (2.0f * y - 1.0f), camera.position[2], 1.0f};
    const Vec4f world = transform(camera.inverseModel, local);
    return {world[0], world[1], world[2]};
}

}  // namespace

PickVolume::PickVolume(const CameraData& camera, float x0, float y0, float x1, float y1) {
    const float xmin = std::min(x0, x1);
    const float xmax = std::max(x0, x1);
    // The flip reverses the order of the two values, so minimum and maximum are taken after it: y0
    // = 0.2 and y1 = 0.6 give ymin = 0.4 and ymax = 0.8.
    const float ymin = std::min(1.0f - y0, 1.0f - y1);
    const float ymax = std::max(1.0f - y0, 1.0f - y1);
    // Written as a negated >= so that a NaN coordinate also makes the volume empty.
    if (!(xmax - xmin >= kMinimumExtent && ymax - ymin >= kMinimumExtent)) {
        empty_ = true;
        return;
    }
    eye_ = camera.modelPosition;
    perspective_ = camera.projectionType != 0;
    if (perspective_) {
        const Vec3f r1 = cameraRayDirection(camera, xmin, ymin);
        const Vec3f r2 = cameraRayDirection(camera, xmax, ymin);
        const Vec3f r3 = cameraRayDirection(camera, xmin, ymax);
        const Vec3f r4 = cameraRayDirection(camera, xmax, ymax);
        // Each side plane holds the eye and two neighbouring corner rays, so a normal alone
        // describes it. Pairing diagonal corners would cut through the pyramid instead.
        normals_ = {cross(r2, r1), cross(r4, r2), cross(r3, r4), cross(r1, r3)};
        // Point every plane normal into the pyramid, whichever way the camera's
        // conventions mirror the corner rays.
        const Vec3f centre = r1 + r2 + r3 + r4;
        for (Vec3f& n : normals_) {
            if (dot(n, centre) < 0.0f) n = n * -1.0f;
        }
        return;
    }
    axis_ = camera.modelViewDirection * -1.0f;
    corner_ = mapToViewPlane(camera, xmin, ymin);
    const Vec3f e1 = mapToViewPlane(camera, xmax, ymin) - corner_;
    const Vec3f e2 = mapToViewPlane(camera, xmin, ymax) - corner_;
    // With the cross product as third column the determinant equals the squared area of the
    // rectangle: edges of 2 and 3 at right angles give 36. An area below about 1e-4 therefore
    // counts as empty further down.
    const Vec3f n = cross(e1, e2);
    // Columns e1, e2, n; the inverse by cofactors.
    const float m[3][3] = {{e1[0], e2[0], n[0]}, {e1[1], e2[1], n[1]}, {e1[2], e2[2], n[2]}};
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::fabs(det) >= 1e-8f)) {
        empty_ = true;
        return;
    }
    const float inv = 1.0f / det;
    inverse_ = {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv,
                (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv, (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv,
                (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv,
                (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv,
                (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv};
}

bool PickVolume::contains(const Vec3f& p) const {
    if (empty_) return false;
    const Vec3f d = p - eye_;
    if (perspective_) {
        for (const Vec3f& n : normals_) {
            if (!(dot(d, n) >= 0.0f)) return false;
        }
        return true;
    }
    const float t = dot(d, axis_);
    if (!(t >= 0.0f)) return false;
    const Vec3f q = p - axis_ * t - corner_;
    // u and v are fractions of the edges e1 and e2, so the rectangle becomes the unit square,
    // borders included. The inverse's third row belongs to n and is not needed.
    const float u = inverse_[0] * q[0] + inverse_[1] * q[1] + inverse_[2] * q[2];
    const float v = inverse_[3] * q[0] + inverse_[4] * q[1] + inverse_[5] * q[2];
    return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
}

}  // namespace Scene

std::vector<std::uint32_t> pickEntitiesInRectangle(Structure& structure, const Scene::CameraData& camera, float x0,
                                                   float y0, float x1, float y1) {
    using namespace Scene;
    std::vector<std::uint32_t> result;
    const PickVolume volume(camera, x0, y0, x1, y1);
    structure.entityLists.waitForRebuild();
    std::lock_guard listLock(structure.entityLists.updateMutex);
    const EntityList& candidates = structure.entityLists.visibleRenderables;
    if (candidates.empty() || volume.empty()) return result;
    result.reserve(candidates.size());
    const ecs::Registry& registry = structure.registry;

    for (std::uint32_t id : candidates) {
        // The lock is taken anew for each id, so a writer may destroy entities between two turns;
        // the validity check has to share the lock with the reads after it.
        std::shared_lock lock(structure.registryMutex);
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e)) continue;
        Vec3f p{};
        if (const std::optional<Vec3d> c = entityCoordinate(registry, id)) {
            p = toFloat(*c);
            // These styles are picked at the middle of the arrow: a coordinate of (1, 0, 0),
            // direction (0, 0, 1) and length 3 give (1, 0, 1.5). Without a direction or length the
            // coordinate itself is used.
            if (registry.contains<VectorComponent>(e) && VectorHandle(&structure, id).vectorStyle() <= 2) {
                const auto* d = registry.tryGet<DirectionComponent>(e);
                const auto* l = registry.tryGet<LengthComponent>(e);
                if (d != nullptr && l != nullptr) {
                    const Vec3d u = normalizedOrUnchanged(d->value);
                    p = toFloat(*c + u * (0.5 * static_cast<double>(l->value)));
                }
            }
        } else if (registry.contains<SurfaceComponent>(e)) {
            p = toFloat(SurfaceHandle(&structure, id).surfaceCenter());
        } else {
            continue;
        }
        if (volume.contains(p)) result.push_back(id);
    }

    for (std::uint32_t id : candidates) {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e) || !registry.contains<BoxComponent>(e)) continue;
        const auto* origin = registry.tryGet<OriginComponent>(e);
        const auto* lengths = registry.tryGet<BoxLengthComponent>(e);
        const auto* style = registry.tryGet<UnionStyleComponent>(e);
        if (origin == nullptr || lengths == nullptr) continue;
        const bool fractional = style == nullptr || style->value == 0;
        const UnitCellContext& cell = *structure.unitCellContext();
        bool inside = true;
        // The bits of `corner` choose the axes along which the length is added: corner 5 (binary
        // 101) of a box at the origin with lengths (1, 1, 1) is (1, 0, 1). The volume is convex,
        // so eight corners inside mean the whole box is inside; the first one outside ends the
        // loop.
        for (int corner = 0; corner < 8 && inside; ++corner) {
            const Vec3f o = toFloat(origin->value);
            const Vec3f& l = lengths->value;
            Vec3f q{o[0] + ((corner & 1) ? l[0] : 0.0f), o[1] + ((corner & 2) ? l[1] : 0.0f),
                    o[2] + ((corner & 4) ? l[2] : 0.0f)};
            if (fractional) q = toFloat(cell.fractionalToCartesian(toDouble(q)));
            inside = volume.contains(q);
        }
        if (inside) result.push_back(id);
    }
    return result;
}
