/*
 * Fills menus with background presets and background styles and marks the structure's current
 * choice. Both menus read the colours or style from the scene context and change nothing there
 * themselves; a click only queues an event for the main window. Presets are recognised by
 * comparing colours, styles by their stored code. The entries are drawn into whatever menu or
 * popup is open at the time of the call.
 */
#include "ui/shell/BackgroundMenus.h"

#include "commands/Events.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/PresetSwatches.h"

#include <imgui.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>

// The order here is the display order and differs from the codes: the second entry has style 5,
// not 1. Code that stores or compares a style must use the style field, not the position.
const std::array<BackgroundStyleChoice, 6> kBackgroundStyleChoices{{
    {"Single Color", 0},
    {"Spherical Gradient", 5},
    {"Vertical Gradient", 1},
    {"Vertical Gradient (Centered)", 3},
    {"Horizontal Gradient", 2},
    {"Horizontal Gradient (Centered)", 4},
}};

// Both swatch forms take the width of two squares and the spacing between them.
void drawBackgroundSwatch(const BackgroundPreset& preset, float edge) {
    if (preset.gradient != 0) {
        drawSwatch(opaqueSwatchColor(preset.firstColor), ImVec2(edge, edge));
        drawSwatch(opaqueSwatchColor(preset.secondColor), ImVec2(edge, edge));
    } else {
        // With an edge of 13 and a spacing of 8 the bar is 34 wide, so the names after it line up
        // with those after two squares.
        drawSwatch(opaqueSwatchColor(preset.firstColor),
                   ImVec2(2.0f * edge + ImGui::GetStyle().ItemSpacing.x, edge));
    }
}

bool backgroundPresetMatches(const BackgroundPreset& preset, const std::array<float, 4>& first,
                             const std::array<float, 4>& second) {
    // Both colours count even for a single-colour preset, whose swatch shows just the first. The
    // gradient kind is not compared.
    return presetColorsMatch(preset.firstColor, first) && presetColorsMatch(preset.secondColor, second);
}

bool backgroundPresetMenu(MainWindowServices& mainWindow, const std::weak_ptr<Structure>& structure,
                          const BackgroundPresets& presets) {
    const float edge = ImGui::GetFontSize();
    std::array<float, 4> first{0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> second{0.0f, 0.0f, 0.0f, 0.0f};
    // The shared pointer keeps the structure alive while its colours are copied; the loop below
    // works on the copies.
    if (std::shared_ptr<Structure> alive = structure.lock()) {
        first = alive->sceneContext()->backgroundColorA;
        second = alive->sceneContext()->backgroundColorB;
    }

    bool clicked = false;
    const std::vector<BackgroundPreset>& entries = presets.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BackgroundPreset& preset = entries[i];
        const bool checked = backgroundPresetMatches(preset, first, second);
        drawBackgroundSwatch(preset, edge);
        // ImGui hides what follows "##" but includes it in the item's ID. Two presets of the same
        // name thus stay separate items, as in "White##ColorEntry2" and "White##ColorEntry5".
        const std::string label = fmt::format("{:s}##ColorEntry{:d}", preset.name, i);
        if (ImGui::MenuItem(label.c_str(), nullptr, checked)) {
            SetBackgroundEvent event{{structure}};
            // The event carries the position in the preset list, not the colours, so the order of
            // the entries must be the same when the event is handled.
            event.index = i;
            enqueueEvent(mainWindow, std::move(event));
            clicked = true;
        }
    }
    return clicked;
}

bool backgroundStyleMenu(MainWindowServices& mainWindow, const std::weak_ptr<Structure>& structure) {
    std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) return false;
    const std::uint8_t style = alive->sceneContext()->backgroundType;
    bool clicked = false;
    for (const BackgroundStyleChoice& choice : kBackgroundStyleChoices) {
        if (!ImGui::MenuItem(choice.label, nullptr, style == choice.style)) continue;
        SetBackgroundGradientEvent event{{structure}};
        event.gradient = choice.style;
        enqueueEvent(mainWindow, std::move(event));
        clicked = true;
    }
    return clicked;
}
