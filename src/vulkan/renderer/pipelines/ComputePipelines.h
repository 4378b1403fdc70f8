#pragma once

#include "vulkan/renderer/pipelines/ComputePipeline.h"

#include <algorithm>
#include <optional>

class DeviceCapabilitySet;

// Fills the view's scene colour target (binding 12); m = multisampled target.
class BackgroundComputePipeline : public ComputePipeline {
public:
    BackgroundComputePipeline(VulkanContext& context, bool multisample);
    bool createDescriptorSetLayout() override;
};

// Composes target 10; variant 0 on screen, 1 for exports.
class CompositeComputePipeline : public ComputePipeline {
public:
    // What a dispatch needs beyond lighting the opaque surfaces and the crosshair: the word of
    // the program's specialised copies.
    static constexpr std::uint32_t kOutlines = 1;
    static constexpr std::uint32_t kTransparency = 2;
    static constexpr std::uint32_t kOcclusion = 4;
    static constexpr std::uint32_t kHighlights = 8;
    // The view's output image instead of target 10, rounded as target 10 would when it is the
    // 10-bit on-screen target: the final pass is then not dispatched.
    static constexpr std::uint32_t kWritesOutput = 16;
    static constexpr std::uint32_t kComposedSteps = 32;
    // The background copy: every pixel that shows no geometry, listing the tiles that do.
    static constexpr std::uint32_t kBackgroundOnly = 64;
    // Pixels without geometry take the background the program computes from the tile buffer's
    // head, not target 1's (see backgroundOnlyWithoutGeometry).
    static constexpr std::uint32_t kOwnBackground = 128;
    // The listing copy: lists the tiles a lit copy composes and writes no pixel, over a view
    // whose image the host has filled with its one-colour background.
    static constexpr std::uint32_t kListingOnly = 0x1000;
    // The side of the square of pixels each invocation of the listing copy looks at.
    static constexpr std::uint32_t kListingBlock = 4;
    // Flag bit 2 of the push block: the dispatch's workgroups are the listed tiles.
    static constexpr std::uint32_t kListedTilesFlag = 4;
    // Flag bit 3: the listing copy also lists the pixels the lit copy composes, and the lit
    // copy composes those, 64 a workgroup (CompositeTiles::pixelListOffset).
    static constexpr std::uint32_t kListedPixelsFlag = 8;
    // Bits 8-11: the light slots a copy visits, 0-3, or one of these.
    static constexpr std::uint32_t kLightShift = 8;
    static constexpr std::uint32_t kHeadLightOnly = 0xE;
    static constexpr std::uint32_t kSlotsFromBlock = 0xF;
    static constexpr std::uint32_t kMaxSpecialisedLights = 3;
    // The default of the program's constant: every feature, lights from the block, target 10.
    static constexpr std::uint32_t kWholeProgram = 0xF0F;
    // The light bits for a block of `count` lights of which `enabled` are on; a block the
    // recording did not write from known words is read as the whole program does.
    static std::uint32_t lightBits(const std::optional<std::array<std::uint32_t, 2>>& countAndEnabled);
    // The camera, selection and pick addresses, then the view's words.
    static constexpr std::uint32_t kPushBytes = 80;
    CompositeComputePipeline(VulkanContext& context, std::uint32_t variant);
    bool createDescriptorSetLayout() override;
};

// The squares and tiles of the screen effects that run over listed tiles only (ambient
// occlusion and FXAA): each invocation of a marking copy looks at a square of kSquare x
// kSquare pixels, and a tile, kTile x kTile pixels, is a workgroup of the other copies
// (their programs' local size). The software device pays a listed tile's every pixel, so
// small tiles keep what is paid near the edges that need it.
struct EffectTiles {
    static constexpr std::uint32_t kSquare = 4;
    static constexpr std::uint32_t kTile = 8;
    // The tiles of an image of width x height, and so the entries of its tile buffer.
    static constexpr std::uint32_t count(std::uint32_t width, std::uint32_t height) {
        return ((width + kTile - 1) / kTile) * ((height + kTile - 1) / kTile);
    }
};

// Writes the view's output image; variant 0 on screen, 1 for exports.
class FinalImageComputePipeline : public ComputePipeline {
public:
    static constexpr std::uint32_t kAntiAliasing = 1;
    // The copies that filter the tiles with contrast alone: one copies the image and marks its
    // squares' luma in targets 8 and 9, one lists the tiles (binding 23), one filters the list.
    static constexpr std::uint32_t kMarkingCopy = 2;
    static constexpr std::uint32_t kListing = 3;
    static constexpr std::uint32_t kListedFilter = 4;
    // With room for every pixel of the view: one lists the pixels of the listed tiles the
    // filter changes (an indirect dispatch of a workgroup for several tiles, a column of a
    // tile an invocation), one filters those (the pixel list's own indirect dispatch).
    static constexpr std::uint32_t kPixelListing = 5;
    static constexpr std::uint32_t kListedPixels = 6;
    // The marking copy, the listing and the pixel listing in one: copies the image and lists
    // the pixels the filter changes, looking at every tile (a direct dispatch).
    static constexpr std::uint32_t kCopyingPixelListing = 7;
    // The columns of a tile each of its invocations looks at, side by side (final.comp's
    // kCopyingColumns): its workgroups take kTile / kCopyingColumns times as many tiles.
    static constexpr std::uint32_t kCopyingColumns = 4;
    // Beside any copy that writes the image: its pixels go through the view's colour filter
    // and gamma, from the camera block (binding 3).
    static constexpr std::uint32_t kPerception = 8;
    FinalImageComputePipeline(VulkanContext& context, std::uint32_t variant);
    bool createDescriptorSetLayout() override;
};

// Culls one render list and sorts it into the four levels of detail (no descriptors). The
// splat programs get copies for lists that splat nothing, spheres only or cylinders only, and
// for a table of lists that do not splat.
class CullingComputePipeline : public ComputePipeline {
public:
    CullingComputePipeline(VulkanContext& context, std::int32_t blob);
    bool createDescriptorSetLayout() override { return true; }
    void setShaderBlob(std::int32_t blob);
};

// Ambient occlusion; the renderer gives it its blob (see ambientOcclusionBlobs).
class AmbientOcclusionComputePipeline : public ComputePipeline {
public:
    // The copies beside the whole program, with the tile buffer (binding 22): one marks the
    // squares of pixels with geometry in the tile buffer and lists those pixels; one lists the
    // tiles near a marked square; and one computes the listed tiles, or the listed pixels,
    // through an indirect dispatch.
    static constexpr std::uint32_t kMarking = 1;
    static constexpr std::uint32_t kListed = 2;
    static constexpr std::uint32_t kListing = 3;
    static constexpr std::uint32_t kListedPixels = 4;
    // Where the scene pass drew the eye-space z: the marking without making it, and the copy
    // that makes it for the row and column past a view smaller than the targets.
    static constexpr std::uint32_t kMarkingOnly = 5;
    static constexpr std::uint32_t kEyeDepthEdge = 6;
    // The listed pixels' copies specialised to a sample count, the count above these bits of
    // the word: one for each quality's count that computes listed pixels.
    static constexpr std::uint32_t kSampleShift = 8;
    static constexpr std::array<std::uint32_t, 2> kSpecialisedSamples{28, 40};
    static_assert(std::all_of(kSpecialisedSamples.begin(), kSpecialisedSamples.end(),
                              [](std::uint32_t n) { return n % 4 == 0 && n >= 8 && n <= 40; }),
                  "the program's specialised copies take multiples of four from 8 to 40 samples");
    // The listed pixels' copy for `samples`: the one specialised to the count, or else the one
    // reading it from the block.
    static constexpr std::uint32_t listedPixelsWord(std::uint32_t samples) {
        for (const std::uint32_t specialised : kSpecialisedSamples)
            if (samples == specialised) return kListedPixels | samples << kSampleShift;
        return kListedPixels;
    }
    explicit AmbientOcclusionComputePipeline(VulkanContext& context);
    bool createDescriptorSetLayout() override;
};

class AmbientOcclusionBlurPipeline : public ComputePipeline {
public:
    // The copy dispatched over the tiles the occlusion listed, for two taps each side of the
    // centre a pixel apart (the renderer's): other taps blur the whole image.
    static constexpr std::uint32_t kListed = 1;
    // With kListed, the first direction's copy, which reads the pixels without geometry as 1
    // from the occlusion's marks.
    static constexpr std::uint32_t kFirstDirection = 2;
    // A workgroup blurs a tile, each of its invocations a run of pixels along the direction.
    static constexpr std::uint32_t kTileInvocations = 16;
    explicit AmbientOcclusionBlurPipeline(VulkanContext& context);
    bool createDescriptorSetLayout() override;
};

// Isosurfaces: variant 0 counts vertices, variant 1 generates them (no descriptors).
class SurfaceGeometryComputePipeline : public ComputePipeline {
public:
    SurfaceGeometryComputePipeline(VulkanContext& context, std::uint32_t variant);
    bool createDescriptorSetLayout() override { return true; }
};

// Blobs of the orthographic and perspective occlusion programs on this device.
struct AmbientOcclusionBlobs {
    std::int32_t orthographic;
    std::int32_t perspective;
};
AmbientOcclusionBlobs ambientOcclusionBlobs(const DeviceCapabilitySet& capabilities);
// Blobs of the on-screen composite and final programs for views' images of viewFormat: where
// that is not R8G8B8A8_UNORM (the window's channel order), the copies that write the image
// without naming its format.
struct ViewOutputBlobs {
    std::int32_t composite;
    std::int32_t finalImage;
};
ViewOutputBlobs viewOutputBlobs(VkFormat viewFormat);
// Blob of the generating isosurface program on this device.
std::int32_t surfaceGenerateBlob(const DeviceCapabilitySet& capabilities);
// Culling blobs: levels of detail off, on with an orthographic camera, on with a perspective one.
inline constexpr std::int32_t kCullingBlobs[3] = {19, 8, 40};
// The levels-of-detail programs that splat the farthest level, for devices with 64-bit atomics.
inline constexpr std::int32_t kSplatCullingBlobs[2] = {45, 46};
// The feature words of their copies (constant 0 of culling.comp).
inline constexpr std::uint32_t kNoSplatCopy = 0;
inline constexpr std::uint32_t kSplatSpheresCopy = 1;
inline constexpr std::uint32_t kSplatCylindersCopy = 2;
// Lists that do not splat, one per row of workgroups, their blocks read from a table.
inline constexpr std::uint32_t kTableRowsCopy = 4;
// With a splatting copy: each splatted pixel takes the atomic maximum without first reading
// the pixel to spare it where a nearer splat is there already.
inline constexpr std::uint32_t kSplatWithoutReadCopy = 8;
