/*
 * Fills a menu the caller has already opened with one item per surface colour preset and ticks
 * those whose two colours equal the ones passed in. The tick compares with the preset's single
 * alpha in place of each stored colour's own, while the swatches are drawn with the stored alpha.
 */
#include "ui/shell/SurfacePresetMenu.h"

#include "ui/shell/PresetSwatches.h"

#include <imgui.h>

#include <fmt/format.h>

#include <string>

namespace {

std::array<float, 4> withPresetAlpha(const std::array<float, 4>& color, float alpha) {
    return {color[0], color[1], color[2], alpha};
}

ImU32 storedSwatchColor(const std::array<float, 4>& color) {
    return ImGui::GetColorU32(ImVec4(color[0], color[1], color[2], color[3]));
}

} // namespace

bool surfacePresetMatches(const SurfacePreset& preset, const std::array<float, 4>& firstColour,
                          const std::array<float, 4>& secondColour) {
    return presetColorsMatch(withPresetAlpha(preset.positiveColor, preset.alpha), firstColour) &&
           presetColorsMatch(withPresetAlpha(preset.negativeColor, preset.alpha), secondColour);
}

bool surfacePresetMenu(const std::function<void(const SurfacePreset&)>& onChoose,
                       const std::array<float, 4>& firstColour, const std::array<float, 4>& secondColour,
                       const SurfacePresets& presets) {
    const float edge = ImGui::GetFontSize();
    const std::vector<SurfacePreset>& entries = presets.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SurfacePreset& preset = entries[i];
        // Each preset is compared on its own, so two presets with equal colours are both checked.
        const bool checked = surfacePresetMatches(preset, firstColour, secondColour);
        drawSwatch(storedSwatchColor(preset.positiveColor), ImVec2(edge, edge));
        drawSwatch(storedSwatchColor(preset.negativeColor), ImVec2(edge, edge));
        // "###": the item's id depends on its position only.
        const std::string label = fmt::format("{}###colIdx{:d}", preset.name, i);
        // onChoose runs inside the loop while preset still refers into the list, so it must not
        // add or remove presets.
        if (ImGui::MenuItem(label.c_str(), nullptr, checked) && onChoose) onChoose(preset);
    }
    return true;
}
