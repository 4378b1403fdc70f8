#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "scene/reference/SymmetryOperation.h"

namespace Scene {

// Every operator of the setting (centring included, identity first) with the inverse
// of each and one operator per coset of the lattice translations; the index into
// `operators` is the operator number that unit-cell atoms store.
struct CellSymmetry {
    std::int16_t settingCode = 0;  // group number × 100 + setting index; 0 = not periodic
    std::vector<SymmetryOperation> operators;
    std::vector<SymmetryOperation> inverseOperators;
    std::vector<SymmetryOperation> reducedOperators;
    std::vector<WyckoffRecord> wyckoffRecords;  // most special position first
    std::vector<std::string> operatorTexts;
    std::vector<std::string> inverseOperatorTexts;
    std::vector<std::string> reducedOperatorTexts;
};

struct CellParameters {
    std::array<double, 3> dimensions{1.0, 1.0, 1.0};  // a, b, c in Å
    std::array<double, 3> angles{};                   // α, β, γ in radians
    std::array<double, 3> dimensionsESD{};            // 0 = none given
    std::array<double, 3> anglesESD{};                // in degrees; 0 = none given
    std::string text;                                 // formatCellParameters; empty until then
};

// Every matrix column by column (element of row i, column j at 3j + i), the float copies
// after the doubles. Plain values: the undo history stores the block raw.
struct CellMatrices {
    std::array<double, 9> orthogonalisation{};   // fractional → Cartesian; columns a, b, c
    std::array<double, 9> fractionalisation{};   // Cartesian → fractional
    std::array<double, 9> axisDirections{};      // columns of O normalised
    std::array<double, 9> reciprocalAxes{};      // Fᵀ; columns a*, b*, c* (no 2π)
    std::array<double, 9> reciprocalDirections{};
    std::array<double, 9> orthogonalisationTransposed{};
    std::array<float, 9> orthogonalisationF{};
    std::array<float, 9> fractionalisationF{};
    std::array<float, 9> axisDirectionsF{};
    std::array<float, 9> reciprocalAxesF{};
    std::array<float, 9> reciprocalDirectionsF{};
    std::array<float, 9> orthogonalisationTransposedF{};
};

struct CellVolume {
    double volume = 1.0;  // Å³
    double volumeESD = 0.0;
    double inverseVolume = 1.0;
    double inverseVolumeSquared = 1.0;
};

struct CellReciprocal {
    std::array<double, 3> reciprocalDimensions{1.0, 1.0, 1.0};  // a*, b*, c* in Å⁻¹
    std::array<double, 3> reciprocalAngles{};                   // radians
    // S11, S22, S33, S12, S13, S23 of the reciprocal metric times V², so that
    // 1/d² = (h²S11 + k²S22 + l²S33 + 2hkS12 + 2hlS13 + 2klS23) · inverseVolumeSquared.
    std::array<double, 6> reciprocalMetric{};
};

static_assert(sizeof(CellMatrices) == 648);
static_assert(sizeof(CellVolume) == 32);
static_assert(std::is_trivially_copyable_v<CellMatrices> && std::is_trivially_copyable_v<CellVolume> &&
              std::is_trivially_copyable_v<CellReciprocal>);

// The unit cell of one structure, held as a registry context value. A cell whose
// setting code is 0 stands for no cell at all. The cell takes no lock: readers hold
// the structure's registry lock shared, writers exclusively.
struct UnitCellContext : CellSymmetry, CellParameters, CellMatrices, CellVolume, CellReciprocal {
    // Setting code 0, a = b = c = 1, α = β = γ = 90°.
    UnitCellContext();
    // Angles in degrees; uncertainties 0, empty text.
    UnitCellContext(std::int16_t settingCode, double a, double b, double c, double alpha, double beta,
                    double gamma);

    UnitCellContext(const UnitCellContext&) = default;
    UnitCellContext& operator=(const UnitCellContext&) = default;
    UnitCellContext(UnitCellContext&& other) noexcept;
    // Moves the symmetry lists (the source's are left empty) and the text; copies the rest.
    UnitCellContext& operator=(UnitCellContext&& other) noexcept;
    ~UnitCellContext() = default;

    // Replaces the symmetry group by the setting's data; a code the setting table does
    // not hold stays stored, with the identity as its only operator and no Wyckoff records.
    void setSpaceGroup(std::int16_t code);
    // A group given by its own operators rather than by a row of the table, such as a
    // familiar setting with its origin moved: `code` names it, `operators` act on the
    // atoms (identity first; see normalizedOperatorList), `wyckoff` lists its positions,
    // most special first (empty when they are not known).
    void setOperators(std::int16_t code, std::vector<SymmetryOperation> operators, std::vector<WyckoffRecord> wyckoff);
    // Angles in degrees. Clears the uncertainties and the text, recomputes everything derived.
    void setParameters(double a, double b, double c, double alpha, double beta, double gamma);
    void computeMatrices();
    // Volume, its uncertainty and the inverse volumes; readers that set uncertainties
    // after construction call it again.
    void computeVolume();
    // computeVolume, then the reciprocal lengths, angles and metric.
    void computeReciprocal();
    void formatCellParameters();
    std::array<double, 3> fractionalToCartesian(const std::array<double, 3>& f) const;

private:
    void initialise(std::int16_t code, const std::array<double, 3>& lengths, const std::array<double, 3>& radians);
};

}  // namespace Scene

// One value with its uncertainty in parentheses, in units of the last decimal shown.
std::string formatCellValue(double value, double esd, int maxDecimals);
// At most four decimals, as the cell's parameters are shown.
std::string formatValueWithUncertainty(double value, double esd);
// The value with exactly `decimals` decimals, then "(n)" with the uncertainty in units of
// the last one; nothing is appended when n rounds to 0.
std::string formatWithStandardUncertainty(double value, double esd, int decimals);

// Operators equal within 0.001, translations also when they differ by exactly one
// lattice vector (two or more do not count): how readers recognise a setting.
bool sameSymmetryOperation(const SymmetryOperation& a, const SymmetryOperation& b);
