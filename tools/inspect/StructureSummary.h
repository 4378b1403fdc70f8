#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "io/formats/LoadDriver.h"

// The JSON object of one load: status, report texts and, per structure, its cell,
// space group, atom and bond counts, formula and asymmetric unit.
nlohmann::json summariseLoad(const std::string& path, const LoadResult& result);
