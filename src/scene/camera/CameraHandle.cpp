/*
 * Gives access to one camera record through a handle made of a structure and an entity. Setters
 * change the record inside a modifyCameraData callback; some stop there, while others go on to
 * update, partialUpdate or announce, so after a plain setter or a pan or zoom step the caller has
 * to run the update itself. update applies the position, matrix and angle steps in that order and
 * then announces the change; partialUpdate leaves out the position step. The record is guarded by
 * registryMutex and its own cameraMutex, while announcing needs registryMutex exclusively and
 * therefore happens after the callbacks have returned.
 */
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/camera/CameraSteps.h"
#include "scene/components/CameraData.h"

using namespace Scene;

namespace {

// Yaw and roll turn about the negative y and z axes, so the signs in the rotate and roll methods
// below depend on these constants; changing one reverses its pair of methods and setAngle as well.
constexpr Vec3f kUp{0.0f, 1.0f, 0.0f};
constexpr Vec3f kPitchAxis{1.0f, 0.0f, 0.0f};
constexpr Vec3f kYawAxis{0.0f, -1.0f, 0.0f};
constexpr Vec3f kRollAxis{0.0f, 0.0f, -1.0f};

float radians(float degrees) { return degrees * (std::numbers::pi_v<float> / 180.0f); }

// NaN keeps the current value, so the stored angle always stays inside the range.
float clampedFieldOfView(float degrees, float current) {
    // NaN fails both comparisons below and would otherwise be returned as it is.
    if (std::isnan(degrees)) return current;
    return degrees < 10.0f ? 10.0f : (degrees > 90.0f ? 90.0f : degrees);
}

// Zero, negative and NaN ratios become 1 and the rest is held within 0.1 to 10, so 30 gives 10.
// The negated test is what catches NaN.
float clampedAspect(float ratio) {
    if (!(ratio > 0.0f)) return 1.0f;
    return ratio < 0.1f ? 0.1f : (ratio > 10.0f ? 10.0f : ratio);
}

// Turns the stored matrix about an axis of any usable length. An angle or squared axis length
// below 1e-8 changes nothing, which also keeps a zero axis out of the division. The new turn is
// the right-hand factor of the product; swapping the factors would apply it in a different frame.
void rotateRecord(CameraData& c, float degrees, Vec3f axis) {
    const float length2 = dot(axis, axis);
    if (std::fabs(degrees) < 1e-8f || length2 < 1e-8f) return;
    if (std::fabs(length2 - 1.0f) >= 1e-8f) axis = axis * (1.0f / std::sqrt(length2));
    c.rotationMatrix = multiply(c.rotationMatrix, axisRotation(axis, degrees));
}

// Moving both points by the same offset keeps the vector between them, so the camera slides
// without turning or changing its distance.
void moveBoth(CameraData& c, const Vec3f& offset) {
    c.position = c.position + offset;
    c.lookAt = c.lookAt + offset;
}

// Turns a computed size into whole pixels: 2.5 gives 3, NaN and anything not positive give 0, and
// values too large for 32 bits give the largest one. The cap comes before the cast because
// converting an out-of-range value is undefined.
std::uint32_t roundedSize(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(std::llround(v));
}

}  // namespace

// Runs the visitor with registryMutex held shared and the record's cameraMutex held, taken in that
// order. For a null handle, or an entity without a camera record, the visitor isn't called, so
// results it would set must have a default beforehand. A visitor must not call announce or
// anything that leads to it: that would ask for registryMutex exclusively while this thread holds
// it shared.
void CameraHandle::visitRecord(RecordVisitor visit, void* context) const {
    if (isNull()) return;
    std::shared_lock registryLock(structure->registryMutex);
    CameraData* record = structure->registry.tryGet<CameraData>(toEntity(entity));
    if (record == nullptr) return;
    std::lock_guard cameraLock(record->cameraMutex.get());
    visit(context, *record);
}

// Takes registryMutex exclusively, so the caller must not hold it in any mode. An entity that no
// longer exists is passed over.
void CameraHandle::announce() {
    if (isNull()) return;
    std::unique_lock lock(structure->registryMutex);
    if (structure->registry.valid(toEntity(entity))) setUpdateRequest(0);
}

// Each step is a separate callback, so another thread can change the record between them.
void CameraHandle::update() {
    modifyCameraData([](CameraData& c) { applyPositionStep(c); });
    modifyCameraData([](CameraData& c) { applyMatrixStep(c); });
    modifyCameraData([](CameraData& c) { applyAngleStep(c); });
    announce();
}

// For changes that leave the position and look-at point alone, such as rotation and aspect ratio.
void CameraHandle::partialUpdate() {
    modifyCameraData([](CameraData& c) { applyMatrixStep(c); });
    modifyCameraData([](CameraData& c) { applyAngleStep(c); });
    announce();
}

// The lock covers the lookup alone. The caller uses the pointer without either mutex and must
// itself make sure that the record is neither removed nor changed meanwhile.
CameraData* CameraHandle::data() const {
    if (isNull()) return nullptr;
    std::shared_lock lock(structure->registryMutex);
    return structure->registry.tryGet<CameraData>(toEntity(entity));
}

CameraOSDDrawingComponent* CameraHandle::osdDrawing() const {
    if (isNull()) return nullptr;
    std::shared_lock lock(structure->registryMutex);
    return structure->registry.tryGet<CameraOSDDrawingComponent>(toEntity(entity));
}

// ---- projection

void CameraHandle::setProjectionType(std::uint32_t type) {
    modifyCameraData([type](CameraData& c) { c.projectionType = type; });
}

void CameraHandle::toggleProjection() {
    // Flips the lowest bit, which swaps 0 (orthographic) and 1 (perspective).
    modifyCameraData([](CameraData& c) { c.projectionType ^= 1u; });
}

std::int32_t CameraHandle::projectionType() const {
    return read<std::int32_t>([](const CameraData& c) { return static_cast<std::int32_t>(c.projectionType); });
}

bool CameraHandle::isPerspective() const {
    return read<bool>([](const CameraData& c) { return c.projectionType == 1; });
}

bool CameraHandle::isOrthographic() const {
    return read<bool>([](const CameraData& c) { return c.projectionType == 0; });
}

// ---- field of view

void CameraHandle::setFieldOfView(float degrees) {
    modifyCameraData([degrees](CameraData& c) { c.fieldOfView = clampedFieldOfView(degrees, c.fieldOfView); });
}

// Changes the angle and moves the camera so that the height seen at the look-at distance stays the
// same. At distance 10, going from 90 to 60 degrees keeps the half height at 10 · tan 45° = 10, so
// the distance becomes 10 / tan 30° ≈ 17.32 and the camera backs off by 7.32.
void CameraHandle::setFieldOfViewKeepingSize(float degrees) {
    modifyCameraData([degrees](CameraData& c) {
        const float before = c.distance;
        const float visible = before * std::tan(radians(c.fieldOfView) / 2.0f);
        c.fieldOfView = clampedFieldOfView(degrees, c.fieldOfView);
        // Has to use the angle after clamping, not the argument: the range of 10 to 90 degrees
        // keeps this tangent above zero.
        const float after = visible / std::tan(radians(c.fieldOfView) / 2.0f);
        c.position = c.position + c.viewDirection * (after - before);
        c.distance = after;
    });
}

float CameraHandle::fieldOfView() const {
    return read<float>([](const CameraData& c) { return c.fieldOfView; });
}

float CameraHandle::halfHeight() const {
    return read<float>([](const CameraData& c) { return c.halfHeight; });
}

// ---- viewport

void CameraHandle::setAspectRatio(float ratio) {
    modifyCameraData([ratio](CameraData& c) { c.aspect = clampedAspect(ratio); });
    partialUpdate();
}

void CameraHandle::setViewportSize(std::uint32_t width, std::uint32_t height) {
    // Starts as true so that nothing more happens if the callback doesn't run.
    bool fixed = true;
    modifyCameraData([&](CameraData& c) {
        c.viewportSize = {width, height};
        fixed = c.fixAspect != 0;
    });
    if (fixed) return;
    // Called after the callback has returned, since setAspectRatio modifies the record again and
    // announces. A 1920 × 1080 viewport gives about 1.78; an empty one gives 1 instead of dividing
    // by zero.
    setAspectRatio(width == 0 || height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height));
}

void CameraHandle::setFixedAspectRatio(std::uint8_t fixed) {
    modifyCameraData([fixed](CameraData& c) { c.fixAspect = fixed; });
}

bool CameraHandle::hasFixedAspectRatio() const {
    return read<bool>([](const CameraData& c) { return c.fixAspect != 0; });
}

// No caller passes a ratio that is not positive; such a ratio changes nothing.
void CameraHandle::fitViewportToAspect(float ratio) {
    if (!(ratio > 0.0f) || std::isinf(ratio)) return;
    modifyCameraData([ratio](CameraData& c) {
        auto& [width, height] = c.viewportSize;
        // The height leads: at ratio 1.5 a height of 1080 sets the width to 1620. The width is
        // used only when the height is 0, and with both 0 nothing changes. The stored aspect isn't
        // touched.
        if (height != 0)
            width = roundedSize(static_cast<double>(height) * ratio);
        else if (width != 0)
            height = roundedSize(static_cast<double>(width) / ratio);
    });
}

float CameraHandle::aspectRatio() const {
    return read<float>([](const CameraData& c) { return c.aspect; });
}

// ---- appearance

void CameraHandle::setGamma(float gamma) {
    modifyCameraData([gamma](CameraData& c) {
        c.gamma = gamma;
        // A gamma that is zero, negative or NaN is stored as given, but its inverse becomes 1, so
        // there is no division by zero.
        c.inverseGamma = gamma > 0.0f ? 1.0f / gamma : 1.0f;
    });
    announce();
}

float CameraHandle::gamma() const {
    return read<float>([](const CameraData& c) { return c.gamma; });
}

void CameraHandle::setOutlineWidth(std::uint32_t pixels) {
    // Widths above 3 are stored as 3.
    modifyCameraData([pixels](CameraData& c) { c.outlineWidth = pixels < 3u ? pixels : 3u; });
}

void CameraHandle::setOutlineColor(const ColorRGB& color) {
    modifyCameraData([&color](CameraData& c) { c.outlineColor = color; });
}

std::uint32_t CameraHandle::outlineWidth() const {
    return read<std::uint32_t>([](const CameraData& c) { return c.outlineWidth; });
}

ColorRGB CameraHandle::outlineColor() const {
    return read<ColorRGB>([](const CameraData& c) { return c.outlineColor; });
}

void CameraHandle::setColorFilter(std::uint32_t id) {
    modifyCameraData([id](CameraData& c) { c.colorFilter = id; });
    announce();
}

std::uint32_t CameraHandle::colorFilter() const {
    return read<std::uint32_t>([](const CameraData& c) { return c.colorFilter; });
}

// ---- position, look-at point and rotation centre

void CameraHandle::setPosition(const Vec3f& point) {
    modifyCameraData([&point](CameraData& c) { c.position = point; });
}

void CameraHandle::setPositionAndUpdate(const Vec3f& point) {
    setPosition(point);
    update();
}

void CameraHandle::setLookAt(const Vec3f& point) {
    modifyCameraData([&point](CameraData& c) { c.lookAt = point; });
}

void CameraHandle::setRotationCenter(const Vec3f& point) {
    modifyCameraData([&point](CameraData& c) { c.rotationCenter = point; });
}

void CameraHandle::translate(const Vec3f& offset) {
    modifyCameraData([&offset](CameraData& c) { moveBoth(c, offset); });
    update();
}

Vec3f CameraHandle::position() const {
    return read<Vec3f>([](const CameraData& c) { return c.position; });
}

Vec3f CameraHandle::lookAt() const {
    return read<Vec3f>([](const CameraData& c) { return c.lookAt; });
}

Vec3f CameraHandle::viewDirection() const {
    return read<Vec3f>([](const CameraData& c) { return c.viewDirection; });
}

Vec3f CameraHandle::rotationCenter() const {
    return read<Vec3f>([](const CameraData& c) { return c.rotationCenter; });
}

// ---- motion steps

void CameraHandle::panUp(float step) {
    // Vertical panning follows the fixed y axis, whatever the view direction; the sideways pans
    // take their axis from the view.
    modifyCameraData([step](CameraData& c) { moveBoth(c, Vec3f{0.0f, step * c.translationSpeed, 0.0f}); });
}

void CameraHandle::panDown(float step) {
    modifyCameraData([step](CameraData& c) { moveBoth(c, Vec3f{0.0f, -step * c.translationSpeed, 0.0f}); });
}

void CameraHandle::panLeft(float step) {
    modifyCameraData(
        [step](CameraData& c) { moveBoth(c, cross(kUp, c.viewDirection) * (-step * c.translationSpeed)); });
}

void CameraHandle::panRight(float step) {
    // For a view direction of (0, 0, 1) the cross product is (1, 0, 0), so a positive step goes
    // towards +x.
    modifyCameraData([step](CameraData& c) { moveBoth(c, cross(kUp, c.viewDirection) * (step * c.translationSpeed)); });
}

// Positive dx moves like panRight, positive dy like panDown, both in one change of the record.
void CameraHandle::panByOffset(float dx, float dy) {
    modifyCameraData(
        [dx, dy](CameraData& c) { moveBoth(c, (cross(kUp, c.viewDirection) * dx - kUp * dy) * c.translationSpeed); });
}

// Moves the position but not the look-at point, so the distance between them changes. Subtracting
// the view direction goes forward, and zoomOut adds it to go back.
void CameraHandle::zoomIn(float step) {
    modifyCameraData(
        [step](CameraData& c) { c.position = c.position - c.viewDirection * (step * c.translationSpeed); });
}

void CameraHandle::zoomOut(float step) {
    modifyCameraData(
        [step](CameraData& c) { c.position = c.position + c.viewDirection * (step * c.translationSpeed); });
}

// ---- rotation

void CameraHandle::rotate(float degrees, const Vec3f& axis) {
    modifyCameraData([&](CameraData& c) { rotateRecord(c, degrees, axis); });
    partialUpdate();
}

namespace {

// One lock for reading the speed and turning.
void rotateBySteps(CameraHandle& camera, float steps, const Vec3f& axis) {
    camera.modifyCameraData([&](CameraData& c) { rotateRecord(c, steps * c.rotationSpeed, axis); });
    camera.partialUpdate();
}

}  // namespace

// A step is multiplied by the record's rotationSpeed to give degrees, and opposite methods differ
// only in sign.
void CameraHandle::rotateUp(float step) { rotateBySteps(*this, step, kPitchAxis); }
void CameraHandle::rotateDown(float step) { rotateBySteps(*this, -step, kPitchAxis); }
void CameraHandle::rotateLeft(float step) { rotateBySteps(*this, -step, kYawAxis); }
void CameraHandle::rotateRight(float step) { rotateBySteps(*this, step, kYawAxis); }
void CameraHandle::rollRight(float step) { rotateBySteps(*this, -step, kRollAxis); }
void CameraHandle::rollLeft(float step) { rotateBySteps(*this, step, kRollAxis); }

// Axis 1 is pitch, 2 is roll and any other value is yaw. The matrix is turned by the difference to
// the stored angle, not by the angle itself: from 30 to 50 it turns by 20 degrees.
void CameraHandle::setAngle(std::uint8_t axis, float degrees) {
    const std::size_t element = axis == 1 ? 1 : (axis == 2 ? 2 : 0);
    float delta = 0.0f;
    modifyCameraData([&](CameraData& c) {
        delta = degrees - c.eulerAngles[element];
        c.eulerAngles[element] = degrees;
        applyAngleStep(c);
    });
    // Stays outside the callback because rotate opens its own and then announces.
    rotate(delta, element == 1 ? kPitchAxis : (element == 2 ? kRollAxis : kYawAxis));
}

float CameraHandle::angle(std::uint8_t axis) const {
    const std::size_t element = axis == 1 ? 1 : (axis == 2 ? 2 : 0);
    return read<float>([element](const CameraData& c) { return c.eulerAngles[element]; });
}

void CameraHandle::setRotationMatrix(const Mat3f& m) {
    Mat4f r = identityMat4f();
    for (std::size_t column = 0; column < 3; ++column) {
        // The input is stored by rows and the record by columns, so m[1] (row 0, column 1) goes to
        // r[4]. The fourth row and column keep their identity values.
        for (std::size_t row = 0; row < 3; ++row) r[column * 4 + row] = m[row * 3 + column];
    }
    modifyCameraData([&r](CameraData& c) { c.rotationMatrix = r; });
    partialUpdate();
}

void CameraHandle::setRotationFromTransform(const Mat4f& m) {
    // Transposes all 16 elements, so the fourth row and column are carried over too, unlike in
    // setRotationMatrix.
    const Mat4f r = transpose(m);
    modifyCameraData([&r](CameraData& c) { c.rotationMatrix = r; });
    partialUpdate();
}

void CameraHandle::resetRotation() {
    // Angles and matrices are reset in a single callback so that they can't be seen out of step
    // with each other.
    modifyCameraData([](CameraData& c) {
        c.eulerAngles = {0.0f, 0.0f, 0.0f};
        c.rotationMatrix = identityMat4f();
        c.model = identityMat4f();
        c.inverseModel = identityMat4f();
    });
    partialUpdate();
}

Mat4f CameraHandle::rotationMatrix() const {
    return read<Mat4f>([](const CameraData& c) { return c.rotationMatrix; });
}

// ---- derived matrices

Mat4f CameraHandle::inverseProjectionMatrix() const {
    return read<Mat4f>([](const CameraData& c) { return c.inverseProjection; });
}

Mat4f CameraHandle::inverseViewMatrix() const {
    return read<Mat4f>([](const CameraData& c) { return c.inverseView; });
}

Mat4f CameraHandle::inverseModelMatrix() const {
    return read<Mat4f>([](const CameraData& c) { return c.inverseModel; });
}

Mat4f CameraHandle::modelViewProjectionMatrix() const {
    return read<Mat4f>([](const CameraData& c) { return c.modelViewProjection; });
}

Mat4f CameraHandle::viewProjectionMatrix() const {
    return read<Mat4f>([](const CameraData& c) { return c.viewProjection; });
}

Mat4f CameraHandle::modelMatrix() const {
    return read<Mat4f>([](const CameraData& c) { return c.model; });
}

Vec4f CameraHandle::rotationQuaternion() const {
    return read<Vec4f>([](const CameraData& c) { return c.rotation; });
}
