/*
 * Checks the powder pattern from the unit cell to the drawn curve. Reflections are generated
 * inside an index box, merged into families with a multiplicity, given structure factors and
 * intensities from the atoms, then binned on an angular grid and broadened into a profile. The
 * stages hand data on through the fields of one PowderPattern, so they must run in that order. The
 * expected values come from Bragg's law, direct sums, symmetry arguments and a second description
 * of the same crystal. Reflection angles are in radians, while the grid limits, step and width are
 * in degrees.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "scene/analysis/PowderPattern.h"
#include "scene/analysis/StructureFactors.h"
#include "scene/components/AtomComponents.h"
#include "scene/operations/OperationsTestSupport.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"

namespace {

constexpr double copperKAlpha1 = 1.540593;

struct Site {
    std::uint8_t element;
    double x, y, z;
};

// Every image of the sites under the setting's operators, once each inside [0, 1).
void expand(std::int16_t setting, const std::vector<Site>& sites, std::vector<ScatteringAtom>& atoms,
            std::vector<FormFactorCoefficients>& coefficients) {
    const SpaceGroupSetting& row = findSpaceGroupSetting(setting);
    for (const Site& s : sites) {
        for (std::size_t n = 0; n < row.operatorCount; ++n) {
            const SymmetryOperation& op = row.operators[n];
            const double f[3] = {s.x, s.y, s.z};
            double p[3];
            for (int i = 0; i < 3; ++i) {
                p[i] = op.rotation[3 * i] * f[0] + op.rotation[3 * i + 1] * f[1] + op.rotation[3 * i + 2] * f[2] +
                       op.translation[i];
                // The small offset folds a coordinate that rounding left just under 1 back to 0:
                // 0.9999999999 becomes -1e-10 instead of staying at the far end of the cell.
                p[i] -= std::floor(p[i] + 1e-9);
            }
            // An atom on a symmetry element is reached by several operators but must scatter once.
            // The comparison is made modulo whole cells, so a difference of 0.9999999 counts as
            // 1e-7 and is a duplicate.
            const bool seen = std::any_of(atoms.begin(), atoms.end(), [&](const ScatteringAtom& a) {
                const double d[3] = {a.x - p[0], a.y - p[1], a.z - p[2]};
                return std::all_of(d, d + 3, [](double v) { return std::abs(v - std::round(v)) < 1e-6; });
            });
            if (seen) continue;
            atoms.push_back({p[0], p[1], p[2], 1.0});
            // Grows in step with atoms: entry i of one list belongs to entry i of the other.
            coefficients.push_back(lookupFormFactor(s.element, 0));
        }
    }
}

PowderPattern patternOf(const Scene::UnitCellContext& cell, double maxTwoTheta) {
    PowderPattern p;
    p.wavelength = copperKAlpha1;
    p.twoThetaMin = 0.0;
    p.twoThetaMax = maxTwoTheta;
    p.settingCode = cell.settingCode;
    p.dSpacing = cellDSpacing(cell);
    // The box is fitted last, when the wavelength, the angular range and the spacing function are
    // already in place.
    fitPowderIndexBox(p, cell);
    return p;
}

// Returns void because ASSERT_TRUE requires it. A failed assertion leaves only this helper, and
// the calling test goes on.
void run(PowderPattern& p, const std::vector<ScatteringAtom>& atoms, const std::vector<FormFactorCoefficients>& f,
         unsigned tasks = 0) {
    ASSERT_TRUE(p.generateReflections());
    ASSERT_TRUE(p.applyMultiplicities());
    computeStructureFactors(p, atoms, f, tasks);
}

// Gives the first family with these indices, or null. The pointer refers into p.mergedReflections
// and is valid only as long as that vector is not changed.
const MergedReflection* family(const PowderPattern& p, int h, int k, int l) {
    for (const MergedReflection& m : p.mergedReflections)
        if (m.h == h && m.k == k && m.l == l) return &m;
    return nullptr;
}

struct RockSalt {
    Scene::UnitCellContext cell{22500, 5.6402, 5.6402, 5.6402, 90, 90, 90};
    std::vector<ScatteringAtom> atoms;
    std::vector<FormFactorCoefficients> coefficients;
    // Face centring turns each of the two sites into four atoms, eight in the cell.
    RockSalt() { expand(22500, {{11, 0, 0, 0}, {17, 0.5, 0.5, 0.5}}, atoms, coefficients); }
};

TEST(PowderPatternTest, RockSaltPeaksFollowBraggsLawWithTheirMultiplicities) {
    RockSalt nacl;
    ASSERT_EQ(nacl.atoms.size(), 8u);
    PowderPattern p = patternOf(nacl.cell, 90.0);
    run(p, nacl.atoms, nacl.coefficients);
    struct Expected {
        int h, k, l;
        double twoTheta;
        int multiplicity;
    };
    // Multiplicities count permutations and signs: 1 1 1 has 8 sign choices, 2 0 0 has 3 places
    // times 2 signs, 3 1 1 has 3 times 8. Triples of mixed parity such as 1 0 0 or 2 1 0 are
    // missing because face centring extinguishes them, and the size check makes sure none slips
    // in.
    const Expected expected[] = {{1, 1, 1, 27.366, 8},  {2, 0, 0, 31.703, 6},  {2, 2, 0, 45.447, 12},
                                 {3, 1, 1, 53.867, 24}, {2, 2, 2, 56.472, 8},  {4, 0, 0, 66.226, 6},
                                 {3, 3, 1, 73.069, 24}, {4, 2, 0, 75.291, 24}, {4, 2, 2, 83.990, 24}};
    ASSERT_EQ(p.mergedReflections.size(), std::size(expected));
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        const Expected& e = expected[n];
        const MergedReflection& m = p.mergedReflections[n];
        EXPECT_EQ(m.index, n);
        EXPECT_TRUE(m.h == e.h && m.k == e.k && m.l == e.l) << m.h << m.k << m.l;
        EXPECT_EQ(m.multiplicity, e.multiplicity) << e.h << e.k << e.l;
        // Bragg: λ = 2 d sin θ with d = a / sqrt(h² + k² + l²).
        const double d = 5.6402 / std::sqrt(double(e.h * e.h + e.k * e.k + e.l * e.l));
        // For 1 1 1, d = 5.6402 / √3 = 3.2564 and sin θ = 1.540593 / 6.5127 = 0.23655, which gives
        // 2θ = 27.366°. The tight bound tests the arithmetic, the loose one below the rounded
        // table.
        EXPECT_NEAR(m.twoTheta * 180.0 / std::numbers::pi, 2.0 * std::asin(copperKAlpha1 / (2.0 * d)) * 180.0 / std::numbers::pi, 1e-9);
        EXPECT_NEAR(m.twoTheta * 180.0 / std::numbers::pi, e.twoTheta, 0.005);
    }
    // The reflections of a family sit together, each family once.
    std::size_t total = 0;
    for (const MergedReflection& m : p.mergedReflections) total += m.multiplicity;
    EXPECT_EQ(total, p.reflections.size());
}

// A cubic setting on a cell a hair off its metric: the reflections an operator relates
// but whose spacings differ are two families, each whole, and the normalisation sees
// every family at its full multiplicity.
TEST(PowderPatternTest, AnOffMetricCellSplitsAFamilyOnlyWhereTheSpacingDiffers) {
    RockSalt nacl;
    const Scene::UnitCellContext offMetric{22500, 5.6400, 5.6401, 5.6400, 90, 90, 90};
    PowderPattern p = patternOf(offMetric, 90.0);
    run(p, nacl.atoms, nacl.coefficients);
    std::vector<int> twoHundred;
    for (const MergedReflection& m : p.mergedReflections)
        if (m.h == 2 && m.k == 0 && m.l == 0) twoHundred.push_back(m.multiplicity);
    // The b axis is longer by 0.0001, so 0 2 0 and its mate have the larger spacing and come first
    // as a pair; the four along a and c follow. Both families carry the label 2 0 0, so the
    // indices alone do not identify a family here.
    EXPECT_EQ(twoHundred, (std::vector<int>{2, 4}));
    std::size_t total = 0;
    for (const MergedReflection& m : p.mergedReflections) total += m.multiplicity;
    EXPECT_EQ(total, p.reflections.size());
    // Every family's members share its spacing to the family rule.
    std::size_t at = 0;
    // The counter runs on across families because the reflections are stored in the order of the
    // merged list: 1 1 1 owns entries 0 to 7, the 0 2 0 pair 8 and 9, and so on.
    for (const MergedReflection& m : p.mergedReflections)
        for (std::uint16_t n = 0; n < m.multiplicity; ++n, ++at) EXPECT_LT(std::abs(p.reflections[at].d - m.d), 1e-8);
    // The strongest (2 0 0, four members) is 100; 1 1 1 stays near its on-metric 8.
    const MergedReflection* f111 = family(p, 1, 1, 1);
    ASSERT_NE(f111, nullptr);
    EXPECT_EQ(f111->multiplicity, 8);
    PowderPattern exact = patternOf(nacl.cell, 90.0);
    run(exact, nacl.atoms, nacl.coefficients);
    const double exactRatio = family(exact, 1, 1, 1)->intensity / family(exact, 2, 0, 0)->intensity;
    double strongest = 0;
    for (const MergedReflection& m : p.mergedReflections) strongest = std::max(strongest, m.intensity);
    // The exact 2 0 0 family has six members and the strongest one here has four, so the ratio to
    // it grows by 6 / 4. Dividing two intensities of one pattern cancels its scaling to 100.
    EXPECT_NEAR(f111->intensity / strongest, exactRatio * 6.0 / 4.0, 0.01);
}

TEST(PowderPatternTest, FamiliesAtOneSpacingKeepTheirMultiplicityRatio) {
    RockSalt nacl;
    PowderPattern p = patternOf(nacl.cell, 120.0);
    run(p, nacl.atoms, nacl.coefficients);
    // 5 1 1 and 3 3 3 share h² + k² + l² = 27, and 4 4 2 and 6 0 0 share 36. Within each pair the
    // angle and the structure factor are equal, so the intensities differ by multiplicity alone:
    // 24 / 8 = 3 and 24 / 6 = 4. Merging by spacing instead of by symmetry would lose this.
    const MergedReflection* f511 = family(p, 5, 1, 1);
    const MergedReflection* f333 = family(p, 3, 3, 3);
    const MergedReflection* f442 = family(p, 4, 4, 2);
    const MergedReflection* f600 = family(p, 6, 0, 0);
    ASSERT_TRUE(f511 && f333 && f442 && f600);
    EXPECT_EQ(f511->multiplicity, 24);
    EXPECT_EQ(f333->multiplicity, 8);
    EXPECT_NEAR(f511->intensity / f333->intensity, 3.0, 1e-9);
    EXPECT_NEAR(f442->intensity / f600->intensity, 4.0, 1e-9);
}

TEST(PowderPatternTest, StructureFactorsEqualADirectSum) {
    // A triclinic cell with partial occupancy and an ion, no symmetry to lean on.
    Scene::UnitCellContext cell(100, 4.1, 5.3, 6.2, 81, 97, 104);
    const std::vector<ScatteringAtom> atoms = {{0.1, 0.2, 0.3, 1.0}, {0.62, 0.11, 0.77, 0.5}, {0.35, 0.8, 0.05, 1.0}};
    const std::vector<FormFactorCoefficients> f = {lookupFormFactor(26, 3), lookupFormFactor(8, -1),
                                                   lookupFormFactor(6, 0)};
    PowderPattern p = patternOf(cell, 70.0);
    // Without scaling and angular factor the intensity is the bare |F|² times the multiplicity,
    // which the direct sum can reproduce.
    p.normalize = false;
    p.lorentzPolarization = false;
    run(p, atoms, f);
    // Keeps the loop below from passing on an empty or tiny list.
    ASSERT_GT(p.mergedReflections.size(), 50u);
    for (const MergedReflection& m : p.mergedReflections) {
        // The Gaussians of the form factor take sin θ / λ, and θ is half of the stored angle.
        const double s = std::sin(m.twoTheta / 2) / copperKAlpha1;
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const FormFactorCoefficients& c = f[i];
            const double f0 = c.a1 * std::exp(-c.b1 * s * s) + c.a2 * std::exp(-c.b2 * s * s) +
                              c.a3 * std::exp(-c.b3 * s * s) + c.a4 * std::exp(-c.b4 * s * s) + c.c;
            sum += atoms[i].occupancy * f0 *
                   std::polar(1.0, 2 * std::numbers::pi * (m.h * atoms[i].x + m.k * atoms[i].y + m.l * atoms[i].z));
        }
        EXPECT_NEAR(m.fReal, sum.real(), 1e-9);
        EXPECT_NEAR(m.fImag, sum.imag(), 1e-9);
        EXPECT_NEAR(m.fSquared, std::norm(sum), 1e-8);
        EXPECT_NEAR(m.intensity, std::norm(sum) * m.multiplicity, 1e-7);
        // The phase is in degrees, unlike twoTheta.
        EXPECT_NEAR(m.phase, std::arg(sum) * 180 / std::numbers::pi, 1e-6);
        EXPECT_EQ(m.multiplicity, 2);  // h k l with its Friedel mate
    }
}

TEST(PowderPatternTest, TaskCountDoesNotChangeTheResult) {
    RockSalt nacl;
    PowderPattern one = patternOf(nacl.cell, 150.0);
    // Copied before anything is generated, so both patterns go through all the stages themselves.
    PowderPattern sixteen = one;
    run(one, nacl.atoms, nacl.coefficients, 1);
    run(sixteen, nacl.atoms, nacl.coefficients, 16);
    ASSERT_EQ(one.mergedReflections.size(), sixteen.mergedReflections.size());
    // More families than tasks, so that sixteen tasks can each have work. The comparisons below
    // are exact: splitting the work must not alter even the last bit.
    ASSERT_GT(one.mergedReflections.size(), 16u);
    for (std::size_t n = 0; n < one.mergedReflections.size(); ++n) {
        EXPECT_EQ(one.mergedReflections[n].fReal, sixteen.mergedReflections[n].fReal);
        EXPECT_EQ(one.mergedReflections[n].fImag, sixteen.mergedReflections[n].fImag);
        EXPECT_EQ(one.mergedReflections[n].intensity, sixteen.mergedReflections[n].intensity);
    }
    // A job this small is not worth splitting and stays on one task.
    EXPECT_EQ(structureFactorTaskCount(100, 50), 1u);
}

TEST(PowderPatternTest, RhombohedralAndHexagonalAxesGiveOnePattern) {
    const double a = 3.1, c = 15.4;
    const std::vector<Site> sites = {{26, 0, 0, 0}, {8, 0, 0, 0.26}, {13, 0.5, 0, 0.5}};
    std::vector<ScatteringAtom> hexAtoms;
    std::vector<FormFactorCoefficients> hexF;
    expand(16600, sites, hexAtoms, hexF);
    // x_r = x + z, y_r = -x + y + z, z_r = -y + z (obverse), one third of the atoms.
    std::vector<ScatteringAtom> rhombAtoms;
    std::vector<FormFactorCoefficients> rhombF;
    for (std::size_t n = 0; n < hexAtoms.size(); ++n) {
        const ScatteringAtom& h = hexAtoms[n];
        // The hexagonal cell has three times the volume of the rhombohedral one. Its centring
        // point (2/3, 1/3, 1/3) maps to (1, 0, 0), a whole cell step, so three hexagonal atoms
        // fall on one and two of them are dropped below.
        double p[3] = {h.x + h.z, -h.x + h.y + h.z, -h.y + h.z};
        for (double& v : p) v -= std::floor(v + 1e-9);
        const bool seen = std::any_of(rhombAtoms.begin(), rhombAtoms.end(), [&](const ScatteringAtom& r) {
            return std::abs(r.x - p[0]) < 1e-6 && std::abs(r.y - p[1]) < 1e-6 && std::abs(r.z - p[2]) < 1e-6;
        });
        if (seen) continue;
        rhombAtoms.push_back({p[0], p[1], p[2], 1.0});
        rhombF.push_back(hexF[n]);
    }
    ASSERT_EQ(rhombAtoms.size() * 3, hexAtoms.size());
    // Edge and angle of the rhombohedral cell that spans the same lattice: for a = 3.1 and c =
    // 15.4 about 5.436 and 33.1°.
    const double ar = std::sqrt(3 * a * a + c * c) / 3;
    const double alpha = std::acos((2 * c * c - 3 * a * a) / (2 * (c * c + 3 * a * a))) * 180 / std::numbers::pi;

    PowderPattern hex = patternOf(Scene::UnitCellContext(16600, a, a, c, 90, 90, 120), 100.0);
    PowderPattern rhomb = patternOf(Scene::UnitCellContext(16601, ar, ar, ar, alpha, alpha, alpha), 100.0);
    run(hex, hexAtoms, hexF);
    run(rhomb, rhombAtoms, rhombF);
    ASSERT_EQ(hex.mergedReflections.size(), rhomb.mergedReflections.size());
    ASSERT_GT(hex.mergedReflections.size(), 20u);
    // The two axis systems label the same family with different indices, so the families are
    // paired by their place in the list, and only angle, multiplicity and intensity are compared.
    for (std::size_t n = 0; n < hex.mergedReflections.size(); ++n) {
        const MergedReflection& x = hex.mergedReflections[n];
        const MergedReflection& y = rhomb.mergedReflections[n];
        EXPECT_NEAR(x.twoTheta, y.twoTheta, 1e-9) << n;
        EXPECT_EQ(x.multiplicity, y.multiplicity) << x.h << ' ' << x.k << ' ' << x.l;
        EXPECT_NEAR(x.intensity, y.intensity, 1e-6) << x.h << ' ' << x.k << ' ' << x.l;
    }
}

TEST(PowderPatternTest, IdentityOnlyPairsFriedelMatesAndRejectsBadInput) {
    Scene::UnitCellContext cell(100, 5, 6, 7, 90, 90, 90);
    PowderPattern p = patternOf(cell, 40.0);
    ASSERT_TRUE(p.generateReflections());
    for (const Reflection& r : p.reflections) {
        EXPECT_FALSE(r.h == 0 && r.k == 0 && r.l == 0);
        // The sine of the Bragg angle; a spacing below half the wavelength could not diffract at
        // all.
        EXPECT_LE(copperKAlpha1 / (2 * r.d), 1.0);
    }
    ASSERT_TRUE(p.applyMultiplicities());
    // Even without any symmetry the reflections h k l and -h -k -l form one family.
    for (const MergedReflection& m : p.mergedReflections) EXPECT_EQ(m.multiplicity, 2);

    PowderPattern bad = p;
    bad.wavelength = 0.0;
    EXPECT_FALSE(bad.generateReflections());
    // Starting again from p restores the valid wavelength, so only the reversed index range can
    // cause the next refusal.
    bad = p;
    bad.hMax = static_cast<std::int16_t>(bad.hMin - 1);
    EXPECT_FALSE(bad.generateReflections());
    // A box of 2^24 triples is refused instead of freezing the caller.
    bad = p;
    bad.hMin = bad.kMin = bad.lMin = -128;
    bad.hMax = bad.kMax = bad.lMax = 127;
    EXPECT_FALSE(bad.generateReflections());
    // The first axis now spans 4224 values and the box 276 824 064 triples; the limit has to hold
    // for uneven boxes too.
    bad.hMin = -4096;
    EXPECT_FALSE(bad.generateReflections());
}

TEST(PowderPatternTest, IntensityEdgeCases) {
    PowderPattern p;
    MergedReflection back, side;
    back.h = 2;
    // At 2θ = π the cosine of θ vanishes, and the powder Lorentz factor divides by it. The
    // intensity is reported as NaN and must stay out of the search for the maximum, or the other
    // peak would not scale to 100.
    back.twoTheta = std::numbers::pi;  // exactly backscattered
    back.multiplicity = 2;
    side.h = 1;
    side.twoTheta = std::numbers::pi / 3;
    side.multiplicity = 2;
    p.mergedReflections = {side, back};
    const std::vector<ScatteringAtom> atom = {{0.1, 0.0, 0.0, 0.25}};
    const std::vector<FormFactorCoefficients> f = {lookupFormFactor(29, 0)};
    computeStructureFactors(p, atom, f);
    EXPECT_DOUBLE_EQ(p.mergedReflections[0].intensity, 100.0);  // whatever the occupancy
    EXPECT_TRUE(std::isnan(p.mergedReflections[1].intensity));

    computeStructureFactors(p, {}, {});
    for (const MergedReflection& m : p.mergedReflections) {
        EXPECT_EQ(m.fReal, 0.0);
        EXPECT_EQ(m.fImag, 0.0);
        EXPECT_EQ(m.fSquared, 0.0);
    }
    // With no atoms the strongest intensity is zero, and the scaling must leave zeros instead of
    // dividing by it and producing NaN.
    EXPECT_EQ(p.mergedReflections[0].intensity, 0.0);
}

TEST(PowderPatternTest, StructureAtomsTakeOccupancyChargeAndElementIntoAccount) {
    auto s = optest::periodicStructure(5, 6, 7, 90, 90, 90,
                                       {{8, {0.1, 0.2, 0.3}, "O1"}, {26, {0.5, 0.5, 0.5}, "Fe1"},
                                        {0, {0.7, 0.1, 0.2}, "Q1"}, {6, {0.3, 0.3, 0.9}, "C1"}});
    for (std::uint32_t atom : s->entityLists.copy(&EntityListCache::unitCellAtoms)) {
        // The loop walks over a copy of the atom list while it edits the registry. The exclusive
        // lock covers one atom at a time and is released before collectScatteringAtoms reads the
        // result.
        std::unique_lock lock(s->registryMutex);
        const auto e = toEntity(atom);
        const std::uint8_t z = s->registry.get<Scene::AtomDataComponent>(e).atomicNumber;
        // Charges are rounded to whole numbers before the lookup: -0.6 selects O1- and 2.5 selects
        // the row for 3+.
        if (z == 8) s->registry.emplaceOrReplace<Scene::TotalChargeComponent>(e, -0.6f);
        if (z == 26) s->registry.emplaceOrReplace<Scene::TotalChargeComponent>(e, 2.5f);  // halves away from zero
        if (z == 6) s->registry.emplaceOrReplace<Scene::OccupancyComponent>(e, 0.0f);
    }
    std::vector<ScatteringAtom> atoms;
    std::vector<FormFactorCoefficients> f;
    collectScatteringAtoms(*s, atoms, f);
    ASSERT_EQ(atoms.size(), 2u);  // the dummy and the empty site scatter nothing
    std::vector<std::pair<int, int>> used;
    for (const FormFactorCoefficients& c : f) used.emplace_back(c.element, c.charge);
    // Sorting makes the comparison independent of the order in which the atoms are collected.
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, (std::vector<std::pair<int, int>>{{8, -1}, {26, 3}}));
}

// One reflection of intensity 1 at a grid point: the shape of its neighbours.
PowderPattern unitPeak(double twoThetaDegrees, ProfileKind kind) {
    PowderPattern p;
    // The grid runs from 10 to 11 in steps of 0.05, 21 points. The width of 0.1 is two steps, so
    // the half-height points of a peak on the grid fall exactly on its two neighbours.
    p.twoThetaMin = 10.0;
    p.twoThetaMax = 11.0;
    p.twoThetaStep = 0.05;
    p.fwhm = 0.1f;
    p.profileKind = static_cast<std::int32_t>(kind);
    MergedReflection m;
    m.twoTheta = twoThetaDegrees * std::numbers::pi / 180.0;
    m.intensity = 1.0;
    p.mergedReflections.push_back(m);
    return p;
}

TEST(PowderPatternTest, EveryShapeIsHalfHighAtHalfTheWidth) {
    for (ProfileKind kind : {ProfileKind::Gaussian, ProfileKind::Lorentzian, ProfileKind::PseudoVoigt}) {
        PowderPattern p = unitPeak(10.5, kind);
        ASSERT_TRUE(p.computePeaks());
        // (10.5 - 10) / 0.05 = 10.
        ASSERT_EQ(p.peakIndices, std::vector<std::uint64_t>{10});
        ASSERT_TRUE(p.computeProfile());
        EXPECT_FLOAT_EQ(p.profile[10], 1.0f);
        // Half a width from the centre the Gaussian is exp(-ln 2) and the Lorentzian 1 / (1 + 1).
        // Both are 0.5, and so is any weighted mean of them.
        EXPECT_NEAR(p.profile[9], 0.5, 1e-6) << int(kind);
        EXPECT_NEAR(p.profile[11], 0.5, 1e-6) << int(kind);
        EXPECT_LT(p.profile[12], 0.5f);
        // At five widths from the centre the Gaussian is down to 2^-100, about 8e-31, which a
        // float still holds as a number above zero.
        EXPECT_GT(p.profile[0], 0.0f);  // no cut-off
    }
    PowderPattern none = unitPeak(10.5, ProfileKind::None);
    ASSERT_TRUE(none.computePeaks());
    ASSERT_TRUE(none.computeProfile());
    EXPECT_EQ(none.profile, none.stickIntensities);
}

TEST(PowderPatternTest, BinningEdgesAndDegenerateGrids) {
    // 10.09375 lies exactly between the grid points 10.0625 and 10.125 (binary fractions
    // that survive the trip through radians).
    PowderPattern edge = unitPeak(10.09375, ProfileKind::None);
    edge.twoThetaMin = 10.0;
    edge.twoThetaStep = 0.0625;
    ASSERT_TRUE(edge.computePeaks());
    // The angle is 1.5 steps from the start, equally near to points 1 and 2. Both get a stick,
    // each with the full intensity and not half of it.
    ASSERT_EQ(edge.peakIndices, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_FLOAT_EQ(edge.stickIntensities[1], 1.0f);
    EXPECT_FLOAT_EQ(edge.stickIntensities[2], 1.0f);

    PowderPattern single = unitPeak(10.0, ProfileKind::PseudoVoigt);
    // Equal limits give a grid of one point, which leaves nothing to broaden over, so the profile
    // equals the sticks even for a real peak shape.
    single.twoThetaMax = single.twoThetaMin;
    ASSERT_TRUE(single.computePeaks());
    ASSERT_EQ(single.gridTwoTheta.size(), 1u);
    ASSERT_TRUE(single.computeProfile());
    EXPECT_EQ(single.profile, single.stickIntensities);

    // A peak at 50° lies outside the grid from 10 to 11. It is left out without an error, and the
    // profile is still filled, with zeros.
    PowderPattern empty = unitPeak(50.0, ProfileKind::Gaussian);
    ASSERT_TRUE(empty.computePeaks());
    EXPECT_TRUE(empty.peakIndices.empty());
    ASSERT_TRUE(empty.computeProfile());
    EXPECT_TRUE(std::all_of(empty.profile.begin(), empty.profile.end(), [](float v) { return v == 0.0f; }));

    PowderPattern bad = unitPeak(10.5, ProfileKind::Gaussian);
    // The step is larger than the whole range of 1°.
    bad.twoThetaStep = 2.0;
    EXPECT_FALSE(bad.computePeaks());
    bad = unitPeak(10.5, ProfileKind::Gaussian);
    // The peaks are computed while the width is still valid, so the refusal below comes from
    // computeProfile and its check of the width.
    ASSERT_TRUE(bad.computePeaks());
    bad.fwhm = 0.0f;
    EXPECT_FALSE(bad.computeProfile());
}

}  // namespace
