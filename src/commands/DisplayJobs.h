#pragma once

#include "commands/JobFrame.h"

#include <cstdint>
#include <string>
#include <vector>

class Structure;
struct BackgroundPreset;

// Flips one kind's display bit, marks the document changed and the view for redrawing,
// then "Hide …" or "Show …" for the state before and a SceneSettings snapshot. The
// per-entity visibility is left alone. Locks: the caller holds none.
void runToggleVisibilityJob(Structure& structure, std::uint32_t bit, const char* kind, const JobFollowUps& then);

// The background word keeps the preset index in backgroundPreset and the gradient style in
// backgroundType. Every job asks for a redraw, shows its message and pushes a
// SceneSettings snapshot. Locks: the caller holds none.

// The index is stored; a preset in range gives its colours and its style.
void runSetBackgroundJob(Structure& structure, std::uint64_t index, const std::vector<BackgroundPreset>& presets,
                         const JobFollowUps& then);
// Only the style byte; styles above 5 are stored without a message.
void runSetBackgroundGradientJob(Structure& structure, std::uint32_t gradient, const JobFollowUps& then);
// The preset after (forward) or before the one applied last, wrapping; the listener does
// nothing with an empty list.
std::uint32_t nextBackgroundIndex(std::uint32_t current, std::uint32_t count, bool forward);
void runCycleBackgroundJob(Structure& structure, bool forward, const std::vector<BackgroundPreset>& presets,
                           const JobFollowUps& then);

// "Single Color" … "Spherical Gradient"; empty beyond 5.
const char* backgroundGradientName(std::uint32_t gradient);
