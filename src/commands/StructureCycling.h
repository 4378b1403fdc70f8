#pragma once

#include <cstddef>

// The structure that Tab (forward) or Shift+Tab (reverse) makes active among count
// structures, from the position of the current one (count or more when none is
// current, which counts as the last). Wraps around at both ends; count is at least 2.
std::size_t cycleTarget(std::size_t count, std::size_t current, bool reverse);
