/*
 * Tests the shape search and the numerical parts it rests on: the 3 × 3 singular value
 * decomposition, the assignment solver, the rotation between two directions and the inertia of a
 * point set. Most search tests take an ideal shape from the catalogue, hide it behind a random
 * rotation, scale, shift and ligand order, and expect the measure to see through all of that.
 * Points and reference have to be set before a search is run. Input that cannot be matched must
 * give 100, the value for no resemblance.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "scene/analysis/ShapeMeasure.h"
#include "scene/analysis/Svd3x3.h"

namespace {

using Point = ShapeMeasure::Point;
using Matrix = ShapeMeasure::Matrix;

// A random proper rotation from a random unit quaternion.
Matrix randomRotation(std::mt19937& rng) {
    // Four independent Gaussians favour no direction, so after scaling to unit length the
    // quaternion is spread evenly over all rotations.
    std::normal_distribution<double> g;
    double w = g(rng), x = g(rng), y = g(rng), z = g(rng);
    const double l = std::sqrt(w * w + x * x + y * y + z * z);
    w /= l, x /= l, y /= l, z /= l;
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

// The ideal set turned, scaled, moved and with its ligands shuffled.
std::vector<Point> placed(std::uint8_t id, std::mt19937& rng) {
    std::vector<Point> ideal = idealShapeVertices(id);
    // Only the ligands are shuffled; the centre has to stay at index 0.
    std::shuffle(ideal.begin() + 1, ideal.end(), rng);
    const Matrix r = randomRotation(rng);
    // The scale stays well above zero, so the set never collapses to a point.
    std::uniform_real_distribution<double> scale(0.5, 3.0), shift(-10.0, 10.0);
    const double s = scale(rng);
    const Point t{shift(rng), shift(rng), shift(rng)};
    std::vector<Point> out;
    for (const Point& p : ideal)
        out.push_back({s * (r[0] * p[0] + r[1] * p[1] + r[2] * p[2]) + t[0],
                       s * (r[3] * p[0] + r[4] * p[1] + r[5] * p[2]) + t[1],
                       s * (r[6] * p[0] + r[7] * p[1] + r[8] * p[2]) + t[2]});
    return out;
}

// Expands along the first row. For an orthonormal matrix +1 means a proper rotation and -1 one
// that includes a reflection.
double determinant(const Matrix& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// U·Σ·Vᵀ rebuilds A, V is a proper rotation and U orthonormal, also for singular matrices.
TEST(Svd3x3Test, RebuildsTheMatrixWithAProperRightFactor) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::vector<Matrix> inputs;
    for (int i = 0; i < 200; ++i) {
        Matrix a;
        for (double& x : a) x = value(rng);
        inputs.push_back(a);
    }
    inputs.push_back({1, 2, 3, 1, 2, 3, 1, 2, 3});  // rank 1: the Givens steps meet null pairs
    // Nothing in a zero matrix settles U or V, yet both must still come out with determinants of
    // size 1.
    inputs.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The determinant is -1. As V must be a proper rotation, the sign has to end up in U or in a
    // singular value.
    inputs.push_back({2, 0, 0, 0, -1, 0, 0, 0, 0.5});
    for (const Matrix& a : inputs) {
        Svd3x3 svd;
        svd.matrix = a;
        ASSERT_TRUE(svd.compute());
        EXPECT_EQ(svd.state, 1);
        const Matrix& u = svd.leftVectors;
        const Matrix& v = svd.rightVectors;
        const Matrix& s = svd.singularValues;
        EXPECT_NEAR(determinant(v), 1.0, 1e-12);
        EXPECT_NEAR(std::fabs(determinant(u)), 1.0, 1e-10);
        // Singular values may be negative, so their descending order is checked by size, with a
        // little room for ties.
        EXPECT_GE(std::fabs(s[0]) + 1e-12, std::fabs(s[4]));
        EXPECT_GE(std::fabs(s[4]) + 1e-12, std::fabs(s[8]));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                // s[k * 4] picks the diagonal elements 0, 4 and 8. Singular vectors are the
                // columns of U and V, so v[c * 3 + k] reads V transposed.
                for (int k = 0; k < 3; ++k) sum += u[r * 3 + k] * s[k * 4] * v[c * 3 + k];
                EXPECT_NEAR(sum, a[r * 3 + c], 1e-9);
            }
    }
}

// Two catalogue shapes with equal numbers of vertices and the measure expected between them. The
// name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct PairCase {
    const char* name;
    std::uint8_t observed;
    std::uint8_t reference;
    double measure;
};

// Published values of ideal shapes measured against each other (three decimals).
const PairCase kPairs[] = {
    {"TrigonalPrismAgainstOctahedron", 21, 20, 16.737},
    {"OctahedronAgainstTrigonalPrism", 20, 21, 16.737},
    {"TetrahedronAgainstSquare", 10, 9, 33.333},
    {"SquareAgainstTetrahedron", 9, 10, 33.333},
    {"BipyramidAgainstSquarePyramid", 15, 16, 5.384},
    {"SquareAgainstSeesaw", 9, 11, 19.050},
    {"TetrahedronAgainstSeesaw", 10, 11, 9.790},
    {"TriangleAgainstPyramid", 5, 6, 3.030},
    {"LineAgainstRightAngle", 1, 3, 25.000},
    {"HexagonAgainstOctahedron", 18, 20, 33.333},
    {"CubeAgainstSquareAntiprism", 33, 34, 10.989},
};

class ShapePairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(ShapePairTest, MatchesThePublishedMeasure) {
    const PairCase& c = GetParam();
    // The seed depends on the order of the ids, 21 against 20 giving 2057 and 20 against 21 giving
    // 1961, so both directions of a pair get their own repeatable placement.
    std::mt19937 rng(c.observed * 97u + c.reference);
    ShapeMeasure m;
    m.setPoints(placed(c.observed, rng));
    m.setReferenceShape(c.reference);
    // Half a unit in the third decimal, the precision of the published values.
    EXPECT_NEAR(m.computeExhaustive(), c.measure, 5e-4);
    // The fitted ideal shape is exactly as far from the points as the measure says.
    double ss = 0.0;
    for (const Point& q : m.observed) ss += q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    // rmsd squared times the number of points is the summed squared distance; over the summed
    // squares of the observed points, times 100, it must give the measure back.
    EXPECT_NEAR(m.rmsd * m.rmsd * m.observed.size() / ss * 100.0, m.measure, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ShapePairTest, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<PairCase>& row) { return std::string(row.param.name); });

class SeededSearchTest : public ::testing::TestWithParam<int> {};

// Every shape of CN 8 to 12 found again from 25 random placements.
TEST_P(SeededSearchTest, PlacedIdealShapeMeasuresZero) {
    const auto id = static_cast<std::uint8_t>(GetParam());
    std::mt19937 rng(1000u + id);
    for (int trial = 0; trial < 25; ++trial) {
        const auto points = placed(id, rng);
        ShapeMeasure m;
        m.setPoints(points);
        m.setReferenceShape(id);
        EXPECT_LE(m.computeOptimised(), 1e-9) << shapeLabel(id) << " trial " << trial;
        // The limit is looser because rmsd follows the root of the measure: 1e-9 is a ratio of
        // 1e-11, whose root is about 3e-6 of the size of the set.
        EXPECT_NEAR(m.rmsd, 0.0, 1e-5);
    }
}

// The upper end is excluded, so this covers ids 30 to 88, which begin with the first shape of
// eight ligands.
INSTANTIATE_TEST_SUITE_P(LargeShapes, SeededSearchTest, ::testing::Range(30, 89),
                         [](const ::testing::TestParamInfo<int>& row) {
                             // Test names may not contain the hyphen of a label, so id 84 with
                             // label IC-12 becomes 84_IC_12.
                             std::string name = std::to_string(row.param) + "_" +
                                                std::string(shapeLabel(static_cast<std::uint8_t>(row.param)));
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(SeededSearchTest, RefusesWhatItCannotMatch) {
    ShapeMeasure two;
    two.setPoints(std::vector<Point>{{0, 0, 0}, {1, 0, 0}});
    two.setReferenceShape(1);
    // Shape 1 has a centre and two ligands. Cutting it to two points after it is set makes the
    // sizes agree, so the refusal comes from the assignment and not from a size mismatch.
    two.reference.resize(2);
    EXPECT_EQ(two.computeOptimised(), 100.0);  // a 1 × 1 assignment is refused
    ShapeMeasure coincident;
    // Nine points fit shape 33 in number, but being equal they have no extent to measure against.
    coincident.setPoints(std::vector<Point>(9, Point{1, 2, 3}));
    coincident.setReferenceShape(33);
    EXPECT_EQ(coincident.computeOptimised(), 100.0);
    EXPECT_EQ(coincident.rmsd, 0.0);
}

// A coordinate that is not finite, or whose square is not, must end the search at once
// with "no resemblance" instead of leaving it looking for a path that never closes.
TEST(SeededSearchTest, RefusesNonFiniteCoordinatesPromptly) {
    // 1e200 is finite, but its square would be 1e400, beyond the range of a double, and becomes
    // infinite.
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), 1e200};
    for (const double value : bad) {
        // Shared with the thread, so the promise lives until both sides are done with it.
        auto done = std::make_shared<std::promise<double>>();
        std::future<double> result = done->get_future();
        // A detached thread lets the wait below run out. The future of std::async would block in
        // its destructor until the search ended, and a hang would then hang the test too.
        std::thread([done, value] {
            ShapeMeasure octahedron;
            std::vector<Point> points = {{0, 0, 0}, {2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2}};
            points[3][1] = value;
            octahedron.setPoints(points);
            octahedron.setReferenceShape(21);
            done->set_value(octahedron.computeOptimised());
        }).detach();
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the search still runs after 5 s for " << value;
            // _Exit need not flush streams, so the failure message is written out first. It also
            // skips the destructors of static objects, which the running thread might still use.
            std::fflush(nullptr);
            std::_Exit(1);  // the search thread cannot be stopped
        }
        EXPECT_EQ(result.get(), 100.0) << value;
    }
    std::vector<double> cost{1.0, std::nan(""), 2.0, 3.0};
    // The 7 is a marker: a refused call must leave rows as it was.
    std::vector<std::int32_t> rows{7}, columns{7};
    EXPECT_FALSE(solveAssignment(cost, rows, columns));
    cost = {1.0, std::numeric_limits<double>::infinity(), 2.0, 3.0};
    EXPECT_FALSE(solveAssignment(cost, rows, columns));
    EXPECT_EQ(rows, std::vector<std::int32_t>{7});
}

TEST(AssignmentSolverTest, FindsTheLeastTotalCost) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(0.0, 10.0);
    for (int size = 2; size <= 7; ++size) {
        const auto m = static_cast<std::size_t>(size);
        std::vector<double> cost(m * m);
        for (double& c : cost) c = std::round(value(rng));  // rounding makes ties
        // Totals are taken from this copy, so they stay right even if the solver works in place on
        // cost.
        const std::vector<double> kept = cost;
        std::vector<std::int32_t> rows, columns;
        ASSERT_TRUE(solveAssignment(cost, rows, columns));
        double total = 0.0;
        for (std::size_t r = 0; r < m; ++r) {
            // rows gives the column of each row and columns the row of each column. Requiring one
            // to undo the other also rules out a column used twice.
            EXPECT_EQ(columns[static_cast<std::size_t>(rows[r])], static_cast<std::int32_t>(r));
            total += kept[r * m + static_cast<std::size_t>(rows[r])];
        }
        std::vector<std::size_t> perm(m);
        // next_permutation reaches all orders only when it starts from the ascending one. At size
        // 7 that makes 5040 totals to compare.
        std::iota(perm.begin(), perm.end(), 0u);
        double best = 1e300;
        do {
            double t = 0.0;
            for (std::size_t r = 0; r < m; ++r) t += kept[r * m + perm[r]];
            best = std::min(best, t);
        } while (std::next_permutation(perm.begin(), perm.end()));
        EXPECT_DOUBLE_EQ(total, best) << size;
    }
    // One cost is a 1 × 1 problem, and three costs cannot form a square matrix; both are refused.
    std::vector<double> one{1.0}, three(3, 1.0);
    std::vector<std::int32_t> rows{7}, columns{7};
    EXPECT_FALSE(solveAssignment(one, rows, columns));
    EXPECT_FALSE(solveAssignment(three, rows, columns));
    EXPECT_EQ(rows, std::vector<std::int32_t>{7});
}

TEST(SeedGeometryTest, RotationBetweenAndInertia) {
    // The second and third pairs are opposite directions, whose cross product is zero and gives no
    // axis to turn about; the last pair needs no turn at all.
    const Point cases[][2] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, -1}}, {{1, 0, 0}, {-1, 0, 0}},
                              {{0.6, 0.8, 0}, {0, 0.6, 0.8}}, {{0, 1, 0}, {0, 1, 0}}};
    for (const auto& c : cases) {
        const Matrix r = rotationBetween(c[0], c[1]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(r[k * 3] * c[0][0] + r[k * 3 + 1] * c[0][1] + r[k * 3 + 2] * c[0][2], c[1][k], 1e-12);
        // A reflection could also carry one direction onto the other; the determinant rules it
        // out.
        EXPECT_NEAR(determinant(r), 1.0, 1e-12);
    }
    // The mean is at x = 2, so each point lies 1 away from it: the moment about x is 0, and about
    // y and z it is 1 + 1 = 2.
    const std::vector<Point> pair{{1, 0, 0}, {3, 0, 0}};
    const auto inertia = pointSetInertia(pair);
    EXPECT_DOUBLE_EQ(inertia[0], 0.0);  // about the axis through both points
    EXPECT_DOUBLE_EQ(inertia[5], 2.0);
    EXPECT_DOUBLE_EQ(inertia[10], 2.0);
    EXPECT_DOUBLE_EQ(inertia[12], 2.0);  // the mean in the fourth row
    EXPECT_DOUBLE_EQ(inertia[15], 1.0);
}

// Rows for every shape of the coordination number, best first; the exhaustive search
// takes the pyramids up to CN 7, where the seeded one can stop short.
TEST(ShapeMeasureRowsTest, ListsEveryShapeBestFirst) {
    std::mt19937 rng(21);
    const struct {
        std::uint8_t id;
        // The number of shapes with the same ligand count: id 19 has six ligands and five shapes,
        // id 84 twelve ligands and thirteen.
        std::size_t rows;
    } cases[] = {{19, 5}, {24, 7}, {26, 7}, {84, 13}, {35, 13}};
    for (const auto& c : cases) {
        const auto rows = computeShapeMeasures(placed(c.id, rng));
        ASSERT_EQ(rows.size(), c.rows) << shapeLabel(c.id);
        EXPECT_EQ(rows.front().shape, c.id);
        EXPECT_LT(rows.front().measure, 1e-8);
        for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].measure, rows[i].measure);
    }
    // Fourteen points mean thirteen ligands and two points mean one. The catalogue has no shapes
    // for either count, so no rows come back.
    EXPECT_TRUE(computeShapeMeasures(std::vector<Point>(14, Point{})).empty());
    EXPECT_TRUE(computeShapeMeasures(std::vector<Point>(2, Point{})).empty());
}

}  // namespace
