#pragma once

#include <string>

// Writes value as the first fraction p/q (q <= largestDenominator) that a mediant
// search finds within tolerance of it, improper ("-3/2", never "-1 1/2"), or as an
// integer when q is 1 and integerForm is set. Empty when no such fraction exists,
// when largestDenominator is below 2, and when the value is not finite or its
// integer part does not fit an int.
std::string formatAsFraction(double value, bool withSign, double tolerance, int largestDenominator,
                             bool integerForm, char separator);
