/*
 * Feeds small sets of typed points to the point group detector and compares the symbol it finds
 * with the known group. A point's type counts as much as its position, and the tolerance decides
 * which deviations still pass as symmetric. The hand-made cases cover small sets, close axes,
 * counts and flags; a parameterised test then runs the whole range of catalogue shapes through the
 * same helpers.
 */
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "scene/analysis/PointGroupDetector.h"
#include "scene/analysis/ShapeCatalogue.h"

namespace {

using Vec = std::array<double, 3>;

PointGroupDetector detectorOf(std::initializer_list<std::pair<Vec, std::uint8_t>> points) {
    PointGroupDetector d;
    for (const auto& [p, t] : points) d.points.push_back({p, t});
    return d;
}

// A failed detection becomes "(none)", so it can stand in a table of expected symbols; out is then
// left as it was.
std::string groupOf(const PointGroupDetector& d, double tolerance, PointGroupResult* out = nullptr) {
    PointGroupResult r;
    if (!d.detect(r, tolerance)) return "(none)";
    if (out != nullptr) *out = r;
    return std::string(pointGroupSymbol(r.groupIndex));
}

struct GroupCase {
    const char* name;
    PointGroupDetector detector;
    double tolerance;
    const char* group;
};

// Height of the outer vertices of a triangle on the unit circle: (1, 0) and (-0.5, ±0.866) are
// 120° apart.
const double s3 = std::sqrt(3.0) / 2.0;

TEST(PointGroupDetectorTest, SmallDonorSets) {
    // The tolerance is a distance. Two unlike points 1.2 apart cannot be exchanged, but at 0.005
    // apart with tolerance 0.01 they pass as D∞h. In the same way a square's centre lifted by
    // 0.003 keeps the horizontal mirror, while 0.03 loses it and leaves C4v.
    const GroupCase cases[] = {
        {"OnePoint", detectorOf({{{1, 2, 3}, 6}}), 0.01, "D∞h"},
        {"TwoLikePoints", detectorOf({{{0, 0, 0}, 6}, {{1.2, 0, 0}, 6}}), 0.01, "D∞h"},
        {"TwoUnlikePoints", detectorOf({{{0, 0, 0}, 6}, {{1.2, 0, 0}, 8}}), 0.01, "C∞v"},
        {"TwoUnlikePointsWithinTolerance", detectorOf({{{0, 0, 0}, 6}, {{0.005, 0, 0}, 8}}), 0.01, "D∞h"},
        {"Water", detectorOf({{{0, 0, 0}, 8}, {{0.757, 0.586, 0}, 1}, {{-0.757, 0.586, 0}, 1}}), 0.01, "C2v"},
        {"TrigonalPyramid", detectorOf({{{0, 0, 0.4}, 7}, {{1, 0, 0}, 1}, {{-0.5, s3, 0}, 1}, {{-0.5, -s3, 0}, 1}}), 0.01, "C3v"},
        {"TrigonalPlanar", detectorOf({{{0, 0, 0}, 5}, {{1, 0, 0}, 9}, {{-0.5, s3, 0}, 9}, {{-0.5, -s3, 0}, 9}}), 0.01, "D3h"},
        {"Square", detectorOf({{{0, 0, 0}, 78}, {{1, 0, 0}, 17}, {{0, 1, 0}, 17}, {{-1, 0, 0}, 17}, {{0, -1, 0}, 17}}), 0.01, "D4h"},
        {"SquareCentre3mOutOfPlane", detectorOf({{{0, 0, 0.003}, 78}, {{1, 0, 0}, 17}, {{0, 1, 0}, 17}, {{-1, 0, 0}, 17}, {{0, -1, 0}, 17}}), 0.01, "D4h"},
        {"SquareCentre30mOutOfPlane", detectorOf({{{0, 0, 0.03}, 78}, {{1, 0, 0}, 17}, {{0, 1, 0}, 17}, {{-1, 0, 0}, 17}, {{0, -1, 0}, 17}}), 0.01, "C4v"},
        {"NoSymmetry", detectorOf({{{0, 0, 0}, 6}, {{1, 0, 0}, 1}, {{0, 1.3, 0}, 8}, {{0, 0, 1.7}, 9}}), 0.01, "C1"},
        // Not linear by the cosine test, yet no cross product exceeds the tolerance.
        {"NearlyCollinear", detectorOf({{{-1, 0, 0}, 6}, {{1, 0, 0}, 6}, {{2, 0.001, 0}, 6}}), 0.01, "(none)"},
    };
    for (const GroupCase& c : cases) EXPECT_EQ(groupOf(c.detector, c.tolerance), c.group) << c.name;
}

// Axes 15° apart are distinct elements at every offered tolerance: a regular dodecagon
// around its centre keeps all twelve twofold axes in its plane.
TEST(PointGroupDetectorTest, CloseAxesStayDistinctAtCoarseTolerances) {
    PointGroupDetector dodecagon;
    dodecagon.points.push_back({{0, 0, 0}, 26});
    for (int n = 0; n < 12; ++n) {
        // Vertices sit every 30°. Twofold axes run through six vertex pairs and six edge midpoint
        // pairs, which puts neighbouring axes 15° apart.
        const double a = n * std::numbers::pi / 6.0;
        dodecagon.points.push_back({{2.0 * std::cos(a), 2.0 * std::sin(a), 0.0}, 8});
    }
    for (const double tolerance : {0.1, 0.05, 0.01, 0.001, 0.0001}) {
        PointGroupResult r;
        EXPECT_EQ(groupOf(dodecagon, tolerance, &r), "D12h") << tolerance;
        // Twelve vertical mirrors and the plane of the ring.
        EXPECT_EQ(r.mirrorCount, 13) << tolerance;
    }
    // Slightly off the ideal (0.02 Å), the coarse tolerances still see the symmetry.
    PointGroupDetector rough = dodecagon;
    // Starts at 1 to leave the centre in place. Vertices go alternately up and down by 0.01, so
    // neighbours differ by 0.02 in height; strictly that ring has lost its horizontal mirror, and
    // only the tolerance of 0.05 brings D12h back.
    for (std::size_t n = 1; n < rough.points.size(); ++n) rough.points[n].position[2] += (n % 2 ? 0.01 : -0.01);
    EXPECT_EQ(groupOf(rough, 0.05), "D12h");
}

TEST(PointGroupDetectorTest, CountsAndFlags) {
    PointGroupResult r;
    const auto square = detectorOf({{{0, 0, 0}, 78}, {{1, 0, 0}, 17}, {{0, 1, 0}, 17}, {{-1, 0, 0}, 17}, {{0, -1, 0}, 17}});
    ASSERT_EQ(groupOf(square, 0.01, &r), "D4h");
    EXPECT_EQ(r.isPlanar, 1);
    EXPECT_EQ(r.pointCount, 5u);
    EXPECT_EQ(r.typeCount, 2u);
    EXPECT_EQ(r.operationCount, 16);  // the order of D4h
    EXPECT_EQ(r.maxRotationOrder, 4);
    EXPECT_EQ(r.hasInversion, 1);
    // Elements come grouped by kind, in the order of the enumeration.
    for (std::size_t i = 1; i < r.elements.size(); ++i)
        EXPECT_LE(static_cast<int>(r.elements[i - 1].kind), static_cast<int>(r.elements[i].kind));
    const auto lifted = detectorOf({{{0, 0, 0.003}, 78}, {{1, 0, 0}, 17}, {{0, 1, 0}, 17}, {{-1, 0, 0}, 17}, {{0, -1, 0}, 17}});
    ASSERT_EQ(groupOf(lifted, 0.01, &r), "D4h");
    // Planarity is judged more strictly than symmetry: a lift of 0.003 passes the 0.01 match for
    // D4h yet clears the flag.
    EXPECT_EQ(r.isPlanar, 0);
    const auto line = detectorOf({{{0, 0, 0}, 6}, {{1.2, 0, 0}, 8}});
    ASSERT_EQ(groupOf(line, 0.01, &r), "C∞v");
    EXPECT_EQ(r.isLinear, 1);
    // C∞v has infinitely many operations, which the count reports as -1.
    EXPECT_EQ(r.operationCount, -1);
    EXPECT_EQ(r.improperRotationCount, 0);
    PointGroupDetector empty;
    // r still holds the two points of the line, so the zero below shows that a failed detection
    // also overwrites the old result.
    EXPECT_FALSE(empty.detect(r, 0.01));
    EXPECT_EQ(r.pointCount, 0u);
}

TEST(PointGroupDetectorTest, SymbolTable) {
    // Indices 0 and 85 read as C1 just like index 1, so the symbol alone does not tell a found C1
    // from an index without a group.
    EXPECT_EQ(pointGroupSymbol(0), "C1");
    EXPECT_EQ(pointGroupSymbol(1), "C1");
    EXPECT_EQ(pointGroupSymbol(85), "C1");
    EXPECT_EQ(pointGroupSymbol(84), "SO(3)");
    EXPECT_EQ(pointGroupSymbol(24), "C2v");
    EXPECT_EQ(pointGroupSymbol(55), "D4h");
    EXPECT_EQ(pointGroupSymbol(81), "Ih");
}

class CatalogueSymmetryTest : public ::testing::TestWithParam<int> {};

// Each ideal set, its centre of one type and its vertices of another, has the point
// group its catalogue row names.
TEST_P(CatalogueSymmetryTest, IdealShapeHasItsCataloguedGroup) {
    const auto id = static_cast<std::uint8_t>(GetParam());
    const auto v = idealShapeVertices(id);
    PointGroupDetector d;
    // Vertex 0 is the centre and gets its own type, so no operation can exchange it with an outer
    // vertex.
    for (std::size_t i = 0; i < v.size(); ++i) d.points.push_back({v[i], static_cast<std::uint8_t>(i == 0 ? 26 : 8)});
    EXPECT_EQ(groupOf(d, 0.01), shapePointGroup(id)) << shapeLabel(id);
}

// Range leaves out its end, so the ids run from 1 to 88.
INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueSymmetryTest, ::testing::Range(1, 89),
                         [](const ::testing::TestParamInfo<int>& row) {
                             std::string name = std::to_string(row.param) + "_" +
                                                std::string(shapeLabel(static_cast<std::uint8_t>(row.param)));
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique; the leading id keeps two labels apart
                             // that become equal once their symbols are replaced.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
