/*
 * Records a view's reference triads, in-scene labels and on-screen labels into the view's command
 * buffer. The first two draw inside rendering that is already open, while the on-screen labels
 * open and close their own and move the targets between layouts around it. The two label paths run
 * alike: a push block is filled ahead of the loop, entries that cannot be drawn are skipped, and
 * an atlas is bound only when it differs from the one drawn before. Triads instead go through a
 * pixel rectangle computed from their anchor, which replaces the viewport and scissor.
 */
#include "vulkan/renderer/AxesAndLabelDraws.h"

#include "vulkan/AlphaBuffer.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderdata/AxesRenderData.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/ScenePassRecording.h"
#include "vulkan/renderer/pipelines/GraphicsPipelines.h"
#include "vulkan/text/FontManager.h"
#include "vulkan/text/LabelRenderData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace ScenePassRecording;

namespace {

// Bit numbers within kindFilterBits, not masks: bit 1 is tested as 0x2 and bit 5 as 0x20, so a
// filter of 0x22 shows both kinds.
constexpr std::uint16_t kAxesBit = 1;
constexpr std::uint16_t kLabelsBit = 5;
// The atlas's distance spread in pixels and its scale in pixels per em, which the label
// layout also takes as its units per angstrom.
constexpr float kAtlasSpread = 2.0f;
constexpr float kAtlasUnitsPerEm = 48.0f;
constexpr VkShaderStageFlags kLabelStages = GraphicsPipeline::kAllGraphics;

bool shows(const ViewPassContext& view, std::uint16_t bit) { return ((view.kindFilterBits >> bit) & 1u) != 0; }

// Callers dereference view.labels and view.fonts without another test once this has returned true.
bool hasLabels(const ViewPassContext& view) { return view.labels && view.fonts && shows(view, kLabelsBit); }

// The label push block's first 36 bytes, shared by the in-scene and overlay programs.
template <std::size_t N> void fillLabelBlock(const ViewPassContext& view, std::array<std::uint8_t, N>& block) {
    // Clearing first leaves bytes 8 to 15 zero until putAtlasSize fills them, so a block must not
    // be pushed before an atlas is known. The array has to hold at least 36 bytes; what a larger
    // one keeps beyond them is the caller's to write.
    block.fill(0);
    put(block.data(), 0, std::array<float, 2>{float(view.width), float(view.height)});
    put(block.data(), 16, kAtlasSpread);
    put(block.data(), 20, kAtlasUnitsPerEm);
    put(block.data(), 24, view.scale);
    put(block.data(), 32, view.viewValues[1]);
}

// Fills the gap that fillLabelBlock leaves at byte 8. The size belongs to the atlas, so it has to
// be written again, and the block pushed again, whenever the atlas changes.
void putAtlasSize(std::uint8_t* block, const FontAtlas& atlas) {
    put(block, 8, std::array<float, 2>{float(atlas.width), float(atlas.height)});
}

// One label's buffer: vertices and the per-label record as two bindings, the indices after.
// Drawn directly: the software driver ends an indirect draw at its first restart index,
// which follows the bounding quad.
void drawLabel(const ViewPassContext& view, const LabelEntry& entry) {
    QVulkanDeviceFunctions& f = functions(view);
    const VkBuffer buffer = entry.buffer->buffer;
    // The same buffer serves both bindings and differs only in offset: the vertices begin at the
    // entry's own offset, the record at one fixed for all labels.
    const VkBuffer buffers[] = {buffer, buffer};
    const VkDeviceSize offsets[] = {entry.vertexOffset, kLabelInstanceOffset};
    f.vkCmdBindVertexBuffers(view.commandBuffer, 0, 2, buffers, offsets);
    f.vkCmdBindIndexBuffer(view.commandBuffer, buffer, entry.indexOffset, entry.indexType);
    // The draws are identical, each running over the full index range with one instance; nothing
    // advances between them.
    for (std::uint32_t draw = 0; draw < entry.drawCount; ++draw)
        f.vkCmdDrawIndexed(view.commandBuffer, entry.indexCount, 1, 0, 0, 0);
}

// Null for an unknown id, a missing buffer or an entry with nothing to draw, so callers skip such
// a label and go on. The pointer refers into labels.entries and holds only as long as that entry
// stays there.
const LabelEntry* drawableLabel(const LabelRenderData& labels, std::uint32_t id) {
    const auto it = labels.entries.find(id);
    if (it == labels.entries.end() || !it->second.buffer || !it->second.buffer->buffer) return nullptr;
    if (it->second.drawCount == 0 || it->second.indexCount == 0) return nullptr;
    return &it->second;
}

// The atlas, the camera and selection blocks, and the transparency pool where it exists.
void pushSceneLabelDescriptors(const ViewPassContext& view, const LabelPipeline& pipeline, const FontAtlas& atlas) {
    const VkDescriptorImageInfo image{atlas.image.sampler, atlas.image.view, kShaderRead};
    const VkDescriptorBufferInfo camera{view.cameraBlockBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo selection{view.selectionBuffer, 0, VK_WHOLE_SIZE};
    // The writes keep pointers to the local infos above and to the pool array below, so these must
    // stay alive until the push call, which reads them as it records.
    std::vector<VkWriteDescriptorSet> writes{imageWrite(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &image),
                                             bufferWrite(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &camera),
                                             bufferWrite(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &selection)};
    std::array<VkDescriptorBufferInfo, 4> pool{};
    appendTransparencyPoolWrites(view, writes, pool);
    table(view).vkCmdPushDescriptorSetKHR(view.commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(), 0,
                                          static_cast<std::uint32_t>(writes.size()), writes.data());
}

} // namespace

// Places the triad so that its pivot lands on the screen position, turning y from up to down. In
// an 800 x 600 view, a 100-pixel triad at position (0, 0) with pivot (0, 0) gets x = 0 and y = 600
// - 100 = 500, the lower left corner. With pivot (0.5, 0.5) it gets x = -50 and y = 550, and the
// scissor keeps the 50 x 50 pixels from (0, 550).
AxesRectangle axesRectangle(const AxesDrawInfo& info, std::uint32_t viewWidth, std::uint32_t viewHeight,
                            std::array<float, 2> scale, float windowScale) {
    const float w = info.scaledLength * scale[0] * windowScale;
    const float h = info.scaledLength * scale[1] * windowScale;
    const float x = std::round(info.screenPosition[0] * float(viewWidth) - info.pivot[0] * w);
    const float y = std::round((1.0f - info.screenPosition[1]) * float(viewHeight) - (1.0f - info.pivot[1]) * h);
    AxesRectangle r;
    // The viewport keeps the full, unclipped rectangle, so a triad partly outside the view is cut
    // off by the scissor rather than squeezed into what remains.
    r.viewport = {x, y, w, h, 0.0f, 1.0f};
    // Vulkan allows no negative scissor offset, hence the clamp to zero. x and y are already
    // whole, so only the far edges need rounding: x = 10 with w = 50.4 ends at 60.
    const float left = std::max(x, 0.0f);
    const float top = std::max(y, 0.0f);
    const float right = std::round(std::min(float(viewWidth), x + w));
    const float bottom = std::round(std::min(float(viewHeight), y + h));
    r.scissor.offset = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
    // A rectangle wholly outside the view gives a negative difference here. The clamp turns it
    // into an empty extent, since converting a negative float to an unsigned integer is undefined.
    r.scissor.extent = {static_cast<std::uint32_t>(std::max(right - left, 0.0f)),
                        static_cast<std::uint32_t>(std::max(bottom - top, 0.0f))};
    return r;
}

void drawReferenceAxes(const ViewPassContext& view, AxesPipeline& pipeline) {
    if (!shows(view, kAxesBit) || !view.renderData) return;
    const AxesRenderData& axes = view.renderData->axes();
    const std::vector<std::uint32_t> ids = axes.drawList(true);
    if (ids.empty()) return;
    QVulkanDeviceFunctions& f = functions(view);
    pipeline.bind(view.commandBuffer);
    const VkDescriptorBufferInfo camera{view.cameraBlockBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo selection{view.selectionBuffer, 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet writes[] = {bufferWrite(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &camera),
                                           bufferWrite(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &selection)};
    // Pushed once for all triads, as the camera and selection blocks are the same for each; what
    // differs per triad is set in the loop.
    table(view).vkCmdPushDescriptorSetKHR(view.commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(), 0,
                                          2, writes);
    for (const std::uint32_t id : ids) {
        const AxesDrawInfo info = axes.drawInfo(id);
        // A triad lacking a buffer or its block address is passed over without ending the loop, so
        // the others still draw.
        if (!info.vertexBuffer || !info.indexBuffer || !info.blockBuffer || info.blockAddress == 0) continue;
        const AxesRectangle rect = axesRectangle(info, view.width, view.height, view.scale, view.windowScale);
        // Vulkan requires a viewport width above zero, and an empty scissor would let no pixel
        // through, so such a triad is dropped before any state is set for it.
        if (rect.viewport.width <= 0.0f || rect.viewport.height <= 0.0f || rect.scissor.extent.width == 0 ||
            rect.scissor.extent.height == 0)
            continue;
        f.vkCmdSetViewport(view.commandBuffer, 0, 1, &rect.viewport);
        f.vkCmdSetScissor(view.commandBuffer, 0, 1, &rect.scissor);
        const VkDeviceSize offset = 0;
        f.vkCmdBindVertexBuffers(view.commandBuffer, 0, 1, &info.vertexBuffer, &offset);
        f.vkCmdBindIndexBuffer(view.commandBuffer, info.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
        // The pipeline object carries these two values into draw, so they must be set anew for
        // every triad before the call.
        pipeline.indirectBuffer = info.blockBuffer;
        pipeline.blockAddress = info.blockAddress;
        pipeline.draw(view.commandBuffer);
    }
}

void drawSceneLabels(const ViewPassContext& view, LabelPipeline& pipeline, bool opaque) {
    if (!hasLabels(view)) return;
    // A copy, because the opaque case may append the translucent ids; the view's own lists stay as
    // they are. The appended ids come last and so draw after the opaque ones.
    std::vector<std::uint32_t> ids = opaque ? view.labels->opaqueLabels : view.labels->translucentLabels;
    if (opaque && !transparencyAvailable(view))
        ids.insert(ids.end(), view.labels->translucentLabels.begin(), view.labels->translucentLabels.end());
    if (ids.empty()) return;
    pipeline.bind(view.commandBuffer, opaque ? SceneProgram::Opaque : SceneProgram::Transparent);
    // Neither list writes depth: labels leave the scene's depth values as they found them, and one
    // label cannot hide a later one through the depth buffer.
    table(view).vkCmdSetDepthWriteEnable(view.commandBuffer, VK_FALSE);
    std::array<std::uint8_t, 52> block{};
    fillLabelBlock(view, block);
    // Bytes 36 to 51 follow the shared part: the opaque flag, the node capacity (0 when there is
    // no alpha buffer), a constant and, from byte 48, the style written in the loop.
    put(block.data(), 36, std::uint32_t{opaque ? 1u : 0u});
    put(block.data(), 40, view.alphaBuffer ? view.alphaBuffer->nodeCapacity : 0u);
    put(block.data(), 44, std::uint32_t{8});
    // Null matches no atlas that passes the checks below, so the first label drawn always pushes
    // both descriptors and constants.
    const FontAtlas* previous = nullptr;
    std::int32_t previousStyle = std::numeric_limits<std::int32_t>::min();
    for (const std::uint32_t id : ids) {
        const LabelEntry* entry = drawableLabel(*view.labels, id);
        if (!entry) continue;
        const FontAtlas* atlas = view.fonts->fontAtlas(entry->fontName);
        if (!atlas || !atlas->image.view) continue;
        if (atlas != previous) {
            pushSceneLabelDescriptors(view, pipeline, *atlas);
            putAtlasSize(block.data(), *atlas);
        }
        // A new style needs only the constants, while a new atlas needs the descriptors too. For
        // labels with atlas and style (A, 1), (A, 1), (A, 2), (B, 2), the descriptors are pushed
        // twice and the constants three times.
        if (atlas != previous || entry->style != previousStyle) {
            put(block.data(), 48, entry->style);
            pipeline.pushConstants(view.commandBuffer, kLabelStages, block.data(),
                                   static_cast<std::uint32_t>(block.size()), 0);
        }
        previous = atlas;
        previousStyle = entry->style;
        drawLabel(view, *entry);
    }
}

// Every check that can fail comes ahead of the first barrier, so false means that nothing was
// recorded and the targets keep their layouts.
bool recordOverlayLabelPass(const ViewPassContext& view) {
    if (!hasLabels(view) || !view.context || view.commandBuffer == VK_NULL_HANDLE || !view.targets ||
        !view.pipelines.overlayLabels || view.selectionBuffer == VK_NULL_HANDLE ||
        view.cameraBlockBuffer == VK_NULL_HANDLE || view.width == 0 || view.height == 0)
        return false;
    const std::vector<std::uint32_t> ids = view.labels->onScreenLabels;
    if (ids.empty()) return false;
    const RenderTargets& targets = *view.targets;
    for (std::uint8_t i = 0; i < 4; ++i)
        if (!targets.image(i)) return false;
    constexpr VkPipelineStageFlags2 kFragment = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    constexpr VkImageAspectFlags kColor = VK_IMAGE_ASPECT_COLOR_BIT;
    constexpr VkImageAspectFlags kDepth = VK_IMAGE_ASPECT_DEPTH_BIT;

    // The main scene pass left 0-3 for its readers; they wait for these labels instead.
    Dependency before;
    for (std::uint8_t i = 0; i < 3; ++i)
        before.images.push_back(imageBarrier(targets.image(i), kColor, kCompute | kFragment,
                                             VK_ACCESS_2_SHADER_READ_BIT, kColorOutput, kColorReadWrite, kShaderRead,
                                             kAttachment));
    before.images.push_back(imageBarrier(targets.image(3), kDepth, kCompute | kFragment, VK_ACCESS_2_SHADER_READ_BIT,
                                         kFragmentTests, kDepthReadWrite, kShaderRead, kAttachment));
    // The eye-space z beside the depth, as the scene pass left it for the occlusion.
    constexpr std::uint8_t kEyeDepth = RenderTargets::kEyeDepth;
    before.images.push_back(imageBarrier(targets.image(kEyeDepth), kColor, kCompute,
                                         VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT, kColorOutput,
                                         kColorReadWrite, kGeneral, kAttachment));
    before.record(view);

    // Four colour attachments: targets 0 to 2, then the eye-space z in the slot of target 3, which
    // is the depth attachment instead. All are loaded, since the labels are drawn over the
    // finished scene and a clear would lose it.
    std::array<VkRenderingAttachmentInfo, 4> colours{};
    for (std::uint8_t i = 0; i < 4; ++i) {
        colours[i] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        colours[i].imageView = targets.imageView(i == 3 ? kEyeDepth : i);
        colours[i].imageLayout = kAttachment;
        colours[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        colours[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = targets.imageView(3);
    depth.imageLayout = kAttachment;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    beginViewRendering(view, colours.data(), static_cast<std::uint32_t>(colours.size()), &depth);

    QVulkanDeviceFunctions& f = functions(view);
    const VkRect2D scissor{{0, 0}, {view.width, view.height}};
    const VkViewport viewport{0.0f, 0.0f, float(view.width), float(view.height), 0.0f, 1.0f};
    f.vkCmdSetScissor(view.commandBuffer, 0, 1, &scissor);
    f.vkCmdSetViewport(view.commandBuffer, 0, 1, &viewport);
    OverlayLabelPipeline& pipeline = *view.pipelines.overlayLabels;
    pipeline.bind(view.commandBuffer);
    std::array<std::uint8_t, 36> block{};
    fillLabelBlock(view, block);
    const FontAtlas* previous = nullptr;
    const VkDescriptorBufferInfo selection{view.selectionBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo camera{view.cameraBlockBuffer, 0, VK_WHOLE_SIZE};
    for (const std::uint32_t id : ids) {
        const LabelEntry* entry = drawableLabel(*view.labels, id);
        if (!entry) continue;
        const FontAtlas* atlas = view.fonts->fontAtlas(entry->fontName);
        if (!atlas || !atlas->image.view) continue;
        // The overlay block ends at 36 bytes and has no style, so the atlas is the only thing that
        // calls for a new push.
        if (atlas != previous) {
            putAtlasSize(block.data(), *atlas);
            pipeline.pushConstants(view.commandBuffer, kLabelStages, block.data(),
                                   static_cast<std::uint32_t>(block.size()), 0);
            const VkDescriptorImageInfo image{atlas->image.sampler, atlas->image.view, kShaderRead};
            const VkWriteDescriptorSet writes[] = {imageWrite(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &image),
                                                   bufferWrite(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &camera),
                                                   bufferWrite(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &selection)};
            table(view).vkCmdPushDescriptorSetKHR(view.commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                                  pipeline.layout(), 0, 3, writes);
            previous = atlas;
        }
        drawLabel(view, *entry);
    }
    table(view).vkCmdEndRendering(view.commandBuffer);

    // Mirrors the barriers before the pass, returning each target to the layout it came in. It
    // runs even when the loop skipped every label, because the first barriers have by then changed
    // the layouts.
    Dependency after;
    for (std::uint8_t i = 0; i < 3; ++i)
        after.images.push_back(imageBarrier(targets.image(i), kColor, kColorOutput,
                                            VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, kCompute | kFragment,
                                            VK_ACCESS_2_SHADER_READ_BIT, kAttachment, kShaderRead));
    after.images.push_back(imageBarrier(targets.image(3), kDepth, kFragmentTests, kDepthReadWrite, kCompute | kFragment,
                                        VK_ACCESS_2_SHADER_READ_BIT, kAttachment, kShaderRead));
    after.images.push_back(imageBarrier(targets.image(kEyeDepth), kColor, kColorOutput, kColorReadWrite, kCompute,
                                        VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT, kAttachment,
                                        kGeneral));
    after.record(view);
    return true;
}
