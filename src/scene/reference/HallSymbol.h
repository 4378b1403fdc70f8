#pragma once

#include <string_view>
#include <vector>

#include "scene/reference/SymmetryOperation.h"

// The operator lists of one setting, in the order documents rely on: unit-cell atoms
// store indices into `operators`.
struct SettingOperators {
    std::vector<SymmetryOperation> operators;         // identity first, then centring blocks
    std::vector<SymmetryOperation> inverseOperators;  // same order, translations not reduced
    std::vector<SymmetryOperation> reducedOperators;  // one per coset of the lattice translations
    std::size_t latticeTranslationCount = 1;
};

// Builds the operators of a Hall symbol with an optional origin shift "(p q r)" in
// twelfths or change of basis "(x+1/4,y,z)" (new coordinates in terms of the old).
// False for text it cannot read; `out` is then left empty.
bool operatorsFromHallSymbol(std::string_view hall, SettingOperators& out);
