#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "scene/reference/SymmetryOperation.h"

// The lattice letter of a setting's Hermann–Mauguin symbol.
enum class LatticeCentring : std::uint8_t { P = 1, A = 2, B = 3, C = 4, I = 5, F = 6, R = 7, H = 8 };

// One row of the built-in setting table. Setting code = group number × 100 + setting
// index; row 0 (code 0) is the empty row with the identity alone.
struct SpaceGroupSetting {
    std::int16_t code = 0;
    const SymmetryOperation* operators = nullptr;  // every operator, centring included, identity first
    const SymmetryOperation* inverseOperators = nullptr;  // R⁻¹, −R⁻¹·t, translations not reduced
    const SymmetryOperation* reducedOperators = nullptr;  // one per coset of the lattice translations
    std::string_view hall;
    std::string_view schoenflies;     // "C2h^5"
    std::string_view hermannMauguin;  // full symbol with spaces, "P 1 21/c 1"
    std::uint16_t settingCode = 0;
    std::uint8_t operatorCount = 0;
    std::uint8_t reducedOperatorCount = 0;
    std::uint8_t centring = 0;  // LatticeCentring; 0 in row 0
};

namespace SpaceGroupSettingTable {

inline constexpr std::size_t rowCount = 765;

// All rows sorted by code, row 0 first. Built once on first use; the rows and their
// operator lists stay valid and unchanged until the process ends.
std::span<const SpaceGroupSetting> rows();
// Row 0 for an index out of range.
const SpaceGroupSetting& row(std::size_t index);

// Exact text comparisons; the result is the row's code, 0 when nothing matches.
std::int16_t findByHall(std::string_view hall);
std::int16_t findByHermannMauguin(std::string_view hermannMauguin);
// The first row with as many operators, each equal by sameSymmetryOperation in order.
std::int16_t findByOperators(std::span<const SymmetryOperation> operators);

}  // namespace SpaceGroupSettingTable

// The first row whose code equals it; row 0 when none does.
const SpaceGroupSetting& findSpaceGroupSetting(std::int16_t code);

// The setting's Wyckoff positions, general position first and 'a' last, each position's
// triplets followed by their copies under the further lattice translations; empty for
// codes without a list. A fresh vector on every call.
std::vector<WyckoffRecord> wyckoffPositionTable(std::int16_t code);
