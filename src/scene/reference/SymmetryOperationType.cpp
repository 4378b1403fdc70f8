/*
 * Sorts symmetry operators into geometric types. The trace of the rotation matrix narrows the
 * choice, the determinant separates proper from improper operators, and the translation
 * accumulated over n applications tells screws, glides and translations from their pure
 * counterparts. Names come from a table indexed by the enum's numeric value. Nothing is stored
 * between calls.
 */
#include "scene/reference/SymmetryOperationType.h"

#include <array>
#include <cmath>

namespace {

// Also compared with squared lengths, where it stands for a length of about 0.0032.
constexpr double kEpsilon = 1e-5;

using Vec3 = std::array<double, 3>;

Vec3 rotate(const SymmetryOperation& op, const Vec3& v) {
    const auto& r = op.rotation;
    return {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
            r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
}

// s = t + Rt + … + Rⁿ⁻¹t, the translation that n applications leave.
Vec3 accumulatedTranslation(const SymmetryOperation& op, int n) {
    Vec3 sum = op.translation;
    Vec3 term = op.translation;
    // Multiplying the last term by R each time avoids forming powers of R. Parts that R reverses
    // cancel: for −x+1, −y, z and n = 2 the sum is 1 − 1 = 0.
    for (int k = 1; k < n; ++k) {
        term = rotate(op, term);
        for (int i = 0; i < 3; ++i) sum[i] += term[i];
    }
    return sum;
}

double squaredLength(const Vec3& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// The intrinsic part is s / n; it is a lattice vector exactly when s is a multiple of n
// in every component, so s is reduced modulo n and compared at the scale of s.
bool hasNonLatticeIntrinsicTranslation(const SymmetryOperation& op, int n) {
    if (n < 1) n = 1;
    Vec3 s = accumulatedTranslation(op, n);
    // A twofold screw with t = (0, 0, 1/2) gives s = 1, reduced to 1 − 2·1 = −1, which is kept; t
    // = (0, 0, 1) gives s = 2, reduced to 0.
    for (double& c : s) c -= n * std::round(c / n);
    return squaredLength(s) >= kEpsilon;
}

double determinant(const std::array<double, 9>& r) {
    return r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
           r[2] * (r[3] * r[7] - r[4] * r[6]);
}

bool near(double a, double b) { return std::fabs(a - b) < kEpsilon; }

}  // namespace

bool hasIntrinsicTranslation(const SymmetryOperation& operation, int n) {
    return squaredLength(accumulatedTranslation(operation, n < 1 ? 1 : n)) >= kEpsilon;
}

SymmetryOperationType classifySymmetryOperation(const SymmetryOperation& operation) {
    using T = SymmetryOperationType;
    const auto& r = operation.rotation;
    const double trace = r[0] + r[4] + r[8];
    auto screwOr = [&](int n, T screw, T rotation) {
        return hasNonLatticeIntrinsicTranslation(operation, n) ? screw : rotation;
    };

    if (near(trace, 3.0)) return screwOr(1, T::Translation, T::Identity);
    // Improper operators other than mirrors and glides fix a point, so their translation only
    // moves that point and is not tested.
    if (near(trace, -3.0)) return T::InversionCenter;
    if (near(trace, 2.0)) return screwOr(6, T::SixfoldScrew, T::SixfoldRotation);
    if (near(trace, -2.0)) return T::SixfoldRotoinversion;
    // Traces 1, −1 and 0 each occur for a proper and an improper operator, so from here on the
    // determinant decides.
    const bool improper = !(determinant(r) > 0.0);
    if (near(trace, 1.0)) {
        return improper ? screwOr(2, T::GlidePlane, T::MirrorPlane) : screwOr(4, T::FourfoldScrew, T::FourfoldRotation);
    }
    if (near(trace, -1.0)) return improper ? T::FourfoldRotoinversion : screwOr(2, T::TwofoldScrew, T::TwofoldRotation);
    // A NaN trace also ends here, because near is false for NaN.
    if (!near(trace, 0.0)) return T::Unknown;
    return improper ? T::ThreefoldRotoinversion : screwOr(3, T::ThreefoldScrew, T::ThreefoldRotation);
}

std::string_view symmetryOperationTypeName(std::uint32_t code) {
    // The order must follow the enumerators' values, since the code is used directly as the index.
    static constexpr std::array<std::string_view, 17> names = {
        "Unknown",
        "Identity",
        "Translation",
        "Inversion Center",
        "Mirror Plane",
        "Glide Plane",
        "2-fold Rotation Axis",
        "3-fold Rotation Axis",
        "4-fold Rotation Axis",
        "6-fold Rotation Axis",
        "2-fold Screw Axis",
        "3-fold Screw Axis",
        "4-fold Screw Axis",
        "6-fold Screw Axis",
        "3-fold Rotoinversion Axis",
        "4-fold Rotoinversion Axis",
        "6-fold Rotoinversion Axis",
    };
    return code < names.size() ? names[code] : names[0];
}

std::string_view symmetryOperationTypeName(SymmetryOperationType type) {
    return symmetryOperationTypeName(static_cast<std::uint32_t>(type));
}
