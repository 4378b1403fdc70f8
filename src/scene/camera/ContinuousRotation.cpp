/*
 * Turns the active view a little on each timer tick while the continuous rotation is on.
 * continuousRotationTick measures the time since the last step and hands it to rotateViewStep,
 * which either advances the Euler angles one by one or merges the enabled turns into a single
 * matrix, reads its axis and angle back and rotates the view once. Settings and cell are read
 * under the registry lock, which is released before the camera is touched.
 */
#include "scene/camera/ContinuousRotation.h"

#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/reference/UnitCell.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace Scene {

namespace {

constexpr float kNegligible = 1e-8f;
constexpr float kDegreesPerRadian = 180.0f / 3.1415927f;

bool elementTurns(const SceneRotationComponent& rotation, std::size_t i) {
    // The sign of the speed sets the sense of the turn, so the threshold looks at its magnitude.
    return rotation.axisEnabled[i] != 0 && std::fabs(rotation.speed[i]) >= kNegligible;
}

Mat4f turnAbout(Vec3f direction, float degrees) {
    const float squared = dot(direction, direction);
    if (squared < kNegligible || std::fabs(degrees) < kNegligible) return identityMat4f();
    // Cell axes come in with their cell lengths and are scaled to unit length here; a vanishing
    // one has already given the identity.
    if (std::fabs(squared - 1.0f) >= kNegligible) direction = direction * (1.0f / std::sqrt(squared));
    return axisRotation(direction, degrees);
}

// Takes the row first, unlike the helper of the same name in CameraSteps.cpp.
float at(const Mat4f& m, int row, int column) { return m[column * 4 + row]; }

}  // namespace

bool rotationTurns(const SceneRotationComponent& rotation) {
    if (rotation.paused) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (elementTurns(rotation, i)) return true;
    return false;
}

Mat4f rotationOfStep(const SceneRotationComponent& rotation, float seconds, const Mat3f* cellAxes) {
    std::array<Vec3f, 3> directions{Vec3f{0.0f, -1.0f, 0.0f}, Vec3f{-1.0f, 0.0f, 0.0f}, Vec3f{0.0f, 0.0f, -1.0f}};
    if (cellAxes) {
        const Mat3f& m = *cellAxes;
        const auto negatedColumn = [&](int c) { return Vec3f{-m[3 * c], -m[3 * c + 1], -m[3 * c + 2]}; };
        // Element 0 goes with the second column and element 1 with the first, matching the
        // Cartesian order -y, -x, -z above.
        directions = {negatedColumn(1), negatedColumn(0), negatedColumn(2)};
    }
    Mat4f combined = identityMat4f();
    for (std::size_t i = 0; i < 3; ++i)
        if (elementTurns(rotation, i))
            combined = multiply(combined, turnAbout(directions[i], rotation.speed[i] * seconds));
    return combined;
}

bool axisAngleOf(const Mat4f& r, Vec3f& axis, float& degrees) {
    if (std::fabs(determinant(r) - 1.0f) >= 1e-4f) return false;
    const float trace = at(r, 0, 0) + at(r, 1, 1) + at(r, 2, 2);
    // The trace is 1 + 2 cos(angle), so a trace of 2 gives 60 degrees. Rounding can push the
    // cosine just past 1, where acos would return NaN, hence the clamp.
    const float radians = std::acos(std::clamp((trace - 1.0f) * 0.5f, -1.0f, 1.0f));
    if (std::fabs(radians) < kNegligible) {
        axis = {0.0f, 0.0f, 1.0f};
        degrees = 0.0f;
        return true;
    }
    degrees = radians * kDegreesPerRadian;
    // These differences of mirrored elements are the axis times 2 sin(angle), which is why a
    // normalisation follows.
    axis = {at(r, 2, 1) - at(r, 1, 2), at(r, 0, 2) - at(r, 2, 0), at(r, 1, 0) - at(r, 0, 1)};
    if (dot(axis, axis) >= kNegligible) axis = axis * (1.0f / std::sqrt(dot(axis, axis)));
    return true;
}

}  // namespace Scene

void rotateViewStep(Structure& structure, float seconds) {
    Scene::SceneRotationComponent rotation;
    Scene::Mat3f cellAxes{};
    bool useCell = false;
    {
        std::shared_lock lock(structure.registryMutex);
        rotation = *structure.sceneRotation();
        // Reference 2 without a valid cell falls back to the Cartesian axes, since useCell stays
        // false.
        if (rotation.reference == 2 && hasValidUnitCell(structure)) {
            cellAxes = structure.unitCellContext()->orthogonalisationF;
            useCell = true;
        }
    }
    if (!Scene::rotationTurns(rotation)) return;
    const std::uint32_t camera = structure.cameraManager.activeCamera();
    if (!structure.viewManager.isView(camera)) return;
    CameraHandle view(&structure, camera);

    if (rotation.reference == 0) {
        for (std::uint8_t i = 0; i < 3; ++i) {
            if (!Scene::elementTurns(rotation, i)) continue;
            const float turn = rotation.speed[i] * seconds;
            // The middle Euler angle counts against the sign of its speed; the other two follow
            // it.
            view.setAngle(i, view.angle(i) + (i == 1 ? -turn : turn));
        }
        return;
    }
    const Scene::Mat4f combined = Scene::rotationOfStep(rotation, seconds, useCell ? &cellAxes : nullptr);
    Scene::Vec3f axis{};
    float degrees = 0.0f;
    if (!Scene::axisAngleOf(combined, axis, degrees)) return;
    const Scene::Mat4f frame = view.rotationMatrix();
    // w = 0 makes this a direction, so no translation can enter.
    const Scene::Vec4f inFrame = Scene::transform(frame, {axis[0], axis[1], axis[2], 0.0f});
    view.rotate(degrees, {inFrame[0], inFrame[1], inFrame[2]});
}

bool continuousRotationTick(const std::weak_ptr<Structure>& weak, double now) {
    const std::shared_ptr<Structure> structure = weak.lock();
    if (!structure) return false;
    double seconds = Scene::kFirstRotationStepSeconds;
    {
        // Only the GUI thread reads or writes the settings, so the shared lock suffices
        // to keep the context in place while the step time is noted.
        std::shared_lock lock(structure->registryMutex);
        Scene::SceneRotationComponent& rotation = *structure->sceneRotation();
        if (!Scene::rotationTurns(rotation)) {
            // A negative time marks a standing rotation: the next start then takes the fixed first
            // step instead of the whole pause.
            rotation.lastStepTime = -1.0;
            return false;
        }
        if (rotation.lastStepTime >= 0.0)
            seconds = std::clamp(now - rotation.lastStepTime, 0.0, Scene::kLongestRotationStepSeconds);
        rotation.lastStepTime = now;
    }
    // Called after the lock's scope has ended, because rotateViewStep locks the same mutex and one
    // thread must not take a shared_mutex twice.
    rotateViewStep(*structure, static_cast<float>(seconds));
    return true;
}
