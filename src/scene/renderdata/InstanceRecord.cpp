/*
 * Turns transforms, colours and entity tags into the packed fields of an InstanceRecord. The
 * record builders write only the transform columns: a fourth element of column 0 taken from a
 * matrix goes through floatToHalf, elsewhere it is plain 0, and normalBlock keeps its identity
 * default. A segment given by its end points is reduced to direction, length and centre, then gets
 * its two cross-section axes from shortestArc. No state is kept between calls, and only
 * instanceFlags reads the registry.
 */
#include "scene/renderdata/InstanceRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/Tags.h"

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

std::uint32_t packChannel(float c) {
    if (!(c >= 0.0f)) return 0;  // negative or NaN
    // The clamp keeps a channel within its byte: 1.0 gives 255.5, cut to 255, and 0.5 gives 128.
    return static_cast<std::uint32_t>(std::min(c, 1.0f) * 255.0f + 0.5f);
}

// Shortest-arc turn of +z onto the unit vector u, as columns 0 and 1 (column 2 is u).
void shortestArc(const Scene::Vec3f& u, Scene::Vec3f& c0, Scene::Vec3f& c1) {
    if (u[2] > 0.999999f) {
        c0 = {1.0f, 0.0f, 0.0f};
        c1 = {0.0f, 1.0f, 0.0f};
    } else if (u[2] < -0.999999f) {
        // Near -z the general formula would divide by almost zero, so a half turn about x is used;
        // negating y keeps the frame right-handed.
        c0 = {1.0f, 0.0f, 0.0f};
        c1 = {0.0f, -1.0f, 0.0f};
    } else {
        // Needs a unit u. For u = (1, 0, 0), k is 1 and the columns become (0, 0, -1) and (0, 1,
        // 0).
        const float k = 1.0f / (1.0f + u[2]);
        c0 = {u[2] + u[1] * u[1] * k, -u[0] * u[1] * k, -u[0]};
        c1 = {-u[0] * u[1] * k, u[2] + u[0] * u[0] * k, -u[1]};
    }
}

}  // namespace

std::uint32_t packColorRgba8(float r, float g, float b, float a) {
    return packChannel(r) | packChannel(g) << 8 | packChannel(b) << 16 | packChannel(a) << 24;
}

std::uint16_t floatToHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) {
        // Infinity keeps a zero mantissa; NaN keeps a quiet bit so it never turns into infinity.
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u | (mantissa >> 13) : 0u));
    }
    // Moves the exponent from bias 127 to bias 15; 1.0 has 127, so e is 15 and the result 0x3C00.
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (e <= 0) {
        // Magnitudes below 2^-25 are under half the smallest subnormal, 2^-24, and become a signed
        // zero.
        if (e < -10) return static_cast<std::uint16_t>(sign);
        // A subnormal half has no implicit leading one, so it is made explicit before the shift.
        // Rounding up from 0x3FF gives 0x400, which is the smallest normal half.
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        const std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t midpoint = 1u << (shift - 1);
        const std::uint32_t rounded = half + ((rest > midpoint || (rest == midpoint && (half & 1u))) ? 1u : 0u);
        return static_cast<std::uint16_t>(sign | rounded);
    }
    std::uint32_t half = static_cast<std::uint32_t>(e) << 10 | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    // A carry out of the mantissa moves into the exponent, up to infinity: still correct.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = (half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0) {
        // Covers zero and subnormals, in steps of 2^-24; negating the float afterwards preserves
        // -0.
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign != 0 ? -magnitude : magnitude;
    }
    if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint16_t instanceFlags(const Structure& structure, std::uint32_t entity) {
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(entity);
    std::uint16_t flags = 0;
    // The presence of a tag component is the flag itself. InstanceFlagPools::flags composes the
    // same bits from storages looked up beforehand, so the two must stay in step.
    if (registry.contains<Scene::VisibleComponent>(e)) flags |= InstanceVisible;
    if (registry.contains<Scene::SelectedComponent>(e)) flags |= InstanceSelected;
    if (registry.contains<Scene::EnableLightingComponent>(e)) flags |= InstanceLighting;
    return flags;
}

InstanceRecord copiedRecord(const Scene::Mat4f& m) {
    InstanceRecord r;
    r.column0 = {m[0], m[1], m[2]};
    r.column0w = floatToHalf(m[3]);
    r.column1 = {m[4], m[5], m[6], m[7]};
    r.column2 = {m[8], m[9], m[10], m[11]};
    r.column3 = {m[12], m[13], m[14], m[15]};
    return r;
}

InstanceRecord axisFrameRecord(const Scene::Mat4f& R, float crossSection, float axial, const Scene::Vec3f& centre) {
    InstanceRecord r;
    r.column0 = {crossSection * R[0], crossSection * R[1], crossSection * R[2]};
    r.column0w = floatToHalf(crossSection * R[3]);
    r.column1 = {crossSection * R[4], crossSection * R[5], crossSection * R[6], crossSection * R[7]};
    r.column2 = {axial * R[8], axial * R[9], axial * R[10], axial * R[11]};
    // The translation in R[12] to R[14] is ignored in favour of the centre.
    r.column3 = {centre[0], centre[1], centre[2], R[15]};
    return r;
}

InstanceRecord segmentRecord(const Scene::Vec3f& u, float length, const Scene::Vec3f& centre, float radius) {
    Scene::Vec3f c0, c1;
    shortestArc(u, c0, c1);
    InstanceRecord r;
    r.column0 = {radius * c0[0], radius * c0[1], radius * c0[2]};
    r.column0w = 0;
    r.column1 = {radius * c1[0], radius * c1[1], radius * c1[2], 0.0f};
    // Scaling by the whole length fits a unit cylinder reaching 0.5 either way from the centre.
    r.column2 = {length * u[0], length * u[1], length * u[2], 0.0f};
    r.column3 = {centre[0], centre[1], centre[2], 1.0f};
    return r;
}

InstanceRecord segmentRecord(const Scene::Vec3f& a, const Scene::Vec3f& b, float radius) {
    const Scene::Vec3f d = b - a;
    const float length = std::sqrt(Scene::dot(d, d));
    // The ends must be distinct, as the direction divides by their distance. From (0, 0, 0) to (0,
    // 0, 4), u is +z, the length 4 and the centre (0, 0, 2).
    const Scene::Vec3f u = d * (1.0f / length);
    return segmentRecord(u, length, (a + b) * 0.5f, radius);
}

InstanceRecord sphereRecord(float s, const Scene::Vec3f& p) {
    InstanceRecord r;
    r.column0 = {s, 0.0f, 0.0f};
    r.column0w = 0;
    r.column1 = {0.0f, s, 0.0f, 0.0f};
    r.column2 = {0.0f, 0.0f, s, 0.0f};
    r.column3 = {p[0], p[1], p[2], 1.0f};
    return r;
}
