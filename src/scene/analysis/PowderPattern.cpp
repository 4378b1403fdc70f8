/*
 * Builds a powder diffraction pattern in four steps that must run in order. generateReflections
 * lists the allowed index triples inside the angle window and sorts them so that equivalent ones
 * are adjacent; applyMultiplicities merges each run into one entry; computePeaks sums intensities
 * onto a regular grid; computeProfile spreads them with a peak shape. The merging step does not
 * set the intensities that computePeaks reads, so they have to be filled in between. Angles of
 * reflections are in radians, while the window, step and grid are in degrees.
 */
#include "scene/analysis/PowderPattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "scene/analysis/ReflectionConditions.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"

namespace {

using IndexTriple = std::array<std::int32_t, 3>;
using IndexOperator = std::array<std::int16_t, 9>;

IndexTriple apply(const IndexOperator& t, const IndexTriple& v) {
    return {t[0] * v[0] + t[1] * v[1] + t[2] * v[2], t[3] * v[0] + t[4] * v[1] + t[5] * v[2],
            t[6] * v[0] + t[7] * v[1] + t[8] * v[2]};
}

IndexTriple negate(const IndexTriple& v) { return {-v[0], -v[1], -v[2]}; }

// Returns the lexicographically largest image of the triple under the operators and negation, so
// equivalent triples share one key. With the identity alone, (−1, 2, 0) and (1, −2, 0) both give
// (1, −2, 0).
IndexTriple canonicalTriple(const std::vector<IndexOperator>& ops, const IndexTriple& v) {
    IndexTriple best{-32767, -32767, -32767};
    for (const IndexOperator& t : ops) {
        const IndexTriple w = apply(t, v);
        best = std::max({best, w, negate(w)});
    }
    return best;
}

// Rank of a representative: more components >= 0, then more > 0, then larger h, k, l.
bool ranksHigher(const IndexTriple& a, const IndexTriple& b) {
    const auto count = [](const IndexTriple& v, auto pred) { return std::count_if(v.begin(), v.end(), pred); };
    const auto nonNegative = [](std::int32_t x) { return x >= 0; };
    const auto positive = [](std::int32_t x) { return x > 0; };
    const auto ca = count(a, nonNegative), cb = count(b, nonNegative);
    if (ca != cb) return ca > cb;
    const auto pa = count(a, positive), pb = count(b, positive);
    if (pa != pb) return pa > pb;
    return a > b;
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

// Collects the distinct rotation parts of the setting, transposed because reflection indices
// transform with the transposed matrix. A setting without operators yields the identity, so
// callers can rely on at least one entry.
std::vector<IndexOperator> PowderPattern::indexOperators() const {
    const SpaceGroupSetting& setting = findSpaceGroupSetting(settingCode);
    std::vector<IndexOperator> ops;
    const std::size_t count = setting.operators == nullptr ? 0 : setting.operatorCount;
    for (std::size_t n = 0; n < count; ++n) {
        const auto& r = setting.operators[n].rotation;
        IndexOperator t{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[3 * i + j] = static_cast<std::int16_t>(std::lround(r[3 * j + i]));
        if (std::find(ops.begin(), ops.end(), t) == ops.end()) ops.push_back(t);
    }
    if (ops.empty()) ops.push_back({1, 0, 0, 0, 1, 0, 0, 0, 1});
    return ops;
}

bool PowderPattern::generateReflections() {
    reflections.clear();
    if (std::abs(wavelength) < 1e-8 || wavelength < 0.0 || !dSpacing) return false;
    if (hMax < hMin || kMax < kMin || lMax < lMin) return false;
    for (std::int16_t bound : {hMin, kMin, lMin, hMax, kMax, lMax})
        if (bound < -maxPowderIndex || bound > maxPowderIndex) return false;
    // The checks above make each factor positive, so the conversion to unsigned cannot wrap.
    const std::uint64_t triples = std::uint64_t(hMax - hMin + 1) * std::uint64_t(kMax - kMin + 1) *
                                  std::uint64_t(lMax - lMin + 1);
    if (triples > maxPowderIndexTriples) return false;

    const ReflectionConditions conditions = reflectionConditionsForSetting(settingCode);
    const double lower = twoThetaMin * std::numbers::pi / 180.0;
    const double upper = twoThetaMax * std::numbers::pi / 180.0;
    for (int h = hMin; h <= hMax; ++h) {
        for (int k = kMin; k <= kMax; ++k) {
            for (int l = lMin; l <= lMax; ++l) {
                const auto hh = static_cast<std::int16_t>(h), kk = static_cast<std::int16_t>(k),
                           ll = static_cast<std::int16_t>(l);
                if (!isReflectionAllowed(conditions, hh, kk, ll)) continue;
                const double d = dSpacing(h, k, l);
                // Bragg's law gives the sine of half the scattering angle: wavelength 1 and d = 1
                // give 0.5, so twoTheta is 60°. Above 1 there is no reflection, and the negated
                // test below also skips NaN.
                const double s = wavelength / (2.0 * d);
                if (!(s <= 1.0)) continue;
                const double twoTheta = 2.0 * std::asin(s);
                if (twoTheta < lower || twoTheta > upper) continue;
                reflections.push_back({0, hh, kk, ll, d, twoTheta});
            }
        }
    }

    // Equivalent reflections share their canonical triple and take the rounded spacing
    // of that triple, so that each family stays contiguous even at a rounding boundary.
    // Within one canonical triple, the members are grouped as the family rule groups them
    // (spacings within 1e-8 Å of the group's first), larger spacing first: a cell a hair
    // off the setting's metric then gives whole families, not interleaved pieces.
    const std::vector<IndexOperator> ops = indexOperators();
    struct SortKey {
        std::int64_t spacing;
        IndexTriple canonical;
        std::uint32_t group;
        IndexTriple own;
    };
    std::vector<SortKey> keys(reflections.size());
    for (std::size_t n = 0; n < reflections.size(); ++n) {
        const Reflection& r = reflections[n];
        const IndexTriple own{r.h, r.k, r.l};
        const IndexTriple canonical = canonicalTriple(ops, own);
        // The spacing becomes a whole number of 1e-4 units, so 3.1356 is stored as 31356. Integers
        // compare transitively, which a sort needs and a tolerance test would not give.
        keys[n] = {std::llround(1e4 * dSpacing(canonical[0], canonical[1], canonical[2])), canonical, 0u, own};
    }
    std::vector<std::uint32_t> order(reflections.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const SortKey& x = keys[a];
        const SortKey& y = keys[b];
        if (x.spacing != y.spacing) return x.spacing > y.spacing;
        if (x.canonical != y.canonical) return x.canonical < y.canonical;
        if (reflections[a].d != reflections[b].d) return reflections[a].d > reflections[b].d;
        return x.own < y.own;
    });
    // Numbers the groups inside each canonical run, measuring from the group's first member and
    // not from the neighbour. Spacings of 2, 2 − 5e-9 and 2 − 1.2e-8 give groups 0, 0 and 1,
    // though the last two differ by only 7e-9.
    for (std::size_t n = 0, first = 0; n < order.size(); ++n) {
        const SortKey& key = keys[order[n]];
        const SortKey& head = keys[order[first]];
        if (key.spacing != head.spacing || key.canonical != head.canonical) {
            first = n;
        } else if (std::abs(reflections[order[first]].d - reflections[order[n]].d) >= 1e-8) {
            first = n;
            keys[order[n]].group = keys[order[n - 1]].group + 1;
            continue;
        }
        keys[order[n]].group = keys[order[first]].group;
    }
    // Grouping needed the members by exact spacing; now that the groups are fixed, their members
    // are ordered by index instead.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const SortKey& x = keys[a];
        const SortKey& y = keys[b];
        if (x.spacing != y.spacing) return x.spacing > y.spacing;
        if (x.canonical != y.canonical) return x.canonical < y.canonical;
        if (x.group != y.group) return x.group < y.group;
        return x.own < y.own;
    });
    std::vector<Reflection> sorted;
    sorted.reserve(reflections.size());
    for (std::uint32_t n : order) {
        sorted.push_back(reflections[n]);
        sorted.back().index = static_cast<std::uint32_t>(sorted.size() - 1);
    }
    reflections = std::move(sorted);
    return true;
}

// Relies on the order left by generateReflections, since a family ends at the first reflection
// that differs in spacing or is not equivalent. The multiplicity counts listed members only: a
// cubic (1, 0, 0) family has 6, but an index box without negative values leaves 3.
bool PowderPattern::applyMultiplicities() {
    mergedReflections.clear();
    if (reflections.empty()) return true;
    const std::vector<IndexOperator> ops = indexOperators();
    std::size_t n = 0;
    while (n < reflections.size()) {
        const Reflection& first = reflections[n];
        const IndexTriple ha{first.h, first.k, first.l};
        std::uint16_t multiplicity = 1;
        std::size_t j = n + 1;
        for (; j < reflections.size(); ++j) {
            const Reflection& r = reflections[j];
            if (std::abs(first.d - r.d) >= 1e-8) break;
            const IndexTriple hj{r.h, r.k, r.l};
            const bool equivalent = std::any_of(ops.begin(), ops.end(), [&](const IndexOperator& t) {
                const IndexTriple v = apply(t, hj);
                return v == ha || v == negate(ha);
            });
            if (!equivalent) break;
            ++multiplicity;
        }
        // The representative is chosen among all images, so it need not be in the list itself:
        // (−1, 0, 0) becomes (1, 0, 0) even if the box excludes that triple.
        IndexTriple representative = ha;
        for (const IndexOperator& t : ops) {
            const IndexTriple v = apply(t, ha);
            for (const IndexTriple& candidate : {v, negate(v)})
                if (ranksHigher(candidate, representative)) representative = candidate;
        }
        MergedReflection merged;
        merged.index = static_cast<std::uint32_t>(mergedReflections.size());
        merged.h = static_cast<std::int16_t>(representative[0]);
        merged.k = static_cast<std::int16_t>(representative[1]);
        merged.l = static_cast<std::int16_t>(representative[2]);
        merged.d = first.d;
        merged.twoTheta = first.twoTheta;
        merged.multiplicity = multiplicity;
        mergedReflections.push_back(merged);
        n = j;
    }
    return true;
}

bool PowderPattern::computePeaks() {
    peakIndices.clear();
    gridTwoTheta.clear();
    stickIntensities.clear();
    profile.clear();
    // Written as negated comparisons so that NaN settings are rejected too.
    if (!(twoThetaStep >= 0.001 && twoThetaStep <= 1.0) || !(twoThetaMin >= 0.0) || !(twoThetaMax <= 180.0))
        return false;
    const double span = std::max(0.0, twoThetaMax - twoThetaMin);
    const auto expected = static_cast<std::size_t>(std::ceil(span / twoThetaStep)) + 1;
    gridTwoTheta.reserve(expected);
    stickIntensities.reserve(expected);

    // Reflections by angle, so that each grid point sums only its own bin.
    std::vector<std::pair<double, double>> sticks;
    sticks.reserve(mergedReflections.size());
    for (const MergedReflection& m : mergedReflections) sticks.emplace_back(degrees(m.twoTheta), m.intensity);
    std::sort(sticks.begin(), sticks.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    const double half = twoThetaStep / 2.0;
    // Each grid point gathers the sticks within half a step on either side; with a step of 0.5 the
    // point at 20 covers 19.75 to 20.25.
    for (double g = twoThetaMin; g <= twoThetaMax; g += twoThetaStep) {
        const double from = g - half, to = g + half;
        auto it = std::lower_bound(sticks.begin(), sticks.end(), from,
                                   [](const auto& s, double v) { return s.first < v; });
        double sum = 0.0;
        for (; it != sticks.end() && it->first <= to; ++it) sum += it->second;
        // Taken before the push below, so the current size is the index of this grid point.
        if (sum > 0.0) peakIndices.push_back(gridTwoTheta.size());
        gridTwoTheta.push_back(static_cast<float>(g));
        stickIntensities.push_back(static_cast<float>(sum));
    }
    if (gridTwoTheta.empty()) return false;
    profile = stickIntensities;
    return true;
}

// Expects profile to be the untouched stick copy from computePeaks, because the spread intensity
// is added to what it holds; a second call would broaden it again. An unknown shape or a pattern
// without peaks leaves the sticks as they are and still succeeds.
bool PowderPattern::computeProfile() {
    if (!(fwhm > 0.0f) || stickIntensities.size() != profile.size()) return false;
    if (stickIntensities.empty() || peakIndices.empty()) return true;
    const auto kind = static_cast<ProfileKind>(profileKind);
    if (kind != ProfileKind::Gaussian && kind != ProfileKind::Lorentzian && kind != ProfileKind::PseudoVoigt)
        return true;
    const std::size_t n = profile.size();
    if (n < 2) return true;

    // True full widths at half maximum: every shape is exactly 0.5 at x = w/2, and the
    // pseudo-Voigt's Gaussian core meets its tail there at 0.5 too.
    const double w = fwhm;
    const double ln2 = std::numbers::ln2;
    const double gaussianK = 4.0 * ln2 / (w * w);
    const double lorentzianK = 4.0 / (w * w);
    const auto shape = [&](double x) {
        switch (kind) {
            case ProfileKind::Gaussian: return std::exp(-gaussianK * x * x);
            case ProfileKind::Lorentzian: return 1.0 / (1.0 + lorentzianK * x * x);
            default: {
                const double kx2 = gaussianK * x * x;
                // The tail also meets the core with equal slope. One full width from the centre it
                // is about 0.16, between the Gaussian's 0.06 and the Lorentzian's 0.2.
                return kx2 <= ln2 ? std::exp(-kx2) : 0.5 / (kx2 + (1.0 - ln2));
            }
        }
    };

    std::vector<double> sum(profile.begin(), profile.end());
    std::vector<double> weight(n);
    // The shape depends only on the distance in steps, so one table serves all peaks. Entry 0 is
    // not needed: the sum already holds each peak's own height.
    for (std::size_t i = 1; i < n; ++i) weight[i] = shape(twoThetaStep * static_cast<double>(i));
    for (std::uint64_t p : peakIndices) {
        const double intensity = stickIntensities[p];
        for (std::size_t i = 1; i < n; ++i) {
            const bool below = p >= i, above = p + i < n;
            if (!below && !above) break;
            const double v = intensity * weight[i];
            if (below) sum[p - i] += v;
            if (above) sum[p + i] += v;
        }
    }
    for (std::size_t i = 0; i < n; ++i) profile[i] = static_cast<float>(sum[i]);
    return true;
}

// Adds the reciprocal axes, stored one after another, weighted by h, k and l, and inverts the
// length of the sum. The axes are copied into the function, so it stays valid after the cell is
// gone or changed.
std::function<double(int, int, int)> cellDSpacing(const Scene::UnitCellContext& cell) {
    const std::array<double, 9> m = cell.reciprocalAxes;
    return [m](int h, int k, int l) {
        const double x = m[0] * h + m[3] * k + m[6] * l;
        const double y = m[1] * h + m[4] * k + m[7] * l;
        const double z = m[2] * h + m[5] * k + m[8] * l;
        return 1.0 / std::sqrt(x * x + y * y + z * z);
    };
}

void fitPowderIndexBox(PowderPattern& pattern, const Scene::UnitCellContext& cell) {
    const double theta = std::clamp(pattern.twoThetaMax, 0.0, 180.0) * std::numbers::pi / 360.0;
    const double inverseDMin = 2.0 * std::sin(theta) / std::max(pattern.wavelength, 1e-8);
    std::array<std::int16_t, 3> bound{};
    for (int axis = 0; axis < 3; ++axis) {
        const double n = std::ceil(cell.dimensions[axis] * inverseDMin);
        // The cap keeps the bounds within what generateReflections accepts per index; its limit on
        // the number of triples is checked separately.
        bound[axis] = static_cast<std::int16_t>(std::min<double>(n, maxPowderIndex));
    }
    pattern.hMin = static_cast<std::int16_t>(-bound[0]);
    pattern.kMin = static_cast<std::int16_t>(-bound[1]);
    pattern.lMin = static_cast<std::int16_t>(-bound[2]);
    pattern.hMax = bound[0];
    pattern.kMax = bound[1];
    pattern.lMax = bound[2];
}
