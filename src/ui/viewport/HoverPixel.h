#pragma once

#include <array>
#include <cstdint>

class Viewport;

// The pixel the pick pass reads, relative to the image's top-left corner: keeps the
// previous one (view words 14-15) and flags a change for the frame recording.
void storeHoverPixel(Viewport& viewport, std::array<std::int32_t, 2> pixel);

// Nothing is picked now (the pointer is off the view, under the pen or dragging): no pick
// record, no highlight, no press waiting for its pick. True when something was highlighted
// (the view then needs drawing without it).
bool clearHoveredPick(Viewport& viewport);

// A window pixel as a hover pixel of the viewport's image (its corner at imageOrigin, its
// size the requested extent); (-1, -1) outside the image. Locks: takes viewport.mutex.
std::array<std::int32_t, 2> hoverPixelOfWindowPixel(Viewport& viewport, std::int32_t x, std::int32_t y);
