/*
 * Changes the display settings kept in a structure's scene context: the visibility bits and the
 * background's preset, colours and style. Each job edits the context under an exclusive
 * registryMutex in an inner block and copies out what its message needs. Only after that block has
 * released the lock does it ask for the redraw, show the message and push the snapshot. The
 * background jobs share applyPreset for the edit and finishBackground for the follow-ups.
 */
#include "commands/DisplayJobs.h"

#include "environment/BackgroundPresets.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/undo/HistorySnapshot.h"

#include <fmt/format.h>

#include <array>
#include <mutex>

namespace {

constexpr auto kSceneSettings = static_cast<std::uint16_t>(SnapshotKind::SceneSettings);

// Writes all four background fields together, so index and colours stay in step. The caller holds
// registryMutex exclusively.
void applyPreset(Scene::SceneContext& scene, std::uint32_t index, const BackgroundPreset& preset) {
    scene.backgroundColorA = preset.firstColor;
    scene.backgroundColorB = preset.secondColor;
    scene.backgroundPreset = static_cast<std::uint8_t>(index);
    scene.backgroundType = preset.gradient;
}

// The name shown for preset index i; empty beyond the list.
std::string presetName(const std::vector<BackgroundPreset>& presets, std::uint64_t index) {
    return index < presets.size() ? presets[index].name : std::string{};
}

// Call this after the lock has been released. An empty message drops only the message; the redraw
// and the snapshot still happen.
void finishBackground(Structure& structure, std::string message, const JobFollowUps& then) {
    requestRedraw(structure);
    if (!message.empty()) then.message(std::move(message));
    then.snapshot(kSceneSettings);
}

} // namespace

void runToggleVisibilityJob(Structure& structure, std::uint32_t bit, const char* kind, const JobFollowUps& then) {
    bool wasShown = false;
    {
        std::unique_lock lock(structure.registryMutex);
        Scene::SceneContext& scene = *structure.sceneContext();
        // The old state is read before the flip because it picks the word: with visibility 6 and
        // bit 4 the kind was shown, visibility becomes 2 and the message begins with "Hide".
        wasShown = (scene.visibility & bit) != 0;
        scene.visibility ^= bit;
        scene.modified = 1;
    }
    requestRedraw(structure);
    then.message(fmt::format("{:s} {:s}", wasShown ? "Hide" : "Show", kind));
    then.snapshot(kSceneSettings);
}

const char* backgroundGradientName(std::uint32_t gradient) {
    static constexpr std::array<const char*, 6> names{"Single Color",
                                                      "Vertical Gradient",
                                                      "Horizontal Gradient",
                                                      "Vertical Gradient (Centered)",
                                                      "Horizontal Gradient (Centered)",
                                                      "Spherical Gradient"};
    return gradient < names.size() ? names[gradient] : "";
}

void runSetBackgroundJob(Structure& structure, std::uint64_t index, const std::vector<BackgroundPreset>& presets,
                         const JobFollowUps& then) {
    const auto low = static_cast<std::uint32_t>(index);
    {
        std::unique_lock lock(structure.registryMutex);
        Scene::SceneContext& scene = *structure.sceneContext();
        scene.backgroundPreset = static_cast<std::uint8_t>(low);
        // An index beyond the list leaves the colours and the style as they were.
        if (low < presets.size()) applyPreset(scene, low, presets[low]);
    }
    finishBackground(structure, "Background: " + presetName(presets, low), then);
}

void runSetBackgroundGradientJob(Structure& structure, std::uint32_t gradient, const JobFollowUps& then) {
    {
        std::unique_lock lock(structure.registryMutex);
        structure.sceneContext()->backgroundType = static_cast<std::uint8_t>(gradient);
    }
    const std::string name = backgroundGradientName(gradient);
    finishBackground(structure, gradient <= 5 ? "Background Gradient: " + name : std::string{}, then);
}

// The early return keeps an empty list away from the modulo and from count - 1. With count 5,
// forward from 4 gives 5 % 5 = 0 and backward from 0 gives 4. A current index left over from a
// longer list is also brought into range: 9 goes forward to 10 % 5 = 0 and backward to 8 % 5 = 3.
std::uint32_t nextBackgroundIndex(std::uint32_t current, std::uint32_t count, bool forward) {
    if (count == 0) return 0;
    if (forward) {
        const std::uint32_t next = current + 1;
        return next >= count ? next % count : next;
    }
    if (current == 0) return count - 1;
    const std::uint32_t previous = current - 1;
    return previous >= count ? previous % count : previous;
}

void runCycleBackgroundJob(Structure& structure, bool forward, const std::vector<BackgroundPreset>& presets,
                           const JobFollowUps& then) {
    const auto count = static_cast<std::uint32_t>(presets.size());
    std::uint32_t next = 0;
    {
        std::unique_lock lock(structure.registryMutex);
        Scene::SceneContext& scene = *structure.sceneContext();
        // The stored index is read and replaced under one lock, so no other job can change it in
        // between. The range check below fails only for an empty list.
        next = nextBackgroundIndex(scene.backgroundPreset, count, forward);
        if (next < count) applyPreset(scene, next, presets[next]);
    }
    finishBackground(structure, "Background: " + presetName(presets, next), then);
}
