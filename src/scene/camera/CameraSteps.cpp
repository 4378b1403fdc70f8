/*
 * Recomputes a camera's derived fields from its stored ones and converts the scene rotation
 * between matrix, quaternion and Euler angles. The steps change one CameraData in place and build
 * on each other: applyPositionStep sets the distance that applyMatrixStep turns into visible
 * extents, and applyMatrixStep writes raw Euler angles that applyAngleStep then wraps. Matrices
 * are column-major, and rotationMatrix holds R while the model matrix turns the scene by its
 * transpose.
 */
#include "scene/camera/CameraSteps.h"

#include <cmath>
#include <numbers>

namespace Scene {

namespace {

constexpr float kZero = 1e-8f;
constexpr float kDegreesPerRadian = 57.295776f;

// Element [column][row], as the projection formulas name them.
float& at(Mat4f& m, int column, int row) { return m[static_cast<std::size_t>(column * 4 + row)]; }

// Depth runs backwards: a view-space point at z = -n gets depth 1, one at z = -far gets 0. The x
// scale is negative, so code that wants a size from it has to take the absolute value.
void perspective(CameraData& c) {
    Mat4f& p = c.projection;
    Mat4f& inv = c.inverseProjection;
    p = identityMat4f();
    inv = identityMat4f();
    const float n = c.nearPlane;
    const float far = c.farPlane;
    const float h = c.fieldOfView * 0.5f * (std::numbers::pi_v<float> / 180.0f);
    const float sinH = std::sin(h);
    // Both matrices are already the identity here, so a degenerate range, aspect or angle leaves
    // that pair instead of infinities.
    if (std::fabs(n - far) < kZero || std::fabs(c.aspect) < kZero || std::fabs(sinH) < kZero) return;
    const float f = std::cos(h) / sinH;
    p = Mat4f{};
    at(p, 0, 0) = -f / c.aspect;
    at(p, 1, 1) = f;
    at(p, 2, 2) = n / (far - n);
    at(p, 2, 3) = -1.0f;
    at(p, 3, 2) = n * far / (far - n);
    if (std::fabs(f) < kZero) return;
    inv = Mat4f{};
    at(inv, 0, 0) = -c.aspect / f;
    at(inv, 1, 1) = 1.0f / f;
    // Clip w is -z, so z comes back as -w, while this entry and the last one add up to w = 1
    // again.
    at(inv, 2, 3) = (far - n) / (n * far);
    at(inv, 3, 2) = -1.0f;
    at(inv, 3, 3) = 1.0f / far;
}

// Needs the half extents that applyMatrixStep derives from the distance. Depth is 1 at near and 0
// at far as in perspective, but linear in between.
void orthographic(CameraData& c) {
    Mat4f& p = c.projection;
    Mat4f& inv = c.inverseProjection;
    p = identityMat4f();
    inv = identityMat4f();
    const float n = c.nearPlane;
    const float far = c.farPlane;
    if (std::fabs(2.0f * c.halfWidth) < kZero || std::fabs(2.0f * c.halfHeight) < kZero || std::fabs(n - far) < kZero) {
        return;
    }
    at(p, 0, 0) = -1.0f / c.halfWidth;
    at(p, 1, 1) = 1.0f / c.halfHeight;
    at(p, 2, 2) = 1.0f / (far - n);
    at(p, 3, 2) = far / (far - n);
    at(inv, 0, 0) = -c.halfWidth;
    at(inv, 1, 1) = c.halfHeight;
    at(inv, 2, 2) = far - n;
    at(inv, 3, 2) = -far;
}

// The rotation part holds s, u and −f as columns, not as rows.
Mat4f viewMatrix(const CameraData& c) {
    const Vec3f d = c.lookAt - c.position;
    if (dot(d, d) < kZero) return identityMat4f();
    const Vec3f f = d * (1.0f / std::sqrt(dot(d, d)));
    const Vec3f s = cross(f, c.upVector);
    const Vec3f u = cross(s, f);
    const Vec3f& e = c.position;
    // Picks the translation that sends the eye to the origin: the three columns weighted with e,
    // negated.
    const Vec3f t = (s * e[0] + u * e[1] - f * e[2]) * -1.0f;
    return {s[0], s[1], s[2], 0.0f, u[0], u[1], u[2], 0.0f, -f[0], -f[1], -f[2], 0.0f, t[0], t[1], t[2], 1.0f};
}

float wrapDegrees(float v) {
    float r = std::fmod(v, 360.0f);
    if (r < 0.0f) r += 360.0f;
    // A tiny negative remainder such as -1e-9 rounds to exactly 360 when 360 is added; this brings
    // it back to 0 and keeps the range half open.
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

}  // namespace

void applyPositionStep(CameraData& c) {
    // With the target at z = 5 and the camera at 5.5, the camera moves to z = 6. The gap also
    // keeps the vector v from vanishing below.
    if (c.position[2] - c.lookAt[2] < 1.0f) c.position[2] = c.lookAt[2] + 1.0f;
    const Vec3f v = c.position - c.lookAt;
    c.distance = std::sqrt(dot(v, v));
    c.viewDirection = normalizedOrUnchanged(v);
}

void applyMatrixStep(CameraData& c) {
    const double halfAngle = static_cast<double>(c.fieldOfView) / 2.0 * (std::numbers::pi / 180.0);
    // The extents are those of the plane through the target: distance 10 and a 90 degree field
    // give a half height of 10, and aspect 1.5 a half width of 15. Changing the distance therefore
    // also zooms an orthographic view.
    c.halfHeight = static_cast<float>(static_cast<double>(c.distance) * std::tan(halfAngle));
    c.halfWidth = c.aspect * c.halfHeight;
    if (c.projectionType == 1)
        perspective(c);
    else
        orthographic(c);

    c.view = viewMatrix(c);
    c.inverseView = inverseOrZero(c.view, kZero);

    const Mat4f toCentre = translation(c.rotationCenter * -1.0f);
    const Mat4f fromCentre = translation(c.rotationCenter);
    // Moves the rotation centre to the origin, turns by the transpose of R and moves back. The
    // inverse below swaps in R itself, which holds only while R is orthonormal.
    c.model = multiply(multiply(fromCentre, transpose(c.rotationMatrix)), toCentre);
    c.inverseModel = multiply(multiply(fromCentre, c.rotationMatrix), toCentre);

    c.viewProjection = multiply(c.projection, c.view);
    c.modelView = multiply(c.view, c.model);
    c.modelViewProjection = multiply(c.viewProjection, c.model);

    c.modelPosition = transformPoint(c.inverseModel, c.position);
    c.modelLookAt = transformPoint(c.inverseModel, c.lookAt);
    c.modelRotationCenter = transformPoint(c.inverseModel, c.rotationCenter);
    c.modelViewDirection = normalizedOrUnchanged(c.modelPosition - c.modelLookAt);

    c.eulerAngles = sceneEulerAngles(c.rotationMatrix);
    // A quaternion that still gives this very matrix stays: one read from a document would
    // otherwise come back a bit or two apart, and each save of a reopened view would move it.
    if (sceneRotationMatrixOfQuaternion(c.rotation) != c.rotationMatrix) c.rotation = sceneRotationQuaternion(c.rotationMatrix);
}

void moveRotationCentreKeepingPicture(CameraData& c, const Vec3f& centre) {
    // The scene turns about its centre, so a new centre shifts the turned scene by the
    // difference of where the two models take one point; the eye follows that shift.
    const auto model = [&c](const Vec3f& pivot) {
        return multiply(multiply(translation(pivot), transpose(c.rotationMatrix)), translation(pivot * -1.0f));
    };
    // The two models differ by the same translation at every point, so the origin serves as the
    // probe. For a half turn about z, moving the centre from 0 to (1, 0, 0) shifts the scene by
    // (2, 0, 0). This must be worked out before rotationCenter is overwritten.
    const Vec3f origin{0.0f, 0.0f, 0.0f};
    const Vec3f shift = transformPoint(model(centre), origin) - transformPoint(model(c.rotationCenter), origin);
    c.rotationCenter = centre;
    c.position = c.position + shift;
    c.lookAt = c.lookAt + shift;
}

void applyAngleStep(CameraData& c) {
    for (float& a : c.eulerAngles) a = wrapDegrees(a);
}

Vec3f sceneEulerAngles(const Mat4f& r) {
    // R[i][j] is column i, row j of R.
    auto R = [&](int i, int j) { return r[static_cast<std::size_t>(i * 4 + j)]; };
    constexpr float kAngleZero = 1e-6f;
    const float theta = std::atan2(std::sqrt(R(2, 0) * R(2, 0) + R(2, 1) * R(2, 1)), R(2, 2));
    float phi = 0.0f;
    float psi = 0.0f;
    // Near 0 and 180 degrees both z turns share one axis and only their combination is determined,
    // so psi stays 0 and phi takes the whole turn. Elsewhere sin(theta) is a common factor of both
    // atan2 arguments and drops out.
    if (theta < kAngleZero) {
        phi = std::atan2(-R(0, 1), R(0, 0));
    } else if (std::fabs(theta - std::numbers::pi_v<float>) < kAngleZero) {
        phi = std::atan2(R(1, 0), R(0, 0));
    } else {
        phi = std::atan2(R(0, 2), -R(1, 2));
        psi = std::atan2(R(2, 0), R(2, 1));
    }
    return {phi * kDegreesPerRadian, theta * kDegreesPerRadian, psi * kDegreesPerRadian};
}

Vec4f sceneRotationQuaternion(const Mat4f& r) {
    // a = Rᵀ, so a's element in row i, column j is R's stored value at i * 4 + j.
    auto a = [&](int i, int j) { return r[static_cast<std::size_t>(i * 4 + j)]; };
    const float t = a(0, 0) + a(1, 1) + a(2, 2);
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    // The branches pick a component that is well away from zero, because the others are divided by
    // it. A half turn about x has a = diag(1, -1, -1) and t = -1: w would be 0, so the x branch
    // takes over with sqrt(1 + 2 + 1) / 2 = 1.
    if (t > 0.0f) {
        w = std::sqrt(t + 1.0f) / 2.0f;
        const float k = 1.0f / (4.0f * w);
        x = (a(2, 1) - a(1, 2)) * k;
        y = (a(0, 2) - a(2, 0)) * k;
        z = (a(1, 0) - a(0, 1)) * k;
    } else if (a(0, 0) > a(1, 1) && a(0, 0) > a(2, 2)) {
        x = std::sqrt(1.0f + 2.0f * a(0, 0) - t) / 2.0f;
        const float k = 1.0f / (4.0f * x);
        w = (a(2, 1) - a(1, 2)) * k;
        y = (a(0, 1) + a(1, 0)) * k;
        z = (a(0, 2) + a(2, 0)) * k;
    } else if (a(1, 1) > a(2, 2)) {
        y = std::sqrt(1.0f + 2.0f * a(1, 1) - t) / 2.0f;
        const float k = 1.0f / (4.0f * y);
        w = (a(0, 2) - a(2, 0)) * k;
        x = (a(0, 1) + a(1, 0)) * k;
        z = (a(1, 2) + a(2, 1)) * k;
    } else {
        z = std::sqrt(1.0f + 2.0f * a(2, 2) - t) / 2.0f;
        const float k = 1.0f / (4.0f * z);
        w = (a(1, 0) - a(0, 1)) * k;
        x = (a(0, 2) + a(2, 0)) * k;
        y = (a(1, 2) + a(2, 1)) * k;
    }
    return {x, y, z, w};
}

Mat4f sceneRotationMatrixOfQuaternion(const Vec4f& quaternion) {
    Vec4f q = quaternion;
    const float norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    Mat4f r = identityMat4f();
    // norm is the squared length, so the limit stands for a length of 1e-4. NaN and infinite
    // components also end in the identity.
    if (!std::isfinite(norm) || norm < 1e-8f) return r;
    const float length = std::sqrt(norm);
    for (float& v : q) v /= length;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // m holds R row by row; R's element (row, column) sits at column * 4 + row.
    const Mat3f m{2 * (x * x + w * w) - 1, 2 * (x * y + z * w),     2 * (x * z - y * w),
                  2 * (x * y - z * w),     2 * (y * y + w * w) - 1, 2 * (y * z + x * w),
                  2 * (x * z + y * w),     2 * (y * z - x * w),     2 * (z * z + w * w) - 1};
    for (std::size_t column = 0; column < 3; ++column)
        for (std::size_t row = 0; row < 3; ++row) r[column * 4 + row] = m[row * 3 + column];
    return r;
}

}  // namespace Scene
