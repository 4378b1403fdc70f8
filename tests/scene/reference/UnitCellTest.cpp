/*
 * Exercises Scene::UnitCellContext through its public fields, along with the free functions
 * formatCellValue and sameSymmetryOperation. Lengths and angles go in through the constructor or
 * setParameters, and the tests read back the volume, matrices and reciprocal values derived from
 * them. The setting code fills the operator and Wyckoff lists, and setSpaceGroup replaces those
 * without touching the cell lengths. Uncertainties are plain fields assigned afterwards, so a test
 * has to call computeVolume or formatCellParameters before it reads volumeESD or text.
 */
#include "scene/reference/UnitCell.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.141592653589793;

// Element (row i, column j) of a column-major matrix.
double at(const std::array<double, 9>& m, int i, int j) { return m[3 * j + i]; }

TEST(UnitCellTest, DefaultCellIsTheNonPeriodicPlaceholder) {
    const Scene::UnitCellContext cell;
    EXPECT_EQ(cell.settingCode, 0);
    ASSERT_EQ(cell.operators.size(), 1u);
    ASSERT_EQ(cell.inverseOperators.size(), 1u);
    ASSERT_EQ(cell.reducedOperators.size(), 1u);
    ASSERT_EQ(cell.operatorTexts.size(), 1u);
    EXPECT_EQ(cell.operatorTexts[0], "x, y, z");
    EXPECT_TRUE(cell.wyckoffRecords.empty());
    EXPECT_EQ(cell.dimensions, (std::array<double, 3>{1.0, 1.0, 1.0}));
    // Angles are held in radians, so this is 90 degrees, while the constructor and setParameters
    // take degrees.
    EXPECT_EQ(cell.angles[0], 1.5707963267948966);
    EXPECT_EQ(cell.volume, 1.0);
    EXPECT_EQ(cell.inverseVolume, 1.0);
    EXPECT_EQ(cell.inverseVolumeSquared, 1.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(cell.reciprocalDimensions[i], 1.0);
        EXPECT_DOUBLE_EQ(cell.reciprocalAngles[i], kPi / 2.0);
    }
    EXPECT_TRUE(cell.text.empty());
}

TEST(UnitCellTest, SettingsComeFromTheTable) {
    Scene::UnitCellContext cell(1400, 5.0, 6.0, 7.0, 90.0, 100.0, 90.0);
    ASSERT_EQ(cell.operators.size(), 4u);
    // The texts use the Unicode minus sign U+2212 before a coordinate but an ASCII hyphen in a
    // negative shift such as "y-1/2", so a plain "-x" would not compare equal.
    EXPECT_EQ(cell.operatorTexts[1], "\u2212x, y+1/2, \u2212z+1/2");
    // Undoing y+1/2 gives y-1/2, which is kept as it is and not wrapped to y+1/2. The z part,
    // 1/2-z, is its own inverse.
    EXPECT_EQ(cell.inverseOperatorTexts[1], "\u2212x, y-1/2, \u2212z+1/2");
    EXPECT_EQ(cell.reducedOperatorTexts.size(), 4u);
    // One record per triplet, not per letter: 4 for e plus 2 each for d, c, b and a makes 12.
    ASSERT_EQ(cell.wyckoffRecords.size(), 12u);
    EXPECT_EQ(cell.wyckoffRecords.front().letter, 'a');  // most special first
    EXPECT_EQ(cell.wyckoffRecords.back().letter, 'e');

    cell.setSpaceGroup(23001);
    EXPECT_EQ(cell.settingCode, 23001);
    EXPECT_EQ(cell.operatorTexts, (std::vector<std::string>{"x, y, z"}));
    EXPECT_EQ(cell.inverseOperatorTexts, (std::vector<std::string>{"x, y, z"}));
    EXPECT_EQ(cell.reducedOperatorTexts, (std::vector<std::string>{"x, y, z"}));
    EXPECT_TRUE(cell.wyckoffRecords.empty());
    EXPECT_EQ(cell.dimensions[2], 7.0);  // parameters untouched

    cell.setSpaceGroup(22500);
    EXPECT_EQ(cell.operators.size(), 192u);
    // The reduced list leaves out the centring copies: 192 operators over 4 lattice points leave
    // 48.
    EXPECT_EQ(cell.reducedOperators.size(), 48u);
    EXPECT_EQ(cell.wyckoffRecords.size(), 624u);
}

TEST(UnitCellTest, RightAnglesGiveAnExactlyDiagonalMatrix) {
    const Scene::UnitCellContext cell(100, 3.0, 4.0, 5.0, 90.0, 90.0, 90.0);
    const std::array<double, 9> expected{3.0, 0.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 5.0};
    // Compared bit for bit on purpose. The cosine of pi/2 in double precision is about 6e-17, not
    // 0, so right angles must not leave that residue in the off-diagonal elements.
    EXPECT_EQ(cell.orthogonalisation, expected);
    EXPECT_EQ(at(cell.fractionalisation, 0, 1), 0.0);
    EXPECT_EQ(at(cell.fractionalisation, 0, 2), 0.0);
    EXPECT_EQ(at(cell.fractionalisation, 1, 2), 0.0);
}

TEST(UnitCellTest, MonoclinicCellDerivedValues) {
    const Scene::UnitCellContext cell(1400, 5.0, 6.0, 7.0, 90.0, 100.0, 90.0);
    // With only beta oblique, V = abc·sin(beta) = 210 · 0.984808. In the same way a* = 1/(5 ·
    // 0.984808) = 0.203085 and beta* = 180 - 100 = 80 degrees.
    EXPECT_NEAR(cell.volume, 206.8096, 1e-4);
    EXPECT_NEAR(cell.reciprocalDimensions[0], 0.203085, 1e-6);
    EXPECT_NEAR(cell.reciprocalAngles[1] * 180.0 / kPi, 80.0, 1e-9);
    // The third column is the c axis: x = 7·cos(100°) = -1.21554 and z = 7·sin(100°) = 6.89365,
    // with b along y.
    EXPECT_NEAR(at(cell.orthogonalisation, 0, 2), -1.21554, 1e-5);
    EXPECT_EQ(at(cell.orthogonalisation, 1, 2), 0.0);
    EXPECT_NEAR(at(cell.orthogonalisation, 2, 2), 6.89365, 1e-5);

    // 1/d² of (1, 0, 0) from the metric.
    const double inverseD2 = cell.reciprocalMetric[0] * cell.inverseVolumeSquared;
    // The metric is stored without the division by V²: its first element is (bc)² = 42² = 1764
    // here, and 1764 / 206.8096² = 0.041244, whose inverse root is a·sin(beta) = 4.92404.
    EXPECT_NEAR(1.0 / std::sqrt(inverseD2), 4.92404, 1e-5);

    // O·F is the identity; the reciprocal axes are Fᵀ.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += at(cell.orthogonalisation, i, k) * at(cell.fractionalisation, k, j);
            // The product carries rounding and needs a tolerance, whereas the transposed matrices
            // below must hold the very same doubles.
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
            EXPECT_EQ(at(cell.reciprocalAxes, i, j), at(cell.fractionalisation, j, i));
            EXPECT_EQ(at(cell.orthogonalisationTransposed, i, j), at(cell.orthogonalisation, j, i));
        }

    const auto p = cell.fractionalToCartesian({0.5, 0.5, 0.5});
    EXPECT_NEAR(p[0], 0.5 * 5.0 - 0.5 * 1.21554, 1e-5);
    EXPECT_NEAR(p[1], 3.0, 1e-12);
    EXPECT_NEAR(p[2], 0.5 * 6.89365, 1e-5);
}

TEST(UnitCellTest, DegenerateCellsKeepIdentityAndUnitInverses) {
    const Scene::UnitCellContext flat(100, 0.0, 1.0, 1.0, 90.0, 90.0, 90.0);
    const std::array<double, 9> identity{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    EXPECT_EQ(flat.fractionalisation, identity);
    // The true volume of 0 stays visible, while its inverses fall back to 1 so that code
    // multiplying by them never meets an infinity.
    EXPECT_EQ(flat.volume, 0.0);
    EXPECT_EQ(flat.inverseVolume, 1.0);
    EXPECT_EQ(flat.inverseVolumeSquared, 1.0);

    // Impossible angles are stored, not rejected: the volume is not a number.
    const Scene::UnitCellContext impossible(100, 10.0, 10.0, 10.0, 60.0, 60.0, 170.0);
    // With cosines 0.5, 0.5 and -0.9848 the term under the volume's square root is 1 - 0.25 - 0.25
    // - 0.9698 - 0.4924, about -0.96, hence the NaN.
    EXPECT_TRUE(std::isnan(impossible.volume));
    EXPECT_EQ(impossible.fractionalisation, identity);
}

TEST(UnitCellTest, ParameterTexts) {
    struct Case {
        double a, b, c, alpha, beta, gamma;
        // In the order a, b, c, alpha, beta, gamma. The angle entries are in degrees, unlike the
        // stored angles: 0.02 on 100 prints as 100.00(2).
        std::array<double, 6> esd;
        const char* text;
    };
    // Without any uncertainty the lengths get three decimals. Once one parameter has an
    // uncertainty, a length without its own prints bare, so 6 gives "6" and not "6.000".
    const Case cases[] = {
        {1, 1, 1, 90, 90, 90, {}, "1.000, 1.000, 1.000, 90, 90, 90"},
        {4.9, 4.9, 5.4, 90, 90, 120, {}, "4.900, 4.900, 5.400, 90, 90, 120"},
        {3, 3, 3, 109.4712, 109.4712, 109.4712, {}, "3.000, 3.000, 3.000, 109.5, 109.5, 109.5"},
        {5.4321, 6, 7, 90, 100, 90, {0.0015, 0, 0.003, 0, 0.02, 0},
         "5.4321(15), 6, 7.000(3), 90, 100.00(2), 90"},
        {5.4321, 6, 7, 90, 90, 90, {0.003, 0, 0, 0, 0, 0}, "5.432(3), 6, 7, 90, 90, 90"},
    };
    for (const Case& c : cases) {
        Scene::UnitCellContext cell(100, c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
        cell.dimensionsESD = {c.esd[0], c.esd[1], c.esd[2]};
        cell.anglesESD = {c.esd[3], c.esd[4], c.esd[5]};
        // Must follow the two assignments above, since the text is built from the uncertainties
        // present at the time of the call.
        cell.formatCellParameters();
        EXPECT_EQ(cell.text, c.text);
    }
}

TEST(UnitCellTest, CellValueDecimalsFollowTheUncertainty) {
    struct Case {
        double value, esd;
        int maxDecimals;
        const char* text;
    };
    // An uncertainty leading with 1 keeps two digits, as in (15), and 0.003 keeps one. Zero,
    // negative and NaN count as no uncertainty and give three decimals; one too small for
    // maxDecimals loses its bracket. The exact ties 12.25 and 1234.5 round to the even digit,
    // giving 12.2 and 1234, while the uncertainty 0.25 rounds up to (3).
    const Case cases[] = {
        {5.4321, 0.0015, 4, "5.4321(15)"}, {5.4321, 0.003, 4, "5.432(3)"},  {5.4321, 0.0, 4, "5.432"},
        {5.4321, -1.0, 4, "5.432"},        {5.4321, 0.00001, 4, "5.4321"},  {1234.5, 30.0, 4, "1234(30)"},
        {12.25, 0.25, 4, "12.2(3)"},     {5.4321, NAN, 4, "5.432"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatCellValue(c.value, c.esd, c.maxDecimals), c.text) << c.value;
}

TEST(UnitCellTest, VolumeUncertainty) {
    Scene::UnitCellContext cell(100, 10.0, 10.0, 10.0, 90.0, 90.0, 90.0);
    cell.dimensionsESD = {0.01, 0.0, 0.0};
    cell.computeVolume();
    EXPECT_NEAR(cell.volumeESD, 1.0, 1e-12);  // V·σa/a = 1000 · 0.001
    cell.dimensionsESD = {};
    cell.anglesESD = {0.0, 0.0, 0.0};
    // Recomputing has to overwrite the earlier result of 1.0, not keep or add to it.
    cell.computeVolume();
    EXPECT_EQ(cell.volumeESD, 0.0);
}

TEST(UnitCellTest, SetParametersClearsUncertaintiesAndText) {
    Scene::UnitCellContext cell(100, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
    cell.dimensionsESD = {0.1, 0.1, 0.1};
    cell.anglesESD = {0.1, 0.1, 0.1};
    cell.computeVolume();
    cell.formatCellParameters();
    // Makes sure there is something to clear; otherwise the zero expected after setParameters
    // would prove nothing.
    ASSERT_GT(cell.volumeESD, 0.0);
    cell.setParameters(6.0, 6.0, 6.0, 90.0, 90.0, 90.0);
    EXPECT_EQ(cell.dimensionsESD, (std::array<double, 3>{}));
    EXPECT_EQ(cell.anglesESD, (std::array<double, 3>{}));
    EXPECT_EQ(cell.volumeESD, 0.0);
    EXPECT_TRUE(cell.text.empty());
    EXPECT_DOUBLE_EQ(cell.volume, 216.0);
    EXPECT_DOUBLE_EQ(cell.reciprocalDimensions[0], 1.0 / 6.0);
}

TEST(UnitCellTest, MoveEmptiesTheSourceListsAndCopiesTheRest) {
    Scene::UnitCellContext source(100, 2.0, 3.0, 4.0, 90.0, 90.0, 90.0);
    source.formatCellParameters();
    Scene::UnitCellContext target;
    target = std::move(source);
    EXPECT_EQ(target.settingCode, 100);
    EXPECT_EQ(target.operators.size(), target.operatorTexts.size());
    EXPECT_EQ(target.text, "2.000, 3.000, 4.000, 90, 90, 90");
    EXPECT_DOUBLE_EQ(target.volume, 24.0);
    // Reading the source after the move is intended: its lists must be empty, not merely in some
    // valid state.
    EXPECT_TRUE(source.operators.empty());
    EXPECT_TRUE(source.operatorTexts.empty());
    EXPECT_TRUE(source.wyckoffRecords.empty());
}

TEST(UnitCellTest, SameSymmetryOperationAllowsOneLatticeVector) {
    struct Case {
        double t1, t2;
        bool same;
    };
    // Translations match when they differ by 0 or by one lattice vector either way, within a
    // tolerance that accepts 0.0008 and refuses 0.002. So 0.25 and 1.2496 agree, being 0.0004
    // short of a full step, but 0 and 2 do not.
    const Case cases[] = {{0.0, 0.9995, true}, {0.25, 1.2496, true}, {0.0, 2.0, false},
                          {0.5, 0.5008, true}, {0.5, 0.502, false},  {0.0, -1.0, true}};
    for (const Case& c : cases) {
        SymmetryOperation a, b;
        a.translation = {c.t1, 0.0, 0.0};
        b.translation = {c.t2, 0.0, 0.0};
        EXPECT_EQ(sameSymmetryOperation(a, b), c.same) << c.t1 << " " << c.t2;
    }
    SymmetryOperation a, b;
    // Flips the middle diagonal element with equal translations, so the rotation part alone must
    // tell the two apart.
    b.rotation[4] = -1.0;
    EXPECT_FALSE(sameSymmetryOperation(a, b));
}

}  // namespace
