#include "scene/SceneMath.h"

namespace Scene {

Mat4f rotationOntoZ(const Vec3f& n) {
    const float nx = n[0];
    const float ny = n[1];
    const float nz = n[2];
    if (nz > 0.999999f) return identityMat4f();
    if (nz < -0.999999f) {
        Mat4f r = identityMat4f();
        r[5] = -1.0f;
        r[10] = -1.0f;
        return r;
    }
    const float q = 1.0f / (1.0f + nz);
    return {nz + ny * ny * q, -nx * ny * q, -nx, 0.0f,
            -nx * ny * q, nz + nx * nx * q, -ny, 0.0f,
            nx, ny, nz, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f};
}

Vec4f transform(const Mat4f& m, const Vec4f& v) {
    Vec4f r{};
    for (int row = 0; row < 4; ++row) {
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    }
    return r;
}

}  // namespace Scene
