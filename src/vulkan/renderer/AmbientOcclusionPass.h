#pragma once

#include "vulkan/renderer/ScenePasses.h"

#include <array>
#include <cstdint>

class AmbientOcclusionBlurPipeline;
class AmbientOcclusionComputePipeline;
class CompositeTiles;

// What one occlusion recording needs beyond the view: the programs, the kernel block and
// the settings of this frame.
struct AmbientOcclusionInputs {
    AmbientOcclusionComputePipeline* orthographic = nullptr;
    AmbientOcclusionComputePipeline* perspective = nullptr;
    AmbientOcclusionBlurPipeline* blurPipeline = nullptr;
    VkBuffer kernelBuffer = VK_NULL_HANDLE; // the 320-byte sampling kernel
    float scale = 1.0f;                     // resolution of the occlusion image against the view
    std::uint32_t samples = 0;
    float radius = 2.0f; // from the structure's scene context
    float intensity = 1.0f;
    float exponent = 1.0f;
    float bias = 0.035f;
    bool blur = true;
    std::array<std::uint32_t, 2> blurWords{2, 1}; // taps each side, step
    float blurFactor = 1.5f;
    // Where the occlusion lists its tiles (16 x 16 occlusion pixels, in the composite's tile
    // buffer layout); without it every pixel is computed. `standIn` is bound in its place
    // when it is not used (any storage buffer).
    CompositeTiles* tiles = nullptr;
    VkBuffer standIn = VK_NULL_HANDLE;
};

// The tile list's head: the indirect dispatch, then the list's capacity, the reach a pixel
// with geometry changes the blurred image by, and the tiles across; from byte 32 the pixel
// list's indirect dispatch and length.
std::array<std::uint8_t, 64> occlusionTilesHead(std::uint32_t capacity, std::uint32_t reach, std::uint32_t across);

// How far, in occlusion pixels, a pixel with geometry changes the blurred image: both
// blur directions' taps.
std::uint32_t occlusionReach(const AmbientOcclusionInputs& inputs);

// The entries the tile buffer needs for a view of width x height occlusion pixels: its tiles
// and the marks of its 4 x 4 squares, and room for every pixel in the list of pixels with
// geometry unless the view is too large for one (CompositeTiles::listsPixels), whose tiles
// are computed whole.
std::uint32_t occlusionListEntries(std::uint32_t width, std::uint32_t height);

// Writes the view's occlusion into target 8 (through 9 when blurred) and leaves target 8
// shader-readable for the composite. False, recording nothing, when an input is missing.
bool recordAmbientOcclusionPass(const ViewPassContext& view, const AmbientOcclusionInputs& inputs);

// The occlusion image's extent for a view or target extent at a resolution scale.
inline std::uint32_t occlusionExtent(std::uint32_t extent, float scale) {
    return static_cast<std::uint32_t>(static_cast<float>(extent) * scale);
}
