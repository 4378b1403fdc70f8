/*
 * Builds, combines and inverts column-major 4 x 4 float matrices and applies them to vectors and
 * points. The functions share no state: each reads its arguments and returns a new value, so an
 * argument may also be the variable that receives the result. The determinant and the inverse both
 * start from one adjugate, and points go through the general vector transform with w set to 1.
 * Rotations expect unit vectors and do not normalize what they are given.
 */
#include "scene/SceneMath.h"

#include <numbers>

namespace Scene {

Mat4f rotationOntoZ(const Vec3f& n) {
    const float nx = n[0];
    const float ny = n[1];
    const float nz = n[2];
    if (nz > 0.999999f) return identityMat4f();
    // Negating y and z together keeps the determinant at +1, so this is a turn and not a mirror
    // image. The branch also keeps 1 + nz away from zero in the division below.
    if (nz < -0.999999f) {
        Mat4f r = identityMat4f();
        r[5] = -1.0f;
        r[10] = -1.0f;
        return r;
    }
    const float q = 1.0f / (1.0f + nz);
    // The third column is n itself, which is what sends +z onto n. With n = (1, 0, 0), q is 1 and
    // the columns are (0, 0, -1), (0, 1, 0), (1, 0, 0). The diagonal terms rely on n having length
    // 1.
    return {nz + ny * ny * q, -nx * ny * q, -nx, 0.0f,
            -nx * ny * q, nz + nx * nx * q, -ny, 0.0f,
            nx, ny, nz, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f};
}

Vec4f transform(const Mat4f& m, const Vec4f& v) {
    Vec4f r{};
    for (int row = 0; row < 4; ++row) {
        // Elements 12 to 14 are scaled by v[3], so a direction passed with w = 0 is not
        // translated.
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    }
    return r;
}

Mat4f multiply(const Mat4f& a, const Mat4f& b) {
    Mat4f r{};
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            // Row of a times column of b: applied to a vector, the product acts as b first and
            // then a.
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = sum;
        }
    }
    return r;
}

Mat4f transpose(const Mat4f& m) {
    Mat4f r{};
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) r[row * 4 + c] = m[c * 4 + row];
    }
    return r;
}

namespace {

// The adjugate; inverse(m) = adjugate(m) / det(m). The storage order does not matter:
// the inverse of the transpose is the transpose of the inverse.
Mat4f adjugate(const Mat4f& m) {
    // Each entry is a signed 3 x 3 minor. Nothing is divided here, so a singular matrix is
    // acceptable input.
    Mat4f inv{};
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    return inv;
}

}  // namespace

float determinant(const Mat4f& m) {
    const Mat4f adj = adjugate(m);
    // Expands along the first column of m, paired with the first row of the adjugate, which lies
    // at 0, 4, 8 and 12.
    return m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
}

Mat4f inverseOrZero(const Mat4f& m, float minDeterminant) {
    Mat4f adj = adjugate(m);
    const float det = m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
    // The negated test also sends a NaN determinant to the zero matrix. The limit depends on
    // scale: a uniform scale of 0.001 has determinant 1e-9, so with the default limit it counts as
    // singular.
    if (!(std::fabs(det) >= minDeterminant)) return Mat4f{};
    const float inv = 1.0f / det;
    for (float& v : adj) v *= inv;
    return adj;
}

Mat4f translation(const Vec3f& offset) {
    Mat4f r = identityMat4f();
    r[12] = offset[0];
    r[13] = offset[1];
    r[14] = offset[2];
    return r;
}

Mat4f axisRotation(const Vec3f& axis, float degrees) {
    const float a = degrees * (std::numbers::pi_v<float> / 180.0f);
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float t = 1.0f - c;
    const float x = axis[0];
    const float y = axis[1];
    const float z = axis[2];
    // Written column by column. For 90 degrees about z, c is about 0 and s is 1, so the first
    // column is (0, 1, 0) and +x turns onto +y.
    return {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0.0f,
            t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0.0f,
            t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0.0f,
            0.0f,              0.0f,              0.0f,              1.0f};
}

Vec3f transformPoint(const Mat4f& m, const Vec3f& p) {
    // The result is not divided by its w, so this suits matrices whose last row is (0, 0, 0, 1),
    // not perspective ones.
    const Vec4f r = transform(m, {p[0], p[1], p[2], 1.0f});
    return {r[0], r[1], r[2]};
}

}  // namespace Scene
