#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "io/formats/LoadDriver.h"

// The shape measures (every reference shape of the atom's coordination number, best
// first, and the donor set's point group) of the atom of the load named `atom`; of its
// displayed copies, the one with the most bonds.
nlohmann::json summariseShapeMeasures(const LoadResult& result, const std::string& atom);
// The visible solid angle of that atom against every other atom as a van der Waals
// sphere, with its clusters of open directions.
nlohmann::json summariseVisibleSolidAngle(const LoadResult& result, const std::string& atom);
