/*
 * Picks the views a frame has to redraw and records their commands, previews included, into one
 * command buffer. recordFrame drives it: chooseBindings judges the views, the buffers they share
 * are sized for the largest, and recordBinding then handles them one after another. For a view,
 * makeViewFrameContext takes a snapshot of camera, scene and settings, and recordView turns that
 * snapshot into uploads, barriers and the sequence of passes. The camera block, the light block
 * and the scene targets are shared by the views, so recordView rewrites them for its own view
 * behind barriers. Redraw requests are cleared after a view was recorded, which ties the next
 * frame's choice to this frame's recording.
 */
#include "vulkan/renderer/FrameRecording.h"

#include "appcore/AppContext.h"
#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

constexpr VkPipelineStageFlags2 kVertexFragment =
    VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
constexpr VkAccessFlags2 kStorageReadWrite = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
// These numbers index the render targets. The multisampled one is taken when the scene has several
// samples and the device can store into multisampled images.
constexpr std::uint8_t kSceneColourTarget = 1;
constexpr std::uint8_t kSceneColourTargetMultisampled = 5;
constexpr std::uint8_t kCompositeTarget = 10;
// In seconds, on the clock of secondsSinceProgramStart, like the deadlines it is added to.
constexpr double kPreviewInterval = 1.0;

// One side of a barrier, the stages and accesses to wait for or to hold back; image barriers take
// it as well.
struct BufferUse {
    VkPipelineStageFlags2 stage;
    VkAccessFlags2 access;
};

// Buffer barriers over whole buffers; null buffers (an alpha buffer switched off) drop out.
class Barriers {
public:
    void buffer(VkBuffer buffer, BufferUse from, BufferUse to) {
        if (!buffer) return;
        VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
        barrier.srcStageMask = from.stage;
        barrier.srcAccessMask = from.access;
        barrier.dstStageMask = to.stage;
        barrier.dstAccessMask = to.access;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer;
        barrier.size = VK_WHOLE_SIZE;
        buffers_.push_back(barrier);
    }
    // Covers the first mip level and layer of a colour image. An old layout of UNDEFINED lets the
    // driver drop the contents, so pass it just where the image is written anew.
    void image(VkImage image, BufferUse from, BufferUse to, VkImageLayout oldLayout, VkImageLayout newLayout) {
        if (!image) return;
        VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        barrier.srcStageMask = from.stage;
        barrier.srcAccessMask = from.access;
        barrier.dstStageMask = to.stage;
        barrier.dstAccessMask = to.access;
        barrier.oldLayout = oldLayout;
        barrier.newLayout = newLayout;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        images_.push_back(barrier);
    }
    // Emits what was collected as one vkCmdPipelineBarrier2 and empties the lists, so the same
    // object can gather the next batch. A collected barrier has no effect until this call, which
    // therefore has to come before the commands it guards.
    void record(VulkanContext& context, VkCommandBuffer commandBuffer) {
        if (buffers_.empty() && images_.empty()) return;
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.bufferMemoryBarrierCount = static_cast<std::uint32_t>(buffers_.size());
        dependency.pBufferMemoryBarriers = buffers_.data();
        dependency.imageMemoryBarrierCount = static_cast<std::uint32_t>(images_.size());
        dependency.pImageMemoryBarriers = images_.data();
        context.device().table().vkCmdPipelineBarrier2(commandBuffer, &dependency);
        buffers_.clear();
        images_.clear();
    }

private:
    std::vector<VkBufferMemoryBarrier2> buffers_;
    std::vector<VkImageMemoryBarrier2> images_;
};

bool hasOption(RendererOption option) { return RendererSettings::instance().hasOption(option); }

// Option 11 has no name of its own: it switches the culling pass's alternative test.
constexpr auto kCullingSwitch = static_cast<RendererOption>(11);

VkExtent2D imageExtent(const GpuImage& image) {
    return VkExtent2D{image.imageInfo.extent.width, image.imageInfo.extent.height};
}

// The largest extent among the views, never less than a preview's.
VkExtent2D largestExtent(const std::vector<std::weak_ptr<ViewBinding>>& bindings) {
    // Width and height grow independently: views of 1200x300 and 500x900 give 1200x900, which
    // holds either. Starting from the preview size leaves room for a preview larger than its view.
    VkExtent2D largest{Viewport::kPreviewSize, Viewport::kPreviewSize};
    for (const std::weak_ptr<ViewBinding>& weak : bindings) {
        const std::shared_ptr<ViewBinding> binding = weak.lock();
        const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
        if (!viewport) continue;
        std::lock_guard viewportLock(viewport->mutex);
        largest.width = std::max(largest.width, viewport->extent.width);
        largest.height = std::max(largest.height, viewport->extent.height);
    }
    return largest;
}

} // namespace

// The order of the tests is the priority: a reason for a new image wins over a lagging preview.
// Rendering on demand, a hovered or inspected entity redraws the view just when pointer or entity
// differ from those last drawn; without it, a visible window is redrawn every time.
RedrawChoice chooseRedraw(const RedrawReasons& reasons) {
    // A deadline of 0.0 is a request, a later one is a preview's due time. At 12.0 s a deadline of
    // 0.0 gives both flags and a whole redraw, while one of 11.5 has passed without asking and
    // leads at most to a preview.
    const bool asked = reasons.deadlinePassed && reasons.redrawAsked;
    if (asked || reasons.forced || reasons.cameraChanged || reasons.redrawRequested) return RedrawChoice::Whole;
    if (reasons.windowVisible &&
        (!reasons.renderOnDemand || (reasons.pointerOrInspection && !reasons.pointerAndInspectionAsDrawn)))
        return RedrawChoice::Whole;
    if (reasons.deadlinePassed && !reasons.previewCurrent) return RedrawChoice::PreviewOnly;
    return RedrawChoice::None;
}

// Tells whether this recording answers a pick. recordView uses it to direct the pick record and
// recordBinding to note the position asked for, so both have to see the same context values.
bool viewPicks(const ViewPassContext& pass, VkDeviceAddress viewPickAddress) {
    // The sign is tested before the casts below, since a negative position would turn into a huge
    // unsigned one. In a view 800 wide, 799 still picks and 800 does not.
    const std::int32_t x = pass.viewValues[2], y = pass.viewValues[3];
    return !pass.previewRecording && !pass.exportRecording && viewPickAddress != 0 && x >= 0 && y >= 0 &&
           static_cast<std::uint32_t>(x) < pass.width && static_cast<std::uint32_t>(y) < pass.height;
}

// Fits the camera's aspect into the preview square: with a side of 256, an aspect of 0.5 gives
// 128x256 and one of 2 gives 256x128. A free or non-positive aspect fills the square, which also
// keeps the division away from zero.
std::array<float, 2> previewSize(bool fixedAspect, float aspect) {
    const float side = static_cast<float>(Viewport::kPreviewSize);
    if (!fixedAspect || aspect <= 0.0f) return {side, side};
    std::array<float, 2> size = aspect < 1.0f ? std::array{side * aspect, side} : std::array{side, side / aspect};
    return {std::min(size[0], side), std::min(size[1], side)};
}

// Runs once a frame, ahead of the views, because they read the same selection block. Transfer
// commands like this update are not allowed inside a render pass, so it has to stay outside of
// one.
void SceneRenderer::uploadSelection(VkCommandBuffer commandBuffer) {
    if (!selection_.buffer) return;
    const BufferUse shaders{kVertexFragment | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_UNIFORM_READ_BIT};
    const BufferUse transfer{VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT};
    Barriers barriers;
    // Holds the update back until earlier shader reads of the block are done; otherwise draws
    // still running could see half of the new selection.
    barriers.buffer(selection_.buffer, shaders, transfer);
    barriers.record(*context_, commandBuffer);
    selection_.update(false);
    // vkCmdUpdateBuffer copies the bytes into the command buffer as it is recorded, so the block
    // has to be up to date before this call and may change freely after it.
    context_->device().functions()->vkCmdUpdateBuffer(commandBuffer, selection_.buffer, 0, selection_.block.size(),
                                                      selection_.block.data());
    barriers.buffer(selection_.buffer, transfer, shaders);
    barriers.record(*context_, commandBuffer);
}

// Returns the views to record and leaves the kind of choice and the pointer state on their
// viewports. It is not a pure query: a second call in the same frame would compare with what the
// first one stored.
std::vector<std::weak_ptr<ViewBinding>> SceneRenderer::chooseBindings(double now) {
    std::vector<std::weak_ptr<ViewBinding>> chosen;
    ViewportManager* views = documents_.views;
    if (!views) return chosen;
    std::size_t count = 0;
    {
        // viewMutex is held for the count and again for each lookup, not across the loop, so it is
        // never held together with the viewport and registry locks taken below.
        std::lock_guard lock(views->viewMutex);
        count = views->live.size();
    }
    const bool renderOnDemand = hasOption(RendererOption::RenderOnDemand);
    for (std::size_t index = 0; index < count; ++index) {
        std::shared_ptr<ViewBinding> binding;
        {
            std::lock_guard lock(views->viewMutex);
            // The list may have shrunk since it was counted, hence the second bounds check. The
            // copied shared pointer keeps the binding alive once the lock is released.
            if (index < views->live.size()) binding = views->live[index];
        }
        if (!binding) continue;
        // A view with rendering switched off is still drawn for a forceRedraw of exactly 1; other
        // non-zero values force enabled views alone.
        if (binding->viewport.expired() || (!binding->renderEnabled && binding->forceRedraw != 1)) continue;
        std::shared_ptr<Viewport> viewport = binding->viewport.lock();
        std::shared_ptr<Structure> structure = binding->structure.lock();
        if (!viewport || !structure) continue;
        VkExtent2D extent{};
        {
            std::lock_guard lock(viewport->mutex);
            extent = viewport->extent;
        }
        // An image without area cannot be rendered, so the view is passed over and its pending
        // requests stay for when it has a size.
        if (extent.width == 0 || extent.height == 0) continue;

        RedrawReasons reasons;
        const double deadline = viewport->redrawDeadline;
        reasons.deadlinePassed = now > deadline;
        reasons.redrawAsked = deadline == 0.0;
        reasons.previewCurrent = viewport->previewCurrent != 0;
        reasons.forced = binding->forceRedraw != 0;
        reasons.renderOnDemand = renderOnDemand;
        // Slots 14 and 15 hold the pointer position, the same ones makeViewFrameContext hands to
        // the passes for picking.
        const std::array<std::int32_t, 2> pointer{viewport->viewState.getInt(14), viewport->viewState.getInt(15)};
        std::array<std::uint32_t, 2> hoverAndInspection{};
        {
            std::shared_lock lock(structure->registryMutex);
            const auto camera = ecs::toEntity(binding->camera);
            // The component on the camera entity is the mark of a changed camera; recordBinding
            // removes it once the view is recorded. A camera that is gone counts as unchanged.
            reasons.cameraChanged = structure->registry.valid(camera) &&
                                    structure->registry.contains<Scene::UpdateRequestComponent>(camera);
            const Scene::SceneContext* scene = structure->sceneContext();
            reasons.redrawRequested = structure->sceneContext()->redrawRequested.load() != 0;
            // 0xFFFFFFFF is the value for no entity, so this asks whether anything is hovered or
            // inspected at all.
            reasons.pointerOrInspection = scene->hoveredEntity != 0xFFFFFFFFu || scene->inspectedEntity != 0xFFFFFFFFu;
            hoverAndInspection = {scene->hoveredEntity, scene->inspectedEntity};
        }
        reasons.pointerAndInspectionAsDrawn =
            pointer == viewport->drawnPointer && hoverAndInspection == viewport->drawnHoverAndInspection;
        // An expired window or a missing callback counts as hidden. Such a view is no longer
        // redrawn continuously or for its pointer, but requests, camera changes and due previews
        // still reach it.
        reasons.windowVisible =
            !binding->window.expired() && documents_.windowVisible && documents_.windowVisible(*binding);
        const RedrawChoice choice = chooseRedraw(reasons);
        // An interval that ran out over an unchanged preview starts again.
        if (reasons.deadlinePassed && !reasons.redrawAsked && reasons.previewCurrent)
            viewport->redrawDeadline = now + kPreviewInterval;
        if (choice == RedrawChoice::None) continue;
        // The flag carries the choice over to recordBinding, which clears it and may still turn it
        // into a whole redraw.
        viewport->previewOnly = choice == RedrawChoice::PreviewOnly ? 1 : 0;
        chosen.push_back(binding);
        // Stored for the next call's comparison: a pointer resting over an entity then redraws the
        // view once, not in every frame.
        viewport->drawnPointer = pointer;
        viewport->drawnHoverAndInspection = hoverAndInspection;
    }
    return chosen;
}

// The order matters: choosing comes first because the sizes depend on the chosen views, and the
// shared buffers are sized before any command names them. The command buffer must be ready to
// begin recording.
void SceneRenderer::recordFrame(VkCommandBuffer commandBuffer) {
    // Held to the end, since the recording state, the shared buffers and the statistics belong to
    // the renderer and not to one call.
    std::lock_guard lock(recordMutex_);
    const auto started = std::chrono::steady_clock::now();
    // Set before any context is made: makeViewFrameContext takes the target size from the active
    // set, and recordView applies its size check by it.
    renderTargets_.targetSet = RenderTargets::Onscreen;
    lastRecordedViews_ = 0;
    lastRecordedPreviews_ = 0;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    QVulkanDeviceFunctions* f = context_->device().functions();
    f->vkBeginCommandBuffer(commandBuffer, &begin);
    timestamps_.begin(commandBuffer);
    const double now = secondsSinceProgramStart();
    const std::vector<std::weak_ptr<ViewBinding>> chosen = chooseBindings(now);
    // Without a view the buffer holds at most the timestamps' reset, which no one reads.
    frameHasWork_ = !chosen.empty();
    // The splat buffer and the composite's tiles are sized once for the frame's largest view
    // or preview: growing one between two views would free the buffer the first one's
    // commands name.
    const VkExtent2D largest = largestExtent(chosen);
    // The conditions follow those under which the culling can splat, so that the memory is not
    // taken for nothing. The result may be ignored: recordCullingPass calls ensure again for its
    // view and draws meshes or impostors if that fails.
    if (!chosen.empty() && culling_[1].shaderBlob() == kSplatCullingBlobs[0] && hasOption(RendererOption::LOD) &&
        !hasOption(RendererOption::Wireframe))
        splat_.ensure(largest.width, largest.height);
    splat_.beginFrame();
    // The last listing is read before ensure, which may replace the buffer that holds it.
    // beginFrame then drops the mark of use, without which ensure would refuse to grow the buffer
    // for this frame.
    compositeTiles_.readListing();
    compositeTiles_.beginFrame();
    if (!chosen.empty()) compositeTiles_.ensure(largest.width, largest.height);
    finalTiles_.beginFrame();
    // Sized ahead for the largest view like the composite's tiles; the ensureTiles call in
    // recordView then finds the room already there.
    if (!chosen.empty()) finalTiles_.ensureTiles(antiAliasingListEntries(largest.width, largest.height));
    occlusionTiles_.beginFrame();
    if (!chosen.empty())
        occlusionTiles_.ensureTiles(occlusionListEntries(largest.width, largest.height));
    // Selection is the same for the views of a frame, so one upload before the loop serves them,
    // previews included.
    if (!chosen.empty()) uploadSelection(commandBuffer);
    for (const std::weak_ptr<ViewBinding>& weak : chosen)
        if (std::shared_ptr<ViewBinding> binding = weak.lock()) recordBinding(commandBuffer, binding, now);
    f->vkEndCommandBuffer(commandBuffer);
    // Processor time spent recording, not the time the device takes to run the commands.
    lastRecordSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Records the preview if it is due, then the view itself, and finally clears the requests that led
// here. The camera is changed for the preview and put back, and the deadlines it leaves decide
// when chooseBindings picks the view again.
void SceneRenderer::recordBinding(VkCommandBuffer commandBuffer, const std::shared_ptr<ViewBinding>& binding,
                                  double now) {
    std::shared_ptr<Structure> structure = binding->structure.lock();
    std::shared_ptr<Viewport> viewport = binding->viewport.lock();
    if (!structure || !viewport) return;
    {
        std::shared_lock lock(structure->registryMutex);
        // A request of exactly 1 also clears the deadline, which below counts as an edit's redraw
        // and can hold back the preview. Other non-zero requests leave the preview's timing alone.
        if (structure->sceneContext()->redrawRequested.load() == 1) viewport->redrawDeadline = 0.0;
    }
    if (!structure->viewManager.isView(binding->camera)) return;
    // A view chosen for its preview alone keeps its image, unless a reason for a new one
    // came in since the choice. (Checked before the camera takes the view's size, which
    // marks it for an update.)
    bool previewOnly = viewport->previewOnly != 0 && binding->forceRedraw == 0;
    // Consumed here, so that a choice made for this frame cannot leak into a later one.
    viewport->previewOnly = 0;
    if (previewOnly) {
        std::shared_lock lock(structure->registryMutex);
        const auto entity = ecs::toEntity(binding->camera);
        previewOnly = structure->sceneContext()->redrawRequested.load() == 0 && viewport->redrawDeadline != 0.0 &&
                      !(structure->registry.valid(entity) &&
                        structure->registry.contains<Scene::UpdateRequestComponent>(entity));
    }
    VkExtent2D extent{};
    {
        std::lock_guard lock(viewport->mutex);
        extent = viewport->extent;
    }
    CameraHandle camera(structure.get(), binding->camera);
    camera.setViewportSize(extent.width, extent.height);

    // Taken after the camera got its size, because the pass dimensions come from the camera. Being
    // a copy, it keeps the full size while the preview changes the camera below.
    ViewFrameContext view = makeViewFrameContext(*viewport, *structure, binding->camera, false);
    // The pick buffer comes with the view's render data; without it nothing is recorded, though
    // the requests at the end are still cleared.
    if (view.viewPickBuffer) {
        // A cleared deadline (an edit's redraw, say) before the preview is due: the view's
        // new image comes alone, and the preview waits until a second after it began to lag,
        // then is drawn in a frame of its own (the loop wakes for it), so that neither the
        // frame showing the edit nor an input that follows it at once carries the preview.
        // A preview due already is drawn with the view, so that edit after edit cannot hold it back.
        const bool previewWaits = !previewOnly && viewport->redrawDeadline == 0.0 &&
                                  (viewport->previewCurrent != 0 || now < viewport->previewDueAt);
        bool previewRecorded = false;
        if (view.previewDue && view.previewImage && !previewWaits) {
            // Previews carry no contour lines and are at most 256 pixels a side.
            const std::uint32_t outline = camera.outlineWidth();
            // Applies to the preview's snapshot alone: the view's was taken before, and the width
            // is put back after the recording.
            camera.setOutlineWidth(0);
            const std::array<std::uint32_t, 2> saved = view.camera.viewportSize;
            const std::array<float, 2> size = previewSize(view.camera.fixAspect != 0, view.camera.aspect);
            viewport->previewExtent = size;
            // The casts cut fractions: an aspect of 1.5 on a side of 256 gives 256 x 170.67,
            // rendered at 170 rows, while previewExtent keeps the fraction.
            camera.setViewportSize(static_cast<std::uint32_t>(size[0]), static_cast<std::uint32_t>(size[1]));
            // A second snapshot is needed because the pass size and the camera block are copied
            // out of the camera when a context is made.
            ViewFrameContext preview = makeViewFrameContext(*viewport, *structure, binding->camera, false);
            preview.previewDue = false;
            preview.pass.previewRecording = true;
            // Sends the output to the preview image; the context otherwise points at the view's
            // own image, which a small picture would overwrite.
            preview.pass.outputImage = view.previewImage;
            preview.pass.outputView = view.previewView;
            preview.previewImage = VK_NULL_HANDLE;
            preview.previewView = VK_NULL_HANDLE;
            // Ratio of preview to view: a 1200x800 view with an aspect of 1.5 gets 256/1200 and
            // 170.67/800, both about 0.213. A size of zero falls back to 1 instead of dividing by
            // it.
            preview.scaleX = saved[0] != 0 ? size[0] / static_cast<float>(saved[0]) : 1.0f;
            preview.scaleY = saved[1] != 0 ? size[1] / static_cast<float>(saved[1]) : 1.0f;
            recordView(commandBuffer, preview);
            viewport->redrawDeadline = now + kPreviewInterval;
            camera.setViewportSize(saved[0], saved[1]);
            camera.setOutlineWidth(outline);
            previewRecorded = true;
            ++lastRecordedPreviews_;
        }
        // The preview was drawn from what the view's image shows (or shows once drawn below).
        if (previewRecorded) viewport->previewCurrent = 1;
        if (previewOnly) {
            // Without a preview image there was nothing to draw; moving the deadline on keeps the
            // view from being chosen again in every frame for the same preview.
            if (!previewRecorded) viewport->redrawDeadline = now + kPreviewInterval;
        } else {
            recordView(commandBuffer, view);
            ++lastRecordedViews_;
            if (!previewRecorded) {
                // Set when the preview starts to lag and not moved by later edits. An edit at 20.0
                // s makes it due at 21.0; one at 20.5 finds previewCurrent at 0 and keeps 21.0;
                // one at 21.2 no longer waits, so the preview is drawn with the view and the next
                // deadline is 22.2.
                if (viewport->previewCurrent != 0) viewport->previewDueAt = now + kPreviewInterval;
                viewport->previewCurrent = 0;
            }
            // Replaces the 0.0 of the request by a real time; left at 0.0, the deadline would ask
            // for a whole redraw in the next frame again.
            if (previewWaits) viewport->redrawDeadline = viewport->previewDueAt;
            if (viewPicks(view.pass, view.viewPickAddress)) {
                // Kept beside the request because the pointer may move before the frame is done;
                // readViewPick takes this position as the one answered once the read-back
                // succeeds.
                viewport->pickAskedAt = {view.pass.viewValues[2], view.pass.viewValues[3]};
                viewport->pickAsked = 1;
            }
        }
    }
    binding->forceRedraw = 0;
    // Exclusive, unlike the shared locks above, since removing a component changes the registry.
    std::unique_lock lock(structure->registryMutex);
    // The request belongs to the structure, not to one view. Clearing it here is possible because
    // chooseBindings has judged the frame's views before the first of them is recorded.
    structure->sceneContext()->redrawRequested.store(0);
    const auto entity = ecs::toEntity(binding->camera);
    // This also takes away the mark that setting the camera's size left above; otherwise the
    // recording itself would count as a camera change in the next frame.
    if (structure->registry.valid(entity)) structure->registry.remove<Scene::UpdateRequestComponent>(entity);
}

// Gathers what the passes need without recording anything. The command buffer and the pointer to
// the camera are left to recordView, as the context is returned by value and may change its
// address.
ViewFrameContext SceneRenderer::makeViewFrameContext(Viewport& viewport, Structure& structure, std::uint32_t camera,
                                                     bool exportRecording) {
    ViewFrameContext view;
    ViewPassContext& pass = view.pass;
    view.viewportId = viewport.id;
    view.camera = CameraHandle(&structure, camera).read<Scene::CameraData>(
        [](const Scene::CameraData& data) { return data; });
    // Copies the leading bytes of CameraData as the shaders' block, so the order of its first
    // fields is part of the shader interface.
    std::memcpy(view.cameraBlock.data(), &view.camera, kCameraBytesCopied);

    pass.context = context_;
    pass.viewport = &viewport;
    pass.targets = &renderTargets_;
    pass.pipelines.backgroundSingleSample = &backgroundSingle_;
    pass.pipelines.backgroundMultisample = &backgroundMulti_;
    pass.pipelines.backgroundDraw = &backgroundDraw_;
    for (std::size_t i = 0; i < culling_.size(); ++i) pass.pipelines.culling[i] = &culling_[i];
    for (std::size_t i = 0; i < 2; ++i) {
        pass.pipelines.composite[i] = &composite_[i];
        pass.pipelines.finalImage[i] = &finalImage_[i];
    }
    // Wireframe and multisampling are added up as offsets, so the constants have to give a
    // distinct set for each combination.
    const std::size_t setIndex = (hasOption(RendererOption::Wireframe) ? ScenePipelineSets::kWireframe : 0) +
                                 (sampleCount_ > 1 ? ScenePipelineSets::kMultisample : 0);
    pass.pipelines.scene = &scenePipelines_.set(setIndex);
    // Leaves out the multisample offset: transparent geometry uses the single-sample sets whatever
    // the scene's sample count is.
    pass.pipelines.transparentScene =
        &scenePipelines_.set(hasOption(RendererOption::Wireframe) ? ScenePipelineSets::kWireframe : 0);
    pass.pipelines.overlayLabels = &overlayLabels_;
    pass.samplers = &samplers_;
    // Null for a viewport without this kind of render data; the block further down then leaves out
    // labels, fonts and the view's own pick buffer.
    auto* renderData = dynamic_cast<ViewportRenderDataImpl*>(viewport.renderData.get());
    pass.renderData = renderData;
    pass.meshStore = meshStore_;
    pass.alphaBuffer = &alpha_;
    pass.nodeStandIn = nodeStandIn_.buffer;
    // Wireframe draws every outline, the splat has none.
    if (!hasOption(RendererOption::Wireframe)) pass.splat = &splat_;
    pass.cameraBlockBuffer = cameraBlock_.buffer;
    pass.cameraBlockAddress = cameraBlock_.deviceAddress;
    pass.selectionBuffer = selection_.buffer;
    pass.selectionAddress = selection_.deviceAddress;
    pass.lightBuffer = lights_.buffer;
    // The shared pick buffer is the default. recordView puts the view's own address in its place
    // when the recording answers a pick.
    pass.pickBufferAddress = pick_.deviceAddress;

    if (std::shared_ptr<GpuImage> output = viewport.colourImage.lock()) {
        pass.outputImage = output->image;
        pass.outputView = output->view;
    }
    if (std::shared_ptr<GpuImage> preview = viewport.previewImage.lock()) {
        view.previewImage = preview->image;
        view.previewView = preview->view;
    }
    // The camera's size is used, not the viewport's extent, and that is how the same function
    // serves previews.
    pass.width = view.camera.viewportSize[0];
    pass.height = view.camera.viewportSize[1];
    const bool onscreen = renderTargets_.targetSet == RenderTargets::Onscreen;
    const VkExtent2D target = imageExtent(onscreen ? renderTargets_.onscreenImage(kCompositeTarget)
                                                   : renderTargets_.offscreenImage(kCompositeTarget));
    pass.targetWidth = target.width;
    pass.targetHeight = target.height;
    const RenderGraphParameters parameters = RendererSettings::instance().renderGraphSettings.parameters();
    AmbientOcclusionInputs& occlusion = view.occlusion;
    occlusion.orthographic = &occlusion_[0];
    occlusion.perspective = &occlusion_[1];
    occlusion.blurPipeline = &occlusionBlur_;
    occlusion.kernelBuffer = samplingKernel_.buffer;
    occlusion.scale = parameters.ssaoResolutionScale;
    // A negative count becomes 0 instead of wrapping to a huge unsigned number, and 0 switches the
    // occlusion off below.
    occlusion.samples = static_cast<std::uint32_t>(std::max(parameters.ssaoSampleCount, 0));
    occlusion.bias = parameters.ssaoBias;
    occlusion.blur = hasOption(RendererOption::AmbientOcclusionBlur);
    occlusion.blurWords = {static_cast<std::uint32_t>(parameters.ssaoExtraFirst),
                           static_cast<std::uint32_t>(parameters.ssaoExtraSecond)};
    occlusion.blurFactor = parameters.ssaoBlurFactor;
    pass.ambientOcclusion =
        hasOption(RendererOption::AmbientOcclusion) && parameters.ssaoQuality > 0 && occlusion.samples > 0;
    pass.drawsEyeDepth = pass.ambientOcclusion && occlusion.scale == 1.0f && renderTargets_.sampleCount < 2;
    const std::uint32_t occlusionEntries = occlusionListEntries(occlusionExtent(pass.width, occlusion.scale),
                                                                occlusionExtent(pass.height, occlusion.scale));
    // Null when the occlusion is off, its tile list is disabled or the list has no room. The order
    // of the tests keeps the buffer from growing for views that draw no occlusion.
    occlusion.tiles = pass.ambientOcclusion && occlusionTiles_.enabled && occlusionTiles_.ensureTiles(occlusionEntries)
                          ? &occlusionTiles_
                          : nullptr;
    occlusion.standIn = alpha_.counterBuffer.buffer;
    pass.scaledWidth = occlusionExtent(target.width, occlusion.scale);
    pass.scaledHeight = occlusionExtent(target.height, occlusion.scale);

    {
        // One lock over the scene's values, so that the background, the filter and the occlusion
        // settings come from the same state.
        std::shared_lock lock(structure.registryMutex);
        const Scene::SceneContext* scene = structure.sceneContext();
        pass.backgroundType = scene->backgroundType;
        pass.backgroundColors = {scene->backgroundColorA, scene->backgroundColorB};
        pass.kindFilterBits = static_cast<std::uint16_t>(scene->visibility & 0xFFFFu);
        occlusion.radius = scene->ssaoRadius;
        occlusion.intensity = scene->ssaoIntensity;
        occlusion.exponent = scene->ssaoExponent;
    }
    view.lightData = viewport.lightBuffer.block;
    view.viewState = &viewport.viewState;
    if (renderData) {
        view.viewPickBuffer = renderData->pickBuffer().buffer;
        view.viewPickAddress = renderData->pickBuffer().deviceAddress;
        // The entity of the last pick read back, so it belongs to an earlier frame than the one
        // being recorded.
        pass.viewValues[0] = renderData->pickBuffer().lastRead.entity;
        pass.labels = &renderData->labels();
        pass.fonts = fonts_.get();
        const LabelIdPushWords ids = renderData->labels().idPushWords();
        pass.labelIdAddress = ids.address;
        pass.labelIdCount = ids.count;
    }
    pass.windowScale = context_->window() ? static_cast<float>(context_->window()->devicePixelRatio()) : 1.0f;
    // Slot 21 is the inspected entity, written by readViewPick after a finished frame.
    pass.viewValues[1] = viewport.viewState.getInt(21);
    pass.viewValues[2] = viewport.viewState.getInt(14);
    pass.viewValues[3] = viewport.viewState.getInt(15);
    pass.viewFlag = viewport.viewState.words[8] != 0 ? 1 : 0;
    pass.levelsOfDetail = hasOption(RendererOption::LOD);
    pass.cullingSwitch = hasOption(kCullingSwitch);
    pass.showSelections = getSelectionsShow();
    pass.exportRecording = exportRecording;
    // A deadline of 0.0 makes the preview due at once; recordBinding may still hold it back.
    view.previewDue = secondsSinceProgramStart() > viewport.redrawDeadline;
    return view;
}

// Records one view or preview in fixed steps: barriers that end earlier uses of the shared
// buffers, the uploads, barriers that hand them to the shaders, then the passes. A view without an
// image, or too large for the on-screen targets, is left out before any command is recorded.
void SceneRenderer::recordView(VkCommandBuffer commandBuffer, ViewFrameContext& view) {
    ViewPassContext& pass = view.pass;
    pass.commandBuffer = commandBuffer;
    // Set here because it points into the context itself, which has reached its final place by now
    // and must outlive the passes.
    pass.camera = &view.camera;
    pass.scale = {view.scaleX, view.scaleY};
    pass.frameIndex = static_cast<std::uint32_t>(context_->presentedFrames());
    if (renderTargets_.targetSet != RenderTargets::Offscreen &&
        (pass.width > pass.targetWidth || pass.height > pass.targetHeight))
        return;
    // A view that lost its image has nothing to write into.
    if (!pass.outputImage || !pass.outputView) return;
    if (!pass.previewRecording && !pass.exportRecording && pass.viewport) {
        // The image counts as opaque just when both background colours have an alpha of exactly
        // 1.0. Previews and exports are kept out, as these fields describe the view's own image.
        std::lock_guard lock(pass.viewport->mutex);
        pass.viewport->presentedExtent = {pass.width, pass.height};
        pass.viewport->opaqueImage.store(pass.backgroundColors[0][3] == 1.0f && pass.backgroundColors[1][3] == 1.0f);
    }

    const DeviceCapabilitySet& caps = context_->capabilities();
    const bool storageMultisample = caps.contains(DeviceCapability::StorageImageMultisample);
    const bool transparency = hasOption(RendererOption::Transparency);
    QVulkanDeviceFunctions* f = context_->device().functions();

    const BufferUse fragmentStorage{VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, kStorageReadWrite};
    const BufferUse transferWrite{VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT};
    // The culling and the composite read the camera and light blocks in their compute programs.
    const BufferUse uniforms{kVertexFragment | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_UNIFORM_READ_BIT};
    Barriers barriers;
    // A tile list left by an earlier view is emptied for this one.
    pass.compositeTiles = &compositeTiles_;
    // A preview (another size, now and then) draws its gradient anew and leaves the view's kept.
    pass.backgroundCache =
        renderTargets_.targetSet == RenderTargets::Onscreen && sampleCount_ < 2 && !pass.previewRecording
            ? &backgroundCache_
            : nullptr;
    pass.finalTiles =
        finalTiles_.enabled && finalTiles_.ensureTiles(antiAliasingListEntries(pass.width, pass.height))
            ? &finalTiles_
            : nullptr;
    // listsTiles comes last because asking it counts a recording. Previews and exports skip it, so
    // they neither follow nor disturb the view's history, and a view without room for a list is
    // not counted.
    pass.listTiles = compositeTiles_.enabled && compositeTiles_.ensure(pass.width, pass.height) &&
                     (pass.previewRecording || pass.exportRecording || compositeTiles_.listsTiles(view.viewportId));
    // Partial tiles count in full: 1000x601 pixels make 125 x 76 = 9500 tiles.
    const std::uint32_t tileCount = CompositeTiles::tileCount(pass.width, pass.height);
    // Null for a view that lists nothing; the barriers drop it and the uploads below test it.
    const VkBuffer tileBuffer = pass.listTiles ? compositeTiles_.buffer()->buffer : VK_NULL_HANDLE;
    if (pass.listTiles)
        compositeTiles_.noteListing(view.viewportId, tileCount, !pass.previewRecording && !pass.exportRecording);
    const BufferUse tileUsers{VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT,
                              kStorageReadWrite | VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT};
    barriers.buffer(tileBuffer, tileUsers, transferWrite);
    const bool storageTargets = storageMultisample || sampleCount_ < 2;
    if (storageTargets || transparency) {
        // The last composite emptied the lists and counted their use.
        const BufferUse listUsers{VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                                  kStorageReadWrite};
        barriers.buffer(alpha_.counterBuffer.buffer, listUsers, transferWrite);
        barriers.buffer(alpha_.headBuffer.buffer, listUsers, transferWrite);
    }
    // The composite writes the pick record straight into the view's buffer, which the host
    // reads once the frame is done; without a pick request it writes none.
    if (viewPicks(pass, view.viewPickAddress)) pass.pickBufferAddress = view.viewPickAddress;
    // An earlier view in this same command buffer may still be reading the one camera block, so
    // its shaders have to finish before the new contents are written.
    barriers.buffer(cameraBlock_.buffer, uniforms, transferWrite);
    barriers.buffer(lights_.buffer, uniforms, transferWrite);
    barriers.buffer(lights_.buffer, transferWrite, transferWrite);
    // Coming from UNDEFINED, the image may be in whatever layout its last user left, and its old
    // contents are given up; the background has to be written before anything is composed over it.
    if (storageTargets) {
        const std::uint8_t colour =
            sampleCount_ >= 2 && storageMultisample ? kSceneColourTargetMultisampled : kSceneColourTarget;
        // An earlier recording's composite sampled it, or composed over it in place.
        barriers.image(renderTargets_.image(colour),
                       {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT},
                       {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT},
                       VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    }
    // The first batch has to be recorded before the fills and updates below, which overwrite what
    // it protects.
    barriers.record(*context_, commandBuffer);

    // The heads are cleared when no earlier clear covers this size; otherwise resetting the node
    // counter is enough. After a clear at 800x600, a view of 1000x500 is wider and clears again,
    // while 640x480 resets the counter alone.
    if (transparency && alpha_.headBuffer.buffer &&
        (!alphaClear_.valid || pass.width > alphaClear_.width || pass.height > alphaClear_.height))
        alpha_.clearHeads(commandBuffer, alphaClear_, pass.width, pass.height);
    else if (transparency && alpha_.counterBuffer.buffer)
        // Each view allocates its nodes from the start; the composite emptied the heads.
        f->vkCmdFillBuffer(commandBuffer, alpha_.counterBuffer.buffer, 0, 4, 0);

    if (tileBuffer) {
        // Zeroes one word per tile right after the head. For 9500 tiles that is bytes 64 to 38064,
        // where the pixel list's head begins.
        f->vkCmdFillBuffer(commandBuffer, tileBuffer, CompositeTiles::kHeadBytes, VkDeviceSize{4} * tileCount, 0);
        // False above 2^22 pixels: 2560x1600 has 4096000 and fits, 3840x2160 has 8294400 and lists
        // its tiles alone.
        if (compositeTiles_.holdsPixels(pass.width, pass.height)) {
            // An indirect dispatch of 0 x 1 x 1 groups and a count of 0: as long as no pixel is
            // listed, the lit copy runs nothing.
            constexpr std::array<std::uint32_t, CompositeTiles::kPixelHeadWords> pixelHead{0, 1, 1, 0};
            f->vkCmdUpdateBuffer(commandBuffer, tileBuffer, CompositeTiles::pixelListOffset(pass.width, pass.height),
                                 sizeof(pixelHead), pixelHead.data());
        }
        const std::array<std::uint8_t, CompositeTiles::kHeadBytes> head = compositeTilesHead(pass);
        f->vkCmdUpdateBuffer(commandBuffer, tileBuffer, 0, sizeof(head), head.data());
    }
    f->vkCmdUpdateBuffer(commandBuffer, cameraBlock_.buffer, 0, view.cameraBlock.size(), view.cameraBlock.data());
    // Light data of another size is not uploaded, and the light counts then keep their initial
    // values.
    if (view.lightData.size() == lights_.block.size()) {
        f->vkCmdUpdateBuffer(commandBuffer, lights_.buffer, 0, view.lightData.size(), view.lightData.data());
        std::array<std::uint32_t, 2> counts{};
        // The block begins with two counts; copying them out avoids reading the bytes through a
        // pointer of another type.
        std::memcpy(counts.data(), view.lightData.data(), sizeof(counts));
        pass.lightCounts = counts;
    }

    // Second batch: makes the uploads visible to the shaders and the indirect dispatch. A buffer
    // newly written above needs its entry here, or the passes may read its old contents.
    barriers.buffer(cameraBlock_.buffer, transferWrite, uniforms);
    barriers.buffer(lights_.buffer, transferWrite, uniforms);
    barriers.buffer(alpha_.counterBuffer.buffer, transferWrite, fragmentStorage);
    barriers.buffer(alpha_.headBuffer.buffer, transferWrite, fragmentStorage);
    barriers.buffer(tileBuffer, transferWrite, tileUsers);
    barriers.record(*context_, commandBuffer);

    timestamps_.mark(commandBuffer, PassTimestamps::Uploads);
    // The passes build on one another: the opaque pass draws by the commands the culling wrote,
    // and the composite needs the finished scene, so neither can move ahead. The marks between
    // them bound the timings and have to move along with their pass.
    recordBackgroundPass(pass);
    timestamps_.mark(commandBuffer, PassTimestamps::Background);
    recordCullingPass(pass);
    timestamps_.mark(commandBuffer, PassTimestamps::Culling);
    recordOpaqueScenePass(pass);
    recordOverlayLabelPass(pass);
    timestamps_.mark(commandBuffer, PassTimestamps::Opaque);
    // Without the occlusion pass the composite's own barrier makes its image readable.
    if (pass.ambientOcclusion) pass.ambientOcclusion = recordAmbientOcclusionPass(pass, view.occlusion);
    timestamps_.mark(commandBuffer, PassTimestamps::Occlusion);
    // By now the ambientOcclusion flag says whether the occlusion pass was really recorded, not
    // just asked for, so the composite does not count on an image that was not made.
    recordCompositePass(pass);
    timestamps_.mark(commandBuffer, PassTimestamps::Composite);
    recordFinalImagePass(pass);
    timestamps_.mark(commandBuffer, PassTimestamps::Final);

}

