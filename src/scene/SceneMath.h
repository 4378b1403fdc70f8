#pragma once

#include <array>
#include <cmath>
#include <cstdint>

// Document geometry: positions and directions in f64 (three values), matrices
// 4 x 4 f32 stored column by column, colours RGBA as four f32 in 0..1.
namespace Scene {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;
using Vec3d = std::array<double, 3>;
using Vec4f = std::array<float, 4>;
using Color = std::array<float, 4>;
using ColorRGB = std::array<float, 3>;
using Mat4f = std::array<float, 16>;  // column-major: element (row r, column c) at c * 4 + r
using Mat3f = std::array<float, 9>;   // column-major
using Mat3d = std::array<double, 9>;  // row-major unless a field says otherwise

constexpr Mat4f identityMat4f() {
    return {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

template <typename T, std::size_t N>
constexpr std::array<T, N> operator+(const std::array<T, N>& a, const std::array<T, N>& b) {
    std::array<T, N> r{};
    for (std::size_t i = 0; i < N; ++i) r[i] = a[i] + b[i];
    return r;
}

template <typename T, std::size_t N>
constexpr std::array<T, N> operator-(const std::array<T, N>& a, const std::array<T, N>& b) {
    std::array<T, N> r{};
    for (std::size_t i = 0; i < N; ++i) r[i] = a[i] - b[i];
    return r;
}

template <typename T, std::size_t N>
constexpr std::array<T, N> operator*(const std::array<T, N>& a, T s) {
    std::array<T, N> r{};
    for (std::size_t i = 0; i < N; ++i) r[i] = a[i] * s;
    return r;
}

template <typename T>
constexpr T dot(const std::array<T, 3>& a, const std::array<T, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <typename T>
constexpr std::array<T, 3> cross(const std::array<T, 3>& a, const std::array<T, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A vector whose squared length is below 1e-8 is returned unchanged, so that
// degenerate directions never turn into NaN.
template <typename T>
std::array<T, 3> normalizedOrUnchanged(const std::array<T, 3>& v) {
    const T s = dot(v, v);
    if (s < T(1e-8)) return v;
    const T inv = T(1) / std::sqrt(s);
    return v * inv;
}

// A fractional coordinate moved into [0, 1); the second floor turns the 1.0 that a tiny
// negative value gives after the first into 0.0. NaN stays NaN.
inline double wrapFractional(double v) {
    const double u = v - std::floor(v);
    return u - std::floor(u);
}

inline Vec3d wrapFractional(const Vec3d& v) {
    return {wrapFractional(v[0]), wrapFractional(v[1]), wrapFractional(v[2])};
}

inline Vec3f toFloat(const Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

inline Vec3d toDouble(const Vec3f& v) { return {v[0], v[1], v[2]}; }

// The rotation that takes the local +z axis onto the unit vector n, shared by bonds,
// lines and vectors. Near the poles the exact identity or half turn about x is used,
// where the general formula loses precision.
Mat4f rotationOntoZ(const Vec3f& n);

// Column-major 4 x 4 times (x, y, z, w).
Vec4f transform(const Mat4f& m, const Vec4f& v);

// Column-major products, as the camera and the renderer compose them.
Mat4f multiply(const Mat4f& a, const Mat4f& b);
Mat4f transpose(const Mat4f& m);
float determinant(const Mat4f& m);
// The cofactor inverse; the all-zero matrix when |det| is below minDeterminant.
Mat4f inverseOrZero(const Mat4f& m, float minDeterminant = 1e-8f);
Mat4f translation(const Vec3f& offset);
// Right-handed turn by `degrees` about a unit axis, fourth row and column (0, 0, 0, 1).
Mat4f axisRotation(const Vec3f& unitAxis, float degrees);
// The point (x, y, z, 1) through m, its w dropped.
Vec3f transformPoint(const Mat4f& m, const Vec3f& p);
// Column-major 3 x 3 times a column vector.
constexpr Vec3f multiply(const Mat3f& m, const Vec3f& v) {
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

}  // namespace Scene
