#pragma once

#include "commands/events/ImageEvents.h"
#include "scene/SceneMath.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The arithmetic of the export windows and of the sequence run, kept apart from ImGui
// and the GPU so that it can be checked on its own.
namespace ExportRules {

inline constexpr std::int32_t kMinExportSide = 64;

struct ImageSizePreset {
    const char* label;
    std::int32_t width; // 0: a group heading
    std::int32_t height;
};
extern const std::array<ImageSizePreset, 16> kImageSizePresets;

// Which size controls the user touched in this frame.
struct SizeEdit {
    bool width = false;
    bool height = false;
    bool any = false; // any control of the form, presets and combos included
};

// A locked aspect makes the untouched side follow (rounded); a free one follows the
// sides. Any change clamps both sides to 64..max.
void applyImageSizeRule(std::int32_t& width, std::int32_t& height, float& aspect, bool fixedAspect,
                        const SizeEdit& edit, std::int32_t maxWidth, std::int32_t maxHeight);
// The sequence dialog's variant: the following side is truncated, not rounded.
void applySequenceSizeRule(std::int32_t& width, std::int32_t& height, float aspect, bool fixedAspect,
                           const SizeEdit& edit);

// "16:9 (1.778)", "1 (1.000)" or "1.013".
std::string aspectText(float aspect);
// The pixel data: 4 bytes a pixel, 8 at 16 bits per channel.
std::string uncompressedSizeText(std::int32_t width, std::int32_t height, std::int32_t colorDepth);

// What the renderer reports of its transparency buffer for the view.
struct TransparencyFigures {
    std::uint32_t viewWidth = 0;
    std::uint32_t viewHeight = 0;
    std::uint32_t capacity = 0; // nodes
    std::uint32_t used = 0;     // nodes
};
struct GpuMemoryEstimate {
    std::uint64_t framebuffers = 0;
    std::uint64_t msaa = 0;
    std::uint64_t ssao = 0;
    std::uint64_t transparency = 0;
    std::uint64_t total = 0;
};
GpuMemoryEstimate estimateGpuMemory(std::int32_t width, std::int32_t height, std::uint32_t samples, bool ssao,
                                    const TransparencyFigures& transparency);

using SequenceSettings = Morvelt::Vulkan::RenderImageSequenceSettings;

bool rotates(std::int32_t animation);   // types 0..3
bool translates(std::int32_t animation); // types 4 and 5
// Degrees the camera sweeps over the whole run; 0 for translations and still runs.
double sequenceSweep(const SequenceSettings& settings);
double sequenceDuration(const SequenceSettings& settings);
// The number of steps; the run writes frames 0..frameCount, one more than this.
std::int32_t sequenceFrameCount(const SequenceSettings& settings);
std::int32_t clampFps(std::int32_t fps);
// The dialog's summary line: steps, the files written (one more), time, fps and density.
std::string expectedOutputText(const SequenceSettings& settings);

// Characters that cannot stand in a file name, path separators and runs of dots become
// '_', so that a name never reaches outside its folder.
std::string sanitizeFileNamePart(std::string_view text);
const char* sequenceExtension(std::int32_t format);
// outputFolder / "{prefix}_{startIndex + frameIndex:05d}.{ext}", the prefix sanitised again.
std::filesystem::path sequenceFramePath(const SequenceSettings& settings, std::int32_t frameIndex);

// The rotation angle of frame i in degrees; empty when the settings cannot rotate
// (no sweep, no frames per degree). Finite for every N, frame 0 at N <= 0.
std::optional<double> sequenceAngle(const SequenceSettings& settings, std::int32_t frameIndex);
// Right-handed rotation about the axis (normalised here); identity for a tiny angle or axis.
Scene::Mat4f rotationAbout(double degrees, const Scene::Vec3f& axis);
// A direction taken into the camera's frame at the start of the run.
Scene::Vec3f startFrameDirection(const Scene::Mat4f& startTransform, Scene::Vec3f direction);

// The Previews window's size class from the stored value: above 2 is Large.
std::uint32_t previewSizeClass(std::uint64_t stored);
// One column per tile that fits, never more than there are tiles; 1 below 2.
std::int32_t galleryColumns(float available, float stride, std::size_t tiles);

} // namespace ExportRules
