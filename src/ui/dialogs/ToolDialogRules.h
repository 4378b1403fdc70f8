#pragma once

#include <array>
#include <cstdint>
#include <string>

// The rules of the tool dialogs that do not need a frame: sizes, clamps, estimates and
// coordinate conversions. Pure; no lock, no ImGui state.
namespace ToolDialogRules {

// The height of a dialog with N rows and M extra pixels over its button row, at the
// given ImGui font size: N·h + M + (h + 12) + (2.25·(h + 16) + 1), h = font size + 8.
float dialogHeight(float fontSize, float rows, float extra);

// Add Vector: the length is kept as its magnitude, the shaft radius in [0, 2].
double vectorLength(double typed);
float vectorRadius(float typed);

// Calculate Charges: "%.1f" for a charge of (about) zero, else with its sign.
const char* totalChargeFormat(float charge);

// The grid of the density and surface dialogs over a cell at a resolution: round(edge /
// resolution) + 1 points per axis (halves away from zero). Calculate needs more than two
// points on every axis and at most gridCap points in all; the reason says why not.
struct CellGrid {
    std::array<std::int64_t, 3> points{};
    std::uint64_t total = 0;  // saturated at UINT64_MAX
    bool acceptable = false;
    std::string text;    // "5 x 7 x 9 = 315"
    std::string reason;  // empty when acceptable
};
CellGrid cellGrid(const std::array<double, 3>& edges, float resolution, std::uint64_t gridCap);
// The resolution the dialogs open with on a cell: no edge gets more than 150 points.
float initialGridResolution(float resolution, const std::array<double, 3>& edges);
// The resolutions the two dialogs accept after an edit.
float densityResolution(float typed);  // [0.05, 1]
float surfaceResolution(float typed);  // [0.1, 1]
float cutoffRadius(float typed);       // [1, 15]
float probeRadius(float typed);        // [0.1, 5]

// Fill Cell Range: the atoms that filling [min, max] of a cell holding n unit-cell atoms
// makes. An extent that is not a positive finite number is an invalid range; valid extents
// whose product overflows what a count can hold are too large.
struct FillEstimate {
    enum class State { Allowed, Warning, InvalidRange, TooLarge };
    State state = State::InvalidRange;
    std::uint64_t atoms = 0;
};
inline constexpr std::uint64_t kFillWarningAtoms = 20000;
inline constexpr std::uint64_t kFillMaximumAtoms = 100000;
FillEstimate estimateFill(const std::array<float, 3>& min, const std::array<float, 3>& max, std::uint64_t unitCellAtoms);
inline constexpr const char* kInvalidRangeText = "Invalid range: maximum must be strictly greater than minimum.";
inline constexpr const char* kSlowFillText = "This may take a while to compute.";
std::string tooManyAtomsText();  // "Exceeds maximum of 100000."

// Select By SOF: the value is kept in [0, 1].
float sofValue(float typed);

// The upper-triangular cell matrices (column-major, element of row i, column j at 3j + i)
// applied as the Center of Rotation dialog does: the lower triangle is not read.
std::array<float, 3> applyUpperTriangular(const std::array<float, 9>& m, const std::array<float, 3>& v);
// The shift of Paste Objects given in lattice fractions, as a Cartesian vector: x·a + y·b
// + z·c with a, b, c the columns of the fractional-to-Cartesian matrix.
std::array<double, 3> latticeShiftToCartesian(const std::array<double, 9>& orthogonalisation,
                                              const std::array<double, 3>& shift);

}  // namespace ToolDialogRules
