/*
 * Turns a view point into a scene-space direction by undoing the projection, view and model
 * transforms in turn, or reads the axis straight from the model-view matrix when the camera is not
 * perspective.
 */
#include "scene/CameraRay.h"

#include <cmath>

using Scene::Vec3f;
using Scene::Vec4f;

namespace {

Vec4f normalized4(const Vec4f& v) {
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
    if (s < 1e-8f) return v;
    const float inv = 1.0f / std::sqrt(s);
    return {v[0] * inv, v[1] * inv, v[2] * inv, v[3] * inv};
}

}  // namespace

Vec3f cameraRayDirection(const Scene::CameraData& camera, float x, float y) {
    if (camera.projectionType != 1) {
        // The third row of the rotation part of the scene-to-eye matrix is the back axis.
        const Scene::Mat4f& m = camera.modelView;
        return {-m[2], -m[6], -m[10]};
    }
    // The negated range test also rejects NaN.
    if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)) return {0.0f, 0.0f, 0.0f};
    const float ndcX = 2.0f * x - 1.0f;
    // View y runs downwards, this one upwards: (0.25, 0.25) becomes (-0.5, 0.5).
    const float ndcY = 1.0f - 2.0f * y;
    Vec4f eye = Scene::transform(camera.inverseProjection, {ndcX, ndcY, 0.0f, 0.0f});
    const float w = eye[3];
    if (std::fabs(w) >= 1e-8f && std::fabs(w - 1.0f) >= 1e-8f) {
        eye[0] /= w;
        eye[1] /= w;
    }
    // With w = 0 the translation of the inverse view does not enter the direction.
    Vec4f world = normalized4(Scene::transform(camera.inverseView, {eye[0], eye[1], -1.0f, 0.0f}));
    Vec4f scene = Scene::transform(camera.inverseModel, world);
    // A scaling model matrix changes the length, hence the second normalisation.
    return Scene::normalizedOrUnchanged(Vec3f{scene[0], scene[1], scene[2]});
}
