#pragma once

#include <nlohmann/json.hpp>

#include "io/formats/LoadDriver.h"

// The powder pattern of the load's first structure as the program's window computes it
// by default: Cu Kα1, 2θ from 0 to 90°, step 0.05°, pseudo-Voigt of width 0.1°, with the
// Lorentz-polarisation factor and the strongest family scaled to 100.
nlohmann::json summarisePowderPattern(const LoadResult& result);
// QEq-H and QEq charges (total 0) of every atom of the load's first structure.
nlohmann::json summariseCharges(const LoadResult& result);
