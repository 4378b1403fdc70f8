/*
 * Sets up, resizes and tears down the Vulkan objects the scene passes share, and readies them at
 * the start of a frame. initialize settles the sample count first, because the pipelines depend on
 * it, then makes the command pools, render targets, alpha buffer, blocks and meshes. Steps report
 * failure by returning false and leave what was already made in place. release therefore visits
 * every group of objects, including those a partial start never reached.
 */
#include "vulkan/renderer/SceneRenderer.h"

#include "appcore/AppContext.h"
#include "environment/Logging.h"
#include "environment/PathRegistry.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "scene/renderdata/PrimitiveMeshes.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/SampleCount.h"
#include "vulkan/text/FontManager.h"

#include <QVulkanDeviceFunctions>

#include <chrono>

namespace {

// 4000 MiB, a little under 4 GiB, so a card that reports slightly less than 4096 MiB still reaches
// it.
constexpr std::uint64_t kLargeDeviceMemory = 4'194'304'000ull;

// Turns the elapsed seconds into a point on the steady clock: with 2.5 s elapsed, the result lies
// 2.5 s before now.
std::chrono::steady_clock::time_point programStart() {
    return std::chrono::steady_clock::now() -
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(secondsSinceProgramStart()));
}

// Four samples only where a large discrete GPU can afford them.
std::uint32_t defaultSampleRequest(VulkanContext& context) {
    const PhysicalDeviceInfo& device = context.physicalDevice();
    if (device.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) return 2;
    std::uint64_t local = 0;
    const VkPhysicalDeviceMemoryProperties& memory = device.memoryProperties;
    // Adds up all device-local heaps, as a GPU may have several: heaps of 3000 and 1500 MiB pass
    // the limit together and give 4, a single heap of 3072 MiB gives 2.
    for (std::uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) local += memory.memoryHeaps[i].size;
    return local >= kLargeDeviceMemory ? 4 : 2;
}

} // namespace

// Members are initialized in the order the header declares them, not the order written here.
// surfaceGeometryPass_ is built from the two surfaceGeometry_ pipelines, so these must stay
// declared before it. The alpha size is raised to at least 0 before the cast, since -1 would
// become 4294967295.
SceneRenderer::SceneRenderer(VulkanContext* context, FrameDocuments documents)
    : context_(context), commandPools_(context->device()), samplers_(*context, this), renderTargets_(*context),
      backgroundCache_(*context),
      backgroundSingle_(*context, false), backgroundMulti_(*context, true), backgroundDraw_(*context),
      composite_{{{*context, 0}, {*context, 1}}}, finalImage_{{{*context, 0}, {*context, 1}}},
      culling_{{{*context, kCullingBlobs[0]}, {*context, kCullingBlobs[1]}, {*context, kCullingBlobs[2]}}},
      scenePipelines_(*context), overlayLabels_(*context, PolygonMode::Fill),
      occlusion_{{AmbientOcclusionComputePipeline(*context), AmbientOcclusionComputePipeline(*context)}},
      occlusionBlur_(*context), surfaceGeometry_{{{*context, 0}, {*context, 1}}},
      surfaceGeometryPass_(*context, surfaceGeometry_[0], surfaceGeometry_[1]),
      lights_(*context, 1544, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT),
      alpha_(*context, static_cast<std::uint32_t>(
                           std::max(0, RendererSettings::instance().vulkanSettings.alphaBufferSize))),
      nodeStandIn_(*context, 16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT), splat_(*context), compositeTiles_(*context),
      occlusionTiles_(*context), finalTiles_(*context),
      selection_(*context, programStart()),
      cameraBlock_(*context, kCameraBlockBytes,
                   VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                       VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT),
      pick_(*context), samplingKernel_(*context), marchingCubesTables_(*context), documents_(std::move(documents)),
      meshStore_(processMeshStore()), timestamps_(*context),
      fonts_(std::make_unique<FontManager>(*context, defaultFontFolders(PathRegistry::instance()),
                                           fontCacheFolder(PathRegistry::instance()))),
      offscreen_(context, this) {
    // This address of a member stays valid because the renderer can be neither copied nor moved.
    alpha_.clearState = &alphaClear_;
    selection_.update(true);
}

// Defined here because the header only forward-declares FontManager, and deleting it through the
// unique_ptr needs the complete type.
SceneRenderer::~SceneRenderer() = default;

// The request is only a wish; the count chosen may differ. sampleCount_ and renderTargets_ must
// receive the same result, as pipelines and attachments have to agree on it.
void SceneRenderer::setSampleCount(std::uint32_t requested) {
    const std::uint32_t chosen = chooseSampleCount(context_->capabilities(), requested, forcedHighest_);
    const std::uint32_t previous = sampleCount_;
    sampleCount_ = chosen;
    renderTargets_.sampleCount = chosen;
    if (sampleCountChangeNeedsRecreation(previous, chosen, context_->frameState()))
        context_->requestRendererRecreation();
}

// Stops at the first failure; what was made by then stays until releasePipelines. Programs that
// depend on the device or the image format are set before the matching createAll.
bool SceneRenderer::createPipelines() {
    const DeviceCapabilitySet& caps = context_->capabilities();
    const bool storageMultisample = caps.contains(DeviceCapability::StorageImageMultisample);
    // Multisampled targets without storage use get their background from a draw.
    bool background = false;
    if (sampleCount_ <= 1) {
        background = backgroundSingle_.createAll();
    } else if (storageMultisample) {
        background = backgroundMulti_.createAll();
    } else {
        backgroundDraw_.setSampleCount(sampleCountBits(sampleCount_));
        background = backgroundDraw_.create();
    }
    if (!background) return false;
    // With 64-bit atomics the culling splats far atoms and bonds in place of drawing them.
    const bool splat = caps.contains(DeviceCapability::Atomic64);
    // Both cases set the program, so the choice does not depend on what an earlier run left in the
    // pipeline. culling_[0] uses the same program either way.
    culling_[1].setShaderBlob(splat ? kSplatCullingBlobs[0] : kCullingBlobs[1]);
    culling_[2].setShaderBlob(splat ? kSplatCullingBlobs[1] : kCullingBlobs[2]);
    for (CullingComputePipeline& pipeline : culling_)
        if (!pipeline.createAll()) return false;
    if (!scenePipelines_.create(sampleCount_)) return false;
    if (!overlayLabels_.createDescriptorSetLayout() || !overlayLabels_.create()) return false;
    // The on-screen copies write the views' images in the format the context gives them.
    const ViewOutputBlobs output = viewOutputBlobs(context_->viewImageFormat());
    // Only index 0 follows the context's image format; index 1 keeps the program given at
    // construction.
    composite_[0].setShaderBlob(output.composite);
    finalImage_[0].setShaderBlob(output.finalImage);
    for (CompositeComputePipeline& pipeline : composite_)
        if (!pipeline.createAll()) return false;
    for (FinalImageComputePipeline& pipeline : finalImage_)
        if (!pipeline.createAll()) return false;
    const AmbientOcclusionBlobs blobs = ambientOcclusionBlobs(caps);
    occlusion_[0].setShaderBlob(blobs.orthographic);
    occlusion_[1].setShaderBlob(blobs.perspective);
    for (AmbientOcclusionComputePipeline& pipeline : occlusion_)
        if (!pipeline.createAll()) return false;
    if (!occlusionBlur_.createAll()) return false;
    if (!surfaceGeometryPass_.createReadback()) return false;
    if (!surfaceGeometry_[0].createAll()) return false;
    surfaceGeometry_[1].setShaderBlob(surfaceGenerateBlob(caps));
    return surfaceGeometry_[1].createAll();
}

// All three background variants are released although createPipelines makes just one:
// setSampleCount may have changed sampleCount_ since, so the count no longer tells which one that
// was.
void SceneRenderer::releasePipelines() {
    surfaceGeometryPass_.destroyReadback();
    backgroundSingle_.release();
    backgroundMulti_.release();
    backgroundDraw_.release();
    for (CullingComputePipeline& pipeline : culling_) pipeline.release();
    scenePipelines_.release();
    overlayLabels_.release();
    for (CompositeComputePipeline& pipeline : composite_) pipeline.release();
    for (FinalImageComputePipeline& pipeline : finalImage_) pipeline.release();
    for (AmbientOcclusionComputePipeline& pipeline : occlusion_) pipeline.release();
    occlusionBlur_.release();
    for (SurfaceGeometryComputePipeline& pipeline : surfaceGeometry_) pipeline.release();
}

bool SceneRenderer::createBlocks() {
    if (!selection_.ensureAndUpload()) return false;
    // One default record gives the buffer a size above zero and replaces any records of an earlier
    // run.
    pick_.records.assign(1, PickRecord{});
    if (!pick_.ensureAndUpload()) return false;
    if (!offscreen_.initPickBuffer()) return false;
    if (!cameraBlock_.create()) return false;
    if (!samplingKernel_.create() || !samplingKernel_.write()) return false;
    if (!marchingCubesTables_.create() || !marchingCubesTables_.write()) return false;
    if (!nodeStandIn_.create()) return false;
    return lights_.create();
}

// Covers more than createBlocks makes: the alpha buffer comes from initialize, and the splat
// buffer and the tile lists are made by neither.
void SceneRenderer::destroyBlocks() {
    alpha_.destroy();
    nodeStandIn_.destroy();
    splat_.destroy();
    compositeTiles_.destroy();
    occlusionTiles_.destroy();
    finalTiles_.destroy();
    selection_.destroy();
    marchingCubesTables_.destroy();
    samplingKernel_.destroy();
    pick_.destroy();
    offscreen_.destroyPickBuffer();
    cameraBlock_.destroy();
    lights_.destroy();
}

bool SceneRenderer::initialize() {
    // A count the user chose (or the settings file holds) wins; otherwise the device's
    // default, kept in memory only, so that it follows the device until a choice is made.
    FrameRateSettings& frameRate = RendererSettings::instance().frameRateSettings;
    if (!frameRate.msaaChosen) {
        // A stored 0 counts as no choice, and a negative value is raised to 0. With nothing
        // stored, an integrated GPU asks for 2 samples and a discrete one with 8 GiB for 4.
        const std::int32_t stored = SettingsStore::instance().readInt("Renderer", "MSAA", 0);
        frameRate.msaaSamples = stored != 0 ? std::max(stored, 0) : static_cast<std::int32_t>(defaultSampleRequest(*context_));
    }
    // Must come before createPipelines, which reads the count set here.
    setSampleCount(static_cast<std::uint32_t>(std::max(frameRate.msaaSamples, 0)));
    qCInfo(logCategoryVulkan(), "The scene is drawn with %u sample(s) per pixel.", sampleCount_);

    if (!createPipelines()) {
        qCCritical(logCategoryVulkan(), "Cannot create render pass!");
        return false;
    }
    if (!context_->hasDevice()) return false;
    currentPool_ = 0;
    const std::uint32_t family = context_->device().graphicsFamily();
    // The reset flag lets one command buffer be reset without its whole pool. The frame's buffer
    // comes from the pool at currentPool_, and release frees it through the same index.
    for (std::size_t slot = 0; slot < CommandPools::kSlotCount; ++slot)
        if (!commandPools_.recreatePool(slot, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, family)) return false;
    frameCommandBuffer_ =
        allocateCommandBuffers(context_->device(), commandPools_.pool(currentPool_), VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    if (!frameCommandBuffer_) return false;

    if (!samplers_.create() || !renderTargets_.createOnscreen()) return false;
    // A failed create is an error only when a size is set. With sizeMiB 0 the start goes on, and
    // the transparency option below is switched on only if the pool has nodes.
    if (!alpha_.create(0) && alpha_.sizeMiB != 0) return false;
    RendererSettings::instance().setOption(RendererOption::Transparency, alpha_.nodeCapacity != 0);
    if (!ensureAlphaCounter()) return false;

    if (!createBlocks()) return false;
    if (meshStore_) {
        const std::uint8_t quality = RendererSettings::instance().modelQuality;
        buildPrimitiveMeshes(meshStore_->meshes(), quality, context_->capabilities().contains(DeviceCapability::Float16));
        if (!meshStore_->upload(*context_)) return false;
        qCInfo(logCategoryVulkan(), "Built the primitive meshes at model quality %u.", static_cast<unsigned>(quality));
    }
    // Labels fall back to the default font; without it they are not drawn, the rest is.
    if (!fonts_->resetToDefault()) qCWarning(logCategoryVulkan(), "Could not load the font %s.", kDefaultFontName);
    resize();
    // Setup succeeds only if this wait for the submitted work does.
    return context_->waitForSubmissions();
}

bool SceneRenderer::refreshSelectionDisplay() {
    selection_.update(true);
    return selection_.ensureAndUpload();
}

bool SceneRenderer::ensureAlphaCounter() {
    // An existing counter is kept as it is, so calling this again changes nothing.
    if (alpha_.counterBuffer.buffer) return true;
    alpha_.counterBuffer.data.assign(1, AlphaCounters{});
    if (!alpha_.counterBuffer.create()) return false;
    alpha_.counterBuffer.needsUpload = true;
    return alpha_.counterBuffer.write();
}

void SceneRenderer::release() {
    timestamps_.destroy();
    fonts_->unloadAll();
    if (meshStore_) meshStore_->release();
    destroyBlocks();
    renderTargets_.destroyOnscreen();
    backgroundCache_.destroy();
    samplers_.destroy();
    // The command buffer is freed while its pool still exists, so this must precede destroyAll.
    // The handle is cleared even without a device, so that a second release does not free it
    // again.
    if (frameCommandBuffer_ && context_->hasDevice()) {
        context_->device().functions()->vkFreeCommandBuffers(context_->device().device(),
                                                             commandPools_.pool(currentPool_), 1, &frameCommandBuffer_);
    }
    frameCommandBuffer_ = VK_NULL_HANDLE;
    commandPools_.destroyAll();
    releasePipelines();
    // This state is a member and outlives the alpha buffer, so it is marked invalid here;
    // otherwise it would still describe buffers that are gone.
    alphaClear_.valid = false;
}

void SceneRenderer::resize() {
    const VkExtent2D extent = context_->renderExtent();
    if (!renderTargets_.resizeOnscreen(extent.width, extent.height))
        qCWarning(logCategoryVulkan(), "Cannot resize the render targets!");
    // Without it the background pass runs its program every frame.
    if (!backgroundCache_.resize()) backgroundCache_.destroy();
    if (UserInterfaceHooks* ui = context_->userInterface()) ui->createViewportTextureIds();
}

void SceneRenderer::beginFrame() {
    context_->viewports().commitAll();
    selection_.ensureAndUpload();
    marchingCubesTables_.ensureAndUpload();
    // Everything below concerns the alpha buffer alone, so uploads needed in every frame belong
    // above this return.
    if (!RendererSettings::instance().hasOption(RendererOption::Transparency)) return;
    // Without a buffer the pending mark stays set, and the next frame tries again. The clear is
    // waited for before the mark is dropped and before adaptSize runs on the pool.
    if (alpha_.clearPending && (alpha_.headBuffer.buffer || alpha_.nodeDataBuffer.buffer)) {
        context_->submitAndWait([this](VkCommandBuffer& commandBuffer) { alpha_.clearNodes(commandBuffer); });
        alpha_.clearPending = 0;
    }
    if (alpha_.adaptive) alpha_.adaptSize(secondsSinceProgramStart());
}

void SceneRenderer::attachSurfaceGeometry() {
    context_->viewports().forEach([this](Viewport* viewport) {
        // The cast gives null for a viewport without render data or with another kind, and that
        // viewport is skipped. The surfaces receive addresses of this renderer's members, so they
        // must not use them after it is gone.
        auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
        if (!data) return;
        data->surfaces().setGeometryPasses(&surfaceGeometryPass_);
        data->surfaces().setTable(&marchingCubesTables_);
    });
}
