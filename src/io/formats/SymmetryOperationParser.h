#pragma once

#include <string_view>

#include "scene/reference/SymmetryOperation.h"

// A coordinate triplet such as "-x+1/2, y, z+1/2" (either letter case, blanks and tabs
// anywhere between terms) as rotation rows and translation. Text it cannot read gives
// the all-zero record, which callers recognise by its zero rows. No allocation.
SymmetryOperation parseSymmetryOperation(std::string_view text);

// The record parseSymmetryOperation returns for unusable text.
constexpr SymmetryOperation invalidSymmetryOperation() {
    return SymmetryOperation{{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}};
}

// True when a row or a column of the rotation is all zero (unusable text gives this too).
bool hasZeroRowOrColumn(const SymmetryOperation& operation);
