#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene/reference/SymmetryOperation.h"

// A file may list the operators of a space group in a setting the table does not hold, most
// often a familiar setting with its origin moved. These helpers recognise such a list and
// relate it to the table.

// Whether the operators form a space group modulo lattice translations: at most 192 of
// them, the identity among them, each one's product with every other and its inverse in
// the list, and no two alike. Translations compare within 1e-3, modulo whole cells.
bool formsSymmetryGroup(std::span<const SymmetryOperation> operators);

// A tabulated setting whose operators, with the origin moved by `shift`, are exactly the
// given ones: each (R, t) is (R, t₀ + (I − R)·shift) for an operator (R, t₀) of the setting,
// modulo whole cells. A point at x in the setting's frame lies at x + shift in the given
// operators' frame. Shifts are looked for in steps of 1/24 of a cell edge.
struct ShiftedSetting {
    std::int16_t code = 0;
    std::array<double, 3> shift{};
};
std::optional<ShiftedSetting> findShiftedSetting(std::span<const SymmetryOperation> operators);

// The operators with their translations reduced to [0, 1) and the identity first, the rest
// in their order.
std::vector<SymmetryOperation> normalizedOperatorList(std::span<const SymmetryOperation> operators);

// The Wyckoff positions of a tabulated setting in the frame of its origin moved by `shift`,
// most special position first (the order of a cell's records).
std::vector<WyckoffRecord> shiftedWyckoffRecords(std::int16_t code, const std::array<double, 3>& shift);
