#pragma once

class Structure;

// Whether every coordinate of the structure is one the program can work with: within
// 10^12 Å of the origin and 10^9 cells (a cell index fits 32 bits), in a cell whose edges
// are at most 10^6 Å. Readers check that
// their numbers are finite, but 5e70 is finite as a double and infinite as the float the
// bond grid, the neighbour pairs and the views work in; no real structure comes near.
[[nodiscard]] bool coordinatesWithinRange(const Structure& structure);
