#pragma once

#include "ui/inspector/EntityTab.h"

#include <cstdint>

// The page of one box: the coordinate system it is given in, its origin corner and edge
// lengths, and its own edge colour and radius or the structure's defaults.
class BoxEntityTab final : public EntityTab {
public:
    BoxEntityTab();
};

// The Coordinates combo: item 0 "Cartesian (X, Y, Z)" stores 1, item 1 "Crystal Lattice
// (a, b, c)" stores 0. Without a valid cell every box shows Cartesian.
extern const char* const kBoxCoordinateItems[2];
int boxCoordinateItem(std::int32_t stored, bool validCell);
void changeBoxCoordinates(PropertyRow& row, Structure& s, std::uint32_t box, int item);
