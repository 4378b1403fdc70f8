#pragma once

#include <string>
#include <string_view>

#include "scene/reference/SymmetryOperation.h"

// The coordinate-triplet text of an operator ("x, y, z", "−x+y+1/2, y, −z-1/4"): only
// the sign of a rotation coefficient is written, minusText before a negative one;
// translations are ASCII-signed fractions with denominators up to 32.
std::string symmetryOperationToText(const SymmetryOperation& operation, std::string_view minusText);
