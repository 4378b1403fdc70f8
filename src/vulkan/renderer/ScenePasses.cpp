#include "vulkan/renderer/ScenePasses.h"

#include "scene/components/CameraData.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/Viewport.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/BackgroundCache.h"
#include "vulkan/renderer/CompositeTiles.h"
#include "vulkan/renderer/SamplerSet.h"
#include "vulkan/renderer/ScenePassRecording.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"
#include "vulkan/renderer/pipelines/GraphicsPipelines.h"
#include "vulkan/text/LabelRenderData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ScenePassRecording;

namespace {

constexpr VkPipelineStageFlags2 kIndirect = VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT;
constexpr VkPipelineStageFlags2 kTransfer = VK_PIPELINE_STAGE_2_COPY_BIT;
constexpr VkImageLayout kTransferDestination = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
// Where the final pass's tile buffer head holds the pixel list's indirect dispatch, and the
// indirect dispatch of the copy that lists those pixels (a workgroup for several tiles).
constexpr VkDeviceSize kPixelDispatchOffset = 24;
constexpr VkDeviceSize kPixelListingDispatchOffset = 40;

bool hasRecordingBasics(const ViewPassContext& view) {
    return view.context && view.commandBuffer != VK_NULL_HANDLE && view.targets;
}

void imageTransition(const ViewPassContext& view, const VkImageMemoryBarrier2& barrier) {
    Dependency dependency;
    dependency.images.push_back(barrier);
    dependency.record(view);
}

VkImageMemoryBarrier2 colorBarrier(VkImage image, VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                   VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess, VkImageLayout from,
                                   VkImageLayout to) {
    return imageBarrier(image, VK_IMAGE_ASPECT_COLOR_BIT, srcStage, srcAccess, dstStage, dstAccess, from, to);
}

// The extent of the targets this recording fills: the on-screen ones are sized by the
// render extent, an export's by the export.
VkExtent2D targetExtent(const ViewPassContext& view) {
    if (view.targetWidth != 0 && view.targetHeight != 0) return {view.targetWidth, view.targetHeight};
    return view.context->renderExtent();
}

// The extent the background programs fill: the view's, within its targets.
VkExtent2D backgroundExtent(const ViewPassContext& view) {
    const VkExtent2D target = targetExtent(view);
    return {std::min(view.width, target.width), std::min(view.height, target.height)};
}

// Width, height, style, samples, then both colours, as the background programs read them.
void fillBackgroundBlock(const ViewPassContext& view, std::uint8_t* block) {
    const VkExtent2D extent = backgroundExtent(view);
    put(block, 0, extent.width);
    put(block, 4, extent.height);
    put(block, 8, view.backgroundType);
    put(block, 12, view.targets->sampleCount);
    put(block, 16, view.backgroundColors[0]);
    put(block, 32, view.backgroundColors[1]);
}

void drawBackground(const ViewPassContext& view, BackgroundPipeline& pipeline) {
    QVulkanDeviceFunctions& f = functions(view);
    const VkImage target = view.targets->image(5);
    imageTransition(view, colorBarrier(target, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE, kColorOutput,
                                       VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                       kAttachment));
    VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    colour.imageView = view.targets->imageView(5);
    colour.imageLayout = kAttachment;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    beginViewRendering(view, &colour, 1, nullptr);
    const VkRect2D scissor{{0, 0}, {view.width, view.height}};
    const VkViewport viewport{0.0f, 0.0f, float(view.width), float(view.height), 0.0f, 1.0f};
    f.vkCmdSetScissor(view.commandBuffer, 0, 1, &scissor);
    f.vkCmdSetViewport(view.commandBuffer, 0, 1, &viewport);
    pipeline.bind(view.commandBuffer);
    fillBackgroundBlock(view, pipeline.pushData.data());
    pipeline.draw(view.commandBuffer);
    table(view).vkCmdEndRendering(view.commandBuffer);
    imageTransition(view, colorBarrier(target, kColorOutput, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, kColorOutput,
                                       kColorReadWrite, kAttachment, kAttachment));
}

// The background program over the view, into an image in GENERAL layout.
void dispatchBackground(const ViewPassContext& view, BackgroundComputePipeline& pipeline, VkImageView target) {
    pipeline.setGroupCounts(view.width, view.height);
    pipeline.bind(view.commandBuffer);
    const VkDescriptorImageInfo image{VK_NULL_HANDLE, target, kGeneral};
    const VkWriteDescriptorSet write = imageWrite(12, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &image);
    pipeline.pushDescriptorSet(view.commandBuffer, 1, &write, 0);
    fillBackgroundBlock(view, pipeline.pushData.data());
    pipeline.dispatch(view.commandBuffer);
}

// Whether the view's background is a single colour (no gradient).
bool backgroundIsOneColour(const ViewPassContext& view) { return view.backgroundType < 1 || view.backgroundType > 5; }

// A background colour as the scene's colour target holds it: in its 10-bit colour and 2-bit
// alpha steps, nearest with ties to even as the device converts.
std::array<float, 4> backgroundInTargetSteps(const std::array<float, 4>& color) {
    const auto steps = [](float value, float count) {
        return std::nearbyint(std::clamp(value, 0.0f, 1.0f) * count) / count;
    };
    return {steps(color[0], 1023.0f), steps(color[1], 1023.0f), steps(color[2], 1023.0f), steps(color[3], 3.0f)};
}

// What the final pass needs to record at all.
bool finalPassCanRecord(const ViewPassContext& view) {
    return hasRecordingBasics(view) && view.samplers && view.viewport && view.outputImage != VK_NULL_HANDLE &&
           view.outputView != VK_NULL_HANDLE && view.selectionBuffer != VK_NULL_HANDLE &&
           view.pipelines.finalImage[view.exportRecording ? 1 : 0] && view.targets->image(10);
}

const ViewState& finalViewState(const ViewPassContext& view) {
    return view.viewState ? *view.viewState : view.viewport->viewState;
}

// Without FXAA, a colour filter or gamma the final pass copies target 10, which the
// composite can write as the output.
bool finalPassOnlyCopies(const ViewPassContext& view) {
    return finalPassCanRecord(view) && finalViewState(view).words[ViewState::kFxaaWord] == 0 &&
           !(view.camera && cameraChangesColours(*view.camera));
}

// Whether the composite would find the view's gradient background already drawn in target 10
// (by the background program, or copied from the colour target the background pass drew it
// into) and list the tiles alone, were it to write target 10. Writing the output image
// itself, it computes the gradient at every pixel in its background copy instead, which
// costs the software device several times what the final pass's copy of target 10 does.
bool gradientDrawnBeforeLitCopy(const ViewPassContext& view, std::uint32_t litWord) {
    const CompositeComputePipeline* pipeline = view.pipelines.composite[0];
    const CompositeTiles* tiles = view.compositeTiles;
    const BackgroundComputePipeline* gradient = view.pipelines.backgroundSingleSample;
    return !view.exportRecording && pipeline && view.listTiles && tiles && tiles->buffer() &&
           tiles->buffer()->buffer && tiles->capacity() >= CompositeTiles::tileCount(view.width, view.height) &&
           !backgroundIsOneColour(view) && backgroundOnlyWithoutGeometry(view) && gradient && gradient->handle() &&
           pipeline->variantHandle(compositeListingWord(litWord));
}

} // namespace

bool cameraChangesColours(const Scene::CameraData& camera) {
    const bool filtered = (camera.colorFilter >= 1 && camera.colorFilter <= 10) || camera.colorFilter == 16;
    return filtered || camera.inverseGamma != 1.0f;
}

std::uint32_t compositeProgramWord(const ViewPassContext& view) {
    using Composite = CompositeComputePipeline;
    const Composite* pipeline = view.pipelines.composite[view.exportRecording ? 1 : 0];
    if (!pipeline) return Composite::kWholeProgram;
    const bool highlights = !view.previewRecording && (view.viewValues[0] >= 0 || view.viewValues[1] >= 0);
    std::uint32_t word = Composite::lightBits(view.lightCounts);
    if (!view.camera || view.camera->outlineWidth > 0) word |= Composite::kOutlines;
    if (view.transparentDrawn) word |= Composite::kTransparency;
    if (view.ambientOcclusion) word |= Composite::kOcclusion;
    if (highlights) word |= Composite::kHighlights;
    if (finalPassOnlyCopies(view)) {
        // Over a gradient the composite finds already drawn, the copy that rounds as a direct
        // one does writes target 10, and the final pass copies it.
        const std::uint32_t composedSteps = word | Composite::kComposedSteps;
        if (gradientDrawnBeforeLitCopy(view, word) && pipeline->variantHandle(composedSteps)) return composedSteps;
        // The on-screen copies round to the 10-bit target's steps, the export ones need not.
        for (const std::uint32_t direct : {word | Composite::kWritesOutput | Composite::kComposedSteps,
                                           word | Composite::kWritesOutput})
            if (pipeline->variantHandle(direct)) return direct;
    }
    return pipeline->variantHandle(word) ? word : Composite::kWholeProgram;
}

std::uint32_t compositeBackgroundWord(std::uint32_t litWord, bool ownBackground) {
    using Composite = CompositeComputePipeline;
    // Its background is in the target's steps already: only a copy writing the output rounds.
    const std::uint32_t steps = (litWord & Composite::kWritesOutput) != 0 ? Composite::kComposedSteps : 0u;
    return Composite::kBackgroundOnly | (ownBackground ? Composite::kOwnBackground : 0u) |
           (litWord & (Composite::kOutlines | Composite::kTransparency | Composite::kHighlights |
                       Composite::kWritesOutput | steps));
}

bool backgroundOnlyWithoutGeometry(const ViewPassContext& view) {
    // Geometry leaves a normal alpha of at least 2/3; below 0.1 the composite sees none. A
    // quarter of that, of one sample in four, is still above it.
    if (!view.targets || view.targets->sampleCount > 4) return false;
    const LabelRenderData* labels = view.labels;
    return !labels || !view.fonts ||
           (labels->opaqueLabels.empty() && labels->translucentLabels.empty() && labels->onScreenLabels.empty());
}

std::uint32_t compositeListingWord(std::uint32_t litWord) {
    using Composite = CompositeComputePipeline;
    return Composite::kListingOnly |
           (litWord & (Composite::kOutlines | Composite::kTransparency | Composite::kHighlights));
}

std::array<std::uint8_t, CompositeTiles::kHeadBytes> compositeTilesHead(const ViewPassContext& view) {
    std::array<std::uint8_t, CompositeTiles::kHeadBytes> head{};
    put(head.data(), 0, std::array<std::uint32_t, 4>{0, 1, 1, 0});
    if (view.context) {
        const VkExtent2D extent = backgroundExtent(view);
        put(head.data(), 16, view.backgroundType);
        put(head.data(), 24, extent.width);
        put(head.data(), 28, extent.height);
        put(head.data(), 32, view.backgroundColors[0]);
        put(head.data(), 48, view.backgroundColors[1]);
    }
    return head;
}

namespace {

// The gradient into the single-sampled colour target (left by the recording driver in
// GENERAL for the program) as a copy of the one the cache holds, which the program fills
// first when it holds another; leaves the target attachment-optimal. False without a cache
// the view's background fits.
bool copyCachedBackground(const ViewPassContext& view, BackgroundComputePipeline& pipeline) {
    BackgroundCache* cache = view.backgroundCache;
    const VkExtent2D extent = backgroundExtent(view);
    if (!cache || !cache->fits(extent.width, extent.height) || !view.targets->image(1)) return false;
    const BackgroundCache::Drawn drawn{extent.width, extent.height, view.backgroundType, view.backgroundColors};
    if (!cache->holds(drawn)) {
        // The copies out of what it held are done before the program writes it again.
        imageTransition(view, colorBarrier(cache->image(), kTransfer, VK_ACCESS_2_NONE, kCompute,
                                           VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, kUndefined, kGeneral));
        dispatchBackground(view, pipeline, cache->view());
        imageTransition(view, colorBarrier(cache->image(), kCompute, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, kTransfer,
                                           VK_ACCESS_2_TRANSFER_READ_BIT, kGeneral,
                                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
        cache->noteFilled(drawn);
    }
    const VkImage target = view.targets->image(1);
    imageTransition(view, colorBarrier(target, kCompute, VK_ACCESS_2_NONE, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                       kGeneral, kTransferDestination));
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {extent.width, extent.height, 1};
    functions(view).vkCmdCopyImage(view.commandBuffer, cache->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                                   kTransferDestination, 1, &region);
    imageTransition(view, colorBarrier(target, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, kColorOutput,
                                       kColorReadWrite, kTransferDestination, kAttachment));
    return true;
}

} // namespace

bool backgroundIsSceneClear(const ViewPassContext& view) {
    if (!view.context || !backgroundIsOneColour(view)) return false;
    const VkExtent2D target = targetExtent(view);
    return view.width <= target.width && view.height <= target.height;
}

bool recordBackgroundPass(const ViewPassContext& view) {
    if (!hasRecordingBasics(view)) return false;
    const bool multisample = view.targets->sampleCount >= 2;
    if (backgroundIsSceneClear(view)) {
        // A full-view pass costs the software device more than the clear the scene pass does anyway.
        const std::uint8_t target = multisample ? 5 : 1;
        if (!view.targets->image(target) || view.width == 0 || view.height == 0) return false;
        imageTransition(view, colorBarrier(view.targets->image(target), kCompute | kColorOutput, VK_ACCESS_2_NONE,
                                           kColorOutput, kColorReadWrite, VK_IMAGE_LAYOUT_UNDEFINED, kAttachment));
        return true;
    }
    if (multisample && !view.context->capabilities().contains(DeviceCapability::StorageImageMultisample)) {
        if (!view.pipelines.backgroundDraw || !view.targets->image(5) || view.width == 0 || view.height == 0)
            return false;
        drawBackground(view, *view.pipelines.backgroundDraw);
        return true;
    }
    BackgroundComputePipeline* pipeline =
        multisample ? view.pipelines.backgroundMultisample : view.pipelines.backgroundSingleSample;
    const std::uint8_t target = multisample ? 5 : 1;
    if (!pipeline || !view.targets->image(target)) return false;
    if (!multisample && copyCachedBackground(view, *pipeline)) return true;

    // The recording driver has moved the target to GENERAL for the dispatch.
    dispatchBackground(view, *pipeline, view.targets->imageView(target));
    imageTransition(view, colorBarrier(view.targets->image(target), kCompute, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                                       kColorOutput, kColorReadWrite, kGeneral, kAttachment));
    return true;
}

bool recordCompositePass(const ViewPassContext& view) {
    if (!hasRecordingBasics(view) || !view.samplers || !view.alphaBuffer) return false;
    const RenderTargets& targets = *view.targets;
    const AlphaBuffer& alpha = *view.alphaBuffer;
    CompositeComputePipeline* pipeline = view.pipelines.composite[view.exportRecording ? 1 : 0];
    // The program reads the transparency counter, so it needs a buffer there.
    if (!pipeline || !targets.image(10) || view.lightBuffer == VK_NULL_HANDLE ||
        alpha.counterBuffer.buffer == VK_NULL_HANDLE || view.cameraBlockAddress == 0 ||
        view.cameraBlockBuffer == VK_NULL_HANDLE || view.selectionBuffer == VK_NULL_HANDLE ||
        view.selectionAddress == 0 || view.pickBufferAddress == 0)
        return false;

    const std::uint32_t word = compositeProgramWord(view);
    view.outputComposed = (word & CompositeComputePipeline::kWritesOutput) != 0;
    // Where the colour target has the composed target's format the composite writes over it:
    // each pixel is read and written by its own invocation alone, and a pixel the lit copy
    // leaves holds there what the background copy would write, so a listed view needs no
    // clear, gradient, copy or background copy of its own before the listing.
    const bool inPlace = !view.outputComposed && targets.image(1) && targets.format(1) == targets.format(10);
    view.composedTarget = inPlace ? 1 : 10;
    // Binding 20 must hold an image in every copy: the output, which only a direct copy writes.
    const bool outputBound = view.outputView != VK_NULL_HANDLE && view.outputImage != VK_NULL_HANDLE;
    const VkImageView outputView = outputBound ? view.outputView : targets.imageView(10);

    // Sparse views light only the tiles the background copy lists; the whole program has no
    // background copy beside it.
    const CompositeTiles* tiles = view.compositeTiles;
    const bool ownBackground = backgroundOnlyWithoutGeometry(view);
    std::uint32_t backgroundWord = compositeBackgroundWord(word, ownBackground);
    if (!pipeline->variantHandle(backgroundWord)) backgroundWord = compositeBackgroundWord(word);
    const bool listed = view.listTiles && tiles && tiles->buffer() && tiles->buffer()->buffer &&
                        tiles->capacity() >= CompositeTiles::tileCount(view.width, view.height) &&
                        word != CompositeComputePipeline::kWholeProgram && pipeline->variantHandle(backgroundWord) &&
                        pipeline->workgroupSize()[0] == CompositeTiles::kTileWidth &&
                        pipeline->workgroupSize()[1] == CompositeTiles::kTileHeight;
    // A background of one colour is a clear of the image the composite writes, and the
    // background copy only lists the tiles.
    const std::uint32_t listingWord = compositeListingWord(word);
    const bool cleared =
        listed && !inPlace && ownBackground && backgroundIsOneColour(view) && pipeline->variantHandle(listingWord);
    // A gradient is drawn into target 10 by the background program, at a small part of what
    // the background copy pays for the same colours, and the listing copy lists the tiles.
    // Only the on-screen target 10 has the background program's format.
    BackgroundComputePipeline* gradient = view.pipelines.backgroundSingleSample;
    const bool drawn = listed && !inPlace && ownBackground && !backgroundIsOneColour(view) && !view.outputComposed &&
                       pipeline == view.pipelines.composite[0] && gradient && gradient->handle() &&
                       pipeline->variantHandle(listingWord);
    const VkImage composedImage = view.outputComposed ? view.outputImage : targets.image(view.composedTarget);
    const VkImageView composedView = view.outputComposed ? view.outputView : targets.imageView(view.composedTarget);
    // The background pass drew the same gradient with the same program into the single-sampled
    // colour target, and the scene put nothing but geometry the lit copy composes again over
    // it: a copy of that target gives target 10 the same bytes, at a small part of the cost
    // of running the program again.
    const bool copied = drawn && targets.sampleCount < 2 && targets.image(1);

    // An earlier recording of the same command buffer (a preview after its view) may still
    // be reading or writing these in its composite and final pass.
    Dependency before;
    for (const VkImage image :
         {inPlace ? VK_NULL_HANDLE : targets.image(10), outputBound ? view.outputImage : VK_NULL_HANDLE}) {
        if (!image) continue;
        // The clear keeps the layout the composite's descriptors name.
        const bool clear = cleared && image == composedImage;
        const bool copy = copied && image == composedImage;
        before.images.push_back(colorBarrier(image, kCompute | kColorOutput,
                                             VK_ACCESS_2_SHADER_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                             clear ? kColorOutput : copy ? kTransfer : kCompute,
                                             clear  ? VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT
                                             : copy ? VK_ACCESS_2_TRANSFER_WRITE_BIT
                                                    : VK_ACCESS_2_SHADER_WRITE_BIT,
                                             kUndefined, copy ? kTransferDestination : kGeneral));
    }
    // The scene pass left the colour target for the shaders that sample it.
    if (inPlace)
        before.images.push_back(colorBarrier(targets.image(1), kCompute | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                                             VK_ACCESS_2_NONE, kCompute,
                                             VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT, kShaderRead,
                                             kGeneral));
    if (copied)
        before.images.push_back(colorBarrier(targets.image(1), kCompute | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                                             VK_ACCESS_2_NONE, kTransfer, VK_ACCESS_2_TRANSFER_READ_BIT, kShaderRead,
                                             VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
    // Without occlusion target 8 is only bound, its contents never read: whatever layout it
    // was left in is discarded.
    if (!view.ambientOcclusion)
        before.images.push_back(colorBarrier(targets.image(8), kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                                             VK_ACCESS_2_SHADER_READ_BIT, kUndefined, kShaderRead));
    before.record(view);
    if (cleared) {
        VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        colour.imageView = composedView;
        colour.imageLayout = kGeneral;
        colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        const std::array<float, 4> fill = backgroundInTargetSteps(view.backgroundColors[0]);
        std::copy(fill.begin(), fill.end(), colour.clearValue.color.float32);
        beginViewRendering(view, &colour, 1, nullptr);
        table(view).vkCmdEndRendering(view.commandBuffer);
    }
    if (copied) {
        const VkExtent2D extent = backgroundExtent(view);
        VkImageCopy region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = region.srcSubresource;
        region.extent = {extent.width, extent.height, 1};
        functions(view).vkCmdCopyImage(view.commandBuffer, targets.image(1), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                       composedImage, kTransferDestination, 1, &region);
        // The lit copy overwrites some of the copied pixels and the final pass reads them all;
        // the composite samples the colour target again.
        Dependency copiedOver;
        copiedOver.images = {colorBarrier(composedImage, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, kCompute,
                                          VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT,
                                          kTransferDestination, kGeneral),
                             colorBarrier(targets.image(1), kTransfer, VK_ACCESS_2_NONE, kCompute,
                                          VK_ACCESS_2_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                          kShaderRead)};
        copiedOver.record(view);
    } else if (drawn) {
        dispatchBackground(view, *gradient, composedView);
    }
    const bool listingOnly = cleared || drawn || (listed && inPlace && pipeline->variantHandle(listingWord));
    // Over an image that already holds the background, the lit copy composes only the pixels
    // that show more; outlines reach pixels beside an entity, which only whole tiles cover.
    const bool pixelsListed = listingOnly && (word & CompositeComputePipeline::kOutlines) == 0 &&
                              tiles->holdsPixels(view.width, view.height);

    // The listing copy looks at a square of pixels an invocation.
    constexpr std::uint32_t kListingBlock = CompositeComputePipeline::kListingBlock;
    if (listingOnly)
        pipeline->setGroupCounts((view.width + kListingBlock - 1) / kListingBlock,
                                 (view.height + kListingBlock - 1) / kListingBlock);
    else pipeline->setGroupCounts(view.width, view.height);
    pipeline->bindFeatures(view.commandBuffer, listingOnly ? listingWord : listed ? backgroundWord : word);

    const VkDescriptorBufferInfo light{view.lightBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo camera{view.cameraBlockBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo selection{view.selectionBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo counters{alpha.counterBuffer.buffer, 0, VK_WHOLE_SIZE};
    // Without a pool the program reads no list (its capacity word is 0): the counter stands in.
    const VkBuffer headBuffer = alpha.headBuffer.buffer ? alpha.headBuffer.buffer : alpha.counterBuffer.buffer;
    const VkBuffer nodeBuffer = alpha.nodeDataBuffer.buffer ? alpha.nodeDataBuffer.buffer : alpha.counterBuffer.buffer;
    const VkDescriptorBufferInfo heads{headBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo nodes{nodeBuffer, 0, VK_WHOLE_SIZE};
    // A whole-view dispatch reads no tile: the counter stands in.
    const VkDescriptorBufferInfo tileList{listed ? tiles->buffer()->buffer : alpha.counterBuffer.buffer, 0,
                                          VK_WHOLE_SIZE};
    const VkDescriptorImageInfo depth{view.samplers->sampler(3), targets.imageView(3), kShaderRead};
    const VkDescriptorImageInfo normals{view.samplers->sampler(0), targets.imageView(0), kShaderRead};
    const VkDescriptorImageInfo colours{view.samplers->sampler(1), targets.imageView(1),
                                        inPlace ? kGeneral : kShaderRead};
    const VkDescriptorImageInfo entities{view.samplers->sampler(2), targets.imageView(2), kShaderRead};
    const VkDescriptorImageInfo occlusion{view.samplers->sampler(4), targets.imageView(8), kShaderRead};
    const VkDescriptorImageInfo composed{VK_NULL_HANDLE, targets.imageView(view.composedTarget), kGeneral};
    const VkDescriptorImageInfo output{VK_NULL_HANDLE, outputView, kGeneral};
    constexpr VkDescriptorType kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    std::vector<VkWriteDescriptorSet> writes{bufferWrite(2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &light),
                                             bufferWrite(3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &camera),
                                             bufferWrite(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &selection),
                                             bufferWrite(5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &counters),
                                             bufferWrite(6, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &heads),
                                             bufferWrite(7, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &nodes),
                                             bufferWrite(8, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &tileList)};
    writes.insert(writes.end(), {imageWrite(10, kSampled, &depth), imageWrite(11, kSampled, &normals),
                                 imageWrite(12, kSampled, &colours), imageWrite(13, kSampled, &entities),
                                 imageWrite(14, kSampled, &occlusion),
                                 imageWrite(15, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &composed),
                                 imageWrite(20, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &output)});
    pipeline->pushDescriptorSet(view.commandBuffer, static_cast<std::uint32_t>(writes.size()), writes.data(), 0);

    std::uint8_t* block = pipeline->pushData.data();
    std::fill_n(block, CompositeComputePipeline::kPushBytes, std::uint8_t{0});
    put(block, 0, std::uint64_t{view.cameraBlockAddress});
    put(block, 8, std::uint64_t{view.selectionAddress});
    put(block, 16, std::uint64_t{view.pickBufferAddress});
    put(block, 24, listed ? tiles->capacity() : 0u);
    const std::uint32_t flags = (view.viewFlag == 1 ? 1u : 0u) | (view.ambientOcclusion ? 2u : 0u);
    put(block, 32, flags | (pixelsListed ? CompositeComputePipeline::kListedPixelsFlag : 0u));
    put(block, 36, view.viewValues[2]);
    put(block, 40, view.viewValues[3]);
    put(block, 44, view.width);
    put(block, 48, view.height);
    put(block, 52, view.targetWidth);
    put(block, 56, view.targetHeight);
    put(block, 60, view.scaledWidth);
    put(block, 64, view.scaledHeight);
    put(block, 68, view.previewRecording ? std::int32_t{-1} : view.viewValues[0]);
    put(block, 72, view.previewRecording ? std::int32_t{-1} : view.viewValues[1]);
    // 0 when the pool is gone, whatever capacity the next create will give it.
    put(block, 76, alpha.headBuffer.buffer && alpha.nodeDataBuffer.buffer ? alpha.nodeCapacity : 0u);
    pipeline->pushConstants(view.commandBuffer, block, CompositeComputePipeline::kPushBytes, 0);
    pipeline->dispatch(view.commandBuffer);
    if (listed) {
        // The lit copy overwrites the listed tiles: same layout, so the descriptors stay.
        Dependency listing;
        listing.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                                  VK_ACCESS_2_SHADER_WRITE_BIT, kCompute | kIndirect,
                                                  VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT |
                                                      VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT});
        if (cleared)
            listing.images.push_back(colorBarrier(composedImage, kColorOutput, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                                  kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kGeneral, kGeneral));
        listing.record(view);
        pipeline->bindFeatures(view.commandBuffer, word);
        const std::uint32_t listedFlags = flags | (pixelsListed ? CompositeComputePipeline::kListedPixelsFlag
                                                                 : CompositeComputePipeline::kListedTilesFlag);
        pipeline->pushConstants(view.commandBuffer, &listedFlags, 4, 32);
        functions(view).vkCmdDispatchIndirect(view.commandBuffer, tiles->buffer()->buffer,
                                              pixelsListed ? CompositeTiles::pixelListOffset(view.width, view.height)
                                                           : 0);
    }

    Dependency after;
    // The final pass reads it as a storage image too, which needs GENERAL.
    after.images.push_back(colorBarrier(targets.image(view.composedTarget), kCompute, VK_ACCESS_2_SHADER_WRITE_BIT,
                                        kCompute, VK_ACCESS_2_SHADER_READ_BIT, kGeneral, kGeneral));
    // The pick record is read by the host once the frame is done.
    after.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                            VK_ACCESS_2_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                                            VK_ACCESS_2_HOST_READ_BIT});
    after.record(view);
    return true;
}

std::uint32_t antiAliasingListEntries(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t pixels = CompositeTiles::listsPixels(width, height) ? width * height : 0u;
    return std::max(EffectTiles::count(width, height), pixels);
}

bool recordFinalImagePass(const ViewPassContext& view) {
    // A view that lost its output image must not be written through a null view.
    if (!finalPassCanRecord(view)) return false;
    const RenderTargets& targets = *view.targets;
    FinalImageComputePipeline* pipeline = view.pipelines.finalImage[view.exportRecording ? 1 : 0];
    const auto toShaderRead = [&] {
        imageTransition(view, colorBarrier(view.outputImage, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT,
                                           VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT,
                                           kGeneral, kShaderRead));
    };
    if (view.outputComposed) {
        toShaderRead();
        return true;
    }

    const ViewState& state = finalViewState(view);
    using Final = FinalImageComputePipeline;
    const bool fxaa = state.words[ViewState::kFxaaWord] != 0;
    // The copies that write pixels carry the colour filter and gamma when the view has either.
    const std::uint32_t perception =
        view.camera && cameraChangesColours(*view.camera) && view.cameraBlockBuffer ? Final::kPerception : 0u;
    // FXAA over the tiles with contrast alone, through the tile list; the marks go to targets
    // 8 and 9, which the composite has done with.
    const CompositeTiles* tiles = view.finalTiles;
    const bool listed = fxaa && tiles && tiles->buffer() && tiles->buffer()->buffer &&
                        tiles->capacity() >= EffectTiles::count(view.width, view.height) && targets.image(8) &&
                        targets.image(9) && pipeline->variantHandle(Final::kMarkingCopy | perception) &&
                        pipeline->variantHandle(Final::kListing) &&
                        pipeline->variantHandle(Final::kListedFilter | perception);
    // The filter's samples over the pixels that need them alone, where the list has room for
    // every pixel of the view.
    const bool pixelsListed = listed && CompositeTiles::listsPixels(view.width, view.height) &&
                              tiles->capacity() >= view.width * view.height &&
                              pipeline->variantHandle(Final::kPixelListing) &&
                              pipeline->variantHandle(Final::kListedPixels | perception);
    // Then one copy does the marking copy's, the listing's and the pixel listing's work.
    const bool copyingListing = pixelsListed && pipeline->variantHandle(Final::kCopyingPixelListing | perception);
    const VkBuffer tileBuffer =
        listed ? tiles->buffer()->buffer : view.alphaBuffer ? view.alphaBuffer->counterBuffer.buffer : VK_NULL_HANDLE;
    if (listed) {
        Dependency before;
        before.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute | kIndirect,
                                                 VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT |
                                                     VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT,
                                                 VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT});
        before.record(view);
        std::array<std::uint8_t, CompositeTiles::kHeadBytes> head{};
        put(head.data(), 0, std::array<std::uint32_t, 4>{0, 1, 1, 0});
        put(head.data(), 16, tiles->capacity());
        put(head.data(), 20, (view.width + EffectTiles::kTile - 1) / EffectTiles::kTile);
        put(head.data(), 24, std::array<std::uint32_t, 4>{0, 1, 1, 0});
        put(head.data(), kPixelListingDispatchOffset, std::array<std::uint32_t, 3>{0, 1, 1});
        functions(view).vkCmdUpdateBuffer(view.commandBuffer, tileBuffer, 0, head.size(), head.data());
    }
    pipeline->setGroupCounts(view.width, view.height);
    const std::uint32_t firstCopy = copyingListing ? Final::kCopyingPixelListing
                                    : listed       ? Final::kMarkingCopy
                                    : fxaa         ? Final::kAntiAliasing
                                                   : 0;
    pipeline->bindFeatures(view.commandBuffer, firstCopy | perception);
    {
        Dependency before;
        // The composite's copies bind the output as a storage image: its new layout waits for them.
        before.images = {colorBarrier(view.outputImage, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                                      VK_ACCESS_2_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, kGeneral)};
        // The marks' targets are bound in every copy; the composite has read target 8, and a
        // listed composite or occlusion may have written them: their new layout waits for that.
        for (const std::uint8_t target : {std::uint8_t{8}, std::uint8_t{9}})
            if (targets.image(target))
                before.images.push_back(colorBarrier(targets.image(target), kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                                                     VK_ACCESS_2_SHADER_WRITE_BIT, kUndefined, kGeneral));
        if (listed)
            before.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr,
                                                     VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                                                     VK_ACCESS_2_TRANSFER_WRITE_BIT, kCompute | kIndirect,
                                                     VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT |
                                                         VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT});
        before.record(view);
    }

    const VkDescriptorBufferInfo selection{view.selectionBuffer, 0, VK_WHOLE_SIZE};
    // Read by the copies with the colour filter only, which need the block; bound for every copy.
    const VkDescriptorBufferInfo camera{view.cameraBlockBuffer ? view.cameraBlockBuffer : view.selectionBuffer, 0,
                                        VK_WHOLE_SIZE};
    const VkDescriptorImageInfo composed{view.samplers->sampler(6), targets.imageView(view.composedTarget),
                                         kGeneral};
    const VkDescriptorImageInfo composedPixels{VK_NULL_HANDLE, targets.imageView(view.composedTarget), kGeneral};
    const VkDescriptorImageInfo entities{view.samplers->sampler(2), targets.imageView(2), kShaderRead};
    const VkDescriptorImageInfo output{VK_NULL_HANDLE, view.outputView, kGeneral};
    const VkDescriptorImageInfo darkestMark{VK_NULL_HANDLE, targets.imageView(8), kGeneral};
    const VkDescriptorImageInfo brightestMark{VK_NULL_HANDLE, targets.imageView(9), kGeneral};
    const VkDescriptorBufferInfo tileList{tileBuffer, 0, VK_WHOLE_SIZE};
    std::vector<VkWriteDescriptorSet> writes{
        bufferWrite(3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &camera),
        bufferWrite(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &selection),
        imageWrite(15, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &composed),
        imageWrite(16, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &entities),
        imageWrite(20, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &output),
        imageWrite(24, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &composedPixels),
    };
    if (targets.imageView(8) && targets.imageView(9))
        writes.insert(writes.end(), {imageWrite(21, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &darkestMark),
                                     imageWrite(22, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &brightestMark)});
    if (tileBuffer) writes.push_back(bufferWrite(23, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &tileList));
    pipeline->pushDescriptorSet(view.commandBuffer, static_cast<std::uint32_t>(writes.size()), writes.data(), 0);

    std::uint8_t* block = pipeline->pushData.data();
    std::memcpy(block, state.words.data(), sizeof(ViewState));
    // Words 16-19 are this recording's sizes, whatever the view's own block last held.
    put(block, 64, view.width);
    put(block, 68, view.height);
    put(block, 72, view.targetWidth);
    put(block, 76, view.targetHeight);
    pipeline->pushConstants(view.commandBuffer, block, sizeof(ViewState), 0);
    put(block, 112, std::uint64_t{view.labelIdAddress});
    put(block, 120, view.labelIdCount);
    put(block, 124, std::uint32_t{0});
    pipeline->pushConstants(view.commandBuffer, block + 112, 16, 112);
    if (!listed) {
        pipeline->dispatch(view.commandBuffer);
        toShaderRead();
        return true;
    }
    // Same layout for every copy: the descriptors and the block stay.
    constexpr std::uint32_t kSquare = EffectTiles::kSquare;
    if (copyingListing) {
        // The tiles of the squares the marking copy covers, side by side a workgroup (a few
        // columns of a tile an invocation) and a row of tiles a workgroup row.
        constexpr std::uint32_t kCovered = EffectTiles::kTile * kSquare;
        const std::uint32_t width = (view.width + kCovered - 1) / kCovered * kCovered;
        const std::uint32_t height = (view.height + kCovered - 1) / kCovered * kCovered;
        pipeline->setGroupCounts(width / EffectTiles::kTile / Final::kCopyingColumns, height);
        pipeline->dispatch(view.commandBuffer);
        // The filter reads the list and overwrites the copied pixels it lists.
        Dependency copied;
        copied.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                                 VK_ACCESS_2_SHADER_WRITE_BIT, kCompute | kIndirect,
                                                 VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT |
                                                     VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT});
        copied.record(view);
        pipeline->bindFeatures(view.commandBuffer, Final::kListedPixels | perception);
        functions(view).vkCmdDispatchIndirect(view.commandBuffer, tileBuffer, kPixelDispatchOffset);
        toShaderRead();
        return true;
    }
    pipeline->setGroupCounts((view.width + kSquare - 1) / kSquare, (view.height + kSquare - 1) / kSquare);
    pipeline->dispatch(view.commandBuffer);
    Dependency marked;
    for (const std::uint8_t target : {std::uint8_t{8}, std::uint8_t{9}})
        marked.images.push_back(colorBarrier(targets.image(target), kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                                             VK_ACCESS_2_SHADER_READ_BIT, kGeneral, kGeneral));
    // The filter overwrites the copy's pixels of the listed tiles.
    marked.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                             VK_ACCESS_2_SHADER_WRITE_BIT, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT});
    marked.record(view);
    pipeline->bindFeatures(view.commandBuffer, Final::kListing);
    pipeline->setGroupCounts((view.width + EffectTiles::kTile - 1) / EffectTiles::kTile,
                             (view.height + EffectTiles::kTile - 1) / EffectTiles::kTile);
    pipeline->dispatch(view.commandBuffer);
    Dependency listing;
    listing.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                              VK_ACCESS_2_SHADER_WRITE_BIT, kCompute | kIndirect,
                                              VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT});
    listing.record(view);
    pipeline->bindFeatures(view.commandBuffer, pixelsListed ? Final::kPixelListing : Final::kListedFilter | perception);
    functions(view).vkCmdDispatchIndirect(view.commandBuffer, tileBuffer, pixelsListed ? kPixelListingDispatchOffset : 0);
    if (pixelsListed) {
        Dependency pixels;
        pixels.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                                 VK_ACCESS_2_SHADER_WRITE_BIT, kCompute | kIndirect,
                                                 VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT});
        pixels.record(view);
        pipeline->bindFeatures(view.commandBuffer, Final::kListedPixels | perception);
        functions(view).vkCmdDispatchIndirect(view.commandBuffer, tileBuffer, kPixelDispatchOffset);
    }
    toShaderRead();
    return true;
}
