/*
 * Computes sizes, limits, estimates and conversions for the tool dialogs from plain arguments,
 * keeping no state between calls. cellGrid and estimateFill return structs that carry the verdict
 * along with the numbers, and both saturate a count too large for its type instead of letting it
 * wrap.
 */
#include "ui/dialogs/ToolDialogRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ToolDialogRules {

float dialogHeight(float fontSize, float rows, float extra) {
    // With a font size of 16, 3 rows and 32 extra pixels, h is 24 and the height 72 + 32 + 36 + 91
    // = 231.
    const float h = fontSize + 8.0f;
    return rows * h + extra + (h + 12.0f) + (2.25f * (h + 16.0f) + 1.0f);
}

double vectorLength(double typed) { return std::fabs(typed); }
float vectorRadius(float typed) { return std::clamp(typed, 0.0f, 2.0f); }

// A plain format near zero avoids "+0.0": 0 prints as "0.0" and 1 as "+1.0".
const char* totalChargeFormat(float charge) { return std::fabs(charge) < 1e-8f ? "%.1f" : "%+.1f"; }

namespace {

// Half away from zero, as the grids of the calculations round their sizes.
double roundHalfAway(double v) { return v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

} // namespace

CellGrid cellGrid(const std::array<double, 3>& edges, float resolution, std::uint64_t gridCap) {
    CellGrid grid;
    constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
    // A zero, negative or non-finite resolution never reaches the division: each axis then gets
    // one point and the grid is refused below.
    bool finite = resolution > 0.0f && std::isfinite(resolution);
    grid.total = 1;
    for (std::size_t i = 0; i < 3; ++i) {
        const double steps = finite ? roundHalfAway(edges[i] / static_cast<double>(resolution)) : 0.0;
        // An axis no count holds: shown saturated, never offered.
        if (!std::isfinite(steps) || steps >= 9.0e18 || steps < -9.0e18) {
            finite = false;
            grid.points[i] = std::numeric_limits<std::int64_t>::max();
        } else {
            grid.points[i] = static_cast<std::int64_t>(steps) + 1;
        }
        const std::int64_t n = grid.points[i];
        // An axis without points makes the total 0, even after saturation, and later axes leave it
        // there.
        if (n <= 0 || grid.total == kSaturated) {
            grid.total = n <= 0 ? 0 : grid.total;
            continue;
        }
        const auto un = static_cast<std::uint64_t>(n);
        // Dividing first detects an overflow before the multiplication could wrap.
        grid.total = grid.total > kSaturated / un ? kSaturated : grid.total * un;
    }
    grid.text = fmt::format("{:d} x {:d} x {:d} = {:d}", grid.points[0], grid.points[1], grid.points[2], grid.total);
    if (!finite || grid.points[0] <= 2 || grid.points[1] <= 2 || grid.points[2] <= 2) {
        grid.reason = "The grid needs at least three points along every cell edge.";
    } else if (grid.total > gridCap) {
        grid.reason = fmt::format("The grid has more than {:d} points; choose a coarser resolution.", gridCap);
    }
    grid.acceptable = grid.reason.empty();
    return grid;
}

float initialGridResolution(float resolution, const std::array<double, 3>& edges) {
    // 149 steps make 150 points: a longest edge of 298 raises a resolution of 0.5 to 2.0.
    const double longest = std::max({edges[0], edges[1], edges[2]});
    return static_cast<float>(std::max(static_cast<double>(resolution), longest / 149.0));
}

float densityResolution(float typed) { return std::clamp(typed, 0.05f, 1.0f); }
float surfaceResolution(float typed) { return std::clamp(typed, 0.1f, 1.0f); }
float cutoffRadius(float typed) { return std::clamp(typed, 1.0f, 15.0f); }
float probeRadius(float typed) { return std::clamp(typed, 0.1f, 5.0f); }

FillEstimate estimateFill(const std::array<float, 3>& min, const std::array<float, 3>& max, std::uint64_t unitCellAtoms) {
    FillEstimate estimate;
    // Counted in double: a float product is off by thousands of atoms for large ranges.
    double product = static_cast<double>(unitCellAtoms);
    // Tracked apart from the atoms: with no atoms the product stays 0 and would hide a range that
    // is too large.
    double cells = 1.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double extent = static_cast<double>(max[i]) - static_cast<double>(min[i]);
        // NaN fails every comparison: it lands here with the empty ranges.
        if (!(extent > 0.0) || !std::isfinite(extent)) return estimate;
        product *= extent;
        cells *= extent;
    }
    // A valid range whose count no 64-bit number holds is too large, whatever the atoms: the
    // count saturates rather than wrapping.
    constexpr double kCountLimit = 1.8e19;
    if (!std::isfinite(product) || !std::isfinite(cells) || product >= kCountLimit || cells >= kCountLimit) {
        estimate.atoms = std::numeric_limits<std::uint64_t>::max();
        estimate.state = FillEstimate::State::TooLarge;
        return estimate;
    }
    // The limit just tested is below 2^64, so the cast is defined; it drops the fraction. Ten
    // atoms over extents 2, 3 and 4 give 240.
    estimate.atoms = static_cast<std::uint64_t>(product);
    // Both limits are inclusive: 20000 atoms are still Allowed, 20001 give Warning, 100000 too,
    // and 100001 are TooLarge.
    if (estimate.atoms > kFillMaximumAtoms) estimate.state = FillEstimate::State::TooLarge;
    else if (estimate.atoms > kFillWarningAtoms) estimate.state = FillEstimate::State::Warning;
    else estimate.state = FillEstimate::State::Allowed;
    return estimate;
}

std::string tooManyAtomsText() { return fmt::format("Exceeds maximum of {}.", kFillMaximumAtoms); }

float sofValue(float typed) { return std::clamp(typed, 0.0f, 1.0f); }

std::array<float, 3> applyUpperTriangular(const std::array<float, 9>& m, const std::array<float, 3>& v) {
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[4] * v[1] + m[7] * v[2], m[8] * v[2]};
}

std::array<double, 3> latticeShiftToCartesian(const std::array<double, 9>& o, const std::array<double, 3>& s) {
    std::array<double, 3> out{};
    // A shift of (1, 0, 0) returns the first column, o[0] to o[2].
    for (std::size_t row = 0; row < 3; ++row) out[row] = o[row] * s[0] + o[3 + row] * s[1] + o[6 + row] * s[2];
    return out;
}

}  // namespace ToolDialogRules
