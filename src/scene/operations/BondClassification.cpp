/*
 * Decides from two elements and their distance whether a pair counts as bonded and of which type.
 * Two measures are used: the sum of covalent radii plus a tolerance, and a bond valence that falls
 * exponentially with distance; which one applies depends on hydrogen, metal and group.
 * determinationReach turns the same rules around and gives the largest distance worth testing. The
 * two must change together, or pairs that classify accepts would lie beyond the reach.
 */
#include "scene/operations/BondClassification.h"

#include <bit>
#include <cmath>

namespace {

// Size r and electronegativity-like c of elements 1 to 118, for R0 = rA + rB -
// rA rB (sqrt(cA) - sqrt(cB))^2 / (cA rA + cB rB).
constexpr std::array<double, 119> valenceSize = {
    0.00, 0.38, 0.46, 1.00, 0.81, 0.79, 0.78, 0.72, 0.63, 0.58,
    0.67, 1.36, 1.21, 1.13, 1.12, 1.09, 1.03, 0.99, 0.96, 1.73,
    1.50, 1.34, 1.27, 1.21, 1.16, 1.17, 1.16, 1.09, 1.04, 0.87,
    1.07, 1.14, 1.21, 1.21, 1.18, 1.13, 1.17, 1.84, 1.66, 1.52,
    1.43, 1.40, 1.37, 1.28, 1.21, 1.18, 1.11, 1.12, 1.28, 1.34,
    1.37, 1.41, 1.40, 1.33, 1.31, 2.05, 1.88, 1.71, 1.68, 1.66,
    1.64, 1.73, 1.61, 1.62, 1.58, 1.56, 1.54, 1.53, 1.51, 1.50,
    1.49, 1.47, 1.42, 1.39, 1.38, 1.37, 1.37, 1.37, 1.36, 1.35,
    1.32, 1.62, 1.53, 1.54, 1.45, 1.47, 1.42, 2.23, 2.01, 1.86,
    1.70, 1.69, 1.59, 1.70, 1.72, 1.66, 1.66, 1.68, 1.68, 1.65,
    1.67, 1.73, 1.76, 1.61, 1.57, 1.49, 1.43, 1.41, 1.34, 1.29,
    1.28, 1.21, 1.22, 1.36, 1.43, 1.62, 1.75, 1.65, 1.57,
};
// Indexed by atomic number like valenceSize. Both tables need an entry for each element up to 118,
// since the ValenceTable constructor reads them side by side.
constexpr std::array<double, 119> valenceHardness = {
    0.00, 0.89, 3.63, 0.97, 1.47, 1.60, 2.00, 2.61, 3.15, 3.98,
    5.42, 1.01, 1.23, 1.47, 1.58, 1.96, 2.35, 2.74, 3.37, 0.91,
    1.04, 1.20, 1.32, 1.45, 1.56, 1.60, 1.64, 1.70, 1.75, 1.75,
    1.66, 1.82, 1.51, 2.23, 2.51, 2.58, 2.91, 0.89, 0.99, 1.11,
    1.22, 1.23, 1.30, 1.53, 1.42, 1.54, 1.35, 1.42, 1.46, 1.49,
    1.72, 1.72, 2.72, 2.38, 2.47, 0.86, 0.97, 1.08, 1.08, 1.07,
    1.07, 1.09, 1.07, 1.01, 1.11, 1.10, 1.10, 1.10, 1.11, 1.11,
    1.06, 1.14, 1.23, 1.33, 1.40, 1.46, 1.46, 1.55, 1.43, 1.47,
    1.44, 1.44, 1.55, 1.67, 1.93, 2.01, 2.21, 0.90, 1.00, 1.06,
    1.11, 1.12, 1.22, 1.12, 1.09, 1.12, 1.14, 1.11, 1.11, 1.12,
    1.11, 1.09, 1.07, 1.16, 1.18, 1.23, 1.27, 1.29, 1.34, 1.39,
    1.40, 1.48, 1.47, 1.45, 1.50, 1.42, 1.40, 1.57, 1.95,
};

// Holds R0 for each pair of elements, so that a valence needs no square roots. The 128 x 128 size
// lets an index masked to 7 bits stay in bounds. Row and column 0 and 119 to 127 keep 0, which
// bondValence takes as "no valence".
struct ValenceTable {
    std::array<std::array<float, 128>, 128> r0{};
    ValenceTable() {
        // Starts at 1 because entry 0 is zero in both tables, and the pair 0, 0 would divide 0 by
        // 0.
        for (std::size_t a = 1; a <= 118; ++a) {
            for (std::size_t b = 1; b <= 118; ++b) {
                const double ra = valenceSize[a], rb = valenceSize[b];
                const double ca = valenceHardness[a], cb = valenceHardness[b];
                const double diff = std::sqrt(ca) - std::sqrt(cb);
                // For elements 1 and 8 the sizes add up to 1.01 and the correction is 0.2394 *
                // 0.6913 / 2.3227 = 0.071, so R0 is about 0.939. For equal elements the correction
                // vanishes and R0 is twice the size.
                r0[a][b] = static_cast<float>(ra + rb - ra * rb * diff * diff / (ca * ra + cb * rb));
            }
        }
    }
};

const ValenceTable& valenceTable() {
    // Built on the first call; C++ makes other threads wait until the local static is complete.
    static const ValenceTable table;
    return table;
}

// Returns 1, 10, 12 or 14 for an accepted pair and 255 for none. The branches run from special to
// general, so their order matters: the later ones rely on the hydrogen and metal cases already
// being sorted out.
std::uint8_t classify(std::uint8_t elementA, std::uint8_t elementB, float d,
                      const Scene::BondDeterminationSettings& s, bool refuseEqualMetals) {
    const std::uint8_t a = elementA & 0x7F;
    const std::uint8_t b = elementB & 0x7F;
    const ElementBondData& da = elementBondData[a];
    const ElementBondData& db = elementBondData[b];
    // Exactly one hydrogen; two hydrogens go on to the radii test below. With thresholds of 0.5
    // and 0.05, hydrogen and oxygen at 1.0 have a valence of 0.85 and give 1, while at 1.8 the
    // valence is 0.098 and the result is 10.
    if (da.isHydrogen != db.isHydrogen) {
        const float v = bondValence(a, b, d);
        if (v >= s.thrHydrogen) return 1;
        const std::uint8_t otherGroup = da.isHydrogen ? db.group : da.group;
        if (otherGroup >= 15 && otherGroup <= 17 && v >= s.thrHBond) return 10;
        return 255;
    }
    // Two carbons with a tolerance of 0.4 pass up to 0.76 + 0.76 + 0.4 = 1.92.
    const bool withinRadii = d <= da.covalentRadius + db.covalentRadius + s.thrCov;
    if (!da.isMetal && !db.isMetal) return withinRadii ? 1 : 255;
    if (da.isMetal != db.isMetal) {
        const ElementBondData& other = da.isMetal ? db : da;
        // One metal: a partner from group 15 upwards is judged by valence, others by radii. Both
        // ways give type 12.
        if (other.group >= 15) return bondValence(a, b, d) >= s.thrDative ? 12 : 255;
        return withinRadii ? 12 : 255;
    }
    // A metal of groups 1 to 3, which in this table includes elements 57 to 71 and 89 to 103, does
    // not bond to another metal.
    if (da.group < 4 || db.group < 4) return 255;
    if (da.group >= 10 && db.group >= 10) return bondValence(a, b, d) >= s.thrMetallophilic ? 14 : 255;
    // Equal metals from group 10 upwards have already been decided by valence above, so this
    // refusal reaches only groups 4 to 9.
    if (refuseEqualMetals && a == b) return 255;
    return withinRadii ? 1 : 255;
}

// The distance where bondValence falls to `threshold`, a little further out: bondValence
// rounds in single precision.
float valenceReach(std::uint8_t a, std::uint8_t b, float threshold, float cap) {
    if (!(threshold > 0.0f)) return cap;  // every valence passes a threshold of 0
    const float r0 = bondValenceR0(a, b);
    // Without an R0 the valence is 0 at every distance and can't reach a positive threshold. The
    // -1 means that no distance is accepted.
    if (!(r0 > 0.0f)) return -1.0f;
    // Solves the formula in bondValence for the distance; 0.37 is the inverse of its factor
    // 2.7027028. For R0 0.939 and a threshold of 0.05 this gives 0.939 + 1.108 + 0.01, about 2.06.
    const float reach = r0 - std::log(threshold) * 0.37f + 0.01f;
    return std::isfinite(reach) ? std::fmin(reach, cap) : cap;
}

float radiiReach(const ElementBondData& da, const ElementBondData& db, float thrCov, float cap) {
    // The small extra keeps rounding from cutting off a pair that classify would still accept at
    // the very edge.
    const float reach = da.covalentRadius + db.covalentRadius + thrCov + 0.001f;
    return std::isfinite(reach) ? std::fmin(reach, cap) : cap;
}

}  // namespace

// Follows the branches of classify: each says how far its rule can accept a pair.
float determinationReach(std::uint8_t elementA, std::uint8_t elementB, const Scene::BondDeterminationSettings& s,
                         float cap) {
    const std::uint8_t a = elementA & 0x7F;
    const std::uint8_t b = elementB & 0x7F;
    const ElementBondData& da = elementBondData[a];
    const ElementBondData& db = elementBondData[b];
    if (da.isHydrogen != db.isHydrogen) {
        const std::uint8_t otherGroup = da.isHydrogen ? db.group : da.group;
        const float covalent = valenceReach(a, b, s.thrHydrogen, cap);
        // Where no hydrogen bond is possible, -1 loses in the fmax below and the covalent reach
        // decides alone.
        const float hydrogenBond = otherGroup >= 15 && otherGroup <= 17 ? valenceReach(a, b, s.thrHBond, cap) : -1.0f;
        return std::fmax(covalent, hydrogenBond);
    }
    if (!da.isMetal && !db.isMetal) return radiiReach(da, db, s.thrCov, cap);
    if (da.isMetal != db.isMetal) {
        const ElementBondData& other = da.isMetal ? db : da;
        return other.group >= 15 ? valenceReach(a, b, s.thrDative, cap) : radiiReach(da, db, s.thrCov, cap);
    }
    // A negative reach means the pair is never accepted. Test the sign before squaring it, or it
    // turns into a reach of 1.
    if (da.group < 4 || db.group < 4) return -1.0f;
    if (da.group >= 10 && db.group >= 10) return valenceReach(a, b, s.thrMetallophilic, cap);
    // Equal metals are not left out here, which matches classifyBondPairForDetermination but not
    // the stricter classifyBondPair.
    return radiiReach(da, db, s.thrCov, cap);
}

// Indexed by atomic number; the columns are covalent radius, hydrogen flag, metal flag and group.
// The zero rows for 119 to 127 fill the table to 128, so that a masked index always finds a row.
// Changing a flag or group moves an element to another branch of classify and determinationReach
// alike.
const std::array<ElementBondData, 128> elementBondData = {{
    {0.25f, 0, 0, 0},
    {0.31f, 1, 0, 1},
    {0.28f, 0, 0, 18},
    {1.28f, 0, 1, 1},
    {0.96f, 0, 1, 2},
    {0.84f, 0, 0, 13},
    {0.76f, 0, 0, 14},
    {0.71f, 0, 0, 15},
    {0.66f, 0, 0, 16},
    {0.57f, 0, 0, 17},
    {0.58f, 0, 0, 18},
    {1.66f, 0, 1, 1},
    {1.41f, 0, 1, 2},
    {1.21f, 0, 1, 13},
    {1.11f, 0, 0, 14},
    {1.07f, 0, 0, 15},
    {1.05f, 0, 0, 16},
    {1.02f, 0, 0, 17},
    {1.06f, 0, 0, 18},
    {2.03f, 0, 1, 1},
    {1.76f, 0, 1, 2},
    {1.70f, 0, 1, 3},
    {1.60f, 0, 1, 4},
    {1.53f, 0, 1, 5},
    {1.39f, 0, 1, 6},
    {1.39f, 0, 1, 7},
    {1.32f, 0, 1, 8},
    {1.26f, 0, 1, 9},
    {1.24f, 0, 1, 10},
    {1.32f, 0, 1, 11},
    {1.22f, 0, 1, 12},
    {1.22f, 0, 1, 13},
    {1.20f, 0, 0, 14},
    {1.19f, 0, 0, 15},
    {1.20f, 0, 0, 16},
    {1.20f, 0, 0, 17},
    {1.16f, 0, 0, 18},
    {2.20f, 0, 1, 1},
    {1.95f, 0, 1, 2},
    {1.90f, 0, 1, 3},
    {1.75f, 0, 1, 4},
    {1.64f, 0, 1, 5},
    {1.54f, 0, 1, 6},
    {1.47f, 0, 1, 7},
    {1.46f, 0, 1, 8},
    {1.42f, 0, 1, 9},
    {1.39f, 0, 1, 10},
    {1.45f, 0, 1, 11},
    {1.44f, 0, 1, 12},
    {1.42f, 0, 1, 13},
    {1.39f, 0, 1, 14},
    {1.39f, 0, 0, 15},
    {1.38f, 0, 0, 16},
    {1.39f, 0, 0, 17},
    {1.40f, 0, 0, 18},
    {2.44f, 0, 1, 1},
    {2.15f, 0, 1, 2},
    {2.07f, 0, 1, 3},
    {2.04f, 0, 1, 3},
    {2.03f, 0, 1, 3},
    {2.01f, 0, 1, 3},
    {1.99f, 0, 1, 3},
    {1.98f, 0, 1, 3},
    {1.98f, 0, 1, 3},
    {1.96f, 0, 1, 3},
    {1.94f, 0, 1, 3},
    {1.92f, 0, 1, 3},
    {1.92f, 0, 1, 3},
    {1.89f, 0, 1, 3},
    {1.90f, 0, 1, 3},
    {1.87f, 0, 1, 3},
    {1.87f, 0, 1, 3},
    {1.75f, 0, 1, 4},
    {1.70f, 0, 1, 5},
    {1.62f, 0, 1, 6},
    {1.51f, 0, 1, 7},
    {1.44f, 0, 1, 8},
    {1.41f, 0, 1, 9},
    {1.36f, 0, 1, 10},
    {1.36f, 0, 1, 11},
    {1.32f, 0, 1, 12},
    {1.45f, 0, 1, 13},
    {1.46f, 0, 1, 14},
    {1.48f, 0, 1, 15},
    {1.40f, 0, 0, 16},
    {1.50f, 0, 0, 17},
    {1.50f, 0, 0, 18},
    {2.60f, 0, 1, 1},
    {2.21f, 0, 1, 2},
    {2.15f, 0, 1, 3},
    {2.06f, 0, 1, 3},
    {2.00f, 0, 1, 3},
    {1.96f, 0, 1, 3},
    {1.90f, 0, 1, 3},
    {1.87f, 0, 1, 3},
    {1.80f, 0, 1, 3},
    {1.69f, 0, 1, 3},
    {1.60f, 0, 1, 3},
    {1.60f, 0, 1, 3},
    {1.60f, 0, 1, 3},
    {1.60f, 0, 1, 3},
    {1.60f, 0, 1, 3},
    {1.60f, 0, 1, 3},
    {1.60f, 0, 1, 3},
    {1.60f, 0, 1, 4},
    {1.60f, 0, 1, 5},
    {1.60f, 0, 1, 6},
    {1.60f, 0, 1, 7},
    {1.60f, 0, 1, 8},
    {1.60f, 0, 1, 9},
    {1.60f, 0, 1, 10},
    {1.60f, 0, 1, 11},
    {1.60f, 0, 1, 12},
    {1.60f, 0, 0, 13},
    {1.60f, 0, 0, 14},
    {1.60f, 0, 0, 15},
    {1.60f, 0, 0, 16},
    {1.60f, 0, 0, 17},
    {1.60f, 0, 0, 18},
    {0.0f, 0, 0, 0},
    {0.0f, 0, 0, 0},
    {0.0f, 0, 0, 0},
    {0.0f, 0, 0, 0},
    {0.0f, 0, 0, 0},
    {0.0f, 0, 0, 0},
    {0.0f, 0, 0, 0},
    {0.0f, 0, 0, 0},
    {0.0f, 0, 0, 0},
}};

// Indexed by atomic number, with 0 for entries that are no element. The scale differs from
// valenceHardness (oxygen is 3.78 here and 3.15 there), so one can't stand in for the other in the
// R0 formula.
const std::array<float, 128> elementElectronegativity = {
    0.00f, 3.04f, 4.42f, 2.17f, 2.42f, 3.04f, 3.15f, 3.56f, 3.78f, 4.00f,
    4.44f, 2.15f, 2.39f, 2.52f, 2.82f, 3.16f, 3.44f, 3.50f, 3.57f, 2.07f,
    2.20f, 2.35f, 2.23f, 2.08f, 2.12f, 2.20f, 2.32f, 2.34f, 2.32f, 2.86f,
    2.26f, 2.43f, 2.79f, 3.15f, 3.37f, 3.45f, 3.37f, 2.07f, 2.13f, 2.52f,
    2.05f, 2.59f, 2.47f, 2.82f, 2.68f, 2.65f, 2.70f, 2.88f, 2.36f, 2.29f,
    2.68f, 3.05f, 3.14f, 3.20f, 3.12f, 1.97f, 2.02f, 2.49f, 2.61f, 2.24f,
    2.11f, 2.24f, 1.90f, 1.81f, 2.40f, 2.29f, 2.07f, 2.12f, 2.02f, 2.03f,
    1.78f, 2.68f, 2.01f, 2.32f, 2.42f, 2.59f, 2.72f, 2.79f, 2.98f, 2.81f,
    2.92f, 2.26f, 2.62f, 2.69f, 2.85f, 3.04f, 3.04f, 2.01f, 2.15f, 2.22f,
    2.62f, 2.33f, 2.45f, 2.35f, 2.22f, 2.28f, 2.31f, 2.08f, 2.18f, 2.29f,
    2.38f, 2.47f, 2.06f, 2.10f, 2.27f, 2.38f, 2.51f, 2.48f, 2.52f, 2.66f,
    2.73f, 2.83f, 3.03f, 2.49f, 2.57f, 2.21f, 2.42f, 2.61f, 2.59f, 0.00f,
    0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f,
};

float bondValenceR0(std::uint8_t elementA, std::uint8_t elementB) {
    return valenceTable().r0[elementA & 0x7F][elementB & 0x7F];
}

// Tests the range instead of masking: 129 gives 0 here, while bondValenceR0 would treat it as
// element 1.
double bondValenceSizeParameter(std::uint8_t element) { return element <= 118 ? valenceSize[element] : 0.0; }

double bondValenceSoftnessParameter(std::uint8_t element) {
    return element <= 118 ? valenceHardness[element] : 0.0;
}

float bondValence(std::uint8_t elementA, std::uint8_t elementB, float distance) {
    const float r0 = bondValenceR0(elementA, elementB);
    // Without this check a missing R0 of 0 would still give a positive valence from the
    // exponential.
    if (!(r0 > 0.0f)) return 0.0f;
    // The valence is 1 at a distance of R0 and drops by a factor of e for each further 0.37.
    return std::exp((r0 - distance) * 2.7027028f);
}

std::uint8_t classifyBondPair(std::uint8_t elementA, std::uint8_t elementB, float distance,
                              const Scene::BondDeterminationSettings& settings) {
    // Both limits are inclusive: a pair at exactly minDist or maxDist is still classified.
    if (distance < settings.minDist || distance > settings.maxDist) return 255;
    return classify(elementA, elementB, distance, settings, true);
}

// Tests no distance limits itself and lets equal metals bond, so limits have to be applied by the
// caller.
std::uint8_t classifyBondPairForDetermination(std::uint8_t elementA, std::uint8_t elementB, float distance,
                                              const Scene::BondDeterminationSettings& settings) {
    return classify(elementA, elementB, distance, settings, false);
}

DeterminationWindow::DeterminationWindow(const Scene::BondDeterminationSettings& settings) {
    // The window never reaches beyond 5, however large maxDist is: limits of 0.8 and 6 give
    // squared bounds of 0.64 and 25.
    cap = std::fmin(settings.maxDist, 5.0f);
    const float low = settings.minDist * settings.minDist;
    const float high = cap * cap;
    // Bit patterns of non-negative floats sort in the same order as their values, so the window
    // can be kept as integers.
    lowBits = std::bit_cast<std::uint32_t>(low);
    // An inverted window must stay empty rather than wrap around to "everything".
    widthBits = high > low ? std::bit_cast<std::uint32_t>(high) - lowBits : 0;
}

bool DeterminationWindow::contains(float distanceSquared) const {
    // A value below the window wraps around to a huge unsigned number, so one comparison checks
    // both ends. The lower bound is included and the upper one is not: with a cap of 5, a squared
    // distance of 25 is outside. NaN and negative values fail as well.
    return std::bit_cast<std::uint32_t>(distanceSquared) - lowBits < widthBits;
}
