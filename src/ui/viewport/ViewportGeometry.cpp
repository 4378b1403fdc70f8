/*
 * Places the viewport's image, fades and positions the status message, finds the pixel under the
 * mouse and formats the measurement overlay. Each function works from its arguments alone, so no
 * order of calls is needed. Image sizes and offsets share one rounding rule, while the
 * measurements use double-precision vector helpers.
 */
#include "ui/viewport/ViewportGeometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

using Scene::Vec3d;

Vec3d minus(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3d scaled(const Vec3d& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// Very short vectors stay as they are rather than blow up.
Vec3d normalisedIfLong(const Vec3d& a) {
    // The cutoff is on the squared length, so it means a length of 1e-4; a zero vector stays zero
    // instead of causing a division by zero.
    const double squared = dot(a, a);
    return squared >= 1e-8 ? scaled(a, 1.0 / std::sqrt(squared)) : a;
}
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

} // namespace

float roundHalfAway(float value) {
    // The cast truncates toward zero, so 2.5 becomes 3 and -2.5 becomes -3. With exactly 0.5
    // added, the largest float below 0.5 would round up to 1.
    return static_cast<float>(static_cast<int>(value + (value >= 0.0f ? 0.49999997f : -0.49999997f)));
}

ImageArea fitImageArea(std::array<float, 2> avail, bool fixedAspect, float aspect) {
    ImageArea area;
    if (fixedAspect && aspect > 0.0f && avail[1] > 0.0f) {
        std::array<float, 2> fitted{};
        // An area of 800 by 600 with aspect 1 gives 600 by 600 and a left offset of 100; aspect 2
        // gives 800 by 400 and a top offset of 100.
        if (avail[0] / avail[1] > aspect) fitted = {avail[1] * aspect, avail[1]};
        else fitted = {avail[0], avail[0] / aspect};
        area.offset = {roundHalfAway((avail[0] - fitted[0]) * 0.5f), roundHalfAway((avail[1] - fitted[1]) * 0.5f)};
        area.size = fitted;
        area.aspectFixed = true;
    } else {
        area.size = avail;
    }
    area.size = {roundHalfAway(area.size[0]), roundHalfAway(area.size[1])};
    return area;
}

MessageLook messageLook(double remaining) {
    MessageLook look;
    if (remaining < 0.25) {
        // Decay grows from about 0.135 at 0.25 s to 1 at 0 s, so alpha falls from about 0.865 to 0
        // and the height factor reaches 0.9.
        const double decay = std::exp(-8.0 * remaining);
        look.alpha = static_cast<float>(1.0 - decay);
        look.fillAlpha = 0.667f * look.alpha;
        look.heightFactor = static_cast<float>(0.85 + 0.05 * decay);
    }
    return look;
}

float statusMessageCentreY(float windowHeight, float heightFactor, float halfHeight, float overlayTop) {
    // A few pixels stay free between the box and the overlay's first line.
    constexpr float kGap = 4.0f;
    const float centre = windowHeight * heightFactor;
    if (overlayTop < 0.0f) return centre;
    // The outer maximum wins when space is short, which keeps the box's top edge inside the
    // window.
    return std::max(std::min(centre, overlayTop - kGap - halfHeight), halfHeight);
}

std::array<std::int32_t, 2> imagePixel(std::array<float, 2> mouseInImage, std::array<float, 2> imageSize) {
    // Tested before the cast, because -0.5 would truncate to pixel 0.
    const bool inside = mouseInImage[0] >= 0.0f && mouseInImage[1] >= 0.0f && mouseInImage[0] < imageSize[0] &&
                        mouseInImage[1] < imageSize[1];
    if (!inside) return {-1, -1};
    return {static_cast<std::int32_t>(mouseInImage[0]), static_cast<std::int32_t>(mouseInImage[1])};
}

std::vector<std::string> measurementLines(const std::vector<Vec3d>& p) {
    std::vector<std::string> lines;
    if (p.size() < 2) return lines;
    std::string distances = "Distance(s):    ";
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const Vec3d d = minus(p[i + 1], p[i]);
        distances += fmt::format("{:8.3f} Å", std::sqrt(dot(d, d)));
    }
    lines.push_back(std::move(distances));
    if (p.size() >= 3) {
        std::string angles = "Angle(s):       ";
        for (std::size_t i = 0; i + 2 < p.size(); ++i) {
            const Vec3d u = normalisedIfLong(minus(p[i], p[i + 1]));
            const Vec3d v = normalisedIfLong(minus(p[i + 2], p[i + 1]));
            // The middle atom is the vertex. Rounding can push the dot product just past 1, where
            // acos would return NaN.
            angles += fmt::format(" {:8.3f}°", std::acos(std::clamp(dot(u, v), -1.0, 1.0)) * kDegrees);
        }
        lines.push_back(std::move(angles));
    }
    if (p.size() >= 4) {
        const Vec3d b = normalisedIfLong(minus(p[2], p[1]));
        const Vec3d a0 = minus(p[0], p[1]);
        const Vec3d a3 = minus(p[3], p[2]);
        // Removing the part along the bond p1 to p2 leaves both arms perpendicular to it. Their
        // lengths cancel in atan2, which yields a signed angle: bond (0,0,1) with arms (1,0,0) and
        // (0,1,0) gives 90°.
        const Vec3d v = minus(a0, scaled(b, dot(a0, b)));
        const Vec3d w = minus(a3, scaled(b, dot(a3, b)));
        lines.push_back(fmt::format("Dihedral Angle:  {:8.3f}°", std::atan2(dot(cross(b, v), w), dot(v, w)) * kDegrees));
    }
    return lines;
}
