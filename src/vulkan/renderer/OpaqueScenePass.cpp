#include "vulkan/renderer/ScenePasses.h"

#include "environment/RendererSettings.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "scene/SceneMath.h"
#include "scene/components/CameraData.h"
#include "scene/renderdata/InstanceRecord.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/AxesAndLabelDraws.h"
#include "vulkan/renderer/ScenePassRecording.h"
#include "vulkan/renderer/SplatBuffer.h"
#include "vulkan/renderer/pipelines/ScenePipelineSet.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace ScenePassRecording;

namespace {

constexpr VkImageAspectFlags kColor = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr VkImageAspectFlags kDepth = VK_IMAGE_ASPECT_DEPTH_BIT;
// Layout changes from UNDEFINED still wait for the last reads of an earlier recording.
constexpr VkPipelineStageFlags2 kEarlierReads = kCompute | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;

enum class Drawn : std::uint8_t { Spheres, Cylinders, Meshes };

// A viewport of `width` by `height` pixels from the view's corner, over the whole depth range.
void setViewport(const ViewPassContext& view, std::uint32_t width, std::uint32_t height) {
    const VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    functions(view).vkCmdSetViewport(view.commandBuffer, 0, 1, &viewport);
}

// One opaque instanced kind: the list it draws, the mesh, the culled records, the four
// level-of-detail commands and its display switch.
struct InstancedKind {
    std::uint16_t list;
    std::uint32_t mesh;
    std::uint16_t records;
    std::uint16_t commands;
    std::uint16_t filterBit;
    Drawn drawn;
};

// By kind index.
constexpr InstancedKind kOpaqueKinds[12] = {
    {0, 7, 6, 4, 0, Drawn::Spheres},      {16, 11, 22, 20, 2, Drawn::Cylinders}, {24, 11, 30, 28, 3, Drawn::Cylinders},
    {32, 7, 38, 36, 3, Drawn::Spheres},   {40, 11, 46, 44, 6, Drawn::Cylinders}, {8, 15, 14, 12, 0, Drawn::Meshes},
    {48, 11, 54, 52, 7, Drawn::Cylinders}, {56, 7, 62, 60, 7, Drawn::Spheres},   {64, 11, 70, 68, 8, Drawn::Cylinders},
    {72, 7, 78, 76, 8, Drawn::Spheres},   {80, 11, 86, 84, 9, Drawn::Cylinders}, {88, 19, 94, 92, 9, Drawn::Meshes},
};

bool filterBit(const ViewPassContext& view, std::uint16_t bit) { return ((view.kindFilterBits >> bit) & 1u) != 0; }

// Records the culling pass culled, into buffers that all exist.
bool hasRecords(const ViewPassContext& view, std::uint16_t list) {
    return view.renderData->instanceBuffers().drawable(list);
}

// kSplatRecordsWord of splat.glsl, in bytes.
constexpr VkDeviceSize kSplatRecordsOffset = 32;
// The culled lists whose far-level regions hold the resolve records of splatted atoms and bonds.
constexpr std::uint16_t kSplatAtomRecords = 6;
constexpr std::uint16_t kSplatBondRecords = 22;

// The culling leaves the resolve's records of a splatting list in the far level's region of its
// culled list, behind the splat header, 16-byte aligned in the buffer as splatRecordsWord() puts
// them.
VkDeviceSize splatRecordsOffset(const ViewPassContext& view, std::uint16_t culledList) {
    const VkDeviceSize count = view.renderData->elementCount(static_cast<std::uint16_t>(culledList - 6));
    const VkDeviceSize regionWord = VkDeviceSize{3} * count * sizeof(InstanceRecord) / 4;
    return (regionWord + kSplatRecordsOffset / 4 + ((0 - regionWord) & 3u)) * 4;
}

// The views through which the resolve reads the splat pixels and the atoms' and bonds' records,
// where the device offers them for every buffer the resolve may read: null pixels otherwise, and
// the resolve reads by address. A list without records lends the other list's view, never read.
struct SplatTexels {
    VkBufferView pixels = VK_NULL_HANDLE;
    VkBufferView atoms = VK_NULL_HANDLE;
    VkBufferView bonds = VK_NULL_HANDLE;
};

SplatTexels splatTexels(const ViewPassContext& view) {
    const SplatBuffer* splat = view.splat;
    if (!splat || !splat->filled || !splat->texelReads || !splat->pixelTexels() || !view.pipelines.scene ||
        !view.pipelines.scene->splatTexels.handle(SceneProgram::SplatResolve))
        return {};
    const InstanceBufferTable& buffers = view.renderData->instanceBuffers();
    const auto records = [&](std::uint16_t list, VkBufferView& texels) {
        const GpuBuffer* buffer = buffers.buffer(list);
        texels = buffers.culledTexels(list);
        return !buffer || !buffer->buffer || texels;
    };
    SplatTexels t;
    if (!records(kSplatAtomRecords, t.atoms) || !records(kSplatBondRecords, t.bonds)) return {};
    if (!t.atoms) t.atoms = t.bonds;
    if (!t.bonds) t.bonds = t.atoms;
    if (!t.atoms) return {};
    t.pixels = splat->pixelTexels();
    return t;
}

// The targets of this recording: 0-3, or 4-7 drawn and 0-3 resolved into. The eye-space z
// (target 11) is drawn single-sample alone.
struct SceneTargets {
    bool multisample;
    std::uint8_t colour, scene, entity, depth;
};

SceneTargets sceneTargets(const ViewPassContext& view) {
    if (view.targets->sampleCount >= 2) return {true, 4, 5, 6, 7};
    return {false, 0, 1, 2, 3};
}

constexpr std::uint8_t kEyeDepth = RenderTargets::kEyeDepth;

void recordPreBarriers(const ViewPassContext& view, const SceneTargets& t) {
    const RenderTargets& rt = *view.targets;
    Dependency d;
    if (!t.multisample) {
        d.images = {
            imageBarrier(rt.image(0), kColor, kEarlierReads, VK_ACCESS_2_NONE, kColorOutput, kColorReadWrite,
                         kUndefined, kAttachment),
            imageBarrier(rt.image(1), kColor, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE, kColorOutput,
                         kColorReadWrite, kAttachment, kAttachment),
            imageBarrier(rt.image(2), kColor, kEarlierReads, VK_ACCESS_2_NONE, kColorOutput, kColorReadWrite,
                         kUndefined, kAttachment),
            imageBarrier(rt.image(3), kDepth, kEarlierReads, VK_ACCESS_2_NONE,
                         VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT, kDepthReadWrite, kUndefined, kAttachment),
        };
    } else {
        const VkPipelineStageFlags2 resolveStages = VK_PIPELINE_STAGE_2_TRANSFER_BIT | kColorOutput;
        const VkAccessFlags2 resolveAccess = VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
        d.images = {
            imageBarrier(rt.image(4), kColor, kColorOutput, kColorReadWrite, kColorOutput, kColorReadWrite,
                         kUndefined, kAttachment),
            imageBarrier(rt.image(5), kColor, kColorOutput, kColorReadWrite, kColorOutput, kColorReadWrite,
                         kAttachment, kAttachment),
            imageBarrier(rt.image(6), kColor, kColorOutput, kColorReadWrite, kColorOutput, kColorReadWrite,
                         kUndefined, kAttachment),
            imageBarrier(rt.image(7), kDepth, VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT, kDepthReadWrite,
                         VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT, kDepthReadWrite, kUndefined, kAttachment),
        };
        for (std::uint8_t i = 0; i < 4; ++i)
            d.images.push_back(imageBarrier(rt.image(i), i == 3 ? kDepth : kColor, kEarlierReads, VK_ACCESS_2_NONE,
                                            resolveStages, resolveAccess, kUndefined, kAttachment));
    }
    // The single-sample renderings write the eye-space z; an earlier recording's occlusion
    // read and wrote it.
    d.images.push_back(imageBarrier(rt.image(kEyeDepth), kColor, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kColorOutput,
                                    kColorReadWrite, kUndefined, kAttachment));
    // The resolve fetches as texels what the culling wrote of the splat buffer and the records.
    if (splatTexels(view).pixels) {
        const InstanceBufferTable& buffers = view.renderData->instanceBuffers();
        const std::array<const GpuBuffer*, 3> read{view.splat->buffer(), buffers.buffer(kSplatAtomRecords),
                                                   buffers.buffer(kSplatBondRecords)};
        for (const GpuBuffer* buffer : read)
            if (buffer && buffer->buffer)
                d.buffers.push_back(bufferBarrier(buffer->buffer, kCompute, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                                                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                                                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT));
    }
    d.record(view);
}

void recordPostBarriers(const ViewPassContext& view, const SceneTargets& t) {
    const RenderTargets& rt = *view.targets;
    Dependency d;
    // The composite reads the lists the fragments appended and empties the heads. The scene
    // programs bind the pool whether or not they append, so the lists wait for every draw.
    if (const AlphaBuffer* alpha = view.alphaBuffer)
        for (VkBuffer buffer : {alpha->counterBuffer.buffer, alpha->headBuffer.buffer, alpha->nodeDataBuffer.buffer})
            if (buffer)
                d.buffers.push_back(bufferBarrier(
                    buffer, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                    VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, kCompute,
                    VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT));
    if (t.multisample) {
        for (std::uint8_t i = 4; i < 7; ++i)
            d.images.push_back(imageBarrier(rt.image(i), kColor, kColorOutput, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                            kCompute, VK_ACCESS_2_SHADER_READ_BIT, kAttachment, kAttachment));
        d.images.push_back(imageBarrier(rt.image(7), kDepth, VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                                        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, kCompute,
                                        VK_ACCESS_2_SHADER_READ_BIT, kAttachment, kAttachment));
    }
    // The composite pass samples targets 0 to 3 in its compute program.
    const VkPipelineStageFlags2 readers = kCompute | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    d.images.push_back(imageBarrier(rt.image(0), kColor, kColorOutput, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                    readers, VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_INPUT_ATTACHMENT_READ_BIT,
                                    kAttachment, kShaderRead));
    for (std::uint8_t i = 1; i < 3; ++i)
        d.images.push_back(imageBarrier(rt.image(i), kColor, kColorOutput, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                        readers, VK_ACCESS_2_SHADER_READ_BIT, kAttachment, kShaderRead));
    d.images.push_back(imageBarrier(rt.image(3), kDepth, kFragmentTests | kColorOutput,
                                    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                    kCompute, VK_ACCESS_2_SHADER_READ_BIT, kAttachment, kShaderRead));
    // The occlusion's storage image, which its copies read and fill in.
    d.images.push_back(imageBarrier(rt.image(kEyeDepth), kColor, kColorOutput, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                    kCompute, VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT, kAttachment,
                                    kGeneral));
    d.record(view);
}

VkRenderingAttachmentInfo attachment(const ViewPassContext& view, std::uint8_t target, VkAttachmentLoadOp load,
                                     VkClearValue clear) {
    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageView = view.targets->imageView(target);
    info.imageLayout = kAttachment;
    info.loadOp = load;
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    info.clearValue = clear;
    return info;
}

// The eye-space z where the occlusion reads it as drawn: cleared to that of the far depth
// (0), as the programs make it of a depth (eye_depth.glsl). Otherwise written and dropped.
// A multisampled rendering has none (its programs' fourth output goes nowhere).
VkRenderingAttachmentInfo eyeDepthAttachment(const ViewPassContext& view, bool load) {
    VkClearValue far{};
    VkRenderingAttachmentInfo info = attachment(view, kEyeDepth, VK_ATTACHMENT_LOAD_OP_DONT_CARE, far);
    info.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    if (!view.drawsEyeDepth || !view.camera) return info;
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    info.loadOp = load ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
    const Scene::CameraData& c = *view.camera;
    const Scene::Mat4f& inverse = c.inverseProjection;
    // At depth 0 the eye-space z is the constant term alone: 1/w in perspective.
    info.clearValue.color.float32[0] = c.projectionType == 1 ? -1.0f / inverse[3 * 4 + 3] : inverse[3 * 4 + 2];
    return info;
}

void resolveInto(const ViewPassContext& view, VkRenderingAttachmentInfo& info, std::uint8_t target,
                 VkResolveModeFlagBits mode) {
    info.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    info.resolveMode = mode;
    info.resolveImageView = view.targets->imageView(target);
    info.resolveImageLayout = kAttachment;
}

void beginRendering(const ViewPassContext& view, const SceneTargets& t) {
    VkClearValue none{};
    VkClearValue noEntity{};
    noEntity.color.uint32[0] = 0xFFFFFFFFu;
    VkClearValue far{};
    far.depthStencil.depth = 0.0f;
    const bool clearBackground = backgroundIsSceneClear(view);
    VkClearValue background{};
    for (std::size_t i = 0; i < 4; ++i) background.color.float32[i] = view.backgroundColors[0][i];
    std::array<VkRenderingAttachmentInfo, 4> colours{
        attachment(view, t.colour, VK_ATTACHMENT_LOAD_OP_CLEAR, none),
        attachment(view, t.scene, clearBackground ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD,
                   clearBackground ? background : none),
        attachment(view, t.entity, VK_ATTACHMENT_LOAD_OP_CLEAR, noEntity),
        eyeDepthAttachment(view, false),
    };
    VkRenderingAttachmentInfo depth = attachment(view, t.depth, VK_ATTACHMENT_LOAD_OP_CLEAR, far);
    if (t.multisample) {
        resolveInto(view, colours[0], 0, VK_RESOLVE_MODE_AVERAGE_BIT);
        resolveInto(view, colours[1], 1, VK_RESOLVE_MODE_AVERAGE_BIT);
        resolveInto(view, colours[2], 2, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);
        const bool average = view.context->capabilities().contains(DeviceCapability::DepthResolveAverage);
        resolveInto(view, depth, 3, average ? VK_RESOLVE_MODE_AVERAGE_BIT : VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);
    }
    const std::size_t count = t.multisample ? colours.size() - 1 : colours.size();
    beginViewRendering(view, colours.data(), static_cast<std::uint32_t>(count), &depth);
}

// Bindings 1 and 4, and the transparency pool's buffers where they exist (the opaque
// programs do not read them).
void pushSceneDescriptors(const ViewPassContext& view, const GraphicsPipeline& pipeline) {
    const VkDescriptorBufferInfo camera{view.cameraBlockBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo selection{view.selectionBuffer, 0, VK_WHOLE_SIZE};
    std::vector<VkWriteDescriptorSet> writes{bufferWrite(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &camera),
                                             bufferWrite(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &selection)};
    std::array<VkDescriptorBufferInfo, 4> pool{};
    appendTransparencyPoolWrites(view, writes, pool);
    table(view).vkCmdPushDescriptorSetKHR(view.commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(), 0,
                                          static_cast<std::uint32_t>(writes.size()), writes.data());
}

// The opaque sequence draws the lists of slot 0; the transparent one those of slot 1, whose
// fragments the programs append to the alpha buffer instead of the targets.
class SceneSequence {
public:
    SceneSequence(const ViewPassContext& view, ScenePipelineSet& set, bool transparent = false)
        : view_(view), set_(set), transparent_(transparent), slot_(transparent ? 1 : 0) {
        put(block_.data(), 0, std::uint32_t{transparent ? 0u : 1u});
        put(block_.data(), 4, view.width);
        put(block_.data(), 8, view.height);
        put(block_.data(), 12, view.width * view.height);
        put(block_.data(), 16, view.alphaBuffer ? view.alphaBuffer->nodeCapacity : 0u);
        put(block_.data(), 20, std::uint32_t{8});
    }

    void record() {
        pushSceneDescriptors(view_, set_.spheres);
        QVulkanDeviceFunctions& f = functions(view_);
        const VkRect2D scissor{{0, 0}, {view_.width, view_.height}};
        f.vkCmdSetScissor(view_.commandBuffer, 0, 1, &scissor);
        setViewport(view_, view_.width, view_.height);
        if (!transparent_ && view_.splat && view_.splat->filled) drawSplats();

        const bool spheres = hasRecords(view_, slot_) || (hasRecords(view_, 32 + slot_) && filterBit(view_, 3)) ||
                             (hasRecords(view_, 56 + slot_) && filterBit(view_, 7)) ||
                             (hasRecords(view_, 72 + slot_) && filterBit(view_, 8));
        if (spheres) {
            beginGroup(set_.spheres);
            for (std::size_t kind : {0, 3, 7, 9}) drawInstanced(set_.spheres, kind);
        }
        if (hasRecords(view_, 8 + slot_)) {
            // Transparent ellipses too keep writing depth.
            beginGroup(set_.ellipses, true);
            // An opaque instance draws an ellipsoid's three rings (the device's cost per instance
            // is as large as that of a ring's vertices); transparent rings are drawn in three
            // sub-passes, one per axis, in this order (CullingPass.cpp).
            const std::uint32_t passes = transparent_ ? 3 : 1;
            for (std::uint32_t pass = 0; pass < passes; ++pass) {
                if (pass > 0) set_.ellipses.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, &pass,
                                                          sizeof(pass), 24);
                drawInstanced(set_.ellipses, 5);
            }
        }
        if (filterBit(view_, 7)) {
            PolyhedronRenderData& polyhedra = view_.renderData->polyhedra();
            drawPolyhedra(set_.polyhedra, polyhedra,
                          copyIds(polyhedra, transparent_ ? &PolyhedronRenderData::transparentSmooth
                                                          : &PolyhedronRenderData::opaqueSmooth));
            drawPolyhedra(set_.polyhedraSecond, polyhedra,
                          copyIds(polyhedra, transparent_ ? &PolyhedronRenderData::transparentFlat
                                                          : &PolyhedronRenderData::opaqueFlat));
        }
        put(block_.data(), 28, view_.meshStore->cylinderSegmentCounts());
        beginGroup(set_.cylinders);
        for (std::size_t kind : {1, 4, 2}) drawInstanced(set_.cylinders, kind);
        if (filterBit(view_, 7)) drawInstanced(set_.cylinders, 6);
        if (filterBit(view_, 8)) drawInstanced(set_.cylinders, 8);
        drawInstanced(set_.cylinders, 10);
        if (hasRecords(view_, 88 + slot_)) {
            beginGroup(set_.vectorHeads);
            drawInstanced(set_.vectorHeads, 11);
        }
        if (filterBit(view_, 8) && view_.renderData->surfaces().anyPending(!transparent_))
            drawSurfaces(set_.surfaces, view_.renderData->surfaces(), !transparent_);
        drawSceneLabels(view_, set_.labels, !transparent_);
    }

private:
    // The far atoms and bonds the culling splatted, in quads over the tiles it splatted into,
    // before the instances drawn nearer depth-test against them.
    void drawSplats() {
        const ImpostorBatchDrawInfo batch = view_.meshStore->impostorBatch();
        const GpuBuffer* splats = view_.splat->buffer();
        if (!batch.vertexBuffer || !batch.indexBuffer || !splats) return;
        const SplatTexels texels = splatTexels(view_);
        std::array<std::uint8_t, 128> block = block_;
        put(block.data(), 24, kResolveSplats);
        put(block.data(), 40, std::uint64_t{splats->deviceAddress});
        if (texels.pixels) {
            // The texels at which the records start.
            put(block.data(), 48, static_cast<std::uint32_t>(splatRecordsOffset(view_, kSplatAtomRecords) / 16));
            put(block.data(), 56, static_cast<std::uint32_t>(splatRecordsOffset(view_, kSplatBondRecords) / 16));
        } else {
            put(block.data(), 48, splatRecordsAddress(kSplatAtomRecords));
            put(block.data(), 56, splatRecordsAddress(kSplatBondRecords));
        }
        // Several samples: a pixel's samples can fall in both triangles of a tile quad, so the
        // resolve keeps the pixels it reads and the next culling clears them.
        const bool keepPixels = view_.targets->sampleCount >= 2;
        put(block.data(), 64, std::uint32_t{keepPixels ? 1u : 0u});
        put(block.data(), 68, static_cast<std::uint32_t>(view_.splat->listOffset() / 4));
        put(block.data(), 72, static_cast<std::uint32_t>(view_.splat->pixelsOffset() / 4));
        const bool points = texels.pixels && set_.splatTexels.drawsPoints();
        put(block.data(), 76, std::uint32_t{points ? 1u : 0u});
        GraphicsPipeline& pipeline = texels.pixels ? static_cast<GraphicsPipeline&>(set_.splatTexels) : set_.spheres;
        const SceneProgram resolve = pipeline.programFor(SceneProgram::SplatResolve, projectionType());
        if (!pipeline.handle(resolve)) return;
        if (texels.pixels) pushTexelDescriptors(pipeline, texels);
        pipeline.bind(view_.commandBuffer, resolve);
        table(view_).vkCmdSetCullMode(view_.commandBuffer, VK_CULL_MODE_NONE);
        table(view_).vkCmdSetDepthWriteEnable(view_.commandBuffer, VK_TRUE);
        pipeline.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, block.data(),
                               static_cast<std::uint32_t>(block.size()), 0);
        const VkDeviceSize offset = 0;
        QVulkanDeviceFunctions& f = functions(view_);
        f.vkCmdBindVertexBuffers(view_.commandBuffer, 0, 1, &batch.vertexBuffer, &offset);
        f.vkCmdBindIndexBuffer(view_.commandBuffer, batch.indexBuffer, 0, VK_INDEX_TYPE_UINT16);
        // The culling wrote the commands at the buffer's start.
        if (points) {
            // A point is drawn where its centre is in the viewport: the viewport takes in the
            // last row and column of tiles whole, the scissor keeps the view.
            setViewport(view_, SplatBuffer::tilesAcross(view_.width) * SplatBuffer::kTileSize,
                        SplatBuffer::tilesAcross(view_.height) * SplatBuffer::kTileSize);
            f.vkCmdDrawIndirect(view_.commandBuffer, splats->buffer, SplatBuffer::kPointDrawOffset, 1,
                                sizeof(VkDrawIndirectCommand));
            setViewport(view_, view_.width, view_.height);
        } else {
            f.vkCmdDrawIndexedIndirect(view_.commandBuffer, splats->buffer, 0, 1, sizeof(VkDrawIndexedIndirectCommand));
        }
        view_.splat->pixelsClear = !keepPixels;
        // The texel resolve's set layout is not the scene programs' own.
        if (texels.pixels) pushSceneDescriptors(view_, set_.spheres);
    }

    void pushTexelDescriptors(const GraphicsPipeline& pipeline, const SplatTexels& texels) const {
        const VkDescriptorBufferInfo camera{view_.cameraBlockBuffer, 0, VK_WHOLE_SIZE};
        const VkDescriptorBufferInfo selection{view_.selectionBuffer, 0, VK_WHOLE_SIZE};
        constexpr VkDescriptorType kTexels = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        const std::array<VkWriteDescriptorSet, 5> writes{
            bufferWrite(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &camera),
            bufferWrite(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &selection),
            texelBufferWrite(SplatTexelPipeline::kPixelsBinding, kTexels, &texels.pixels),
            texelBufferWrite(SplatTexelPipeline::kAtomsBinding, kTexels, &texels.atoms),
            texelBufferWrite(SplatTexelPipeline::kBondsBinding, kTexels, &texels.bonds)};
        table(view_).vkCmdPushDescriptorSetKHR(view_.commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(),
                                               0, static_cast<std::uint32_t>(writes.size()), writes.data());
    }

    std::uint64_t splatRecordsAddress(std::uint16_t culledList) const {
        const GpuBuffer* records = view_.renderData->instanceBuffers().buffer(culledList);
        if (!records) return 0;
        return records->deviceAddress + splatRecordsOffset(view_, culledList);
    }

    void beginGroup(GraphicsPipeline& pipeline, bool writesDepth = false) {
        pipeline.bind(view_.commandBuffer, pipeline.programFor(program(), projectionType()));
        table(view_).vkCmdSetCullMode(view_.commandBuffer, transparent_ ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT);
        table(view_).vkCmdSetDepthWriteEnable(view_.commandBuffer, writesDepth || !transparent_ ? VK_TRUE : VK_FALSE);
        pipeline.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, block_.data(),
                               static_cast<std::uint32_t>(block_.size()), 0);
    }

    void drawInstanced(IndirectPipeline& pipeline, std::size_t kindIndex) {
        InstancedKind kind = kOpaqueKinds[kindIndex];
        // Each transparent list follows its opaque one.
        kind.list = static_cast<std::uint16_t>(kind.list + slot_);
        kind.records = static_cast<std::uint16_t>(kind.records + slot_);
        kind.commands = static_cast<std::uint16_t>(kind.commands + slot_);
        if (!hasRecords(view_, kind.list) || !filterBit(view_, kind.filterBit)) return;
        InstanceBufferTable& buffers = view_.renderData->instanceBuffers();
        const GpuBuffer* records = buffers.buffer(kind.records);
        const GpuBuffer* commands = buffers.buffer(kind.commands);
        if (!records || !commands) return;
        QVulkanDeviceFunctions& f = functions(view_);
        const VkDeviceSize offset = 0;
        if (kind.drawn == Drawn::Meshes) {
            const MeshDrawInfo mesh = view_.meshStore->find(0, kind.mesh);
            if (!mesh.indexBuffer) return;
            f.vkCmdBindVertexBuffers(view_.commandBuffer, 0, 1, &mesh.vertexBuffer, &offset);
            // Ellipse rings fetch their culled records as instance attributes.
            if (kind.list - slot_ == 8) f.vkCmdBindVertexBuffers(view_.commandBuffer, 1, 1, &records->buffer, &offset);
            f.vkCmdBindIndexBuffer(view_.commandBuffer, mesh.indexBuffer, 0, VK_INDEX_TYPE_UINT16);
        } else {
            const ImpostorBatchDrawInfo batch = view_.meshStore->impostorBatch();
            const GpuBuffer* counters = buffers.buffer(static_cast<std::uint16_t>(counterList(kind.list - slot_) + slot_));
            if (!batch.indexBuffer || !counters) return;
            // Cylinders rebuild their batch vertex from the vertex index alone.
            if (kind.drawn == Drawn::Spheres)
                f.vkCmdBindVertexBuffers(view_.commandBuffer, 0, 1, &batch.vertexBuffer, &offset);
            f.vkCmdBindIndexBuffer(view_.commandBuffer, batch.indexBuffer, 0, VK_INDEX_TYPE_UINT16);
            const std::uint64_t countersAddress = counters->deviceAddress;
            pipeline.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, &countersAddress,
                                   sizeof(countersAddress), kCountersOffset);
        }
        const std::uint64_t address = records->deviceAddress;
        pipeline.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, &address, sizeof(address), 32);
        pipeline.indirectBuffer = commands->buffer;
        pipeline.indirectOffset = 0;
        pipeline.drawCount = 4;
        pipeline.draw(view_.commandBuffer);
    }

    static std::vector<std::uint32_t> copyIds(PolyhedronRenderData& polyhedra,
                                              const std::vector<std::uint32_t>& (PolyhedronRenderData::*list)() const) {
        std::lock_guard lock(polyhedra.mutex());
        return (polyhedra.*list)();
    }

    // One blob per polyhedron holds its indices, its vertices and, at 20, the record read per instance.
    void drawPolyhedra(PolyhedronPipeline& pipeline, PolyhedronRenderData& polyhedra,
                       const std::vector<std::uint32_t>& ids) {
        if (ids.empty()) return;
        pipeline.bind(view_.commandBuffer, program());
        pushSceneDescriptors(view_, pipeline);
        table(view_).vkCmdSetDepthWriteEnable(view_.commandBuffer, transparent_ ? VK_FALSE : VK_TRUE);
        pipeline.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, block_.data(),
                               static_cast<std::uint32_t>(block_.size()), 0);
        QVulkanDeviceFunctions& f = functions(view_);
        for (std::uint32_t id : ids) {
            const PolyhedronEntry* entry = polyhedra.entry(id);
            if (!entry || !entry->buffer.buffer) continue;
            const VkBuffer buffers[] = {entry->buffer.buffer, entry->buffer.buffer};
            const VkDeviceSize offsets[] = {entry->vertexOffset, kPolyhedronObjectOffset};
            f.vkCmdBindIndexBuffer(view_.commandBuffer, entry->buffer.buffer, entry->indexOffset, entry->indexType);
            f.vkCmdBindVertexBuffers(view_.commandBuffer, 0, 2, buffers, offsets);
            // The software driver ends an indirect draw at its first restart index, so the
            // blob's own command (the same count) is not used.
            f.vkCmdDrawIndexed(view_.commandBuffer, entry->mesh.indexCount, 1, 0, 0, 0);
        }
    }

    // Each surface draws its two isosurfaces once per repetition cell, placed by the pushed
    // matrix; the shaders read its draw block (commands, colours, state) by address.
    void drawSurfaces(SurfacePipeline& pipeline, const SurfaceRenderData& surfaces, bool opaque) {
        pipeline.bind(view_.commandBuffer, program());
        pushSceneDescriptors(view_, pipeline);
        table(view_).vkCmdSetDepthWriteEnable(view_.commandBuffer, transparent_ ? VK_FALSE : VK_TRUE);
        pipeline.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, block_.data(), kSurfaceBlockBytes,
                               0);
        const Scene::Mat4f toClip = view_.camera ? view_.camera->modelViewProjection : Scene::identityMat4f();
        QVulkanDeviceFunctions& f = functions(view_);
        for (const std::uint32_t id : surfaces.drawList(opaque)) {
            const SurfaceDrawInfo info = surfaces.drawInfo(id);
            if (!info.drawBuffer || !info.vertexBuffer) continue;
            const VkDeviceSize offset = 0;
            f.vkCmdBindVertexBuffers(view_.commandBuffer, 0, 1, &info.vertexBuffer, &offset);
            pipeline.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, &info.drawAddress,
                                   sizeof(info.drawAddress), 32);
            pipeline.indirectBuffer = info.drawBuffer;
            const auto& r = info.repeat;
            for (int i = r[0]; i < r[1]; ++i)
                for (int j = r[2]; j < r[3]; ++j)
                    for (int k = r[4]; k < r[5]; ++k) {
                        Scene::Mat4f model = info.modelMatrix;
                        for (std::size_t row = 0; row < 3; ++row)
                            model[12 + row] += float(i) * info.spans[0][row] + float(j) * info.spans[1][row] +
                                               float(k) * info.spans[2][row];
                        const Scene::Mat4f placed = Scene::multiply(toClip, model);
                        pipeline.pushConstants(view_.commandBuffer, GraphicsPipeline::kAllGraphics, placed.data(),
                                               sizeof(placed), 40);
                        pipeline.draw(view_.commandBuffer);
                    }
        }
    }

    SceneProgram program() const { return transparent_ ? SceneProgram::Transparent : SceneProgram::Opaque; }
    std::uint32_t projectionType() const { return view_.camera ? view_.camera->projectionType : 0u; }

    static constexpr std::uint32_t kSurfaceBlockBytes = 120;
    // The sub-pass word that turns the sphere programs to the splat buffer (records.glsl).
    static constexpr std::uint32_t kResolveSplats = 7;
    // Sphere and cylinder draws read their levels' counts there, past the surface matrix.
    static constexpr std::uint32_t kCountersOffset = 104;

    const ViewPassContext& view_;
    ScenePipelineSet& set_;
    bool transparent_;
    std::uint16_t slot_;
    std::array<std::uint8_t, 128> block_{};
};

// The multisampled rendering resolved into targets 0 to 3 (depth too, in the colour-output
// stage); the single-sample rendering that follows loads them.
void recordResolvedReload(const ViewPassContext& view) {
    const RenderTargets& rt = *view.targets;
    Dependency d;
    for (std::uint8_t i = 0; i < 3; ++i)
        d.images.push_back(imageBarrier(rt.image(i), kColor, kColorOutput, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                        kColorOutput, kColorReadWrite, kAttachment, kAttachment));
    d.images.push_back(imageBarrier(rt.image(3), kDepth, kFragmentTests | kColorOutput,
                                    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                    kFragmentTests, kDepthReadWrite, kAttachment, kAttachment));
    d.record(view);
}

// After the opaque sequence, inside its rendering: the transparent lists, single-sample into
// the resolved targets. Ends the rendering and answers true when it drew; false leaves the
// rendering open.
bool recordTransparentSequence(const ViewPassContext& view, const SceneTargets& targets) {
    if (!transparencyAvailable(view) || !hasTransparentContent(view)) return false;
    ScenePipelineSet* set = view.pipelines.transparentScene ? view.pipelines.transparentScene : view.pipelines.scene;
    if (targets.multisample) {
        table(view).vkCmdEndRendering(view.commandBuffer);
        recordResolvedReload(view);
        const VkClearValue none{};
        // The single-sample programs' eye-space z goes nowhere: the occlusion makes it.
        std::array<VkRenderingAttachmentInfo, 4> colours{
            attachment(view, 0, VK_ATTACHMENT_LOAD_OP_LOAD, none),
            attachment(view, 1, VK_ATTACHMENT_LOAD_OP_LOAD, none),
            attachment(view, 2, VK_ATTACHMENT_LOAD_OP_LOAD, none),
            eyeDepthAttachment(view, true),
        };
        VkRenderingAttachmentInfo depth = attachment(view, 3, VK_ATTACHMENT_LOAD_OP_LOAD, none);
        beginViewRendering(view, colours.data(), static_cast<std::uint32_t>(colours.size()), &depth);
    }
    SceneSequence(view, *set, true).record();
    table(view).vkCmdEndRendering(view.commandBuffer);
    return true;
}

} // namespace

bool hasTransparentContent(const ViewPassContext& view) {
    if (!view.renderData) return false;
    for (std::uint16_t list : {1, 9, 17, 25, 33, 41, 49, 57, 65, 73, 81, 89})
        if (hasRecords(view, list)) return true;
    if (view.renderData->surfaces().anyPending(false)) return true;
    if (view.labels && !view.labels->translucentLabels.empty()) return true;
    PolyhedronRenderData& polyhedra = view.renderData->polyhedra();
    std::lock_guard lock(polyhedra.mutex());
    return !polyhedra.transparentSmooth().empty() || !polyhedra.transparentFlat().empty();
}

bool recordOpaqueScenePass(const ViewPassContext& view) {
    if (!view.context || view.commandBuffer == VK_NULL_HANDLE || !view.targets || !view.pipelines.scene ||
        !view.renderData || !view.meshStore || view.cameraBlockBuffer == VK_NULL_HANDLE ||
        view.selectionBuffer == VK_NULL_HANDLE || view.width == 0 || view.height == 0)
        return false;
    const SceneTargets targets = sceneTargets(view);
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (!view.targets->image(i) || (targets.multisample && !view.targets->image(i + 4))) return false;
    }
    recordPreBarriers(view, targets);
    beginRendering(view, targets);
    drawReferenceAxes(view, view.pipelines.scene->axes);
    SceneSequence(view, *view.pipelines.scene).record();
    view.transparentDrawn = recordTransparentSequence(view, targets);
    if (!view.transparentDrawn) table(view).vkCmdEndRendering(view.commandBuffer);
    recordPostBarriers(view, targets);
    return true;
}
