#pragma once

#include "vulkan/AlphaBuffer.h"
#include "vulkan/CommandPools.h"
#include "vulkan/FrameHooks.h"
#include "vulkan/GpuBuffer.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/renderdata/PickBuffer.h"
#include "vulkan/renderdata/SceneBlockBuffers.h"
#include "vulkan/renderer/BackgroundCache.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/PassTimestamps.h"
#include "vulkan/renderer/SamplerSet.h"
#include "vulkan/renderer/CompositeTiles.h"
#include "vulkan/renderer/SplatBuffer.h"
#include "vulkan/renderer/SurfaceGeometryPass.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"
#include "vulkan/renderer/pipelines/GraphicsPipelines.h"
#include "vulkan/renderer/pipelines/ScenePipelineSet.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class EventBus;
class FontManager;
class GpuMeshStore;
class Structure;
class StructureList;
class Viewport;
class ViewportManager;
struct ViewBinding;
struct ViewFrameContext;

// The camera block the passes read: bytes 0-747 of the view's camera data, then zeros.
inline constexpr std::size_t kCameraBlockBytes = 752;
inline constexpr std::size_t kCameraBytesCopied = 748;

// What the frame's document steps reach above the renderer. Any member may be empty.
struct FrameDocuments {
    EventBus* bus = nullptr;
    // The open structures; null before the application context exists.
    std::function<StructureList*()> structures;
    ViewportManager* views = nullptr;
    // Whether the binding's viewport window is shown (the window lives in the interface).
    std::function<bool(const ViewBinding&)> windowVisible;
};

// Draws the open structures into their viewports' images: owns the render targets,
// samplers, alpha buffer, every pipeline of the scene passes, the per-frame blocks and
// the pick buffer, and runs the document's share of every frame.
//
// Threads: every hook on the GUI thread except recordFrame and frameCommandBuffer
// (render thread with threaded recording). recordMutex spans one recording.
class SceneRenderer final : public RendererHooks {
public:
    explicit SceneRenderer(VulkanContext* context, FrameDocuments documents = {});
    ~SceneRenderer() override;
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    bool initialize() override;
    void release() override;
    void resize() override;
    void beginFrame() override;
    VkCommandBuffer frameCommandBuffer() override { return frameCommandBuffer_; }
    void recordFrame(VkCommandBuffer commandBuffer) override;
    bool frameHasWork() const override { return frameHasWork_; }
    void endFrame() override;
    void afterPresent() override;

    // The documents' share of a frame, as after a present: queued events delivered, then
    // the documents' pending changes applied and handed to their views' render lists.
    // Also run just before a frame, so that what input changed between two frames (a
    // click on a view, a shortcut) is drawn by the frame that follows it.
    void syncDocuments();
    // Within a frame, after the interface drew its panels and before the views are
    // recorded: the changes the panels made to the documents reach the views' lists and
    // are uploaded, so that this frame shows them. Delivers no event (the interface's
    // frame is open) and leaves every view's size as it is.
    void takeInterfaceChanges();

    // A changed count re-creates the renderer at the next frame once frames run.
    void setSampleCount(std::uint32_t requested);
    std::uint32_t sampleCount() const { return sampleCount_; }
    // Replaces the device's highest count (0: the device's own): a test seam for 4x
    // on a device that lacks 2x.
    void forceHighestSampleCount(std::uint32_t count) { forcedHighest_ = count; }

    VulkanContext* context() const { return context_; }
    void setDocuments(FrameDocuments documents) { documents_ = std::move(documents); }
    // The mesh store initialize builds and uploads (the process's one store by default).
    void setMeshStore(GpuMeshStore* store) { meshStore_ = store; }

    // Records one view into commandBuffer; the caller holds recordMutex.
    void recordView(VkCommandBuffer commandBuffer, ViewFrameContext& view);
    // The per-view context of a recording; its pass part is filled from this renderer.
    ViewFrameContext makeViewFrameContext(Viewport& viewport, Structure& structure, std::uint32_t camera,
                                          bool exportRecording);

    RenderTargets& renderTargets() { return renderTargets_; }
    PickBuffer& pickBuffer() { return pick_; }
    AlphaBuffer& alphaBuffer() { return alpha_; }
    ViewportManager* viewportManager() const { return documents_.views; }
    OffscreenRenderer& offscreen() { return offscreen_; }
    // Writes the selection block with the current settings; the caller holds recordMutex.
    void uploadSelection(VkCommandBuffer commandBuffer);
    // Between frames: the selection, hover and crosshair settings into the selection block,
    // uploaded at once (the buffer made when missing).
    bool refreshSelectionDisplay();
    std::mutex& recordMutex() { return recordMutex_; }
    // The composite program reads the alpha buffer's counter also while transparency is
    // off (size 0), so the counter is made when the pool left none.
    bool ensureAlphaCounter();
    // Views recorded by the last recordFrame (tests, statistics).
    std::uint32_t lastRecordedViews() const { return lastRecordedViews_; }
    // Previews the last recordFrame drew (a view chosen for its preview alone counts only here).
    std::uint32_t lastRecordedPreviews() const { return lastRecordedPreviews_; }
    // Host time the last recordFrame spent recording, in seconds, the wait for recordMutex
    // left out (bench, statistics).
    double lastRecordSeconds() const { return lastRecordSeconds_; }
    // GPU time per pass of the recorded frames once enabled (bench, statistics).
    PassTimestamps& passTimestamps() { return timestamps_; }
    // Where the composite lists the tiles it lights (tests switch it off to compare).
    CompositeTiles& compositeTiles() { return compositeTiles_; }
    CompositeTiles& occlusionTiles() { return occlusionTiles_; }
    CompositeTiles& finalTiles() { return finalTiles_; }
    // The fonts every view's labels are laid out and drawn with.
    FontManager& fonts() { return *fonts_; }
    // The isosurface jobs every view's surfaces run through.
    SurfaceGeometryPass& surfaceGeometry() { return surfaceGeometryPass_; }

private:
    bool createPipelines();
    void releasePipelines();
    bool createBlocks();
    void destroyBlocks();
    // Weak references to the bindings whose view needs a new image this frame.
    std::vector<std::weak_ptr<ViewBinding>> chooseBindings(double now);
    void recordBinding(VkCommandBuffer commandBuffer, const std::shared_ptr<ViewBinding>& binding, double now);
    // Hands every view's labels the fonts; every 300 s drops the fonts no label names.
    void attachFonts(StructureList* structures);
    // Hands every view's surfaces the geometry jobs and the marching-cubes tables.
    void attachSurfaceGeometry();
    // The documents' pending changes applied and the views' lists restarted for them.
    void applyDocumentChanges();

    VulkanContext* context_;
    std::uint32_t sampleCount_ = 1;
    std::uint32_t forcedHighest_ = 0;
    CommandPools commandPools_;
    std::uint32_t currentPool_ = 0;
    SamplerSet samplers_;
    RenderTargets renderTargets_;
    BackgroundCache backgroundCache_;
    AlphaClearState alphaClear_;

    BackgroundComputePipeline backgroundSingle_;
    BackgroundComputePipeline backgroundMulti_;
    BackgroundPipeline backgroundDraw_;
    std::array<CompositeComputePipeline, 2> composite_;
    std::array<FinalImageComputePipeline, 2> finalImage_;
    std::array<CullingComputePipeline, 3> culling_;
    ScenePipelineSets scenePipelines_;
    OverlayLabelPipeline overlayLabels_;
    std::array<AmbientOcclusionComputePipeline, 2> occlusion_;
    AmbientOcclusionBlurPipeline occlusionBlur_;
    std::array<SurfaceGeometryComputePipeline, 2> surfaceGeometry_;
    SurfaceGeometryPass surfaceGeometryPass_;

    BlockBuffer lights_;
    AlphaBuffer alpha_;
    // What the scene programs bind as the node list while the pool has none.
    DeviceBuffer nodeStandIn_;
    SplatBuffer splat_;
    CompositeTiles compositeTiles_;
    // The ambient occlusion's tiles near geometry, in the same layout.
    CompositeTiles occlusionTiles_;
    // The tiles the final pass's FXAA filters, in the same layout.
    CompositeTiles finalTiles_;
    SelectionUniforms selection_;
    BlockBuffer cameraBlock_;
    PickBuffer pick_;
    SamplingKernelBuffer samplingKernel_;
    ConstantTableBuffer marchingCubesTables_;
    std::mutex recordMutex_;
    VkCommandBuffer frameCommandBuffer_ = VK_NULL_HANDLE;

    FrameDocuments documents_;
    GpuMeshStore* meshStore_ = nullptr;
    std::uint32_t lastRecordedViews_ = 0;
    // Whether the last recordFrame chose any view to record.
    bool frameHasWork_ = true;
    std::uint32_t lastRecordedPreviews_ = 0;
    double lastRecordSeconds_ = 0.0;
    PassTimestamps timestamps_;
    std::unique_ptr<FontManager> fonts_;
    OffscreenRenderer offscreen_;
};
