/*
 * Finds which reference vertex each observed ligand corresponds to, and the rotation that goes
 * with it, so that the shape measure is as low as the search can make it. Three geometric seeds,
 * and a grid of orientations when no seed fits exactly, are turned into assignments by a
 * minimum-cost matching. The best starts are refined by alternating rotation fits with new
 * matchings, and the lowest result is stored in the ShapeMeasure. Point 0 of both sets stays
 * paired with itself; only the points after it are permuted. The norms of both sets are computed
 * once and shared by the steps, so the points must not change during a search.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/analysis/JacobiEigenSolver.h"
#include "scene/analysis/ShapeMeasure.h"

namespace {

using Point = ShapeMeasure::Point;
using Matrix = ShapeMeasure::Matrix;

constexpr double kPi = 3.14159265358979323846;
constexpr Matrix kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

double dot3(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point cross3(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Point minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double length(const Point& a) { return std::sqrt(dot3(a, a)); }
// Vectors shorter than 1e-4 come back unscaled, which avoids a division by zero. Callers must
// therefore not assume unit length for degenerate input.
Point unitOrSame(Point v) {
    const double l2 = dot3(v, v);
    if (l2 >= 1e-8) {
        const double l = std::sqrt(l2);
        for (double& x : v) x /= l;
    }
    return v;
}

Point rotate(const Matrix& r, const Point& p) {
    return {r[0] * p[0] + r[1] * p[1] + r[2] * p[2], r[3] * p[0] + r[4] * p[1] + r[5] * p[2],
            r[6] * p[0] + r[7] * p[1] + r[8] * p[2]};
}

// The product turns a point by b first and by a second, which matters wherever seeds and grid
// rotations are composed.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[static_cast<std::size_t>(i * 3 + j)] +=
                    a[static_cast<std::size_t>(i * 3 + k)] * b[static_cast<std::size_t>(k * 3 + j)];
    return r;
}

double determinant(const Matrix& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

void swapFirstColumns(Matrix& m) {
    for (int r = 0; r < 3; ++r) std::swap(m[static_cast<std::size_t>(r * 3)], m[static_cast<std::size_t>(r * 3 + 1)]);
}

// Right-handed rotation by `degrees` about the unit axis n.
Matrix axisRotation(const Point& n, double degrees) {
    const double t = degrees * kPi / 180.0;
    const double c = std::cos(t), s = std::sin(t), k = 1.0 - c;
    return {c + k * n[0] * n[0],        k * n[0] * n[1] - s * n[2], k * n[0] * n[2] + s * n[1],
            k * n[1] * n[0] + s * n[2], c + k * n[1] * n[1],        k * n[1] * n[2] - s * n[0],
            k * n[2] * n[0] - s * n[1], k * n[2] * n[1] + s * n[0], c + k * n[2] * n[2]};
}

// The measure runs from 0 for a perfect fit to 100 for the worst. Entry b of the assignment is the
// reference index, counted from 1, given to observed point b + 1.
struct ShapeCandidate {
    Matrix rotation{};
    double normalizedRmsd = 0.0;
    double measure = 100.0;
    std::vector<std::uint8_t> assignment;
};

// Holds a reference to the shape, which must outlive it. Both norms must be nonzero, as they are
// divisors, and both point sets must have the same size; computeOptimised checks this before
// building one.
class SeededSearch {
public:
    SeededSearch(ShapeMeasure& shape, double normP, double normQ) : s_(shape), normP_(normP), normQ_(normQ) {
        n_ = shape.reference.size();
    }

    // The assignment a rotation suggests: ligands matched to the nearest rotated vertices
    // with the least total squared distance; false only for a single ligand.
    bool assignmentFor(const Matrix& rotation, std::vector<std::uint8_t>& assignment) const {
        const std::size_t m = n_ - 1;
        std::vector<double> cost(m * m);
        for (std::size_t a = 0; a < m; ++a) {
            const Point rp = rotate(rotation, s_.reference[a + 1]);
            for (std::size_t b = 0; b < m; ++b) {
                double d2 = 0.0;
                for (int k = 0; k < 3; ++k) {
                    // Dividing by the norms removes size from the comparison. For an octahedron
                    // with vertices at 1 and ligands at 2 from the centre, the norms are √6 and
                    // 2√6, so matching points coincide and cost 0.
                    const double d = rp[k] / normP_ - s_.observed[b + 1][k] / normQ_;
                    d2 += d * d;
                }
                cost[a * m + b] = d2;
            }
        }
        std::vector<std::int32_t> rowToColumn, columnToRow;
        if (!solveAssignment(cost, rowToColumn, columnToRow)) return false;
        assignment.resize(m);
        // Rows are vertices and columns are ligands; adding 1 skips the centre. With at most
        // twelve ligands the value fits a byte.
        for (std::size_t b = 0; b < m; ++b) assignment[b] = static_cast<std::uint8_t>(columnToRow[b] + 1);
        return true;
    }

    double measureOf(const std::vector<std::uint8_t>& assignment) const {
        return s_.measureForAssignment(assignment, 1.0 / (normP_ * normQ_));
    }

    void addCandidate(std::vector<ShapeCandidate>& list, const Matrix& rotation) const {
        ShapeCandidate c;
        if (!assignmentFor(rotation, c.assignment)) return;
        c.rotation = rotation;
        c.normalizedRmsd = s_.normalizedRmsd(c.assignment, rotation, 1.0 / normP_, 1.0 / normQ_);
        // The measure is computed from the assignment without the seed's rotation, while the RMSD
        // above depends on that rotation. Two seeds with the same assignment thus share a measure
        // but may differ in RMSD.
        c.measure = measureOf(c.assignment);
        list.push_back(std::move(c));
    }

    // Turns each principal axis of the reference onto the observed axis of the same rank.
    Matrix principalAxesSeed() const {
        JacobiEigenSolver ep, eq;
        const auto ip = pointSetInertia(s_.reference);
        const auto iq = pointSetInertia(s_.observed);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // The inertia arrives as a 4 × 4 matrix and the solver takes 3 × 3, hence the two
                // strides.
                ep.matrix[static_cast<std::size_t>(r * 3 + c)] = ip[static_cast<std::size_t>(r * 4 + c)];
                eq.matrix[static_cast<std::size_t>(r * 3 + c)] = iq[static_cast<std::size_t>(r * 4 + c)];
            }
        for (JacobiEigenSolver* e : {&ep, &eq}) {
            e->computeEigenvectors = 1;
            // Both solvers must sort the same way, since axes are paired by their position in the
            // list.
            e->sortMode = static_cast<std::uint8_t>(EigenSortMode::Ascending);
            e->solve(30, 1e-12);
        }
        auto squares = [](const JacobiEigenSolver& e) {
            return e.eigenvalues[0] * e.eigenvalues[0] + e.eigenvalues[1] * e.eigenvalues[1] +
                   e.eigenvalues[2] * e.eigenvalues[2];
        };
        // Points that all coincide have zero inertia and no axes to align. Written as a negation,
        // the test also sends NaN to the identity.
        if (!(squares(ep) > 0.0 && squares(eq) > 0.0)) return kIdentity;
        // Eigenvectors are read as columns, so this sums the products of observed and reference
        // axes of equal rank, which carries the k-th reference axis onto the k-th observed one.
        Matrix r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r[static_cast<std::size_t>(i * 3 + j)] += eq.eigenvectors[static_cast<std::size_t>(i * 3 + k)] *
                                                              ep.eigenvectors[static_cast<std::size_t>(j * 3 + k)];
        if (determinant(r) < 0.0)
            for (int c = 0; c < 3; ++c) r[static_cast<std::size_t>(6 + c)] = -r[static_cast<std::size_t>(6 + c)];
        return r;
    }

    // Aligns the longest ligand–ligand vectors, then turns about that axis so that the
    // points most nearly perpendicular to it line up.
    Matrix longestVectorSeed() const {
        // Starts at index 1, so vectors to the centre are left out; the triangle search below
        // includes the centre.
        auto longest = [this](const std::vector<Point>& p) {
            Point best{};
            double bestLength = 0.0;
            for (std::size_t i = 1; i < n_; ++i)
                for (std::size_t j = i + 1; j < n_; ++j) {
                    const Point d = minus(p[i], p[j]);
                    // The strict comparison keeps the first of equally long vectors, so in a
                    // regular shape the choice depends on the order of the points.
                    if (dot3(d, d) > bestLength) {
                        bestLength = dot3(d, d);
                        best = d;
                    }
                }
            return unitOrSame(best);
        };
        const Point a = longest(s_.reference);
        const Point b = longest(s_.observed);
        Matrix m = rotationBetween(a, b);
        if (determinant(m) < 0.0) swapFirstColumns(m);
        std::size_t r = 0, o = 0;
        double minR = 1.0, minO = 1.0;
        Point vr{}, wo{};
        for (std::size_t i = 0; i < n_; ++i) {
            const Point v = unitOrSame(rotate(m, s_.reference[i]));
            if (std::fabs(dot3(v, b)) < minR) {
                minR = std::fabs(dot3(v, b));
                r = i;
            }
            const Point w = unitOrSame(s_.observed[i]);
            if (std::fabs(dot3(w, b)) < minO) {
                minO = std::fabs(dot3(w, b));
                o = i;
            }
        }
        vr = unitOrSame(rotate(m, s_.reference[r]));
        wo = unitOrSame(s_.observed[o]);
        const double theta = std::acos(std::clamp(dot3(vr, wo), -1.0, 1.0)) * 180.0 / kPi;
        if (std::fabs(theta) >= 1e-8 && dot3(a, a) >= 1e-8) {
            Point axis = a;
            if (std::fabs(dot3(a, a) - 1.0) >= 1e-8) axis = unitOrSame(a);
            // The turn about a is applied before m. Because m carries a onto b, this equals
            // applying m first and then turning about b, so the aligned vectors stay aligned.
            return multiply(m, axisRotation(axis, theta));
        }
        return m;
    }

    // Aligns the normals of the triangles of largest perimeter.
    Matrix largestTriangleSeed() const {
        auto normal = [this](const std::vector<Point>& p) {
            double best = 0.0;
            Point nrm{};
            for (std::size_t i = 0; i < n_; ++i)
                for (std::size_t j = i + 1; j < n_; ++j)
                    for (std::size_t k = j + 1; k < n_; ++k) {
                        const double perimeter = length(minus(p[j], p[i])) + length(minus(p[k], p[i])) +
                                                 length(minus(p[k], p[j]));
                        // Ties keep the first triangle, and the direction of its normal follows
                        // the index order of its corners.
                        if (perimeter > best) {
                            best = perimeter;
                            nrm = cross3(minus(p[j], p[i]), minus(p[k], p[i]));
                        }
                    }
            return unitOrSame(nrm);
        };
        Matrix r = rotationBetween(normal(s_.reference), normal(s_.observed));
        if (determinant(r) < 0.0) swapFirstColumns(r);
        return r;
    }

    // Assignments from a grid of orientations covering every turn at 30° steps (Euler
    // z-x-z, 864 of them), each kept when it beats every candidate so far.
    void orientationGrid(std::vector<ShapeCandidate>& list) const {
        for (int ai = 0; ai < 12; ++ai)
            for (int bi = 0; bi < 6; ++bi)
                for (int gi = 0; gi < 12; ++gi) {
                    const Matrix r = multiply(multiply(axisRotation({0, 0, 1}, 30.0 * ai), axisRotation({1, 0, 0}, 30.0 * bi)),
                                              axisRotation({0, 0, 1}, 30.0 * gi));
                    ShapeCandidate c;
                    if (!assignmentFor(r, c.assignment)) continue;
                    bool known = false;
                    // A grid orientation is kept if its assignment is not yet in the list,
                    // whatever its measure. Many orientations lead to the same matching, and
                    // repeats would use up the few starts that get refined.
                    for (const ShapeCandidate& k : list) known = known || k.assignment == c.assignment;
                    if (known) continue;
                    c.rotation = r;
                    c.measure = measureOf(c.assignment);
                    c.normalizedRmsd = s_.normalizedRmsd(c.assignment, r, 1.0 / normP_, 1.0 / normQ_);
                    list.push_back(std::move(c));
                }
    }

    // Alternates rotation fits and assignments, with one pass of pairwise exchanges when
    // the alternation stalls.
    struct Refined {
        // An empty assignment marks a failed refinement. The order of the fields matters, as
        // refine returns them by position.
        double measure = 100.0;
        std::vector<std::uint8_t> assignment;
        Matrix rotation{};
    };

    Refined refine(std::vector<std::uint8_t> pi) const {
        double prev = 100.0;
        bool swapsTried = false;
        for (;;) {
            Matrix r{};
            double s = 0.0;
            if (!s_.fitRotation(pi, r, s)) return {};
            // If s is 0.9 of the product of the norms, x is 9 and the measure is 100 - 81 = 19.
            // The clamp stops rounding from pushing the measure below 0.
            const double x = std::clamp(10.0 * s / (normP_ * normQ_), 0.0, 10.0);
            const double cur = 100.0 - x * x;
            std::vector<std::uint8_t> next;
            if (!assignmentFor(r, next)) return {};
            bool exchanged = false;
            // The alternation has settled when the measure repeats and the new matching equals the
            // old. Only then are exchanges tried, and only once per start, which bounds the work.
            if (!swapsTried && std::fabs(prev - cur) < 1e-8 && next == pi) {
                swapsTried = true;
                double bestSwap = cur;
                std::size_t bi = 0, bj = 0;
                for (std::size_t i = 0; i < next.size(); ++i)
                    for (std::size_t j = i + 1; j < next.size(); ++j) {
                        // Each exchange is undone after it is measured, so all pairs are judged
                        // against the same assignment and only the best one is applied.
                        std::swap(next[i], next[j]);
                        const double m = measureOf(next);
                        std::swap(next[i], next[j]);
                        if (m < bestSwap) {
                            bestSwap = m;
                            bi = i;
                            bj = j;
                            exchanged = true;
                        }
                    }
                if (exchanged) std::swap(next[bi], next[bj]);
            }
            // Ends once the measure no longer falls. A successful exchange forces another round,
            // because the rotation in r was fitted before it and no longer belongs to the new
            // assignment.
            if (!exchanged && cur >= prev) return {cur, std::move(next), r};
            prev = cur;
            pi = std::move(next);
        }
    }

private:
    ShapeMeasure& s_;
    double normP_;
    double normQ_;
    std::size_t n_;
};

double sumSquares(const std::vector<Point>& points) {
    double s = 0.0;
    for (const Point& p : points) s += dot3(p, p);
    return s;
}

}  // namespace

double ShapeMeasure::computeOptimised() {
    // Set first, so that the early exits leave the worst value rather than the result of an
    // earlier run.
    measure = 100.0;
    const std::size_t n = reference.size();
    // At least one ligand and at most twelve, besides the centre. A single ligand passes here but
    // yields no candidate, so it also ends with 100.
    if (n < 2 || n > 13 || observed.size() != n) return 100.0;
    const double sumP = sumSquares(reference);
    const double sumQ = sumSquares(observed);
    // A non-finite or overflowing coordinate makes every cost NaN or infinite, and the
    // assignment search would never settle: refuse it here.
    if (sumP == 0.0 || sumQ == 0.0 || !std::isfinite(sumP) || !std::isfinite(sumQ)) return 100.0;
    SeededSearch search(*this, std::sqrt(sumP), std::sqrt(sumQ));

    std::vector<ShapeCandidate> candidates;
    candidates.reserve(6);
    search.addCandidate(candidates, search.principalAxesSeed());
    search.addCandidate(candidates, search.longestVectorSeed());
    search.addCandidate(candidates, search.largestTriangleSeed());
    if (candidates.empty()) return 100.0;
    // Sorted before the grid runs, because the test for an exact fit looks only at the front
    // element.
    std::stable_sort(candidates.begin(), candidates.end(), [](const ShapeCandidate& a, const ShapeCandidate& b) {
        if (std::fabs(a.measure - b.measure) < 1e-8) return a.normalizedRmsd < b.normalizedRmsd;
        return a.measure < b.measure;
    });
    // Alternation from a single start stalls in local minima (pyramids, capped and
    // low-symmetry shapes), even from a good seed: unless a seed fits exactly, the grid
    // adds starts, the best few distinct ones are refined and the lowest result wins.
    if (candidates.front().measure > 1e-12) search.orientationGrid(candidates);
    // Sorted again to rank the grid's additions among the seeds, as only the leading entries are
    // refined.
    std::stable_sort(candidates.begin(), candidates.end(), [](const ShapeCandidate& a, const ShapeCandidate& b) {
        if (std::fabs(a.measure - b.measure) < 1e-8) return a.normalizedRmsd < b.normalizedRmsd;
        return a.measure < b.measure;
    });
    constexpr std::size_t kRefinedStarts = 8;
    SeededSearch::Refined best;
    for (std::size_t i = 0; i < candidates.size() && i < kRefinedStarts; ++i) {
        SeededSearch::Refined r = search.refine(candidates[i].assignment);
        if (r.assignment.empty()) return 100.0;
        if (best.assignment.empty() || r.measure < best.measure) best = std::move(r);
        // The measure cannot go below 0, so further starts could not improve on an exact fit.
        if (best.measure < 1e-12) break;
    }
    // The observed sum of squares goes before the reference one here, the reverse of the order
    // used for SeededSearch.
    storeResult(best.assignment, best.rotation, best.measure, sumQ, sumP);
    return best.measure;
}

// Takes a square cost matrix stored row by row and finds the one-to-one matching of least total
// cost. On false, the output lists are left untouched. For costs 1 2 / 1 4 it pairs row 0 with
// column 1 and row 1 with column 0, for a total of 3 instead of 5.
bool solveAssignment(std::vector<double>& cost, std::vector<std::int32_t>& rowToColumn,
                     std::vector<std::int32_t>& columnToRow) {
    const auto m = static_cast<std::size_t>(std::sqrt(static_cast<double>(cost.size())));
    if (m < 2 || m * m != cost.size()) return false;
    // The augmenting paths need costs that compare: NaN or infinity would never close one.
    if (!std::all_of(cost.begin(), cost.end(), [](double c) { return std::isfinite(c); })) return false;
    // Shortest augmenting paths with row and column potentials; index 0 is a virtual column.
    const double inf = std::numeric_limits<double>::max();
    // Rows and columns count from 1 in the working arrays, so that 0 in rowOfColumn can mean a
    // free column.
    std::vector<double> u(m + 1, 0.0), v(m + 1, 0.0);
    std::vector<std::size_t> rowOfColumn(m + 1, 0), way(m + 1, 0);
    for (std::size_t row = 1; row <= m; ++row) {
        // Placing the new row in the virtual column makes it the start of the search; the loop
        // then extends the path until it reaches a free column.
        rowOfColumn[0] = row;
        std::size_t column = 0;
        std::vector<double> minimum(m + 1, inf);
        std::vector<char> used(m + 1, 0);
        do {
            used[column] = 1;
            const std::size_t r = rowOfColumn[column];
            double delta = inf;
            std::size_t nextColumn = 0;
            for (std::size_t c = 1; c <= m; ++c) {
                if (used[c]) continue;
                const double reduced = cost[(r - 1) * m + (c - 1)] - u[r] - v[c];
                if (reduced < minimum[c]) {
                    // The least reduced cost seen so far for this column, with way recording the
                    // column it was reached from.
                    minimum[c] = reduced;
                    way[c] = column;
                }
                if (minimum[c] < delta) {
                    delta = minimum[c];
                    nextColumn = c;
                }
            }
            // Shifting the potentials by delta brings the next column's reduced cost to 0 while
            // pairs already matched keep theirs at 0. This is what lets later rows build on
            // earlier ones.
            for (std::size_t c = 0; c <= m; ++c) {
                if (used[c]) {
                    u[rowOfColumn[c]] += delta;
                    v[c] -= delta;
                } else {
                    minimum[c] -= delta;
                }
            }
            column = nextColumn;
        } while (rowOfColumn[column] != 0);
        // Walks the path back, moving each row one column along. In the 1 2 / 1 4 example, row 1
        // moves from column 1 to column 2, and row 2 then takes column 1.
        do {
            const std::size_t previous = way[column];
            rowOfColumn[column] = rowOfColumn[previous];
            column = previous;
        } while (column != 0);
    }
    rowToColumn.assign(m, -1);
    columnToRow.assign(m, -1);
    for (std::size_t c = 1; c <= m; ++c) {
        columnToRow[c - 1] = static_cast<std::int32_t>(rowOfColumn[c] - 1);
        rowToColumn[rowOfColumn[c] - 1] = static_cast<std::int32_t>(c - 1);
    }
    return true;
}

// Returns a 4 × 4 matrix by rows: the inertia about the mean with unit weights in the upper left,
// the mean in elements 12 to 14, and 1 in the corner. An empty set gives zeros apart from that
// corner.
std::array<double, 16> pointSetInertia(std::span<const ShapeMeasure::Point> points) {
    std::array<double, 16> out{};
    out[15] = 1.0;
    if (points.empty()) return out;
    Point mean{};
    for (const Point& p : points)
        for (int k = 0; k < 3; ++k) mean[k] += p[k];
    for (double& x : mean) x /= static_cast<double>(points.size());
    for (const Point& p : points) {
        const Point r = minus(p, mean);
        const double r2 = dot3(r, r);
        // Points at 1 0 0 and -1 0 0 give 0 about x and 2 about y and z, so in ascending order the
        // line through them comes first.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[static_cast<std::size_t>(i * 4 + j)] += (i == j ? r2 : 0.0) - r[i] * r[j];
    }
    // The cutoff is absolute, so a very small set loses its inertia altogether: two points at
    // ±0.0005 on x give 5e-7, which becomes 0.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(out[static_cast<std::size_t>(i * 4 + j)]) < 1e-6) out[static_cast<std::size_t>(i * 4 + j)] = 0.0;
    out[12] = mean[0];
    out[13] = mean[1];
    out[14] = mean[2];
    return out;
}

// Expects unit vectors and returns the rotation that takes a onto b, without calling trigonometric
// functions.
ShapeMeasure::Matrix rotationBetween(const ShapeMeasure::Point& a, const ShapeMeasure::Point& b) {
    const double c = dot3(a, b);
    if (c > 0.999999) return kIdentity;
    // Near opposite directions 1 + c approaches 0 and the general formula breaks down, so a half
    // turn about an axis perpendicular to a is used instead.
    if (c < -0.999999) {
        // Both choices are perpendicular to a, and the comparison picks one that is not zero: for
        // 0 1 0 the first would vanish, and the second gives 0 0 1.
        Point n = std::fabs(a[0]) > std::fabs(a[2]) ? Point{-a[1], a[0], 0.0} : Point{0.0, -a[2], a[1]};
        n = unitOrSame(n);
        Matrix r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[static_cast<std::size_t>(i * 3 + j)] = 2.0 * n[i] * n[j] - (i == j ? 1.0 : 0.0);
        return r;
    }
    // For a = 1 0 0 and b = 0 1 0, c is 0, v is 0 0 1 and k is 1, which gives the quarter turn
    // about z with rows 0 -1 0, 1 0 0 and 0 0 1.
    const Point v = cross3(a, b);
    const double k = 1.0 / (1.0 + c);
    return {c + k * v[0] * v[0],    -v[2] + k * v[0] * v[1], v[1] + k * v[0] * v[2],
            v[2] + k * v[1] * v[0], c + k * v[1] * v[1],     -v[0] + k * v[1] * v[2],
            -v[1] + k * v[2] * v[0], v[0] + k * v[2] * v[1], c + k * v[2] * v[2]};
}
