#pragma once

#include "environment/RendererSettings.h"
#include "environment/SurfacePresets.h"

#include <array>
#include <functional>

// (red, green, blue, the preset's alpha) of each of the preset's colours lies within 1e-8
// (squared distance) of the given colour; the colours' own alphas do not count.
bool surfacePresetMatches(const SurfacePreset& preset, const std::array<float, 4>& firstColour,
                          const std::array<float, 4>& secondColour);

// One item per surface colour preset, in list order, into the caller's open menu: two
// swatches in the preset's colours and its name, checked when (red, green, blue, the
// preset's alpha) of both colours match firstColour and secondColour. A click hands the
// preset to onChoose (nothing when it is empty). Always true.
bool surfacePresetMenu(const std::function<void(const SurfacePreset&)>& onChoose,
                       const std::array<float, 4>& firstColour, const std::array<float, 4>& secondColour,
                       const SurfacePresets& presets = RendererSettings::instance().surfacePresets);
