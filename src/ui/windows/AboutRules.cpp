/*
 * Computes the About window's sizes and positions as plain arithmetic on the scale and style
 * values passed in, so nothing here needs an ImGui context.
 */
#include "ui/windows/AboutRules.h"

#include <cmath>

namespace AboutRules {

// With s = 1, font 16, spacing 4, padding 8 and 3 lines: 2 + 20 * 12 + 16 = 258.
ImVec2 windowSize(float s, float fontSize, float itemSpacingY, float windowPaddingY, std::size_t lines) {
    const float height = (5.0f * s - 3.0f) + (fontSize + itemSpacingY) * (9.0f + static_cast<float>(lines)) +
                         2.0f * windowPaddingY;
    return ImVec2(600.0f * s, height);
}

float iconColumnWidth(float s) { return 133.333f * s; }

float iconWidth(float s) { return 0.55f * iconColumnWidth(s); }

float closeButtonX(float lineRight, float labelWidth, float framePaddingX, float windowPaddingX) {
    return lineRight - (std::ceil(labelWidth) + 2.0f * framePaddingX + windowPaddingX);
}

} // namespace AboutRules
