#include "vulkan/renderer/AmbientOcclusionPass.h"

#include "scene/components/CameraData.h"
#include "vulkan/GpuBuffer.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderer/CompositeTiles.h"
#include "vulkan/renderer/SamplerSet.h"
#include "vulkan/renderer/ScenePassRecording.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>

using namespace ScenePassRecording;

namespace {

constexpr std::uint8_t kOcclusion = 8;
constexpr std::uint8_t kBlurScratch = 9;
constexpr std::uint8_t kEyeDepth = RenderTargets::kEyeDepth;
constexpr VkPipelineStageFlags2 kComputeFragment = kCompute | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
// Where the tile buffer's head holds the pixel list's indirect dispatch.
constexpr VkDeviceSize kPixelDispatchOffset = 32;

std::uint32_t tilesAlong(std::uint32_t extent) {
    constexpr std::uint32_t kTile = EffectTiles::kTile;
    return (extent + kTile - 1) / kTile;
}
std::uint32_t squaresAlong(std::uint32_t extent) {
    constexpr std::uint32_t kSquare = EffectTiles::kSquare;
    return (extent + kSquare - 1) / kSquare;
}

// The marking's squares of a width x height view, a mark each in the tile buffer after the
// room of its tile list.
std::uint32_t occlusionSquares(std::uint32_t width, std::uint32_t height) {
    return squaresAlong(width) * squaresAlong(height);
}

float element(const Scene::Mat4f& m, int column, int row) { return m[static_cast<std::size_t>(column * 4 + row)]; }

// The 120-byte block of the occlusion programs.
void fillOcclusionBlock(const ViewPassContext& view, const AmbientOcclusionInputs& in, std::uint8_t* block) {
    const Scene::CameraData& c = *view.camera;
    const bool perspective = c.projectionType == 1;
    const float w = float(view.width), h = float(view.height);
    const float rw = float(view.targetWidth), rh = float(view.targetHeight);
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) put(block, std::size_t(4 * (column * 3 + row)), element(c.view, column, row));
    put(block, 36, 2.0f * rw / w);
    put(block, 40, 2.0f * rh / h);
    put(block, 44, w / (2.0f * rw));
    put(block, 48, h / (2.0f * rh));
    put(block, 52, 1.0f / (in.scale * rw));
    put(block, 56, 1.0f / (in.scale * rh));
    put(block, 60, element(c.projection, 0, 0));
    put(block, 64, element(c.projection, 1, 1));
    put(block, 68, element(c.projection, 2, 3));
    put(block, 72, element(c.projection, 3, 3));
    put(block, 76, element(c.inverseProjection, 0, 0));
    put(block, 80, element(c.inverseProjection, 1, 1));
    // Perspective depth turns into 1/w, orthographic depth straight into z.
    put(block, 84, perspective ? element(c.inverseProjection, 2, 3) : element(c.inverseProjection, 2, 2));
    put(block, 88, perspective ? element(c.inverseProjection, 3, 3) : element(c.inverseProjection, 3, 2));
    put(block, 92, occlusionExtent(view.width, in.scale));
    put(block, 96, occlusionExtent(view.height, in.scale));
    put(block, 100, in.samples);
    put(block, 104, in.radius);
    put(block, 108, in.bias);
    put(block, 112, in.intensity);
    put(block, 116, in.exponent);
}

void fillBlurBlock(const ViewPassContext& view, const AmbientOcclusionInputs& in, std::uint8_t* block) {
    const Scene::CameraData& c = *view.camera;
    put(block, 0, occlusionExtent(view.width, in.scale));
    put(block, 4, occlusionExtent(view.height, in.scale));
    put(block, 8, occlusionExtent(view.targetWidth, in.scale));
    put(block, 12, occlusionExtent(view.targetHeight, in.scale));
    put(block, 24, in.scale);
    put(block, 28, c.nearPlane);
    put(block, 32, c.farPlane);
    put(block, 36, c.farPlane - c.nearPlane);
    put(block, 40, c.nearPlane * c.farPlane);
    put(block, 44, std::uint32_t{c.projectionType == 1 ? 1u : 0u});
    put(block, 48, in.blurWords[0]);
    put(block, 52, in.blurWords[1]);
    put(block, 56, -in.blurFactor);
}

VkImageMemoryBarrier2 colour(const ViewPassContext& view, std::uint8_t target, VkPipelineStageFlags2 srcStage,
                             VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess,
                             VkImageLayout from, VkImageLayout to) {
    return imageBarrier(view.targets->image(target), VK_IMAGE_ASPECT_COLOR_BIT, srcStage, srcAccess, dstStage,
                        dstAccess, from, to);
}

void pushBlurTargets(const ViewPassContext& view, AmbientOcclusionBlurPipeline& blur, std::uint8_t source,
                     std::uint8_t destination, VkBuffer tileBuffer) {
    const VkDescriptorImageInfo from{VK_NULL_HANDLE, view.targets->imageView(source), kGeneral};
    const VkDescriptorImageInfo to{VK_NULL_HANDLE, view.targets->imageView(destination), kGeneral};
    const VkDescriptorBufferInfo tiles{tileBuffer, 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet writes[] = {imageWrite(20, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &from),
                                           imageWrite(21, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &to),
                                           bufferWrite(22, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &tiles)};
    blur.pushDescriptorSet(view.commandBuffer, tileBuffer ? 3 : 2, writes, 0);
}

// Two separable dispatches, 8 into 9 along x, then 9 back into 8 along y; over the listed
// tiles when `tileBuffer` is the list, whose first direction reads their pixels without
// geometry as 1 from the marks.
void recordBlur(const ViewPassContext& view, const AmbientOcclusionInputs& in, VkBuffer tileBuffer, bool listed) {
    AmbientOcclusionBlurPipeline& blur = *in.blurPipeline;
    std::uint8_t* block = blur.pushData.data();
    fillBlurBlock(view, in, block);
    // A workgroup a tile.
    blur.setGroupCounts(tilesAlong(occlusionExtent(view.width, in.scale)) * blur.workgroupSize()[0],
                        tilesAlong(occlusionExtent(view.height, in.scale)) * blur.workgroupSize()[1]);
    using Blur = AmbientOcclusionBlurPipeline;
    if (listed) blur.bindFeatures(view.commandBuffer, Blur::kListed | Blur::kFirstDirection);
    else blur.bind(view.commandBuffer);
    const auto dispatch = [&] {
        if (listed) functions(view).vkCmdDispatchIndirect(view.commandBuffer, tileBuffer, 0);
        else blur.dispatch(view.commandBuffer);
    };
    pushBlurTargets(view, blur, kOcclusion, kBlurScratch, tileBuffer);
    Dependency first;
    first.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT,
                           kCompute, VK_ACCESS_2_MEMORY_READ_BIT, kGeneral, kGeneral),
                    // The squares' marks, done with once the listing has read them.
                    colour(view, kBlurScratch, kComputeFragment, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                           VK_ACCESS_2_MEMORY_WRITE_BIT, kUndefined, kGeneral)};
    // The occlusion's listed copy binds the tile list writable: the blur's reads of the list,
    // and the indirect dispatch's, come after it.
    if (listed)
        first.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                                VK_ACCESS_2_SHADER_WRITE_BIT,
                                                kCompute | VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT,
                                                VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT});
    first.record(view);
    put(block, 16, std::uint32_t{1});
    put(block, 20, std::uint32_t{0});
    blur.pushConstants(view.commandBuffer, block, 60, 0);
    dispatch();

    Dependency between;
    between.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_MEMORY_READ_BIT, kCompute,
                             VK_ACCESS_2_MEMORY_WRITE_BIT, kGeneral, kGeneral),
                      colour(view, kBlurScratch, kCompute, VK_ACCESS_2_MEMORY_WRITE_BIT, kCompute,
                             VK_ACCESS_2_MEMORY_READ_BIT, kGeneral, kGeneral)};
    between.record(view);
    if (listed) blur.bindFeatures(view.commandBuffer, Blur::kListed);
    pushBlurTargets(view, blur, kBlurScratch, kOcclusion, tileBuffer);
    put(block, 16, std::uint32_t{0});
    put(block, 20, std::uint32_t{1});
    blur.pushConstants(view.commandBuffer, block, 60, 0);
    dispatch();

    Dependency after;
    after.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kComputeFragment,
                           VK_ACCESS_2_SHADER_READ_BIT, kGeneral, kShaderRead),
                    // Written by the first direction, read by the second.
                    colour(view, kBlurScratch, kCompute, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                           kCompute, VK_ACCESS_2_MEMORY_WRITE_BIT, kGeneral, kShaderRead)};
    after.record(view);
}

// The taps the blur's listed copy takes: two each side of the centre, a pixel apart.
bool blurTakesNearTaps(const AmbientOcclusionInputs& in) {
    return std::min(in.blurWords[0], 16u) == 2u && std::max(in.blurWords[1], 1u) == 1u;
}

// Empties the tile list for this view and writes its head.
void resetTiles(const ViewPassContext& view, const AmbientOcclusionInputs& in, VkBuffer buffer, std::uint32_t width) {
    constexpr VkPipelineStageFlags2 kTileUsers = kCompute | VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT;
    constexpr VkAccessFlags2 kTileAccess = VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT |
                                           VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT;
    const auto wholeBuffer = [buffer](VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                      VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess) {
        return bufferBarrier(buffer, srcStage, srcAccess, dstStage, dstAccess);
    };
    // An earlier view of the command buffer may still read its list.
    Dependency before;
    before.buffers.push_back(wholeBuffer(kTileUsers, kTileAccess, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                                         VK_ACCESS_2_TRANSFER_WRITE_BIT));
    before.record(view);
    const std::array<std::uint8_t, 64> head =
        occlusionTilesHead(in.tiles->capacity(), occlusionReach(in), tilesAlong(width));
    functions(view).vkCmdUpdateBuffer(view.commandBuffer, buffer, 0, head.size(), head.data());
    Dependency after;
    after.buffers.push_back(wholeBuffer(VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                        kTileUsers, kTileAccess));
    after.record(view);
}

} // namespace

std::array<std::uint8_t, 64> occlusionTilesHead(std::uint32_t capacity, std::uint32_t reach, std::uint32_t across) {
    std::array<std::uint8_t, 64> head{};
    put(head.data(), 0, std::array<std::uint32_t, 4>{0, 1, 1, 0});
    put(head.data(), 16, capacity);
    put(head.data(), 20, reach);
    put(head.data(), 24, across);
    put(head.data(), 32, std::array<std::uint32_t, 4>{0, 1, 1, 0});
    return head;
}

std::uint32_t occlusionListEntries(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t pixels = CompositeTiles::listsPixels(width, height) ? width * height : 0u;
    return std::max(EffectTiles::count(width, height) + occlusionSquares(width, height), pixels);
}

std::uint32_t occlusionReach(const AmbientOcclusionInputs& in) {
    if (!in.blur) return 0;
    return 2u * std::min(in.blurWords[0], 16u) * std::max(in.blurWords[1], 1u);
}

bool recordAmbientOcclusionPass(const ViewPassContext& view, const AmbientOcclusionInputs& in) {
    if (!view.context || !view.commandBuffer || !view.targets || !view.samplers || !view.camera) return false;
    AmbientOcclusionComputePipeline* pipeline = view.camera->projectionType == 1 ? in.perspective : in.orthographic;
    if (!pipeline || !pipeline->handle() || !in.kernelBuffer || !view.targets->image(kOcclusion) ||
        !view.targets->image(kEyeDepth) || !view.targets->image(kBlurScratch))
        return false;
    if (in.blur && (!in.blurPipeline || !in.blurPipeline->handle())) return false;
    const std::uint32_t width = occlusionExtent(view.width, in.scale);
    const std::uint32_t height = occlusionExtent(view.height, in.scale);
    if (width == 0 || height == 0 || view.targetWidth == 0 || view.targetHeight == 0) return false;

    // Tiles are listed in the image the composite reads texel for texel: at full resolution,
    // and blurred only with the taps of the blur's listed copy.
    using Occlusion = AmbientOcclusionComputePipeline;
    // The scene pass drew the eye-space z that the listed copies read: the marking leaves it,
    // but for the row and column past a view smaller than the targets.
    const bool eyeDepthDrawn = view.drawsEyeDepth && view.targets->sampleCount < 2;
    const std::uint32_t marking = eyeDepthDrawn ? Occlusion::kMarkingOnly : Occlusion::kMarking;
    const bool edge = eyeDepthDrawn && (width < view.targetWidth || height < view.targetHeight);
    CompositeTiles* tiles = in.tiles;
    const bool listed = tiles && tiles->buffer() && tiles->buffer()->buffer &&
                        tiles->capacity() >= EffectTiles::count(width, height) + occlusionSquares(width, height) &&
                        in.scale == 1.0f && pipeline->variantHandle(marking) &&
                        (!edge || pipeline->variantHandle(Occlusion::kEyeDepthEdge)) &&
                        pipeline->variantHandle(Occlusion::kListing) &&
                        pipeline->variantHandle(Occlusion::kListed) &&
                        (!in.blur ||
                         (blurTakesNearTaps(in) &&
                          in.blurPipeline->variantHandle(AmbientOcclusionBlurPipeline::kListed) &&
                          in.blurPipeline->variantHandle(AmbientOcclusionBlurPipeline::kListed |
                                                         AmbientOcclusionBlurPipeline::kFirstDirection)));
    const VkBuffer tileBuffer = listed ? tiles->buffer()->buffer : in.standIn;
    // The listed pixels' copy specialised to the sample count where there is one.
    const std::uint32_t specialised = Occlusion::listedPixelsWord(in.samples);
    const std::uint32_t pixelsWord = pipeline->variantHandle(specialised) ? specialised : Occlusion::kListedPixels;
    // The pixels with geometry fill the device's vectors; a buffer with room for the tiles
    // alone computes whole tiles, and so does a device of fewer than the eight lanes a
    // subgroup that share the spiral's spreads in that copy.
    const bool pixelsListed = listed && CompositeTiles::listsPixels(width, height) &&
                              tiles->capacity() >= width * height &&
                              view.context->physicalDevice().subgroupProperties.subgroupSize >= 8 &&
                              pipeline->variantHandle(pixelsWord);
    if (listed) resetTiles(view, in, tileBuffer, width);
    // The eye-space z is made anew by each marking copy that makes it, after an earlier
    // recording's wrote and read it; drawn, the scene passes left it readable. Targets 8 and 9
    // hold what an earlier recording's final pass marked in them, in its compute copies, or
    // what its blur left; the marking writes the squares' marks into 9.
    Dependency before;
    before.images = {colour(view, kOcclusion, kComputeFragment, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                            VK_ACCESS_2_SHADER_WRITE_BIT, kUndefined, kGeneral),
                     colour(view, kBlurScratch, kComputeFragment, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                            VK_ACCESS_2_SHADER_WRITE_BIT, kUndefined, kGeneral)};
    if (!eyeDepthDrawn)
        before.images.push_back(colour(view, kEyeDepth, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                                       VK_ACCESS_2_SHADER_WRITE_BIT, kUndefined, kGeneral));
    before.record(view);

    if (listed) pipeline->bindFeatures(view.commandBuffer, edge ? Occlusion::kEyeDepthEdge : marking);
    else pipeline->bind(view.commandBuffer);
    const VkDescriptorImageInfo depth{view.samplers->sampler(3), view.targets->imageView(3), kShaderRead};
    const VkDescriptorImageInfo normals{view.samplers->sampler(0), view.targets->imageView(0), kShaderRead};
    const VkDescriptorBufferInfo kernel{in.kernelBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorImageInfo occlusion{VK_NULL_HANDLE, view.targets->imageView(kOcclusion), kGeneral};
    const VkDescriptorImageInfo eyeDepth{VK_NULL_HANDLE, view.targets->imageView(kEyeDepth), kGeneral};
    const VkDescriptorImageInfo squareMarks{VK_NULL_HANDLE, view.targets->imageView(kBlurScratch), kGeneral};
    const VkDescriptorBufferInfo tileList{tileBuffer, 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet writes[] = {
        imageWrite(10, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &depth),
        imageWrite(11, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &normals),
        bufferWrite(9, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &kernel),
        imageWrite(20, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &occlusion),
        imageWrite(21, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &eyeDepth),
        imageWrite(23, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &squareMarks),
        bufferWrite(22, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &tileList),
    };
    pipeline->pushDescriptorSet(view.commandBuffer, tileBuffer ? 7 : 6, writes, 0);
    fillOcclusionBlock(view, in, pipeline->pushData.data());
    if (listed) {
        if (edge) {
            // The row past the view, then the column, 64 pixels a workgroup; beside the
            // marking's writes, which leave the eye-space z.
            const std::uint32_t groups = (width + 1 + height + 63) / 64;
            const std::array<std::uint32_t, 3> local = pipeline->workgroupSize();
            pipeline->setGroupCounts(groups * local[0], local[1]);
            pipeline->dispatch(view.commandBuffer);
            pipeline->bindFeatures(view.commandBuffer, marking);
        }
        // Same layout for all copies: the descriptors and the block stay. The marking covers
        // the row and column past the view too, for the eye-space z.
        pipeline->setGroupCounts(squaresAlong(width + 1), squaresAlong(height + 1));
        pipeline->dispatch(view.commandBuffer);
        // The listing reads the marks in target 9; the listed copies write target 8.
        Dependency marked;
        marked.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                                VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT, kGeneral, kGeneral),
                         colour(view, kEyeDepth, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                                VK_ACCESS_2_SHADER_READ_BIT, kGeneral, kGeneral),
                         colour(view, kBlurScratch, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kCompute,
                                VK_ACCESS_2_SHADER_READ_BIT, kGeneral, kGeneral)};
        marked.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                                 VK_ACCESS_2_SHADER_WRITE_BIT, kCompute, VK_ACCESS_2_SHADER_READ_BIT});
        marked.record(view);
        pipeline->bindFeatures(view.commandBuffer, Occlusion::kListing);
        pipeline->setGroupCounts(tilesAlong(width), tilesAlong(height));
        pipeline->dispatch(view.commandBuffer);
        // The listed copies read the list.
        Dependency listing;
        listing.memory.push_back(VkMemoryBarrier2{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr, kCompute,
                                                  VK_ACCESS_2_SHADER_WRITE_BIT,
                                                  kCompute | VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT,
                                                  VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT |
                                                      VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT});
        listing.record(view);
        pipeline->bindFeatures(view.commandBuffer, pixelsListed ? pixelsWord : Occlusion::kListed);
        functions(view).vkCmdDispatchIndirect(view.commandBuffer, tileBuffer, pixelsListed ? kPixelDispatchOffset : 0);
    } else {
        pipeline->setGroupCounts(width, height);
        pipeline->dispatch(view.commandBuffer);
    }

    if (in.blur) {
        recordBlur(view, in, tileBuffer, listed);
        return true;
    }
    Dependency after;
    after.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kComputeFragment,
                           VK_ACCESS_2_SHADER_READ_BIT, kGeneral, kShaderRead)};
    after.record(view);
    return true;
}
