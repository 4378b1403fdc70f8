#pragma once

#include "environment/BackgroundPresets.h"
#include "environment/RendererSettings.h"

#include <array>
#include <cstdint>
#include <memory>

class MainWindowServices;
class Structure;

// The background styles in the order the menus and combos list them.
struct BackgroundStyleChoice {
    const char* label;
    std::uint8_t style;
};
extern const std::array<BackgroundStyleChoice, 6> kBackgroundStyleChoices;

// The preset's swatch at the cursor: two squares of `edge` for a gradient, one bar as wide
// as both and their spacing for a single colour; the next item follows on the same line.
void drawBackgroundSwatch(const BackgroundPreset& preset, float edge);

// The preset's first and second colour each lie within 1e-8 (squared RGBA distance) of
// the given ones: the structure shows that preset.
bool backgroundPresetMatches(const BackgroundPreset& preset, const std::array<float, 4>& first,
                             const std::array<float, 4>& second);

// One item per background preset, in list order, into the menu or popup the caller has
// open: a swatch (two squares for a gradient, one bar of the same width for a single
// colour) and the preset's name, checked when both colours match the structure's. A
// click queues SetBackgroundEvent with the preset's position, also for a vanished
// structure (then with its expired reference, and nothing checked unless a preset is all
// zeros). True when an item was clicked. The structure's colours are read without a lock.
bool backgroundPresetMenu(MainWindowServices& mainWindow, const std::weak_ptr<Structure>& structure,
                          const BackgroundPresets& presets = RendererSettings::instance().backgroundPresets);

// The background styles, the structure's checked, each click queuing
// SetBackgroundGradientEvent. Nothing is drawn for a vanished structure (false then).
bool backgroundStyleMenu(MainWindowServices& mainWindow, const std::weak_ptr<Structure>& structure);
