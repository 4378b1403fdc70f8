#pragma once

#include <cstdint>
#include <string>


#include "io/formats/LoadDriver.h"

// The JSON object of one load as compact text, byte for byte what dumping it as one tree
// would print: status, report texts, the index of the active structure and, per
// structure, its cell, space group, atom and bond counts, formula, asymmetric unit,
// surfaces and views (active, position, look-at point, quaternion, Euler angles). `brief`
// leaves out the asymmetric-unit atoms, which run to many lines for large files.
std::string summariseLoad(const std::string& path, const LoadResult& result, std::uint64_t activeStructure,
                          bool brief = false);
