/*
 * Estimates the bond-valence parameter R0 of a cation-anion pair in two independent ways, both
 * giving 0 for input they refuse. The first looks up a base value by the cation's group and
 * period, then adjusts it for the anion and for the electrons the cation keeps at its oxidation
 * state. The second needs no oxidation state: it combines a size and a softness parameter of each
 * element. Neither keeps any state between calls.
 */
#include "scene/analysis/BondValenceR0.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "scene/operations/BondClassification.h"
#include "scene/reference/ElementTables.h"

namespace {

// Both ends are accepted, so {0, 0} admits the neutral state alone.
struct StateRange {
    std::int8_t lowest;
    std::int8_t highest;
};

// Lowest and highest oxidation state accepted, elements 0 to 118.
constexpr std::array<StateRange, 119> oxidationStateRange = {{
    {0, 0}, {-1, 1}, {0, 0}, {0, 1}, {0, 2}, {-5, 3}, {-4, 4}, {-3, 5}, {-2, 2}, {-1, 0},
    {0, 0}, {-1, 1}, {0, 2}, {-2, 3}, {-4, 4}, {-3, 5}, {-2, 6}, {-1, 7}, {0, 0}, {-1, 1},
    {0, 2}, {0, 3}, {-2, 4}, {-3, 5}, {-4, 6}, {-3, 7}, {-4, 7}, {-3, 5}, {-2, 4}, {-2, 4},
    {-2, 2}, {-5, 3}, {-4, 4}, {-3, 5}, {-2, 6}, {-1, 7}, {0, 2}, {-1, 1}, {0, 2}, {0, 3},
    {-2, 4}, {-3, 5}, {-4, 6}, {-1, 7}, {-4, 8}, {-3, 7}, {0, 5}, {-2, 3}, {-2, 2}, {-5, 3},
    {-4, 4}, {-3, 5}, {-2, 6}, {-1, 7}, {0, 8}, {-1, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5},
    {0, 4}, {0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 4}, {0, 4}, {0, 3}, {0, 3}, {0, 3},
    {0, 3}, {0, 3}, {-2, 4}, {-3, 5}, {-4, 6}, {-3, 7}, {-4, 8}, {-3, 8}, {-3, 6}, {-3, 5},
    {-2, 2}, {-5, 3}, {-4, 4}, {-3, 5}, {-2, 6}, {-1, 7}, {0, 6}, {0, 1}, {0, 2}, {0, 3},
    {-1, 4}, {0, 5}, {-1, 6}, {0, 7}, {0, 8}, {0, 7}, {0, 6}, {0, 5}, {0, 5}, {0, 4},
    {0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 0},
    {0, 0}, {0, 0}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
}};

// Base R0 by group (1 to 18) and period (1 to 7); 0 where there is none.
constexpr std::array<std::array<double, 8>, 19> bondValenceBaseR0 = {{
    {},
    {0, 0.87, 1.466, 1.802, 2.126, 2.267, 2.438, 2.5},
    {0, 0, 1.378, 1.693, 1.967, 2.117, 2.28, 2.4},
    {0, 0, 0, 0, 1.849, 2.014, 2.17, 2.07},
    {0, 0, 0, 0, 1.814, 1.928, 1.925, 0},
    {0, 0, 0, 0, 1.804, 1.912, 1.922, 0},
    {0, 0, 0, 0, 1.794, 1.907, 1.917, 0},
    {0, 0, 0, 0, 1.79, 1.91, 1.91, 0},
    {0, 0, 0, 0, 1.76, 1.91, 1.91, 0},
    {0, 0, 0, 0, 1.685, 1.81, 1.86, 0},
    {0, 0, 0, 0, 1.794, 1.9, 1.9, 0},
    {0, 0, 0, 0, 1.895, 2.06, 2.06, 0},
    {0, 0, 0, 0, 2.084, 2.284, 2.352, 0},
    {0, 0, 1.371, 1.651, 1.718, 1.902, 2.06, 0},
    {0, 0, 1.39, 1.624, 1.748, 1.925, 2.042, 0},
    {0, 0, 1.432, 1.617, 1.76, 1.928, 2.02, 0},
    {0, 0, 1.43, 1.624, 1.782, 1.926, 2.09, 0},
    {0, 0, 1.43, 1.632, 1.822, 1.955, 2.09, 0},
    {0, 0, 1.43, 1.63, 1.94, 1.95, 2.09, 0},
}};

// By the count of d electrons, 1 to 10 at positions 1 to 10.
constexpr std::array<double, 11> dElectronCorrection = {0,     0.02,  0.04,   0.06, 0.03, -0.005,
                                                        0.033, -0.007, 0.14, 0.22, 0.38};

// Electrons in the closed shells below each period, indexed by period; position 0 is padding.
constexpr std::array<int, 8> nobleGasCore = {0, 0, 2, 10, 18, 36, 54, 86};

// Shift relative to oxygen, which falls through to 0 as group 16, period 2. An anion without an
// entry also gives 0, so it is treated like oxygen rather than refused.
double anionTerm(std::uint8_t anion) {
    const int group = ElementGroups[anion & 0x7F];
    const int period = ElementPeriods[anion & 0x7F];
    if (anion > 118) return 0.0;
    switch (group) {
        case 17: {
            constexpr std::array<double, 4> halide = {-0.11, 0.38, 0.54, 0.801};
            return period >= 2 && period <= 5 ? halide[period - 2] : 0.0;
        }
        case 16: {
            constexpr std::array<double, 3> chalcogenide = {0.49, 0.6, 0.8};
            return period >= 3 && period <= 5 ? chalcogenide[period - 3] : 0.0;
        }
        case 15: return period == 2 ? 0.09 : period == 3 ? 0.3 : 0.0;
        default: return 0.0;
    }
}

}  // namespace

// Worked example: iron(III) with oxygen has 26 - 3 - 18 = 5 electrons, all d. Base 1.76, no anion
// or lone-pair term, minus the d correction of -0.005, gives 1.765. With chlorine the anion term
// adds 0.8 * 0.38 = 0.304.
double estimateBondValenceR0(std::uint8_t cation, std::int8_t oxidationState, std::uint8_t anion) {
    if (cation > 118) return 0.0;
    const StateRange range = oxidationStateRange[cation];
    if (oxidationState < range.lowest || oxidationState > range.highest) return 0.0;
    const int g = ElementGroups[cation];
    const int p = ElementPeriods[cation];
    // A negative oxidation state adds electrons. A negative count means the state would take
    // electrons from the core, and is refused below.
    const int e = p >= 1 && p <= 7 ? cation - oxidationState - nobleGasCore[p] : 0;
    if (e < 0) return 0.0;

    // Electrons outside the core split into f, d and outer s/p electrons.
    int f = 0, d = 0, outer = 0;
    const int beyondPair = std::max(e - 2, 0);
    // Up to group 12 the first two electrons left after the d shell are not counted as outer; from
    // group 13 on they are. Neutral zinc (12 electrons, 10 d) gets 0, tin(II) (also 12) gets 2.
    const auto outerOf = [g](int t) { return std::min(g <= 12 ? t - std::min(t, 2) : t, 6); };
    if (p == 2 || p == 3) {
        outer = g <= 12 ? std::min(beyondPair, 6) : std::min(e, 6);
    } else if (p == 4 || p == 5) {
        if (g <= 2) {
            d = std::min(beyondPair, 10);
            outer = std::min(beyondPair - d, 6);
        } else {
            d = std::min(e, 10);
            outer = outerOf(e - d);
        }
    } else if (p == 6 || p == 7) {
        // The f shell fills before d here: lead(II) has 82 - 2 - 54 = 26 electrons, split into 14
        // f, 10 d and 2 outer.
        if (g <= 2) {
            f = std::min(beyondPair, 14);
            d = std::min(beyondPair - f, 10);
            outer = std::min(beyondPair - f - d, 6);
        } else {
            f = std::min(e, 14);
            d = std::min(e - f, 10);
            outer = outerOf(e - f - d);
        }
    }

    const bool uranium4 = cation == 92 && oxidationState == 4;
    const bool manganese4 = cation == 25 && oxidationState == 4;
    const bool silver1 = cation == 47 && oxidationState == 1;
    const bool fBlock = (cation >= 58 && cation <= 71) || (cation >= 90 && cation <= 103);

    // Position in the d correction table, which departs from the real count in some cases:
    // manganese(IV) has 3 d electrons but uses entry 1, silver(I) has 10 but uses entry 9. From
    // group 13 on the filled d shell gets no correction.
    int dIndex = d;
    if (uranium4) dIndex = 0;
    else if (manganese4) dIndex = 1;
    else if (g >= 13) dIndex = 0;
    else if (silver1) dIndex = 9;

    const double base = g >= 1 && g <= 18 && p >= 1 && p <= 7 ? bondValenceBaseR0[g][p] : 0.0;
    const double weight = g >= 3 && g <= 12 ? 0.8 : 1.0;
    // Grows with the period and vanishes in period 2: tin(II) gets 0.0175 * 3 = 0.0525.
    // Uranium(IV) takes the term although its split leaves no outer electrons.
    const double lonePair = uranium4 || (!manganese4 && outer != 0) ? 0.0175 * (p - 2) : 0.0;
    const double dTerm = dIndex >= 1 && dIndex <= 10 ? dElectronCorrection[dIndex] : 0.0;
    // Restricted to the f-block ranges because later elements also carry a full f shell:
    // tungsten(VI) counts 14 f electrons and must not lose 0.016 * 14 = 0.224.
    double fTerm = 0.0;
    if (uranium4) fTerm = 0.032;
    else if (fBlock && !silver1 && g <= 12) fTerm = 0.016 * f;
    return base + weight * anionTerm(anion) + lonePair - dTerm - fTerm;
}

// Sum of the two sizes, less a term that grows with the difference in softness. Swapping the
// elements leaves the formula unchanged, and for two equal elements the difference is 0, leaving
// twice the size.
double estimateBondValenceR0FromRadii(std::uint8_t a, std::uint8_t b) {
    if (a == 0 || b == 0 || a > 118 || b > 118) return 0.0;
    // Single-precision parameters as the table stores them, the final steps in double.
    const auto r = [](std::uint8_t z) { return static_cast<float>(bondValenceSizeParameter(z)); };
    const auto c = [](std::uint8_t z) { return static_cast<float>(bondValenceSoftnessParameter(z)); };
    const float ra = r(a), rb = r(b);
    const float sum = ra + rb;
    const float product = ra * rb;
    const float rootDifference = std::sqrt(c(a)) - std::sqrt(c(b));
    const float weights = c(a) * ra + c(b) * rb;
    // Widened before multiplying, so the square is not rounded to single precision.
    const double square = static_cast<double>(rootDifference) * rootDifference;
    return static_cast<double>(sum) - static_cast<double>(product) * square / weights;
}
