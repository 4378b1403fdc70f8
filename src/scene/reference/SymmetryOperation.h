#pragma once

#include <array>
#include <cstdint>

// One crystallographic symmetry operator acting on fractional coordinates as R·f + t.
// Plain twelve doubles: the undo history and the setting table store it raw.
struct SymmetryOperation {
    std::array<double, 9> rotation{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};  // row by row
    std::array<double, 3> translation{0.0, 0.0, 0.0};
};

// One coordinate triplet M·(x, y, z) + t of a Wyckoff position. M is stored column by
// column (element of row i, column j at 3j + i), the opposite of SymmetryOperation,
// because the site test reads it that way.
struct WyckoffRecord {
    std::array<double, 9> coordinates{};
    std::array<double, 3> translation{};
    std::uint8_t multiplicity = 0;
    char letter = 0;
    std::array<char, 4> label{};          // "4a", "192l"; zero-filled, no terminator when full
    std::array<char, 10> siteSymmetry{};  // oriented site-symmetry symbol, zero-filled
};

static_assert(sizeof(SymmetryOperation) == 96);
static_assert(sizeof(WyckoffRecord) == 112);
