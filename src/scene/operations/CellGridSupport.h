#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Structure;

// A cell grid of more points than this fails its operation instead of ending the
// process in an allocation failure (1 GiB of values).
inline constexpr std::uint64_t maxCellGridPoints = 1ull << 27;

// The unit-cell atoms of a non-zero element: every one (mode 0), only those whose atom
// id a selected atom with a serial number carries (1), or all the others (2).
// Locks: takes the update mutex to copy the lists, then registryMutex shared.
std::vector<std::uint32_t> filterUnitCellAtoms(Structure& structure, std::int32_t mode);

// Runs work(first, end) over `planes` planes split into `tasks` contiguous runs in order,
// the first (planes mod tasks) runs one plane longer, each on its own thread, and waits
// for them in order. A run whose thread cannot start runs while its result is awaited.
void runPlaneTasks(std::size_t planes, unsigned tasks, const std::function<void(std::size_t, std::size_t)>& work);

// The distance between the two faces of the cell spanned by the columns (a, b, c; element
// of row i, column j at 3j + i) across each axis: volume / area of the face. The grids bound
// with it how far apart in fractions two points within a distance can be.
std::array<double, 3> cellHeights(const std::array<double, 9>& columns);

// The hardware thread count clamped to [1, 16].
unsigned cellGridThreadLimit();

// Half away from zero, as the grid sizes round.
inline long roundHalfAway(double v) { return v < 0 ? -static_cast<long>(-v + 0.5) : static_cast<long>(v + 0.5); }
