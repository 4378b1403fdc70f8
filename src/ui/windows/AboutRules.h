#pragma once

#include <imgui.h>

#include <cstddef>

// The About window's fixed geometry, by the UI scale s and the style.
namespace AboutRules {

// Width 600 s; height (5 s - 3) + (F + item spacing) x (9 + lines) + 2 window paddings.
ImVec2 windowSize(float uiScale, float fontSize, float itemSpacingY, float windowPaddingY, std::size_t lines);
// The fixed width of the icon column, and the icon's width in it.
float iconColumnWidth(float uiScale);
float iconWidth(float uiScale);
// The close button's left edge, right-aligned to the end of the line.
float closeButtonX(float lineRight, float labelWidth, float framePaddingX, float windowPaddingX);

} // namespace AboutRules
