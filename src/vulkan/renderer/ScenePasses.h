#pragma once

#include "vulkan/renderer/CompositeTiles.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <optional>

namespace Scene {
struct CameraData;
}
class AlphaBuffer;
class BackgroundCache;
class BackgroundComputePipeline;
class BackgroundPipeline;
class CompositeComputePipeline;
class CompositeTiles;
class CullingComputePipeline;
class FinalImageComputePipeline;
class FontManager;
class LabelRenderData;
class OverlayLabelPipeline;
class GpuMeshStore;
class RenderTargets;
class SamplerSet;
class SplatBuffer;
class ScenePipelineSet;
class Viewport;
struct ViewState;
class ViewportRenderDataImpl;
class VulkanContext;

// The renderer's pipelines the passes of one view bind. Compute pipelines keep their last
// group counts, so they are handed over mutable.
struct ViewPassPipelines {
    BackgroundComputePipeline* backgroundSingleSample = nullptr; // variant 0
    BackgroundComputePipeline* backgroundMultisample = nullptr;  // variant 1
    BackgroundPipeline* backgroundDraw = nullptr;                // multisampled targets without storage use
    // Levels of detail off, on with an orthographic camera, on with a perspective one.
    std::array<CullingComputePipeline*, 3> culling{};
    std::array<CompositeComputePipeline*, 2> composite{}; // on screen, export
    std::array<FinalImageComputePipeline*, 2> finalImage{};
    // The set for the targets' sample count (and wireframe choice).
    ScenePipelineSet* scene = nullptr;
    // The single-sample set of the same choice: transparent lists draw into resolved targets.
    ScenePipelineSet* transparentScene = nullptr;
    OverlayLabelPipeline* overlayLabels = nullptr;
};

// Everything the passes of one view read while recording. Filled by the recording driver
// per view; nothing in it is owned. The view's extent must lie within the targets'.
struct ViewPassContext {
    VulkanContext* context = nullptr;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    std::uint32_t frameIndex = 0;

    Viewport* viewport = nullptr;
    // Its targetSet chooses on-screen or offscreen images; sampleCount chooses 0-3 or 4-7.
    RenderTargets* targets = nullptr;
    ViewPassPipelines pipelines;
    const SamplerSet* samplers = nullptr;
    // Committed counts and buffers of the view's 96 render lists.
    ViewportRenderDataImpl* renderData = nullptr;
    const GpuMeshStore* meshStore = nullptr;
    AlphaBuffer* alphaBuffer = nullptr;
    // Bound in place of a missing node list: a buffer of its own, so that the lists the scene
    // programs write never share one with those they read.
    VkBuffer nodeStandIn = VK_NULL_HANDLE;
    // Where far atoms and bonds are splatted; null draws every level.
    SplatBuffer* splat = nullptr;
    // The gradient kept for the single-sampled on-screen targets; null runs the background
    // program every frame.
    BackgroundCache* backgroundCache = nullptr;
    // Where the composite lists the tiles it lights, when listTiles; else it lights the whole
    // view. The recording driver has emptied the list for this view.
    const CompositeTiles* compositeTiles = nullptr;
    bool listTiles = false;
    // Where the final pass lists the tiles its FXAA filters (16 x 16 pixels); null filters
    // the whole view.
    const CompositeTiles* finalTiles = nullptr;
    // The view's labels and the atlases they are drawn with; either null draws no labels.
    LabelRenderData* labels = nullptr;
    FontManager* fonts = nullptr;

    // The 752-byte camera block on the GPU and the host values it was written from.
    VkBuffer cameraBlockBuffer = VK_NULL_HANDLE;
    VkDeviceAddress cameraBlockAddress = 0;
    const Scene::CameraData* camera = nullptr;
    VkBuffer selectionBuffer = VK_NULL_HANDLE; // SelectionUniforms, 88 bytes
    VkDeviceAddress selectionAddress = 0;
    VkBuffer lightBuffer = VK_NULL_HANDLE;     // 1544-byte light block of the view
    // Its count and enabled-count words, when this recording wrote it from them: the composite
    // then runs a copy for exactly that many lights.
    std::optional<std::array<std::uint32_t, 2>> lightCounts;
    VkDeviceAddress pickBufferAddress = 0;     // the renderer's pick buffer

    // The view's output image (null skips the final pass).
    VkImage outputImage = VK_NULL_HANDLE;
    VkImageView outputView = VK_NULL_HANDLE;

    std::uint32_t width = 0;  // view extent
    std::uint32_t height = 0;
    std::uint32_t targetWidth = 0; // extent of the render targets
    std::uint32_t targetHeight = 0;
    std::uint32_t scaledWidth = 0; // ambient-occlusion target extent
    std::uint32_t scaledHeight = 0;
    // Of a preview or export against the view's own size, and the window's pixel ratio.
    std::array<float, 2> scale{1.0f, 1.0f};
    float windowScale = 1.0f;

    std::uint32_t backgroundType = 0; // 0 single colour, 1-5 gradients
    std::array<std::array<float, 4>, 2> backgroundColors{};
    std::uint16_t kindFilterBits = 0xFFFF;

    // Picked entity, second pick value (-1 none), pointer x, y ((-1, -1) off the view).
    std::array<std::int32_t, 4> viewValues{-1, -1, -1, -1};
    std::uint32_t viewFlag = 0;
    // The final pass's view words; null reads the viewport's own.
    const ViewState* viewState = nullptr;
    VkDeviceAddress labelIdAddress = 0;
    std::uint32_t labelIdCount = 0;

    bool levelsOfDetail = true;  // renderer option "LOD"
    bool cullingSwitch = false;  // renderer option 11
    bool showSelections = true;  // Selections.Show
    bool ambientOcclusion = false;
    // The single-sample scene passes draw the eye-space z (target 11) that the occlusion reads.
    bool drawsEyeDepth = false;
    bool exportRecording = false;
    bool previewRecording = false;
    // Set by the scene pass when it appended transparent fragments, for the composite.
    mutable bool transparentDrawn = false;
    // Set by the composite when it wrote the output image itself, for the final pass.
    mutable bool outputComposed = false;
    // Set by the composite: the target that holds the composed view for the final pass, 10 or
    // the colour target (1) when it composed in place over that.
    mutable std::uint8_t composedTarget = 10;
};

// Each returns false, recording nothing, when the context lacks what its pass needs.
// Call them in this order, with the driver's layout change of the background target (1, or
// 5 when multisampled and storage-writable) to GENERAL before the background pass.

// Fills the scene colour target with the background; leaves it attachment-optimal.
bool recordBackgroundPass(const ViewPassContext& view);
// A single-colour background within the targets is the scene pass's clear of the colour
// target instead: the background pass then only changes the target's layout.
bool backgroundIsSceneClear(const ViewPassContext& view);
// The head of the composite's tile buffer for this view: no lit groups yet, then the
// background's style, extent and colours, which the background copy draws itself.
std::array<std::uint8_t, CompositeTiles::kHeadBytes> compositeTilesHead(const ViewPassContext& view);
// Culls every non-empty instanced list into its four level-of-detail draws.
bool recordCullingPass(const ViewPassContext& view);
// The main scene pass with its barriers before and after: the opaque sequence, then, when
// the view holds transparent lists and transparency is on, the transparent sequence.
bool recordOpaqueScenePass(const ViewPassContext& view);
// Whether any transparent list of the view holds something to draw.
bool hasTransparentContent(const ViewPassContext& view);
// Composes target 10 from the scene targets and writes the pick record; where the final pass
// would only copy target 10, composes the view's output image instead.
bool recordCompositePass(const ViewPassContext& view);
// Writes the view's output image from target 10; leaves it shader-read-only. After a composite
// that wrote the output image itself, only the layout change.
bool recordFinalImagePass(const ViewPassContext& view);
// Entries of the final pass's tile buffer for a width x height view: its tiles, or room for
// its pixels where the view lists those (CompositeTiles::listsPixels).
std::uint32_t antiAliasingListEntries(std::uint32_t width, std::uint32_t height);
// The specialisation word of the composite copy the view runs (0xF0F: the whole program).
// Whether the view's colour filter or gamma changes its pixels; its final pass then runs
// the copy that applies them.
bool cameraChangesColours(const Scene::CameraData& camera);
std::uint32_t compositeProgramWord(const ViewPassContext& view);
// The word of the background copy that lists the tiles the lit copy `litWord` then lights;
// `ownBackground` has it compute the background rather than read target 1.
std::uint32_t compositeBackgroundWord(std::uint32_t litWord, bool ownBackground = false);
// The word of the listing copy beside the lit copy `litWord`, for a view filled with its
// one-colour background beforehand.
std::uint32_t compositeListingWord(std::uint32_t litWord);
// Whether target 1 holds nothing but the background wherever the normal target shows no
// geometry: no label can blend into it, and every partly covered pixel of a multisampled
// target still counts as geometry.
bool backgroundOnlyWithoutGeometry(const ViewPassContext& view);
// Draws the overlay labels over the resolved targets, between the main scene pass and the
// composite; records nothing (no barrier either) when there are none to show.
bool recordOverlayLabelPass(const ViewPassContext& view);
