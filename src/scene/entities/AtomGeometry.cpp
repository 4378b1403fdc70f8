/*
 * Turns displacement tensors into ellipsoids, and positions with sizes into model matrices. For a
 * drawn anisotropic atom the path runs from cellDisplacementMatrix through transformTensor and
 * ellipsoidFromTensor to ellipsoidModelMatrix, while an isotropic one skips the tensor steps.
 * Tensors are passed as U11, U22, U33, U12, U13, U23, and 4×4 matrices keep the translation in
 * elements 12 to 14. The only state kept between calls is a per-thread copy of the last
 * probability scale.
 */
#include "scene/entities/AtomGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/analysis/JacobiEigenSolver.h"

namespace Scene {

float chiSquareQuantile3(float p) {
    // The start is the closed-form quantile for two degrees of freedom, held at 0.1 or more so
    // that the slope below is not zero. For p = 0.5 it is 1.386, the first step leads to about
    // 2.275, and the search settles near 2.366.
    float a = std::max(0.1f, -2.0f * std::log(1.0f - p));
    for (int i = 0; i < 20; ++i) {
        const float e = std::exp(-a / 2.0f);
        const float pdf = std::sqrt(a / 6.2831855f) * e;
        if (pdf <= 1e-15f) break;
        const float g = std::sqrt(a / 2.0f);
        // h is the distribution function at a, minus p; pdf is its slope, so h / pdf is the Newton
        // step.
        const float h = std::erf(g) - 1.1283791f * g * e - p;
        if (std::fabs(h) < 1e-4f) break;
        // The step is halved until a stays positive, since the square roots need that.
        float d = h / pdf;
        while (a - d <= 0.0f) d *= 0.5f;
        a -= d;
    }
    return a;
}

namespace {

// Decomposes the symmetric tensor (U11 U22 U33 U12 U13 U23); whether it is positive
// definite. The eigenvectors never feed back into the eigenvalues, so leaving them out
// gives the same answer.
bool decomposesPositive(const std::array<double, 6>& u, bool eigenvectors, JacobiEigenSolver& solver) {
    solver.matrix = {u[0], u[3], u[4], u[3], u[1], u[5], u[4], u[5], u[2]};
    solver.computeEigenvectors = eigenvectors ? 1 : 0;
    solver.sortMode = 0;
    if (!solver.solve(30, 1e-12)) return false;
    for (double v : solver.eigenvalues) {
        // Written as a negated comparison so that NaN fails too. Zero also fails, so a flat
        // ellipsoid is refused.
        if (!(v > 0.0)) return false;
    }
    return true;
}

}  // namespace

bool displacementFromTensor(const std::array<double, 6>& tensor, AtomDisplacementComponent& out) {
    JacobiEigenSolver solver;
    if (!decomposesPositive(tensor, false, solver)) return false;
    // Starting from a fresh component keeps flags of an earlier displacement, such as isotropic,
    // from surviving.
    out = AtomDisplacementComponent{};
    out.tensor = tensor;
    return true;
}

AtomDisplacementComponent isotropicDisplacement(double u) {
    if (!(u >= 0.0)) u = 0.0;
    AtomDisplacementComponent d;
    d.tensor = {u, u, u, 0.0, 0.0, 0.0};
    d.isotropic = true;
    return d;
}

DisplacementEllipsoid crystalEllipsoid(const AtomDisplacementComponent& d) {
    DisplacementEllipsoid e;
    // Isotropic values bypass the solver, which would reject U = 0; here that gives three zero
    // axes. U = 0.04 gives axes of 0.2.
    if (d.isotropic) {
        e.tensor = d.tensor;
        const double axis = std::sqrt(d.tensor[0]);
        e.semiAxes = {axis, axis, axis};
    } else if (!ellipsoidFromTensor(d.tensor, e)) {
        e = {};
    }
    return e;
}

DisplacementEllipsoid cartesianEllipsoid(const AtomDisplacementComponent& d, const std::array<double, 9>* m) {
    if (d.isotropic) return crystalEllipsoid(d);
    DisplacementEllipsoid e;
    // The null test has to come first, as the second operand dereferences m.
    if (m == nullptr || !ellipsoidFromTensor(transformTensor(d.tensor, *m), e)) e = {};
    return e;
}

AtomDisplacement displacementEllipsoids(const AtomDisplacementComponent& d, const std::array<double, 9>* m) {
    return {crystalEllipsoid(d), cartesianEllipsoid(d, m)};
}

bool ellipsoidFromTensor(const std::array<double, 6>& u, DisplacementEllipsoid& out) {
    JacobiEigenSolver solver;
    if (!decomposesPositive(u, true, solver)) return false;
    out.tensor = u;
    out.rotation = solver.eigenvectors;
    // Semi-axis j belongs to column j of the rotation, that is elements j, 3 + j and 6 + j;
    // ellipsoidModelMatrix relies on this pairing.
    for (std::size_t j = 0; j < 3; ++j) out.semiAxes[j] = std::sqrt(solver.eigenvalues[j]);
    return true;
}

std::array<double, 6> transformTensor(const std::array<double, 6>& t, const std::array<double, 9>& m) {
    const double u[3][3] = {{t[0], t[3], t[4]}, {t[3], t[1], t[5]}, {t[4], t[5], t[2]}};
    double mu[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) mu[i][j] += m[static_cast<std::size_t>(i * 3 + k)] * u[k][j];
    double r[3][3] = {};
    // Indexing m by j * 3 + k multiplies by its transpose. The result is symmetric, so the upper
    // triangle is enough to return.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += mu[i][k] * m[static_cast<std::size_t>(j * 3 + k)];
    return {r[0][0], r[1][1], r[2][2], r[0][1], r[0][2], r[1][2]};
}

std::array<double, 9> cellDisplacementMatrix(const std::array<double, 9>& n, const std::array<double, 3>& dimensions,
                                             const std::array<double, 3>& reciprocal) {
    std::array<double, 9> m{};
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t col = 0; col < 3; ++col) {
            // The indices are swapped because n is stored by columns and m by rows. A right-angled
            // edge of 10 has a reciprocal of 0.1 and a factor of 1; a monoclinic cell with a 120°
            // angle has a·a* of about 1.155.
            m[row * 3 + col] = n[col * 3 + row] * dimensions[col] * reciprocal[col];
        }
    }
    return m;
}

std::array<std::int32_t, 3> latticeCellOf(const Vec3d& fractional) {
    const auto index = [](double f) {
        if (!std::isfinite(f)) return std::int32_t{0};
        constexpr double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
        // Floor, not truncation, puts -0.25 in cell -1. The clamp comes before the cast because
        // converting an out-of-range double to an integer is undefined.
        return static_cast<std::int32_t>(std::clamp(std::floor(f), lo, hi));
    };
    return {index(fractional[0]), index(fractional[1]), index(fractional[2])};
}

Mat4f sphereModelMatrix(const Vec3d& p, float scale) {
    Mat4f m{};
    m[0] = scale;
    m[5] = scale;
    m[10] = scale;
    m[12] = static_cast<float>(p[0]);
    m[13] = static_cast<float>(p[1]);
    m[14] = static_cast<float>(p[2]);
    m[15] = 1.0f;
    return m;
}

namespace {

// √k of a clamped probability. The atoms of a structure mostly share one probability, so
// each thread keeps its last answer: the same search on the same value gives the same bits.
float semiAxisScale(float clamped) {
    thread_local float lastProbability = -1.0f;  // no clamped value
    thread_local float lastScale = 0.0f;
    if (clamped != lastProbability) {
        lastScale = std::sqrt(chiSquareQuantile3(clamped));
        lastProbability = clamped;
    }
    return lastScale;
}

}  // namespace

Mat4f ellipsoidModelMatrix(const Vec3d& p, const DisplacementEllipsoid& e, float probability) {
    // A probability that is not a number reads as the lower bound.
    const float clamped = probability >= 0.01f ? std::min(probability, 0.999f) : 0.01f;
    const float s = semiAxisScale(clamped);
    Mat4f m{};
    for (std::size_t j = 0; j < 3; ++j) {
        // A semi-axis of 0.2 at probability 0.5 is drawn about 0.308 long, since s is then about
        // 1.538.
        const float axis = s * static_cast<float>(e.semiAxes[j]);
        m[j * 4 + 0] = axis * static_cast<float>(e.rotation[j]);
        m[j * 4 + 1] = axis * static_cast<float>(e.rotation[3 + j]);
        m[j * 4 + 2] = axis * static_cast<float>(e.rotation[6 + j]);
        m[j * 4 + 3] = 0.0f;
    }
    m[12] = static_cast<float>(p[0]);
    m[13] = static_cast<float>(p[1]);
    m[14] = static_cast<float>(p[2]);
    m[15] = 1.0f;
    return m;
}

}  // namespace Scene
