/*
 * Builds a unit cell from a symmetry group and six cell parameters, and formats such parameters
 * for display. The symmetry setters and setParameters each leave the other's data alone, so either
 * can change separately. Lengths and angles feed computeMatrices for the coordinate transforms,
 * and computeVolume followed by the rest of computeReciprocal for the reciprocal cell. Derived
 * values are stored, not computed on demand, so code that writes a length, angle or uncertainty
 * directly must call the matching compute method again.
 */
#include "scene/reference/UnitCell.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "scene/reference/SpaceGroupTable.h"
#include "scene/text/SymmetryOperationText.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr const char* kMinusSign = "\u2212";

double toRadians(double degrees) { return degrees * kPi / 180.0; }
double toDegrees(double radians) { return 180.0 * radians / kPi; }

constexpr std::array<double, 9> kIdentity{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

// The cosine of 90° comes out near 6e-17 instead of 0; clearing such residues keeps the
// off-diagonal elements of right-angled cells exactly zero.
double zeroIfTiny(double v) { return std::fabs(v) < 1e-8 ? 0.0 : v; }

std::array<float, 9> toFloat(const std::array<double, 9>& m) {
    std::array<float, 9> r{};
    for (std::size_t i = 0; i < 9; ++i) r[i] = static_cast<float>(m[i]);
    return r;
}

// Column-major: element (row i, column j) at 3j + i.
std::array<double, 9> transposed(const std::array<double, 9>& m) {
    std::array<double, 9> r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * j + i] = m[3 * i + j];
    return r;
}

// A column whose squared length is below 1e-8 is kept as it is, so that a degenerate
// cell never produces NaN directions.
std::array<double, 9> columnsNormalised(const std::array<double, 9>& m) {
    std::array<double, 9> r = m;
    for (int j = 0; j < 3; ++j) {
        const double x = m[3 * j], y = m[3 * j + 1], z = m[3 * j + 2];
        const double s = x * x + y * y + z * z;
        if (s < 1e-8) continue;
        const double inv = 1.0 / std::sqrt(s);
        r[3 * j] = x * inv;
        r[3 * j + 1] = y * inv;
        r[3 * j + 2] = z * inv;
    }
    return r;
}

// Keeps each text at the index of its operator, so it has to run again whenever a list changes.
void fillTexts(const std::vector<SymmetryOperation>& ops, std::vector<std::string>& texts) {
    texts.clear();
    texts.reserve(ops.size());
    for (const SymmetryOperation& op : ops) texts.push_back(symmetryOperationToText(op, kMinusSign));
}

}  // namespace

namespace Scene {

UnitCellContext::UnitCellContext() { initialise(0, {1.0, 1.0, 1.0}, {kPi / 2.0, kPi / 2.0, kPi / 2.0}); }

UnitCellContext::UnitCellContext(std::int16_t code, double a, double b, double c, double alpha, double beta,
                                 double gamma) {
    initialise(code, {a, b, c}, {toRadians(alpha), toRadians(beta), toRadians(gamma)});
}

void UnitCellContext::initialise(std::int16_t code, const std::array<double, 3>& lengths,
                                 const std::array<double, 3>& radians) {
    setSpaceGroup(code);
    dimensions = lengths;
    angles = radians;
    // computeMatrices returns early for a degenerate cell without writing the reciprocal and
    // transposed matrices, so all of them start as the identity.
    orthogonalisation = fractionalisation = axisDirections = kIdentity;
    reciprocalAxes = reciprocalDirections = orthogonalisationTransposed = kIdentity;
    orthogonalisationF = fractionalisationF = axisDirectionsF = toFloat(kIdentity);
    reciprocalAxesF = reciprocalDirectionsF = orthogonalisationTransposedF = toFloat(kIdentity);
    computeMatrices();
    static_cast<CellVolume&>(*this) = CellVolume{};
    computeReciprocal();
}

UnitCellContext::UnitCellContext(UnitCellContext&& other) noexcept
    : CellSymmetry(std::move(static_cast<CellSymmetry&>(other))),
      CellParameters(std::move(static_cast<CellParameters&>(other))),
      CellMatrices(other),
      CellVolume(other),
      CellReciprocal(other) {
    // Moving an integer copies it, so the source's code is still readable here: the source keeps
    // its setting code while its lists become empty.
    static_cast<CellSymmetry&>(other) = CellSymmetry{other.settingCode};
}

UnitCellContext& UnitCellContext::operator=(UnitCellContext&& other) noexcept {
    // Without this test, self-assignment would go on to replace the cell's own symmetry lists with
    // empty ones.
    if (this == &other) return *this;
    static_cast<CellSymmetry&>(*this) = std::move(static_cast<CellSymmetry&>(other));
    static_cast<CellSymmetry&>(other) = CellSymmetry{other.settingCode};
    static_cast<CellParameters&>(*this) = std::move(static_cast<CellParameters&>(other));
    static_cast<CellMatrices&>(*this) = other;
    static_cast<CellVolume&>(*this) = other;
    static_cast<CellReciprocal&>(*this) = other;
    return *this;
}

void UnitCellContext::setSpaceGroup(std::int16_t code) {
    settingCode = code;
    const SpaceGroupSetting& row = findSpaceGroupSetting(code);
    // The lists are copied from the table, so later changes to this cell cannot reach the shared
    // rows.
    operators.assign(row.operators, row.operators + row.operatorCount);
    inverseOperators.assign(row.inverseOperators, row.inverseOperators + row.operatorCount);
    reducedOperators.assign(row.reducedOperators, row.reducedOperators + row.reducedOperatorCount);
    wyckoffRecords = wyckoffPositionTable(code);
    // The table puts the general position first, whereas the cell keeps the most special one
    // first. The reversal also turns round the order of the triplets within each position.
    std::reverse(wyckoffRecords.begin(), wyckoffRecords.end());
    fillTexts(operators, operatorTexts);
    fillTexts(inverseOperators, inverseOperatorTexts);
    fillTexts(reducedOperators, reducedOperatorTexts);
}

void UnitCellContext::setOperators(std::int16_t code, std::vector<SymmetryOperation> list,
                                   std::vector<WyckoffRecord> wyckoff) {
    settingCode = code;
    operators = std::move(list);
    inverseOperators.clear();
    reducedOperators.clear();
    // Pure translations are gathered before the main loop because the coset test needs the
    // complete set, wherever they stand in the list. The zero vector comes in with the identity
    // operator, and with it the test also catches repeated operators.
    std::vector<std::array<double, 3>> lattice;
    const SymmetryOperation identity{};
    for (const SymmetryOperation& op : operators) {
        if (op.rotation == identity.rotation) lattice.push_back(op.translation);
    }
    for (const SymmetryOperation& op : operators) {
        // Crystallographic rotations have determinant ±1: the inverse is the adjugate
        // times the determinant.
        const auto& r = op.rotation;
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        // The determinant stands in for its own reciprocal, which holds only for ±1. The
        // translation is −R⁻¹·t and is not brought back into the cell: −x, −y, z+1/2 yields −x,
        // −y, z−1/2, as in the table's inverse lists.
        SymmetryOperation inverse;
        inverse.rotation = {(r[4] * r[8] - r[5] * r[7]) * det, (r[2] * r[7] - r[1] * r[8]) * det,
                            (r[1] * r[5] - r[2] * r[4]) * det, (r[5] * r[6] - r[3] * r[8]) * det,
                            (r[0] * r[8] - r[2] * r[6]) * det, (r[2] * r[3] - r[0] * r[5]) * det,
                            (r[3] * r[7] - r[4] * r[6]) * det, (r[1] * r[6] - r[0] * r[7]) * det,
                            (r[0] * r[4] - r[1] * r[3]) * det};
        for (int i = 0; i < 3; ++i) {
            inverse.translation[i] = -(inverse.rotation[3 * i] * op.translation[0] +
                                       inverse.rotation[3 * i + 1] * op.translation[1] +
                                       inverse.rotation[3 * i + 2] * op.translation[2]);
        }
        inverseOperators.push_back(inverse);
        // An operator is dropped when a kept one has the same rotation and differs by a listed
        // translation plus whole cells. In a C-centred group, x+1/2, y+1/2, z is the identity plus
        // (1/2, 1/2, 0), so d is 0 on each axis and it is left out. The first operator of each
        // coset in list order is the one that stays.
        const bool known = std::any_of(reducedOperators.begin(), reducedOperators.end(), [&](const SymmetryOperation& kept) {
            if (kept.rotation != op.rotation) return false;
            return std::any_of(lattice.begin(), lattice.end(), [&](const std::array<double, 3>& l) {
                for (int i = 0; i < 3; ++i) {
                    const double d = kept.translation[i] + l[i] - op.translation[i];
                    if (!(std::fabs(d - std::round(d)) < 1e-3)) return false;
                }
                return true;
            });
        });
        if (!known) reducedOperators.push_back(op);
    }
    wyckoffRecords = std::move(wyckoff);
    fillTexts(operators, operatorTexts);
    fillTexts(inverseOperators, inverseOperatorTexts);
    fillTexts(reducedOperators, reducedOperatorTexts);
}

void UnitCellContext::setParameters(double a, double b, double c, double alpha, double beta, double gamma) {
    dimensions = {a, b, c};
    angles = {toRadians(alpha), toRadians(beta), toRadians(gamma)};
    // Cleared before the recomputation because computeVolume reads both arrays; old uncertainties
    // would otherwise give the new volume a volumeESD.
    dimensionsESD = {};
    anglesESD = {};
    text.clear();
    computeMatrices();
    computeReciprocal();
}

void UnitCellContext::computeMatrices() {
    const double a = dimensions[0], b = dimensions[1], c = dimensions[2];
    const double ca = std::cos(angles[0]), cb = std::cos(angles[1]), cg = std::cos(angles[2]);
    const double sg = std::sin(angles[2]);
    // This is (V / abc)², equal to 1 when all angles are 90°. Angles that cannot close a cell make
    // it negative, and its square root is then NaN.
    const double omega2 = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;

    // The a axis lies along x and b in the xy plane, so the matrix is upper triangular. With a = b
    // = 10 and γ = 120°, b becomes (−5, 8.66, 0).
    std::array<double, 9> o{};
    o[0] = a;
    o[3] = zeroIfTiny(b * cg);
    o[4] = b * sg;
    o[6] = zeroIfTiny(c * cb);
    o[7] = zeroIfTiny(c * (ca - cb * cg) / sg);
    o[8] = c * std::sqrt(omega2) / sg;
    orthogonalisation = o;
    orthogonalisationF = toFloat(o);

    axisDirections = columnsNormalised(o);
    axisDirectionsF = toFloat(axisDirections);

    const double det = o[0] * o[4] * o[8];
    // The product of the diagonal is the determinant of a triangular matrix and equals the cell
    // volume. Written as a negation, the test also catches NaN from impossible angles.
    if (!(det > 0.0)) {
        fractionalisation = kIdentity;
        fractionalisationF = toFloat(kIdentity);
        return;
    }

    // Closed-form inverse of the triangular matrix; elements below the diagonal stay zero. For a =
    // b = 10, γ = 120° it gives f[0] = 0.1, f[3] = 0.0577 and f[4] = 0.1155, which takes (−5,
    // 8.66, 0) back to (0, 1, 0).
    std::array<double, 9> f{};
    f[0] = 1.0 / o[0];
    f[3] = zeroIfTiny(-o[3] / (o[0] * o[4]));
    f[6] = zeroIfTiny((o[3] * o[7] - o[4] * o[6]) / det);
    f[4] = 1.0 / o[4];
    f[7] = zeroIfTiny(-o[7] / (o[4] * o[8]));
    f[8] = 1.0 / o[8];
    fractionalisation = f;
    fractionalisationF = toFloat(f);

    reciprocalAxes = transposed(f);
    reciprocalAxesF = toFloat(reciprocalAxes);
    reciprocalDirections = columnsNormalised(reciprocalAxes);
    reciprocalDirectionsF = toFloat(reciprocalDirections);
    orthogonalisationTransposed = transposed(o);
    orthogonalisationTransposedF = toFloat(orthogonalisationTransposed);
}

void UnitCellContext::computeVolume() {
    const double a = dimensions[0], b = dimensions[1], c = dimensions[2];
    const double ca = std::cos(angles[0]), cb = std::cos(angles[1]), cg = std::cos(angles[2]);
    const double omega2 = cg * (2.0 * ca * cb) + (1.0 - ca * ca - cb * cb - cg * cg);
    const double v = c * (a * b) * std::sqrt(omega2);

    volume = v;
    // A zero or NaN volume leaves both inverses at 1, so factors taken from them stay finite;
    // volume itself keeps the computed value.
    if (v > 0.0) {
        inverseVolume = 1.0 / v;
        inverseVolumeSquared = inverseVolume * inverseVolume;
    } else {
        inverseVolume = 1.0;
        inverseVolumeSquared = 1.0;
    }

    const bool noUncertainty = dimensionsESD[0] == 0.0 && dimensionsESD[1] == 0.0 && dimensionsESD[2] == 0.0 &&
                               anglesESD[0] == 0.0 && anglesESD[1] == 0.0 && anglesESD[2] == 0.0;
    if (noUncertainty) {
        volumeESD = 0.0;
        return;
    }
    const double sa = std::sin(angles[0]), sb = std::sin(angles[1]), sg = std::sin(angles[2]);
    // The derivatives of the volume are per radian, while the angle uncertainties are held in
    // degrees.
    const double ea = toRadians(anglesESD[0]), eb = toRadians(anglesESD[1]), eg = toRadians(anglesESD[2]);
    // First-order error propagation with the six parameters taken as independent: each term is a
    // partial derivative of V times its uncertainty, and the terms add in quadrature. A cube of
    // edge 10 with 0.01 on each edge has V = 1000 and three terms of 1, so volumeESD is about
    // 1.73. At 90° angles the angular terms practically vanish.
    const double ta = v * dimensionsESD[0] / a;
    const double tb = v * dimensionsESD[1] / b;
    const double tc = v * dimensionsESD[2] / c;
    const double tal = v / omega2 * sa * (ca - cb * cg) * ea;
    const double tbe = v / omega2 * sb * (cb - ca * cg) * eb;
    const double tga = v / omega2 * sg * (cg - ca * cb) * eg;
    volumeESD = std::sqrt(ta * ta + tb * tb + tc * tc + tal * tal + tbe * tbe + tga * tga);
}

void UnitCellContext::computeReciprocal() {
    // Must come first, since the reciprocal lengths below divide by volume.
    computeVolume();
    const double a = dimensions[0], b = dimensions[1], c = dimensions[2];
    const double ca = std::cos(angles[0]), cb = std::cos(angles[1]), cg = std::cos(angles[2]);
    const double sa = std::sin(angles[0]), sb = std::sin(angles[1]), sg = std::sin(angles[2]);
    const double v = volume;

    // For a = b = 10, c = 15, γ = 120° the volume is 1299, so a* = 150 / 1299 = 0.1155 and γ* =
    // acos(0.5) = 60°.
    reciprocalDimensions = {b * c * sa / v, a * c * sb / v, a * b * sg / v};
    reciprocalAngles = {std::acos((cb * cg - ca) / (sb * sg)), std::acos((ca * cg - cb) / (sa * sg)),
                        std::acos((ca * cb - cg) / (sa * sb))};
    // Left multiplied by V², so no division by the volume happens here. For a cube of edge 5, S11
    // = 625 and V² = 15625, hence 1/d² = 0.04 and d = 5 for the reflection 100.
    reciprocalMetric = {b * b * c * c * sa * sa,
                        a * a * c * c * sb * sb,
                        a * a * b * b * sg * sg,
                        a * b * c * c * (ca * cb - cg),
                        a * b * b * c * (ca * cg - cb),
                        a * a * b * c * (cb * cg - ca)};
}

void UnitCellContext::formatCellParameters() {
    const bool noUncertainty = dimensionsESD[0] == 0.0 && dimensionsESD[1] == 0.0 && dimensionsESD[2] == 0.0 &&
                               anglesESD[0] == 0.0 && anglesESD[1] == 0.0 && anglesESD[2] == 0.0;
    if (noUncertainty) {
        // Lengths get three decimals but angles four significant digits, so 90° prints as 90 and
        // 104.53° as 104.5.
        text = fmt::format("{:.3f}, {:.3f}, {:.3f}, {:.4g}, {:.4g}, {:.4g}", dimensions[0], dimensions[1],
                           dimensions[2], toDegrees(angles[0]), toDegrees(angles[1]), toDegrees(angles[2]));
        return;
    }
    // One non-zero uncertainty switches all six values to this form; those without their own are
    // then shown with four significant digits. Only the angles need converting, as their
    // uncertainties are already in degrees.
    text = fmt::format("{:s}, {:s}, {:s}, {:s}, {:s}, {:s}", formatCellValue(dimensions[0], dimensionsESD[0], 4),
                       formatCellValue(dimensions[1], dimensionsESD[1], 4),
                       formatCellValue(dimensions[2], dimensionsESD[2], 4),
                       formatCellValue(toDegrees(angles[0]), anglesESD[0], 4),
                       formatCellValue(toDegrees(angles[1]), anglesESD[1], 4),
                       formatCellValue(toDegrees(angles[2]), anglesESD[2], 4));
}

std::array<double, 3> UnitCellContext::fractionalToCartesian(const std::array<double, 3>& f) const {
    const auto& o = orthogonalisation;
    // The products with the zero elements below the diagonal are left out, so this relies on the
    // triangular form that computeMatrices produces.
    return {o[0] * f[0] + o[3] * f[1] + o[6] * f[2], o[4] * f[1] + o[7] * f[2], o[8] * f[2]};
}

}  // namespace Scene

std::string formatCellValue(double value, double esd, int maxDecimals) {
    // A non-finite uncertainty (from a damaged file) has no decimal position to show.
    if (!(esd > 0.0) || !std::isfinite(esd)) return fmt::format("{:.4g}", value);
    // Decimal place of the uncertainty's leading digit: 0.003 gives 3, so 5.4312 is shown as
    // 5.431(3).
    double d = -std::floor(std::log10(esd));
    // A leading digit of 1 gets a second digit, because rounding to one would lose too much:
    // 0.0012 scales to 1.2, d rises to 4 and the result is 5.4312(12).
    if (esd * std::pow(10.0, d) < 2.0) d += 1.0;
    // Clamping happens before the conversion to int. Uncertainties of 10 or more would ask for
    // negative decimals and get 0, so 30 appears in full as (30).
    const int decimals = static_cast<int>(std::clamp(d, 0.0, static_cast<double>(std::max(maxDecimals, 0))));
    return formatWithStandardUncertainty(value, esd, decimals);
}

bool sameSymmetryOperation(const SymmetryOperation& a, const SymmetryOperation& b) {
    // Comparisons are negated so that NaN counts as a difference. The tolerance lets rounded
    // fractions match: 0.333 against 1/3 differs by 0.0003.
    for (std::size_t i = 0; i < 9; ++i)
        if (!(std::fabs(a.rotation[i] - b.rotation[i]) < 0.001)) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        const double d = std::fabs(a.translation[i] - b.translation[i]);
        // The second test accepts the same operator written one cell away, such as 0.25 against
        // −0.75.
        if (!(d < 0.001 || std::fabs(d - 1.0) < 0.001)) return false;
    }
    return true;
}

std::string formatWithStandardUncertainty(double value, double esd, int decimals) {
    // The precision must not be negative, as fmt rejects that; formatCellValue makes sure of it
    // through its clamp.
    std::string text = fmt::format("{:.{}f}", value, decimals);
    if (esd > 0.0) {
        // Expresses the uncertainty in units of the last decimal shown: 0.25 at one decimal is
        // 2.5, which llround takes away from zero to 3.
        const double scaled = esd * std::pow(10.0, decimals);
        // Beyond the range of long long the uncertainty says nothing useful.
        if (scaled < 9.0e18) {
            const long long n = std::llround(scaled);
            if (n > 0) text = fmt::format("{}({})", text, n);
        }
    }
    return text;
}

std::string formatValueWithUncertainty(double value, double esd) { return formatCellValue(value, esd, 4); }
