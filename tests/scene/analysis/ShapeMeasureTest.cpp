#include "scene/analysis/ShapeMeasure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

using Point = ShapeMeasure::Point;

// The ideal set turned about an oblique axis, scaled, moved and with its ligands shuffled.
std::vector<Point> placed(std::uint8_t id, std::mt19937& rng) {
    std::vector<Point> ideal = idealShapeVertices(id);
    std::shuffle(ideal.begin() + 1, ideal.end(), rng);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    const double a = angle(rng), b = angle(rng);
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    std::vector<Point> out;
    for (const Point& p : ideal) {
        const Point r{ca * p[0] - sa * p[1], sa * p[0] + ca * p[1], p[2]};
        const Point t{r[0], cb * r[1] - sb * r[2], sb * r[1] + cb * r[2]};
        out.push_back({2.1 * t[0] + 4.0, 2.1 * t[1] - 1.0, 2.1 * t[2] + 7.5});
    }
    return out;
}

// The kinds of environment the search tests run through.
enum Form { Ideal, Distorted, Flat, Shapeless };

// An environment of one of `shapes` (all of one size), placed as placed() does, then left
// ideal, moved about its ideal places, made nearly flat or scattered anywhere.
std::vector<Point> environment(const std::vector<std::uint8_t>& shapes, Form form, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, 0.2);
    std::uniform_real_distribution<double> anywhere(-2.0, 2.0);
    std::vector<Point> points = placed(shapes[form % shapes.size()], rng);
    for (std::size_t i = 1; i < points.size(); ++i) {
        for (double& x : points[i]) x += form == Distorted ? noise(rng) : form == Shapeless ? anywhere(rng) : 0.0;
        if (form == Flat) points[i][2] = points[0][2] + 0.01 * noise(rng);
    }
    if (form == Flat) points[0][2] = points[1][2];
    return points;
}

class IdealShapeTest : public ::testing::TestWithParam<int> {};

// Pyramids included: an exhaustive search has no local minimum to stop in.
TEST_P(IdealShapeTest, PlacedIdealShapeMeasuresZero) {
    std::mt19937 rng(static_cast<unsigned>(GetParam()));
    const auto id = static_cast<std::uint8_t>(GetParam());
    for (int trial = 0; trial < 3; ++trial) {
        const auto points = placed(id, rng);
        ShapeMeasure m;
        m.setPoints(points);
        m.setReferenceShape(id);
        EXPECT_NEAR(m.computeExhaustive(), 0.0, 1e-8) << shapeLabel(id);
        EXPECT_NEAR(m.rmsd, 0.0, 1e-6);
        ASSERT_EQ(m.fitted.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.fitted[i][k], points[i][k], 1e-6);
    }
}

// Named by the catalogue's label ("OC-6" gives "20_OC_6"), the id first so that names stay unique.
INSTANTIATE_TEST_SUITE_P(Catalogue, IdealShapeTest, ::testing::Range(1, 30),
                         [](const ::testing::TestParamInfo<int>& row) {
                             std::string name = std::to_string(row.param) + "_" +
                                                std::string(shapeLabel(static_cast<std::uint8_t>(row.param)));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(ShapeMeasureTest, CatalogueListsAndSizes) {
    EXPECT_EQ(shapesForVertexCount(2).size(), 4u);
    EXPECT_EQ(shapesForVertexCount(5).size(), 5u);
    EXPECT_EQ(shapesForVertexCount(7).size(), 7u);
    EXPECT_TRUE(shapesForVertexCount(1).empty());
    for (std::size_t n = 2; n <= 7; ++n)
        for (std::uint8_t id : shapesForVertexCount(n)) EXPECT_EQ(idealShapeVertices(id).size(), n + 1);
    EXPECT_EQ(shapeLabel(20), "OC-6");
    EXPECT_EQ(idealShapeVertices(0).size(), 1u);
}

TEST(ShapeMeasureTest, MismatchedSizesGiveOneHundredAndKeepTheCopy) {
    std::mt19937 rng(3);
    const auto points = placed(20, rng);  // 7 points
    ShapeMeasure m;
    m.setPoints(points);
    m.setReferenceShape(15);  // 6 points
    EXPECT_EQ(m.computeExhaustive(), 100.0);
    EXPECT_EQ(m.rmsd, 0.0);
    EXPECT_EQ(m.fitted, points);
}

TEST(ShapeMeasureTest, DistinguishesTheShapesOfOneCoordinationNumber) {
    std::mt19937 rng(5);
    const auto octahedron = placed(20, rng);
    ShapeMeasure prepared;
    prepared.setPoints(octahedron);
    for (std::uint8_t id : shapesForVertexCount(6)) {
        ShapeMeasure row = prepared;
        row.setReferenceShape(id);
        const double value = row.computeExhaustive();
        if (id == 20) EXPECT_NEAR(value, 0.0, 1e-8);
        else EXPECT_GT(value, 1.0) << shapeLabel(id);
    }
}

// The early-stopping question answers exactly what the full search's value says, at the
// limit itself too, for ideal, distorted and shapeless environments of two to six ligands.
TEST(ShapeMeasureTest, CloseMatchingQuestionAgreesWithTheSearch) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.25);
    std::uniform_real_distribution<double> anywhere(-2.0, 2.0);
    for (std::size_t ligands = 2; ligands <= 6; ++ligands) {
        const std::vector<std::uint8_t> shapes = shapesForVertexCount(ligands);
        for (int form = 0; form < 3; ++form) {
            std::vector<Point> points = placed(shapes.front(), rng);
            for (std::size_t i = 1; i < points.size(); ++i)
                for (double& x : points[i]) x += form == 1 ? noise(rng) : form == 2 ? anywhere(rng) : 0.0;
            ShapeMeasure prepared;
            prepared.setPoints(points);
            for (std::uint8_t id : shapes) {
                ShapeMeasure row = prepared;
                row.setReferenceShape(id);
                const double value = ShapeMeasure(row).computeExhaustive();
                for (const double limit : {0.0, value, std::nextafter(value, -1.0), 1.0, 5.0, 30.0, 100.0}) {
                    EXPECT_EQ(row.anyMatchingWithin(limit), value <= limit)
                        << ligands << " " << form << " " << shapeLabel(id) << " " << limit;
                }
                // The first matching alone never claims more than the whole search finds.
                if (row.anyMatchingWithin(5.0, 1)) {
                    EXPECT_LE(value, 5.0) << shapeLabel(id);
                }
            }
        }
    }
}

// A visit that keeps the lowest measure, with that lowest as the ceiling, skips the fits the
// bound rules out and still ends on the search's own value to the last bit: for ideal,
// distorted, flat (where the bound is exact) and shapeless environments of two to seven
// ligands, against every shape of their size.
TEST(ShapeMeasureTest, LoweringCeilingVisitEndsOnTheSearchValue) {
    std::mt19937 rng(23);
    for (std::size_t ligands = 2; ligands <= 7; ++ligands) {
        const std::vector<std::uint8_t> shapes = shapesForVertexCount(ligands);
        for (const Form form : {Ideal, Distorted, Flat, Shapeless}) {
            const std::vector<Point> points = environment(shapes, form, rng);
            ShapeMeasure row;
            row.setPoints(points);
            for (std::uint8_t id : shapes) {
                row.setReferenceShape(id);
                const double value = ShapeMeasure(row).computeExhaustive();
                double lowest = 100.0;
                std::size_t visits = 0;
                row.visitMeasures(
                    [&](double m) {
                        ++visits;
                        lowest = std::min(lowest, m);
                        return false;
                    },
                    lowest);
                EXPECT_EQ(lowest, value) << ligands << " " << form << " " << shapeLabel(id);
                std::size_t matchings = 1;
                for (std::size_t k = 2; k <= ligands; ++k) matchings *= k;
                EXPECT_EQ(visits, matchings) << "every matching is reported, fitted or bounded";
            }
        }
    }
}

// Matchings taken one at a time come in the search's order and number, their fits give the
// search's value, and the limit worked out without a fit never lies above the fit, whichever
// ceiling stops its steps early: for ideal, distorted, flat and shapeless environments of
// two to six ligands, against every shape of their size.
TEST(ShapeMeasureTest, OneMatchingAtATimeBoundsAndFitsAsTheSearch) {
    std::mt19937 rng(31);
    for (std::size_t ligands = 2; ligands <= 6; ++ligands) {
        const std::vector<std::uint8_t> shapes = shapesForVertexCount(ligands);
        for (const Form form : {Ideal, Distorted, Flat, Shapeless}) {
            const std::vector<Point> points = environment(shapes, form, rng);
            ShapeMeasure row;
            row.setPoints(points);
            for (std::uint8_t id : shapes) {
                row.setReferenceShape(id);
                const double value = ShapeMeasure(row).computeExhaustive();
                double lowest = 100.0;
                std::size_t matchings = 0;
                for (ShapeMeasure::Matching m = row.firstMatching(); m.valid; ShapeMeasure::nextMatching(m)) {
                    ++matchings;
                    double fit = 100.0;
                    ASSERT_TRUE(row.fitMeasure(m, fit));
                    lowest = std::min(lowest, fit);
                    for (const double ceiling : {0.0, 0.5 * fit, std::nextafter(fit, -1.0), fit, 5.0, 50.0, 99.9, 100.0})
                        EXPECT_LE(row.lowerLimit(m, ceiling), fit)
                            << ligands << " " << form << " " << shapeLabel(id) << " " << ceiling;
                }
                EXPECT_EQ(lowest, value) << ligands << " " << form << " " << shapeLabel(id);
                std::size_t expected = 1;
                for (std::size_t k = 2; k <= ligands; ++k) expected *= k;
                EXPECT_EQ(matchings, expected);
            }
        }
    }
    ShapeMeasure mismatched;
    mismatched.setPoints(placed(20, rng));
    mismatched.setReferenceShape(15);
    EXPECT_FALSE(mismatched.firstMatching().valid);
}

// Orbits of the reference's rotations: as many as the matchings over the order of the
// shape's proper rotation group, and within one orbit every fit agrees and the orbit's
// limit lies below each of them, for distorted and shapeless environments.
TEST(ShapeMeasureTest, MatchingsOfOneOrbitFitAlike) {
    const std::vector<std::pair<const char*, std::size_t>> counts{
        {"L-2", 1},   {"vT-2", 1},   {"vOC-2", 1},  {"vTP-2", 1},    {"TP-3", 1},   {"vT-3", 2},
        {"fac-vOC-3", 2}, {"mer-vOC-3", 3}, {"SP-4", 3}, {"T-4", 2}, {"SS-4", 12}, {"vTBPY-4", 8},
        {"TBPY-5", 20}, {"SPY-5", 30}, {"OC-6", 30}, {"TPR-6", 120}};
    std::mt19937 rng(41);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::uniform_real_distribution<double> anywhere(-2.0, 2.0);
    for (const auto& [label, count] : counts) {
        std::uint8_t id = 0;
        for (std::uint8_t k = 1; k <= kShapeCount && id == 0; ++k)
            if (shapeLabel(k) == label) id = k;
        ASSERT_NE(id, 0) << label;
        const MatchingOrbits& orbits = matchingOrbits(id);
        EXPECT_EQ(orbits.count, count) << label;
        for (const bool shapeless : {false, true}) {
            std::vector<Point> points = placed(id, rng);
            for (std::size_t i = 1; i < points.size(); ++i)
                for (double& x : points[i]) x += shapeless ? anywhere(rng) : noise(rng);
            ShapeMeasure row;
            row.setPoints(points);
            row.setReferenceShape(id);
            std::vector<double> lowest(orbits.count, 100.0), highest(orbits.count, 0.0), limit(orbits.count, 0.0);
            for (ShapeMeasure::Matching m = row.firstMatching(); m.valid; ShapeMeasure::nextMatching(m)) {
                ASSERT_LT(m.rank, orbits.orbitOf.size());
                const std::size_t o = orbits.orbitOf[m.rank];
                double fit = 100.0;
                ASSERT_TRUE(row.fitMeasure(m, fit));
                lowest[o] = std::min(lowest[o], fit);
                highest[o] = std::max(highest[o], fit);
                if (limit[o] == 0.0) limit[o] = row.orbitLowerLimit(m, 100.0 - 1e-9);
            }
            for (std::size_t o = 0; o < orbits.count; ++o) {
                EXPECT_NEAR(lowest[o], highest[o], 2e-4) << label << " orbit " << o;  // 200 times the room in c
                EXPECT_LE(limit[o], lowest[o]) << label << " orbit " << o;
            }
        }
    }
    EXPECT_TRUE(matchingOrbits(static_cast<std::uint8_t>(shapesForVertexCount(8).front())).orbitOf.empty());
}

}  // namespace
