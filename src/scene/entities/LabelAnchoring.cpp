/*
 * Converts a label's coordinate between screen and scene when its style changes, so that the
 * stored position fits the new style. Style 0 holds a screen position with x and y as fractions of
 * the view, and styles 1 and 2 hold a scene position. Each step takes registryMutex for itself and
 * releases it before the next, so callers must not hold it.
 */
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"

using namespace Scene;

namespace {

// Copies of the camera's matrices, so that the projection work can run after both locks are
// released.
struct CameraMatrices {
    Mat4f sceneToClip;
    Mat4f inverseProjection;
    Mat4f inverseView;
    Mat4f inverseModel;
};

// The active camera's matrices, read under the registry lock and the camera's own
// mutex; none when the structure has no active view.
std::optional<CameraMatrices> activeCameraMatrices(Structure& structure) {
    const std::uint32_t camera = structure.cameraManager.activeCamera();
    if (isNullEntity(camera)) return std::nullopt;
    std::shared_lock lock(structure.registryMutex);
    const ecs::Entity e = toEntity(camera);
    if (!structure.registry.valid(e)) return std::nullopt;
    CameraData* data = structure.registry.tryGet<CameraData>(e);
    if (data == nullptr || !data->cameraMutex.valid()) return std::nullopt;
    std::lock_guard cameraLock(data->cameraMutex.get());
    return CameraMatrices{data->modelViewProjection, data->inverseProjection, data->inverseView, data->inverseModel};
}

// Guards the perspective divide: a w that is infinite, NaN or within 1e-8 of zero would give a
// meaningless point.
bool usableW(float w) { return std::isfinite(w) && std::fabs(w) >= 1e-8f; }

}  // namespace

void LabelHandle::setLabelStyle(std::int32_t style, bool reanchor) {
    if (isNull()) return;
    std::int32_t current = 0;
    {
        std::shared_lock lock(structure->registryMutex);
        const auto* s = structure->registry.tryGet<UnionStyleComponent>(toEntity(entity));
        if (s == nullptr) return;
        current = s->value;
    }
    // Must run before the new style is written, because reanchorLabel picks its direction from the
    // style still stored. Only a change to or from 0 converts: 0 to 2 does, while 1 to 2 stays in
    // the scene and keeps its coordinate. The shared lock is already released here, since
    // reanchorLabel locks again.
    if (reanchor && current != style && (current == 0 || style == 0)) reanchorLabel();
    std::unique_lock lock(structure->registryMutex);
    structure->registry.update<UnionStyleComponent>(toEntity(entity), [&](UnionStyleComponent& s) { s.value = style; });
}

void LabelHandle::reanchorLabel() {
    if (isNull()) return;
    std::int32_t style = 0;
    Vec3d coordinate{};
    std::uint32_t parentId = kNullEntity;
    {
        std::shared_lock lock(structure->registryMutex);
        const ecs::Entity e = toEntity(entity);
        const auto* s = structure->registry.tryGet<UnionStyleComponent>(e);
        const auto* c = structure->registry.tryGet<CoordinateComponent>(e);
        if (s == nullptr || c == nullptr) return;
        style = s->value;
        coordinate = c->value;
        if (const auto* p = structure->registry.tryGet<ParentComponent>(e)) parentId = p->parent;
    }

    std::optional<Vec3d> anchored;
    if (style == 1 || style == 2) {
        // From the scene onto the screen. Without an active view, or for a point in the
        // camera plane, the coordinate stays as it is.
        if (const auto camera = activeCameraMatrices(*structure)) {
            const Vec3f p = toFloat(coordinate);
            const Vec4f h = transform(camera->sceneToClip, {p[0], p[1], p[2], 1.0f});
            if (usableW(h[3])) {
                const float x = h[0] / h[3];
                const float y = h[1] / h[3];
                // Maps clip coordinates from -1…1 to 0…1 with y running downwards: x = -1, y = 1
                // gives (0, 0), and x = 0, y = 0 gives (0.5, 0.5).
                anchored = Vec3d{0.5f * x + 0.5f, 1.0f - (0.5f * y + 0.5f), 0.0};
            }
        }
    } else {
        // From the screen into the scene: back onto the parent atom when there is one.
        if (!isNullEntity(parentId)) {
            std::shared_lock lock(structure->registryMutex);
            const ecs::Entity p = toEntity(parentId);
            // The parent may have been destroyed since its id was read, so it is checked again
            // under this lock. The lock ends with this block, before activeCameraMatrices takes
            // the same mutex.
            if (structure->registry.valid(p)) anchored = entityCoordinate(structure->registry, parentId);
        }
        // Also reached when the parent is gone or has no coordinate to give.
        if (!anchored) {
            if (const auto camera = activeCameraMatrices(*structure)) {
                const Vec3f s = toFloat(coordinate);
                Vec4f v{2.0f * s[0] - 1.0f, 2.0f * s[1] - 1.0f, 0.0f, 1.0f};
                v = transform(camera->inverseProjection, v);
                v = transform(camera->inverseView, v);
                v = transform(camera->inverseModel, v);
                if (usableW(v[3])) anchored = Vec3d{v[0] / v[3], v[1] / v[3], v[2] / v[3]};
            }
        }
    }
    if (!anchored) return;
    std::unique_lock lock(structure->registryMutex);
    structure->registry.update<CoordinateComponent>(toEntity(entity), [&](CoordinateComponent& c) { c.value = *anchored; });
}
