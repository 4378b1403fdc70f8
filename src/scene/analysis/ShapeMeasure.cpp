#include "scene/analysis/ShapeMeasure.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "scene/SceneMath.h"

namespace {

using Point = ShapeMeasure::Point;
using Scene::cross;
using Scene::dot;
using Mat3 = std::array<double, 9>;  // row by row

constexpr double kPi = 3.14159265358979323846;

std::vector<Point> ring(int k, double r, double z) {
    std::vector<Point> out;
    for (int j = 0; j < k; ++j) {
        const double a = 2.0 * kPi * j / k;
        out.push_back({r * std::cos(a), r * std::sin(a), z});
    }
    return out;
}

struct ShapeEntry {
    std::string_view label;
    std::vector<Point> vertices;
};

std::vector<Point> join(std::initializer_list<std::vector<Point>> parts) {
    std::vector<Point> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<ShapeEntry>& catalogue() {
    static const std::vector<ShapeEntry> shapes = [] {
        const double h = 0.70710678;
        std::vector<ShapeEntry> s(30);
        s[0] = {"Custom", {}};
        s[1] = {"L-2", {{1, 0, 0}, {-1, 0, 0}}};
        s[2] = {"vT-2", {{1, 0, -h}, {-1, 0, -h}}};
        s[3] = {"vOC-2", {{1, 0, 0}, {0, 1, 0}}};
        s[4] = {"vTP-2", {{1, 0, 0}, {-0.5, 0.8660254, 0}}};
        s[5] = {"TP-3", ring(3, 1, 0)};
        s[6] = {"vT-3", {{0, 1, h}, {1, 0, -h}, {-1, 0, -h}}};
        s[7] = {"fac-vOC-3", {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}};
        s[8] = {"mer-vOC-3", {{0, 0, 1}, {0, 1, 0}, {0, 0, -1}}};
        s[9] = {"SP-4", {{0.5, 0.5, 0}, {0.5, -0.5, 0}, {-0.5, 0.5, 0}, {-0.5, -0.5, 0}}};
        s[10] = {"T-4", {{1, 0, -h}, {-1, 0, -h}, {0, 1, h}, {0, -1, h}}};
        s[11] = {"SS-4", {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
        s[12] = {"vTBPY-4", join({{{0, 0, -1}}, ring(3, 1, 0)})};
        s[13] = {"PP-5", ring(5, 1, 0)};
        s[14] = {"vOC-5", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}};
        s[15] = {"TBPY-5", join({{{0, 0, 1}, {0, 0, -1}}, ring(3, 1, 0)})};
        const double q = 0.96824584;
        s[16] = {"SPY-5", {{0, 0, 1}, {q, 0, -0.25}, {-q, 0, -0.25}, {0, q, -0.25}, {0, -q, -0.25}}};
        s[17] = {"JTBPY-5", join({{{0, 0, 1.41421356}, {0, 0, -1.41421356}}, ring(3, 1, 0)})};
        s[18] = {"HP-6", ring(6, 1, 0)};
        s[19] = {"PPY-6", join({{{0, 0, 1}}, ring(5, 1, 0)})};
        s[20] = {"OC-6", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
        const double t = 0.8660254;
        s[21] = {"TPR-6", {{1, 0, -t}, {1, 0, t}, {-0.5, t, -t}, {-0.5, t, t}, {-0.5, -t, -t}, {-0.5, -t, t}}};
        s[22] = {"JPPY-6", join({{{0, 0, 0.61803399}}, ring(5, 1, 0)})};
        s[23] = {"HP-7", ring(7, 1, 0)};
        s[24] = {"HPY-7", join({{{0, 0, -1}}, ring(6, 1, 0)})};
        s[25] = {"PBPY-7", join({{{0, 0, 1}, {0, 0, -1}}, ring(5, 1, 0)})};
        s[26] = {"COC-7",
                 {{0, 0, 1},
                  {0, -0.97767335, 0.21013047},
                  {0.84668994, 0.48883668, 0.21013047},
                  {-0.84668994, 0.48883668, 0.21013047},
                  {0.62844229, -0.36283132, -0.68805063},
                  {-0.62844229, -0.36283132, -0.68805063},
                  {0, 0.72566265, -0.68805063}}};
        const double c = 0.68689018;
        s[27] = {"CTPR-7",
                 {{0, 0, 1},
                  {c, c, 0.23741035},
                  {-c, c, 0.23741035},
                  {c, -c, 0.23741035},
                  {-c, -c, 0.23741035},
                  {0.61748904, 0, -0.78657949},
                  {-0.61748904, 0, -0.78657949}}};
        s[28] = {"JPBPY-7", join({ring(5, 1, 0), {{0, 0, 0.61803399}, {0, 0, -0.61803399}}})};
        s[29] = {"JETPY-7",
                 {{0.7558579, 0, 0.65459214},
                  {0.7558579, 0, -0.65459214},
                  {-0.37792895, 0.65459214, 0.65459214},
                  {-0.37792895, 0.65459214, -0.65459214},
                  {-0.37792895, -0.65459214, 0.65459214},
                  {-0.37792895, -0.65459214, -0.65459214},
                  {0, 0, 1.72353663}}};
        return s;
    }();
    return shapes;
}

// Eigenvalues (descending) and unit eigenvectors (columns, row by row storage) of a
// symmetric 3 × 3 matrix by cyclic Jacobi rotations.
void symmetricEigen(Mat3 a, std::array<double, 3>& values, Mat3& vectors) {
    vectors = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[1] * a[1] + a[2] * a[2] + a[5] * a[5];
        if (off < 1e-30) break;
        for (int p = 0; p < 2; ++p) {
            for (int r = p + 1; r < 3; ++r) {
                const double apr = a[p * 3 + r];
                if (std::fabs(apr) < 1e-300) continue;
                const double theta = (a[r * 3 + r] - a[p * 3 + p]) / (2.0 * apr);
                const double tt = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double cs = 1.0 / std::sqrt(tt * tt + 1.0), sn = tt * cs;
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k * 3 + p], akr = a[k * 3 + r];
                    a[k * 3 + p] = cs * akp - sn * akr;
                    a[k * 3 + r] = sn * akp + cs * akr;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p * 3 + k], ark = a[r * 3 + k];
                    a[p * 3 + k] = cs * apk - sn * ark;
                    a[r * 3 + k] = sn * apk + cs * ark;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = vectors[k * 3 + p], vkr = vectors[k * 3 + r];
                    vectors[k * 3 + p] = cs * vkp - sn * vkr;
                    vectors[k * 3 + r] = sn * vkp + cs * vkr;
                }
            }
        }
    }
    std::array<int, 3> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int x, int y) { return a[x * 4] > a[y * 4]; });
    Mat3 sorted{};
    for (int j = 0; j < 3; ++j) {
        values[j] = a[order[j] * 4];
        for (int k = 0; k < 3; ++k) sorted[k * 3 + j] = vectors[k * 3 + order[j]];
    }
    vectors = sorted;
}

double det(const Mat3& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

Point column(const Mat3& m, int j) { return {m[j], m[3 + j], m[6 + j]}; }
Point normalised(Point v) {
    const double l = std::sqrt(dot(v, v));
    if (l > 0) for (double& x : v) x /= l;
    return v;
}

// A = Σ p_π(i) q_iᵀ.
Mat3 correlation(const std::vector<Point>& q, const std::vector<Point>& p, std::span<const std::uint8_t> assignment) {
    Mat3 a{};
    for (std::size_t i = 0; i < q.size(); ++i) {
        const Point& pi = p[i == 0 ? 0 : assignment[i - 1]];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a[r * 3 + c] += pi[r] * q[i][c];
    }
    return a;
}

// The largest Σ q·(R p) over proper rotations: σ1 + σ2 ± σ3 with the sign of det A.
double bestCorrelation(const Mat3& a) {
    Mat3 ata{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) ata[r * 3 + c] += a[k * 3 + r] * a[k * 3 + c];
    std::array<double, 3> values{};
    Mat3 vectors{};
    symmetricEigen(ata, values, vectors);
    std::array<double, 3> sigma{};
    for (int k = 0; k < 3; ++k) sigma[k] = std::sqrt(std::max(values[k], 0.0));
    return sigma[0] + sigma[1] + (det(a) < 0 ? -sigma[2] : sigma[2]);
}

// The proper rotation R (row by row) maximising tr(R A): R = V Uᵀ from A = U Σ Vᵀ.
Mat3 bestRotation(const Mat3& a) {
    Mat3 ata{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) ata[r * 3 + c] += a[k * 3 + r] * a[k * 3 + c];
    std::array<double, 3> values{};
    Mat3 v{};
    symmetricEigen(ata, values, v);
    if (det(v) < 0)
        for (int k = 0; k < 3; ++k) v[k * 3 + 2] = -v[k * 3 + 2];
    const double scale = std::sqrt(std::max(values[0], 0.0));
    if (scale <= 1e-300) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<Point, 3> u{};
    int known = 0;
    for (int k = 0; k < 3; ++k) {
        const double sigma = std::sqrt(std::max(values[k], 0.0));
        // Singular values come from eigenvalues, so rounding leaves about 1e-8 of the largest.
        if (sigma <= 1e-6 * scale) break;
        const Point vk = column(v, k);
        Point uk{};
        for (int r = 0; r < 3; ++r) uk[r] = (a[r * 3] * vk[0] + a[r * 3 + 1] * vk[1] + a[r * 3 + 2] * vk[2]) / sigma;
        u[k] = normalised(uk);
        ++known;
    }
    if (known < 2) {
        const Point axis = std::fabs(u[0][0]) < 0.9 ? Point{1, 0, 0} : Point{0, 1, 0};
        u[1] = normalised(cross(u[0], axis));
    }
    if (known < 3) u[2] = cross(u[0], u[1]);
    const Mat3 um{u[0][0], u[1][0], u[2][0], u[0][1], u[1][1], u[2][1], u[0][2], u[1][2], u[2][2]};
    if (det(um) < 0) u[2] = {-u[2][0], -u[2][1], -u[2][2]};
    Mat3 rot{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) rot[r * 3 + c] += v[r * 3 + k] * u[k][c];
    return rot;
}

double sumSquares(const std::vector<Point>& points) {
    double s = 0.0;
    for (const Point& p : points) s += dot(p, p);
    return s;
}

}  // namespace

void ShapeMeasure::setPoints(std::span<const Point> points) {
    observed.assign(points.begin(), points.end());
    fitted = observed;
    centroid = {0, 0, 0};
    if (observed.empty()) return;
    for (const Point& p : observed)
        for (int k = 0; k < 3; ++k) centroid[k] += p[k];
    for (double& c : centroid) c /= static_cast<double>(observed.size());
    for (Point& p : observed)
        for (int k = 0; k < 3; ++k) p[k] -= centroid[k];
}

void ShapeMeasure::setReferenceShape(std::uint8_t shapeId) {
    reference = idealShapeVertices(shapeId);
    if (reference.empty()) return;
    Point mean{};
    for (const Point& p : reference)
        for (int k = 0; k < 3; ++k) mean[k] += p[k];
    for (double& m : mean) m /= static_cast<double>(reference.size());
    for (Point& p : reference)
        for (int k = 0; k < 3; ++k) p[k] -= mean[k];
}

double ShapeMeasure::measureForAssignment(std::span<const std::uint8_t> assignment, double inverseNorm) const {
    const std::size_t n = reference.size();
    if (observed.size() != n || n < 2 || assignment.size() != n - 1) return 100.0;
    const double s = bestCorrelation(correlation(observed, reference, assignment));
    const double x = std::clamp(10.0 * s * inverseNorm, 0.0, 10.0);
    return 100.0 - x * x;
}

double ShapeMeasure::computeExhaustive() {
    measure = 100.0;
    const std::size_t n = reference.size();
    if (n < 2 || n > kMaxExhaustiveShapePoints || observed.size() != n) return 100.0;
    const double sumP = sumSquares(reference);
    const double sumQ = sumSquares(observed);
    const double norm = std::sqrt(sumP * sumQ);
    std::vector<std::uint8_t> assignment(n - 1);
    std::iota(assignment.begin(), assignment.end(), std::uint8_t{1});
    std::vector<std::uint8_t> best = assignment;
    double bestMeasure = 100.0;
    if (norm > 0.0) {
        do {
            const double m = measureForAssignment(assignment, 1.0 / norm);
            if (m < bestMeasure) {
                bestMeasure = m;
                best = assignment;
            }
        } while (std::next_permutation(assignment.begin(), assignment.end()));
    }
    storeResult(best, bestRotation(correlation(observed, reference, best)), bestMeasure, sumQ, sumP);
    return bestMeasure;
}

void ShapeMeasure::storeResult(std::span<const std::uint8_t> assignment, const std::array<double, 9>& rotation, double m,
                               double sumQ, double sumP) {
    measure = m;
    const std::size_t n = reference.size();
    fitted.assign(n, centroid);
    const double k = sumP > 0.0 ? std::sqrt(sumQ * std::clamp(100.0 - m, 0.0, 100.0) / sumP) / 10.0 : 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = reference[i == 0 ? 0 : assignment[i - 1]];
        for (int r = 0; r < 3; ++r)
            fitted[i][r] += k * (rotation[r * 3] * p[0] + rotation[r * 3 + 1] * p[1] + rotation[r * 3 + 2] * p[2]);
        if (i < observed.size())
            for (int r = 0; r < 3; ++r) {
                const double d = fitted[i][r] - (observed[i][r] + centroid[r]);
                squares += d * d;
            }
    }
    rmsd = std::sqrt(squares / static_cast<double>(std::max<std::size_t>(n, 1)));
}

std::span<const std::uint8_t> shapesForVertexCount(std::size_t count) {
    static constexpr std::uint8_t ids[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                           16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    switch (count) {
        case 2: return {ids + 0, 4};
        case 3: return {ids + 4, 4};
        case 4: return {ids + 8, 4};
        case 5: return {ids + 12, 5};
        case 6: return {ids + 17, 5};
        case 7: return {ids + 22, 7};
        default: return {};
    }
}

std::vector<ShapeMeasure::Point> idealShapeVertices(std::uint8_t shapeId) {
    std::vector<Point> out{{0, 0, 0}};
    if (shapeId < catalogue().size()) {
        const auto& v = catalogue()[shapeId].vertices;
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

std::string_view shapeLabel(std::uint8_t shapeId) {
    return shapeId < catalogue().size() ? catalogue()[shapeId].label : std::string_view();
}
