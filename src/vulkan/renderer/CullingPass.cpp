#include "vulkan/renderer/ScenePasses.h"

#include "scene/components/CameraData.h"
#include "scene/renderdata/PrimitiveMeshes.h"
#include "scene/renderdata/InstanceRecord.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/ScenePassRecording.h"
#include "vulkan/renderer/SplatBuffer.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace ScenePassRecording;

namespace {

constexpr std::size_t kCullingRows = 24;

// The first list id of each kind, in culling order.
constexpr std::uint16_t kKinds[12] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88};

// Mesh ids of the four levels, finest first, of the kinds drawn as meshes. Opaque ellipses
// draw the three rings of each ellipsoid in one instance; transparent ones a ring per sub-pass
// from the shell (whose side alone is drawn): the nearest of their fragments at a pixel keeps
// out those drawn after it, so the sub-passes keep their order.
std::array<std::uint32_t, 4> levelMeshes(std::uint16_t kind, bool transparent) {
    if (kind != 8) return {19, 18, 17, 16};
    if (transparent) return {15, 14, 13, 12};
    return {31, 30, 29, 28};
}

struct CullingRow {
    std::uint16_t input;
    std::uint16_t counters;
    std::uint16_t commands;
    std::uint16_t culled;
};

constexpr CullingRow rowOf(std::size_t row) {
    const auto kind = kKinds[row / 2];
    const auto transparent = static_cast<std::uint16_t>(row % 2);
    return {static_cast<std::uint16_t>(kind + transparent), static_cast<std::uint16_t>(kind + 2 + transparent),
            static_cast<std::uint16_t>(kind + 4 + transparent), static_cast<std::uint16_t>(kind + 6 + transparent)};
}

// Pixels per scene unit, up to the programs' constant factors: for a perspective camera at
// unit distance, for an orthographic one the larger axis ratio.
float levelOfDetailScale(const Scene::CameraData& camera) {
    const float width = static_cast<float>(camera.viewportSize[0]);
    const float height = static_cast<float>(camera.viewportSize[1]);
    if (camera.projectionType != 0) {
        const float t = std::tan(camera.fieldOfView * 0.5f * 0.017453292f);
        return t != 0.0f ? height / (2.0f * t) : 0.0f;
    }
    const float x = camera.halfWidth != 0.0f ? width / camera.halfWidth : 0.0f;
    const float y = camera.halfHeight != 0.0f ? height / camera.halfHeight : 0.0f;
    return std::max(x, y);
}

// The splat tag of the lists whose farthest level the splat programs take (atoms and bonds,
// the lists that grow with the structure), or -1.
int splatTag(std::size_t row) {
    if (row == 0) return 0;
    if (row == 4) return 1;
    return -1;
}

constexpr std::uint32_t kSplatFarLevel = 32;
constexpr std::uint32_t kCylinders = 64;
constexpr std::uint32_t kSplatNextLevel = 128;
constexpr std::uint32_t kMaxSplatRecords = 1u << 28;
// Lists of fewer records splat without reading each pixel before its atomic maximum: the
// device reads a buffer word lane by lane as it does the atomic, so the read cost more than the
// atomics it spared (the culling at 10^3 atoms on one device thread 11.0 -> 9.2 ms). Longer
// lists keep it: there most splats fall behind nearer ones, and on many device threads their
// atomics would take the same lines from one another.
constexpr std::uint32_t kSplatWithoutReadRecords = 1u << 18;

// Previews splat too: otherwise every far atom and bond of a preview goes through the
// device's slow vertex stage.
bool splatsFarLevel(const ViewPassContext& view, const CullingComputePipeline& pipeline) {
    const std::int32_t blob = pipeline.shaderBlob();
    return view.splat && (blob == kSplatCullingBlobs[0] || blob == kSplatCullingBlobs[1]) && view.levelsOfDetail &&
           !view.exportRecording && view.width > 0 && view.height > 0;
}

// Invocations of a list's own dispatch: each culls up to kRecordsPerInvocation records in
// turn, reading the camera words it needs once before them (the software device loads a
// buffer word lane by lane, so the camera cost it more than a record), while a short list
// keeps one record an invocation to spread over the device's threads.
constexpr std::uint32_t kRecordsPerInvocation = 8;
constexpr std::uint32_t kSpreadInvocations = 1024;

std::uint32_t invocations(std::uint32_t records) {
    return std::max((records + kRecordsPerInvocation - 1) / kRecordsPerInvocation,
                    std::min(records, kSpreadInvocations));
}

} // namespace

bool recordCullingPass(const ViewPassContext& view) {
    if (!view.context || view.commandBuffer == VK_NULL_HANDLE || !view.renderData || !view.meshStore ||
        !view.camera || view.cameraBlockAddress == 0)
        return false;
    const Scene::CameraData& camera = *view.camera;
    const bool perspective = camera.projectionType != 0;
    CullingComputePipeline* pipeline = view.pipelines.culling[!view.levelsOfDetail ? 0 : perspective ? 2 : 1];
    if (!pipeline) return false;
    ViewportRenderDataImpl& data = *view.renderData;
    InstanceBufferTable& buffers = data.instanceBuffers();
    QVulkanDeviceFunctions& f = functions(view);

    // The previous frame's draws (and an earlier recording of this view) are done with
    // the commands and records before they are rewritten.
    Dependency reuse;
    VkMemoryBarrier2 reuseBarrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    // The splat buffer is read and zeroed by the fragment stage, its table of lists read by an
    // earlier view's culling.
    reuseBarrier.srcStageMask = VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    reuseBarrier.srcAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    reuseBarrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    reuseBarrier.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT |
                                 VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    reuse.memory.push_back(reuseBarrier);
    reuse.record(view);

    std::array<std::uint32_t, kCullingRows> counts{};
    for (std::size_t i = 0; i < kCullingRows; ++i) {
        // A list whose buffers could not all be made is left out: their addresses are gone.
        const CullingRow row = rowOf(i);
        counts[i] = buffers.drawable(row.input) ? static_cast<std::uint32_t>(data.elementCount(row.input)) : 0u;
    }

    if (view.splat) view.splat->filled = false;
    bool splat = splatsFarLevel(view, *pipeline) && view.splat->ensure(view.width, view.height);
    if (splat) splat = counts[0] > 0 || counts[4] > 0;

    bool written = false;
    const std::array<LodCounterRecord, kLodLevels> counterBlock{{{0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}}};
    for (std::size_t i = 0; i < kCullingRows; ++i) {
        if (counts[i] == 0) continue;
        f.vkCmdUpdateBuffer(view.commandBuffer, buffers.buffer(rowOf(i).counters)->buffer, 0, sizeof(counterBlock),
                            counterBlock.data());
        written = true;
    }
    for (std::size_t i = 0; i < kCullingRows; ++i) {
        if (counts[i] == 0) continue;
        const std::uint16_t kind = kKinds[i / 2];
        std::array<VkDrawIndexedIndirectCommand, kLodLevels> commands{};
        if (drawnAsImpostors(kind)) {
            // Every level draws quads, the coarsest triangles; instances count batches.
            const ImpostorBatchDrawInfo batch = view.meshStore->impostorBatch();
            for (std::uint32_t level = 0; level < kLodLevels; ++level) {
                const bool coarsest = level + 1 == kLodLevels;
                commands[level] = {coarsest ? batch.triangleIndexCount : batch.quadIndexCount, 0,
                                   coarsest ? batch.triangleFirstIndex : batch.quadFirstIndex, 0, level * counts[i]};
            }
        } else {
            const bool shell = kind == 8 && i % 2 == 1;
            const std::array<std::uint32_t, 4> meshes = levelMeshes(kind, shell);
            for (std::uint32_t level = 0; level < kLodLevels; ++level) {
                const MeshDrawInfo mesh = view.meshStore->find(0, meshes[level]);
                const std::uint32_t indices =
                    shell ? std::min(mesh.indexCount, cylinderShellSideIndexCount(
                                                          kCylinderShellSegments[meshes[level] - kCylinderShellMeshId]))
                          : mesh.indexCount;
                commands[level] = {indices, 0, mesh.firstIndex, 0, level * counts[i]};
            }
        }
        f.vkCmdUpdateBuffer(view.commandBuffer, buffers.buffer(rowOf(i).commands)->buffer, 0, sizeof(commands),
                            commands.data());
    }
    const auto splatRow = [&](std::size_t i) { return splat && splatTag(i) >= 0 && counts[i] < kMaxSplatRecords; };

    const float scale = levelOfDetailScale(camera);
    const Scene::Vec3f eye = camera.modelPosition;
    const Scene::Vec3f towards{camera.lookAt[0] - eye[0], camera.lookAt[1] - eye[1], camera.lookAt[2] - eye[2]};
    std::uint32_t flags = 0;
    if (view.levelsOfDetail && !view.exportRecording) flags |= 1u;
    if (view.showSelections && !view.exportRecording) flags |= 4u;
    if (view.cullingSwitch) flags |= 8u;
    // A splat fills whole pixels: with several samples only the far level, whose edges are
    // small, gives up the smoothed edge.
    const bool singleSample = view.targets && view.targets->sampleCount < 2;
    const auto rowBlock = [&](std::size_t i) {
        const CullingRow row = rowOf(i);
        std::array<std::uint8_t, SplatBuffer::kCullingRowBytes> block{};
        put(block.data(), 0, counts[i]);
        const std::uint16_t kind = kKinds[i / 2];
        std::uint32_t rowFlags = flags | (kind == 8 ? 2u : 0u) | (drawnAsImpostors(kind) ? 16u : 0u);
        if (splatRow(i))
            rowFlags |= kSplatFarLevel | (kind == 0 ? 0u : kCylinders) | (static_cast<std::uint32_t>(splatTag(i)) << 8) |
                        (singleSample ? kSplatNextLevel : 0u);
        put(block.data(), 4, rowFlags);
        put(block.data(), 8, std::uint64_t{view.cameraBlockAddress});
        put(block.data(), 16, std::uint64_t{buffers.buffer(row.input)->deviceAddress});
        put(block.data(), 24, std::uint64_t{buffers.buffer(row.counters)->deviceAddress});
        put(block.data(), 32, std::uint64_t{buffers.buffer(row.commands)->deviceAddress});
        put(block.data(), 40, std::uint64_t{buffers.buffer(row.culled)->deviceAddress});
        put(block.data(), 48, std::uint64_t{view.selectionAddress});
        put(block.data(), 56, scale);
        put(block.data(), 60, eye);
        put(block.data(), 72, towards);
        return block;
    };

    // The device waits for all threads of every dispatch: the lists that do not splat are
    // culled by one, each row of its workgroups reading its list's block from a table.
    std::vector<std::size_t> tableRows;
    if (splat && pipeline->variantHandle(kTableRowsCopy)) {
        for (std::size_t i = 0; i < kCullingRows; ++i)
            if (counts[i] > 0 && !splatRow(i)) tableRows.push_back(i);
        if (tableRows.size() < 2) tableRows.clear();
    }
    const auto inTable = [&](std::size_t i) {
        return std::find(tableRows.begin(), tableRows.end(), i) != tableRows.end();
    };

    if (splat) {
        const SplatBuffer& buffer = *view.splat;
        const GpuBuffer& target = *buffer.buffer();
        // The resolve's draws of no tile quad and no tile point yet, then a clear tile mask, and
        // the pixels too unless the last resolve zeroed those it read.
        const ImpostorBatchDrawInfo batch = view.meshStore->impostorBatch();
        const std::array<std::uint32_t, SplatBuffer::kHeadBytes / 4> head{
            batch.quadIndexCount, 0, batch.quadFirstIndex, 0, 0, 0, 1, 0, 0};
        f.vkCmdUpdateBuffer(view.commandBuffer, target.buffer, 0, sizeof(head), head.data());
        f.vkCmdFillBuffer(view.commandBuffer, target.buffer, SplatBuffer::kHeadBytes,
                          (buffer.pixelsClear ? SplatBuffer::listOffset(view.width, view.height)
                                              : buffer.cullingRowsOffset()) -
                              SplatBuffer::kHeadBytes,
                          0);
        // A splatting list never draws its farthest level, whose region leads with the target.
        for (std::size_t i = 0; i < kCullingRows; ++i) {
            if (counts[i] == 0 || !splatRow(i)) continue;
            const std::array<std::uint32_t, 6> header{static_cast<std::uint32_t>(target.deviceAddress),
                                                      static_cast<std::uint32_t>(target.deviceAddress >> 32),
                                                      view.width,
                                                      view.height,
                                                      static_cast<std::uint32_t>(buffer.listOffset() / 4),
                                                      static_cast<std::uint32_t>(buffer.pixelsOffset() / 4)};
            const VkDeviceSize offset = VkDeviceSize{3} * counts[i] * sizeof(InstanceRecord);
            f.vkCmdUpdateBuffer(view.commandBuffer, buffers.buffer(rowOf(i).culled)->buffer, offset, sizeof(header),
                                header.data());
        }
        written = true;
    }
    if (!tableRows.empty()) {
        std::vector<std::uint8_t> table;
        for (const std::size_t i : tableRows) {
            const auto block = rowBlock(i);
            table.insert(table.end(), block.begin(), block.end());
        }
        f.vkCmdUpdateBuffer(view.commandBuffer, view.splat->buffer()->buffer, view.splat->cullingRowsOffset(),
                            table.size(), table.data());
    }
    if (written) {
        Dependency uploaded;
        VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
        barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        barrier.dstStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT;
        barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
        uploaded.memory.push_back(barrier);
        uploaded.record(view);
    }

    Dependency culled;
    // Each dispatch binds the copy of what it splats (the whole program where there are none).
    std::optional<std::uint32_t> bound;
    const auto bindCopy = [&](std::uint32_t copy) {
        if (copy != bound) pipeline->bindFeatures(view.commandBuffer, copy);
        bound = copy;
    };
    for (std::size_t i = 0; i < kCullingRows; ++i) {
        if (counts[i] == 0) continue;
        const CullingRow row = rowOf(i);
        const GpuBuffer& commands = *buffers.buffer(row.commands);
        const GpuBuffer& records = *buffers.buffer(row.culled);
        std::uint8_t* block = pipeline->pushData.data();
        if (!inTable(i)) {
            const std::uint16_t kind = kKinds[i / 2];
            const std::uint32_t read = counts[i] < kSplatWithoutReadRecords ? kSplatWithoutReadCopy : 0u;
            bindCopy(!splatRow(i) ? kNoSplatCopy : (kind == 0 ? kSplatSpheresCopy : kSplatCylindersCopy) | read);
            const auto own = rowBlock(i);
            std::copy(own.begin(), own.end(), block);
            pipeline->pushConstants(view.commandBuffer, block, 88, 0);
            pipeline->setGroupCounts(invocations(counts[i]), 1);
            pipeline->dispatch(view.commandBuffer);
        } else if (i == tableRows.front()) {
            bindCopy(kTableRowsCopy);
            std::fill_n(block, 88, std::uint8_t{0});
            put(block, 16, std::uint64_t{view.splat->buffer()->deviceAddress + view.splat->cullingRowsOffset()});
            pipeline->pushConstants(view.commandBuffer, block, 88, 0);
            std::uint32_t longest = 0;
            for (const std::size_t t : tableRows) longest = std::max(longest, counts[t]);
            pipeline->setGroupCounts(longest, static_cast<std::uint32_t>(tableRows.size()));
            pipeline->dispatch(view.commandBuffer);
        }
        culled.buffers.push_back(bufferBarrier(commands.buffer, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                                               VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT,
                                               VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT));
        // The vertex programs read the copied records, and impostors their counts, through
        // their addresses.
        culled.buffers.push_back(bufferBarrier(buffers.buffer(row.counters)->buffer,
                                               VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                                               VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT,
                                               VK_ACCESS_2_SHADER_STORAGE_READ_BIT));
        culled.buffers.push_back(bufferBarrier(
            records.buffer, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
            VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT,
            VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT));
    }
    if (splat) {
        // The resolve draws the listed tiles by the head's command and reads the pixels.
        culled.buffers.push_back(bufferBarrier(
            view.splat->buffer()->buffer, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
            VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
            VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT |
                VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT));
        view.splat->filled = true;
        view.splat->pixelsClear = false;
        view.splat->width = view.width;
        view.splat->height = view.height;
    }
    culled.record(view);
    return true;
}
