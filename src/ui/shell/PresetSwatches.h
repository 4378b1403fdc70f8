#pragma once

#include <imgui.h>

#include <array>

// The squared distance of two RGBA colours is below 1e-8: the colour is the preset's.
bool presetColorsMatch(const std::array<float, 4>& a, const std::array<float, 4>& b);

// The colour as an opaque swatch: red, green and blue clamped to [0, 1] (NaN as 0),
// scaled to 255 and rounded; alpha 255.
ImU32 opaqueSwatchColor(const std::array<float, 4>& color);

// A filled rectangle of `size` at the cursor, then an item of that size and SameLine, so
// the next swatch or the menu item follows on the same line. A colour of zero alpha
// draws nothing but keeps its space.
void drawSwatch(ImU32 color, ImVec2 size);
