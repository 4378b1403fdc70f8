#include "scene/analysis/ShapeMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numeric>

#include "scene/analysis/Svd3x3.h"

namespace {

using Point = ShapeMeasure::Point;
using Matrix = ShapeMeasure::Matrix;

double determinant(const Matrix& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

double sumSquares(const std::vector<Point>& points) {
    double s = 0.0;
    for (const Point& p : points) s += p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    return s;
}

Point rotate(const Matrix& r, const Point& p) {
    return {r[0] * p[0] + r[1] * p[1] + r[2] * p[2], r[3] * p[0] + r[4] * p[1] + r[5] * p[2],
            r[6] * p[0] + r[7] * p[1] + r[8] * p[2]};
}

void subtractMean(std::vector<Point>& points, Point& mean) {
    mean = {0, 0, 0};
    if (points.empty()) return;
    for (const Point& p : points)
        for (int k = 0; k < 3; ++k) mean[k] += p[k];
    for (double& m : mean) m /= static_cast<double>(points.size());
    for (Point& p : points)
        for (int k = 0; k < 3; ++k) p[k] -= mean[k];
}

// The vertices of each catalogued shape centred on their mean, worked out once: every
// measure against a shape starts from the same values.
const std::vector<Point>& centredReference(std::uint8_t shapeId) {
    static const std::vector<std::vector<Point>> table = [] {
        std::vector<std::vector<Point>> shapes(std::size_t{kShapeCount} + 1);
        for (std::size_t id = 0; id < shapes.size(); ++id) {
            shapes[id] = idealShapeVertices(static_cast<std::uint8_t>(id));
            Point mean{};
            subtractMean(shapes[id], mean);
        }
        return shapes;
    }();
    return table[shapeId <= kShapeCount ? shapeId : 0];
}

// The matrix Σ p qᵀ of reference and observed points under one matching, summed as the fit sums it.
Matrix crossMatrix(const ShapeMeasure& shape, std::span<const std::uint8_t> assignment) {
    Matrix m{};
    for (std::size_t i = 0; i < shape.observed.size(); ++i) {
        const Point& p = shape.reference[i == 0 ? 0 : assignment[i - 1]];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) m[static_cast<std::size_t>(a * 3 + b)] += p[a] * shape.observed[i][b];
    }
    return m;
}

// A lower limit of the measure of a matching with cross matrix M, from an upper bound of
// Σ q·(R p) over every rotation R that M alone gives: the sum S of M's singular values is
// at least that, and with T the sum of squares of M's entries, L that of its 2 × 2 minors
// and E the sum of the singular values' pairwise products, S² = T + 2E and E² = L + 2 |det M| S.
// So S = f(S) for an increasing f, and f of any upper bound (√(3T) to start) is one again;
// for points in a plane det M = 0 and the first step gives S itself. The limit is taken with
// ample room for rounding. Each bound is a limit of its own, so the steps stop at the first
// whose limit lies over `ceiling`; the limit returned is the last one worked out.
double measureLowerLimit(const Matrix& m, double norm, double ceiling, double room = 1e-9) {
    const auto limitOf = [&](double bound) {
        const double most = bound * (1.0 + 1e-6) + room * norm;
        const double c = std::clamp(most / norm, 0.0, 1.0);
        return 100.0 - (10.0 * c) * (10.0 * c);
    };
    double t = 0.0;
    for (const double v : m) t += v * v;
    double bound = std::sqrt(3.0 * t);
    double least = limitOf(bound);
    if (least > ceiling) return least;
    double l = 0.0;
    for (int r0 = 0; r0 < 3; ++r0)
        for (int r1 = r0 + 1; r1 < 3; ++r1)
            for (int c0 = 0; c0 < 3; ++c0)
                for (int c1 = c0 + 1; c1 < 3; ++c1) {
                    const double minor = m[static_cast<std::size_t>(r0 * 3 + c0)] * m[static_cast<std::size_t>(r1 * 3 + c1)] -
                                         m[static_cast<std::size_t>(r0 * 3 + c1)] * m[static_cast<std::size_t>(r1 * 3 + c0)];
                    l += minor * minor;
                }
    const double d = std::fabs(determinant(m));
    for (int step = 0; step < 3 && least <= ceiling; ++step) {
        bound = std::sqrt(t + 2.0 * std::sqrt(l + 2.0 * d * bound));
        least = limitOf(bound);
    }
    return least;
}

// scanMatchings for a visit that only asks whether a measure lies below `ceiling` (read
// again for each matching, so it may fall as the visit goes): a matching whose measure the
// bound above puts over the ceiling is not fitted, and the visit gets that lower limit of
// its measure, which is over the ceiling too. The answers are those of the full search.
template <class Visit>
bool scanBelowCeiling(const ShapeMeasure& shape, const double& ceiling, Visit&& visit) {
    ShapeMeasure::Matching matching = shape.firstMatching();
    if (!matching.valid) return false;
    do {
        const double least = shape.lowerLimit(matching, ceiling);
        if (least > ceiling) {
            if (visit(least)) return true;
            continue;
        }
        double m = 100.0;
        if (!shape.fitMeasure(matching, m)) break;
        if (visit(m)) return true;
    } while (ShapeMeasure::nextMatching(matching));
    return false;
}

}  // namespace

void ShapeMeasure::setPoints(std::span<const Point> points) {
    observed.assign(points.begin(), points.end());
    fitted = observed;
    subtractMean(observed, centroid);
}

void ShapeMeasure::setReferenceShape(std::uint8_t shapeId) { reference = centredReference(shapeId); }

ShapeMeasure::Matching ShapeMeasure::firstMatching() const {
    Matching matching;
    const std::size_t n = reference.size();
    if (n < 2 || n > 13 || observed.size() != n) return matching;
    matching.norm = std::sqrt(sumSquares(reference) * sumSquares(observed));
    matching.size = static_cast<std::uint8_t>(n - 1);
    std::iota(matching.order.begin(), matching.order.begin() + matching.size, std::uint8_t{1});
    matching.valid = true;
    return matching;
}

bool ShapeMeasure::nextMatching(Matching& matching) {
    matching.valid = matching.valid && std::next_permutation(matching.order.begin(), matching.order.begin() + matching.size);
    ++matching.rank;
    return matching.valid;
}

namespace {

// The place of a permutation of 1..n among all of them in lexicographic order.
std::uint32_t permutationRank(std::span<const std::uint8_t> order) {
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::uint32_t smallerLater = 0;
        for (std::size_t j = i + 1; j < order.size(); ++j) smallerLater += order[j] < order[i] ? 1u : 0u;
        rank = rank * static_cast<std::uint32_t>(order.size() - i) + smallerLater;
    }
    return rank;
}

MatchingOrbits orbitsOf(std::uint8_t shapeId) {
    MatchingOrbits orbits;
    const std::vector<Point>& vertices = centredReference(shapeId);
    const std::size_t ligands = vertices.size() - 1;
    if (vertices.size() < 3 || ligands > 7) return orbits;
    double reach = 0.0;
    for (const Point& p : vertices) reach = std::max(reach, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    // The shape's rotations, as permutations g of its ligand vertices (the central point
    // stays): the best proper rotation from the vertices to their images under g must carry
    // each onto its image, to within the rounding of the catalogue's coordinates.
    ShapeMeasure fit;
    fit.reference = vertices;
    fit.observed = vertices;
    std::vector<std::array<std::uint8_t, 12>> rotations;
    std::array<std::uint8_t, 12> g{};
    std::iota(g.begin(), g.begin() + ligands, std::uint8_t{1});
    std::array<std::uint8_t, 12> identity = g;
    do {
        for (std::size_t i = 0; i < ligands; ++i) fit.observed[i + 1] = vertices[g[i]];
        Matrix rotation{};
        double s = 0.0;
        if (!fit.fitRotation(std::span<const std::uint8_t>(identity.data(), ligands), rotation, s)) continue;
        bool onto = true;
        for (std::size_t i = 0; i <= ligands && onto; ++i) {
            const Point r = rotate(rotation, vertices[i]);
            const Point& image = fit.observed[i];
            const double dx = r[0] - image[0], dy = r[1] - image[1], dz = r[2] - image[2];
            onto = std::sqrt(dx * dx + dy * dy + dz * dz) <= 1e-7 * reach;
        }
        if (onto) rotations.push_back(g);
    } while (std::next_permutation(g.begin(), g.begin() + ligands));
    // Each matching π (observed i to vertex π(i)) not yet in an orbit and the matchings g∘π
    // it reaches: any two of one orbit are at most two rotations apart.
    std::size_t total = 1;
    for (std::size_t k = 2; k <= ligands; ++k) total *= k;
    constexpr std::uint16_t kNone = 0xFFFF;
    orbits.orbitOf.assign(total, kNone);
    std::array<std::uint8_t, 12> pi = identity;
    std::uint32_t rank = 0;
    do {
        if (orbits.orbitOf[rank] == kNone) {
            const auto orbit = static_cast<std::uint16_t>(orbits.count++);
            for (const auto& rotationOrder : rotations) {
                std::array<std::uint8_t, 12> image{};
                for (std::size_t i = 0; i < ligands; ++i) image[i] = rotationOrder[pi[i] - 1];
                std::uint16_t& of = orbits.orbitOf[permutationRank(std::span<const std::uint8_t>(image.data(), ligands))];
                if (of == kNone) of = orbit;
            }
            orbits.orbitOf[rank] = orbit;
        }
        ++rank;
    } while (std::next_permutation(pi.begin(), pi.begin() + ligands));
    return orbits;
}

}  // namespace

const MatchingOrbits& matchingOrbits(std::uint8_t shapeId) {
    static std::array<std::once_flag, std::size_t{kShapeCount} + 1> once;
    static std::array<MatchingOrbits, std::size_t{kShapeCount} + 1> table;
    const std::size_t id = shapeId <= kShapeCount ? shapeId : 0;
    std::call_once(once[id], [&] { table[id] = orbitsOf(static_cast<std::uint8_t>(id)); });
    return table[id];
}

double ShapeMeasure::lowerLimit(const Matching& matching, double ceiling) const {
    if (!(matching.norm > 0.0) || ceiling >= 100.0) return 0.0;
    return measureLowerLimit(crossMatrix(*this, std::span<const std::uint8_t>(matching.order.data(), matching.size)),
                             matching.norm, ceiling);
}

double ShapeMeasure::orbitLowerLimit(const Matching& matching, double ceiling) const {
    if (!(matching.norm > 0.0) || ceiling >= 100.0) return 0.0;
    // Two matchings of an orbit are at most two of the shape's rotations apart, each carrying
    // its vertices onto their images to within δ = 1e-7 of their largest distance (as
    // matchingOrbits checks; the catalogue's coordinates are rounded). Their cross matrices
    // then differ by that rotation and a rest E with |E| ≤ 2 δ √n |P| |Q|, which moves the
    // sum of the singular values by at most √3 |E| < 1e-6 |P| |Q| for n ≤ 8 points: the
    // limit takes twice that room.
    return measureLowerLimit(crossMatrix(*this, std::span<const std::uint8_t>(matching.order.data(), matching.size)),
                             matching.norm, ceiling, 2e-6);
}

bool ShapeMeasure::fitMeasure(const Matching& matching, double& m) const {
    Matrix rotation{};
    double s = 0.0;
    if (!fitRotation(std::span<const std::uint8_t>(matching.order.data(), matching.size), rotation, s)) return false;
    const double c = matching.norm > 0.0 ? std::clamp(s / matching.norm, 0.0, 1.0) : 0.0;
    m = 100.0 - (10.0 * c) * (10.0 * c);
    return true;
}

bool ShapeMeasure::fitRotation(std::span<const std::uint8_t> assignment, Matrix& rotation, double& s) const {
    const std::size_t n = observed.size();
    Svd3x3 svd;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = reference[i == 0 ? 0 : assignment[i - 1]];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) svd.matrix[static_cast<std::size_t>(a * 3 + b)] += p[a] * observed[i][b];
    }
    if (!svd.compute()) return false;
    Matrix& u = svd.leftVectors;
    if (determinant(u) < 0.0)
        for (int r = 0; r < 3; ++r) u[static_cast<std::size_t>(r * 3 + 2)] = -u[static_cast<std::size_t>(r * 3 + 2)];
    const Matrix& v = svd.rightVectors;
    rotation = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                rotation[static_cast<std::size_t>(r * 3 + c)] +=
                    v[static_cast<std::size_t>(r * 3 + k)] * u[static_cast<std::size_t>(c * 3 + k)];
    s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point rp = rotate(rotation, reference[i == 0 ? 0 : assignment[i - 1]]);
        s += observed[i][0] * rp[0] + observed[i][1] * rp[1] + observed[i][2] * rp[2];
    }
    return true;
}

double ShapeMeasure::measureForAssignment(std::span<const std::uint8_t> assignment, double inverseNorm) const {
    const std::size_t n = reference.size();
    if (observed.size() != n || n < 2 || assignment.size() + 1 != n) return 100.0;
    Matrix rotation{};
    double s = 0.0;
    if (!fitRotation(assignment, rotation, s)) return 100.0;
    const double x = std::clamp(10.0 * s * inverseNorm, 0.0, 10.0);
    return 100.0 - x * x;
}

double ShapeMeasure::normalizedRmsd(std::span<const std::uint8_t> assignment, const Matrix& rotation, double x,
                                    double y) const {
    if (observed.empty()) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        const Point rp = rotate(rotation, reference[i == 0 ? 0 : assignment[i - 1]]);
        for (int k = 0; k < 3; ++k) {
            const double d = x * rp[k] - y * observed[i][k];
            sum += d * d;
        }
    }
    return std::sqrt(sum / static_cast<double>(observed.size()));
}

template <class Visit>
bool ShapeMeasure::scanMatchings(Visit&& visit) const {
    const std::size_t n = reference.size();
    if (n < 2 || n > 13 || observed.size() != n) return false;
    const double norm = std::sqrt(sumSquares(reference) * sumSquares(observed));
    std::array<std::uint8_t, 12> order{};
    const std::span<std::uint8_t> assignment(order.data(), n - 1);
    std::iota(assignment.begin(), assignment.end(), std::uint8_t{1});
    do {
        Matrix rotation{};
        double s = 0.0;
        if (!fitRotation(assignment, rotation, s)) break;
        const double c = norm > 0.0 ? std::clamp(s / norm, 0.0, 1.0) : 0.0;
        const double m = 100.0 - (10.0 * c) * (10.0 * c);
        if (visit(assignment, rotation, m)) return true;
    } while (std::next_permutation(assignment.begin(), assignment.end()));
    return false;
}

double ShapeMeasure::computeExhaustive() {
    measure = 100.0;
    const std::size_t n = reference.size();
    if (n < 2 || n > 13 || observed.size() != n) return 100.0;
    std::vector<std::uint8_t> best(n - 1);
    std::iota(best.begin(), best.end(), std::uint8_t{1});
    Matrix bestRotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double bestMeasure = 100.0;
    scanMatchings([&](std::span<const std::uint8_t> assignment, const Matrix& rotation, double m) {
        if (m < bestMeasure) {
            bestMeasure = m;
            best.assign(assignment.begin(), assignment.end());
            bestRotation = rotation;
        }
        return false;
    });
    storeResult(best, bestRotation, bestMeasure, sumSquares(observed), sumSquares(reference));
    return bestMeasure;
}


bool ShapeMeasure::visitMeasures(const std::function<bool(double)>& visit, const double& ceiling) const {
    return scanBelowCeiling(*this, ceiling, visit);
}

bool ShapeMeasure::anyMatchingWithin(double limit, std::size_t most) const {
    // The search starts from 100 and only goes lower.
    if (limit >= 100.0) return true;
    std::size_t seen = 0;
    bool within = false;
    // A measure over the limit answers no, whether fitted or bounded.
    scanBelowCeiling(*this, limit, [&](double m) {
        within = m <= limit;
        return within || ++seen >= most;
    });
    return within;
}

void ShapeMeasure::storeResult(std::span<const std::uint8_t> assignment, const Matrix& rotation, double m, double sumQ,
                               double sumP) {
    measure = m;
    const std::size_t n = reference.size();
    fitted.assign(n, centroid);
    const double k = sumP > 0.0 ? std::sqrt(sumQ * std::clamp(100.0 - m, 0.0, 100.0) / sumP) / 10.0 : 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point rp = rotate(rotation, reference[i == 0 ? 0 : assignment[i - 1]]);
        for (int r = 0; r < 3; ++r) fitted[i][r] += k * rp[r];
        if (i < observed.size())
            for (int r = 0; r < 3; ++r) {
                const double d = fitted[i][r] - (observed[i][r] + centroid[r]);
                squares += d * d;
            }
    }
    rmsd = std::sqrt(squares / static_cast<double>(std::max<std::size_t>(n, 1)));
}

std::vector<CShMResult> computeShapeMeasures(std::span<const ShapeMeasure::Point> points) {
    std::vector<CShMResult> rows;
    if (points.size() < 3) return rows;
    ShapeMeasure prepared;
    prepared.setPoints(points);
    for (std::uint8_t id : shapesForVertexCount(points.size() - 1)) {
        CShMResult row;
        static_cast<ShapeMeasure&>(row) = prepared;
        row.setReferenceShape(id);
        row.shape = id;
        if (row.observed.size() <= kMaxExhaustiveShapePoints) row.computeExhaustive();
        else row.computeOptimised();
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CShMResult& a, const CShMResult& b) { return a.measure < b.measure; });
    return rows;
}
