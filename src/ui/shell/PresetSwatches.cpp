/*
 * Compares preset colours with a small tolerance, and converts and draws them as inline swatches.
 */
#include "ui/shell/PresetSwatches.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

// The negated test also catches NaN, which fails every comparison. For example, 0.5 gives 127.5,
// which lround takes to 128.
unsigned channelByte(float value) {
    if (!(value > 0.0f)) return 0; // negatives and NaN
    return static_cast<unsigned>(std::lround(std::min(value, 1.0f) * 255.0f));
}

} // namespace

// Differences add up over the channels: 0.00008 in one channel matches, but in two it sums to
// 1.28e-8 and does not.
bool presetColorsMatch(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return sum < 1e-8;
}

ImU32 opaqueSwatchColor(const std::array<float, 4>& color) {
    return IM_COL32(channelByte(color[0]), channelByte(color[1]), channelByte(color[2]), 255);
}

void drawSwatch(ImU32 color, ImVec2 size) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect box(origin, ImVec2(origin.x + size.x, origin.y + size.y));
    if (((color >> IM_COL32_A_SHIFT) & 0xFFu) != 0) ImGui::GetWindowDrawList()->AddRectFilled(box.Min, box.Max, color);
    ImGui::ItemSize(size);
    ImGui::ItemAdd(box, 0);
    ImGui::SameLine();
}
