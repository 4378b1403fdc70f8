#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scene/reference/SymmetryOperation.h"

// What one CIF data block has said so far about its cell and space group.
struct CifBlock {
    double a = 1.0;
    double b = 1.0;
    double c = 1.0;
    double alpha = 90.0;
    double beta = 90.0;
    double gamma = 90.0;
    std::array<double, 6> uncertainties{};
    std::uint16_t spaceGroupMin = 1;
    std::uint16_t spaceGroupMax = 230;
    std::uint16_t settingCode = 0;  // group × 100 + setting index; 0 = none yet
    std::uint8_t spaceGroupFixed = 0;
    std::uint8_t sitesRead = 0;
    std::uint8_t atomTypesRead = 0;
    std::uint8_t anisotropicRead = 0;
    std::uint8_t settingFromOperations = 0;  // a symmetry loop chose the setting
    std::uint8_t axesNamed = 0;              // the symbol named the axes of an R group (":H", "{hexagonal axes}")
    std::uint8_t originNamed = 0;            // a Hall symbol or ":1"/":2" chose the origin of the setting
    // The file's operations when they form a group that no tabulated setting holds: the
    // atoms are expanded with them, whatever the other sources name (see buildCifBlock).
    std::vector<SymmetryOperation> ownOperators;
};

// An R group read as "R -3 m" names no axes; the cell tells them apart. Gives the
// rhombohedral setting for a cell with a = b = c and α = β = γ ≠ 90°, the hexagonal one
// for a = b, α = β = 90° and γ = 120°, and the code unchanged otherwise.
std::uint16_t rhombohedralSettingForCell(std::uint16_t code, const CifBlock& block);

// Narrows the group range by a crystal-system name ("MONOCLINIC", ...); "?" and "."
// change nothing. False for a name it does not know.
bool applyCrystalSystem(CifBlock& block, std::string_view text);

enum class SpaceGroupNumberResult { Applied, Ignored, Invalid };
// The value of "_space_group_IT_number": ignored unless it starts with a digit, and for 0
// (not given); invalid unless it is a run of at most three digits giving 1 to 230.
SpaceGroupNumberResult applySpaceGroupNumber(CifBlock& block, std::string_view value);

// Fixes the setting of a Hall symbol, by its text or by the operators it generates;
// anything else changes nothing.
void applyHallSymbol(CifBlock& block, std::string_view value);

// The form the symbol tables compare with: enclosing quotes and "~" removed, runs of
// blanks as one blank, none around the setting colon or at the ends, the lattice letter
// in capitals and the rest in lower case ("'P M N M '" → "P m n m", "R -3 :R" → "R -3:r").
std::string normalizeHermannMauguinSymbol(std::string_view value);

// False only when the symbol names a group other than the one already fixed.
bool parseHermannMauguinSymbol(CifBlock& block, std::string_view text);

std::int16_t findSettingByHallSymbol(std::string_view text);
// A Hall symbol spelled unlike every row (another origin shift, other blanks): the first
// setting whose operator set equals the one the symbol generates; 0 when none does.
std::int16_t findSettingByHallOperators(std::string_view text);
std::int16_t findSettingByOriginChoiceSymbol(std::string_view text);
std::uint16_t findGroupByCompactShortSymbol(std::string_view text);
std::uint16_t findGroupByCompactFullSymbol(std::string_view text);
std::uint16_t findGroupByShortSymbol(std::string_view text);

enum class SymmetryLoopResult {
    Settled,       // exactly one setting holds every operation
    Ambiguous,     // several do; nothing settled
    Skipped,       // the group was fixed before and the loop agrees with it (or is unusable)
    Corrected,     // the fixed setting disagreed with the loop; the loop's setting was taken
    OwnOperators,  // a group in no tabulated setting: kept in `ownOperators`, nothing settled
    Failed,        // an unusable operation, or no setting of the allowed range holds them all
};

// A symmetry-operation loop: `headers` in upper case, the data lines as read.
SymmetryLoopResult readSymmetryLoop(CifBlock& block, const std::vector<std::string>& headers,
                                    const std::vector<std::string_view>& dataLines);
