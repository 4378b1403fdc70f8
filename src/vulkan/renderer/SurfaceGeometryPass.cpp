/*
 * Records and runs the compute jobs that turn one scalar grid into the vertices of two
 * isosurfaces, and keeps the GPU draw block that those surfaces are drawn from. A count or
 * generate job first rewrites the whole block, then dispatches its program twice, with a copy
 * inside the block between the two phases. Counting ends by copying both vertex counts to a
 * host-visible buffer; generating ends by handing the block and the vertices to drawing. A refresh
 * dispatches nothing and only overwrites the parts of the block that do not depend on the
 * geometry. Since each job is waited for, the pipelines' push data and the read-back buffer can be
 * reused by the next one.
 */
#include "vulkan/renderer/SurfaceGeometryPass.h"

#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/ScenePassRecording.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"

#include <QVulkanDeviceFunctions>

#include <vector>

using ScenePassRecording::bufferBarrier;
using ScenePassRecording::put;

namespace {

constexpr VkPipelineStageFlags2 kCompute = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags2 kTransfer = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
constexpr VkAccessFlags2 kStorageReadWrite = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;

// Byte offsets into the push block, behind four 8-byte addresses at 0, 8, 16 and 24. The inverse
// grid matrix takes 36 bytes from 44, so the block ends at 80, the push size that
// SurfaceGeometryComputePipeline declares.
constexpr std::size_t kPhaseOffset = 32;
constexpr std::size_t kStyleOffset = 36;
constexpr std::size_t kSkewedOffset = 40;
constexpr std::size_t kInverseGridOffset = 44;

// Host visibility is required because the counts are read on the CPU. Coherent and cached memory
// are only preferred, so code that reads the buffer must not count on either.
VmaAllocationCreateInfo readbackMemory() {
    VmaAllocationCreateInfo info{};
    info.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    info.preferredFlags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    info.priority = 1.0f;
    return info;
}

void barrier(VulkanContext& context, VkCommandBuffer commandBuffer, const std::vector<VkBufferMemoryBarrier2>& buffers) {
    VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    info.bufferMemoryBarrierCount = static_cast<std::uint32_t>(buffers.size());
    info.pBufferMemoryBarriers = buffers.data();
    context.device().table().vkCmdPipelineBarrier2(commandBuffer, &info);
}

void copy(VulkanContext& context, VkCommandBuffer commandBuffer, VkBuffer from, VkBuffer to,
          const std::vector<VkBufferCopy>& regions) {
    context.device().functions()->vkCmdCopyBuffer(commandBuffer, from, to, static_cast<std::uint32_t>(regions.size()),
                                                  regions.data());
}

// Columns of the grid: one invocation each.
void setColumnGroups(SurfaceGeometryComputePipeline& pipeline, const SurfaceComputeParams& params) {
    // With 16 x 16 invocations a group, a grid of 80 x 50 columns gets 5 x 4 groups, so the last
    // row of groups reaches past the grid. A grid without columns would keep the group counts of
    // the previous job.
    pipeline.setGroupCounts(params.gridSize[0], params.gridSize[1]);
}

} // namespace

std::array<std::uint8_t, kSurfaceDrawBlockBytes> surfaceDrawBlock(const SurfaceComputeParams& params) {
    std::array<std::uint8_t, kSurfaceDrawBlockBytes> block{};
    std::uint8_t* b = block.data();
    // Each VkDrawIndirectCommand is 16 bytes with its instance count at byte 4, hence 4 and 16 + 4
    // = 20. A visibility of zero makes both draws empty without touching the geometry.
    put(b, 4, params.visible);
    put(b, 20, params.visible);
    put(b, 28, std::uint32_t{1}); // the second command's first instance picks the negative colour
    // From here the offsets follow one another without gaps: three grid words end at 44, the two
    // iso values at 52, the colours at 68 and 84, the 64-byte matrix at 148. The bytes not written
    // above, among them both vertex counts, stay zero from the initialisation.
    put(b, 32, params.gridSize);
    put(b, 44, params.isoValue);
    put(b, 48, params.negativeIsoValue);
    put(b, 52, params.positiveColor);
    put(b, 68, params.negativeColor);
    put(b, 84, params.modelMatrix);
    put(b, 148, params.stateBits);
    put(b, 152, params.entity);
    return block;
}

// The 8 bytes hold two 32-bit vertex counts, one for each isosurface. The buffer itself is made
// only by createReadback(), and count() refuses to run before that.
SurfaceGeometryPass::SurfaceGeometryPass(VulkanContext& context, SurfaceGeometryComputePipeline& counting,
                                         SurfaceGeometryComputePipeline& generating)
    : context_(context), counting_(counting), generating_(generating),
      readback_(context, 8, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, readbackMemory()) {
    readback_.setProperty(BufferProperty::KeepMapped, true);
}

// Destroying first lets this be called again, for example after the buffer was already made once.
bool SurfaceGeometryPass::createReadback() {
    readback_.destroy();
    return readback_.create();
}

void SurfaceGeometryPass::recordIndirectArgumentsReset(VkCommandBuffer commandBuffer, const SurfaceDrawInfo& info,
                                                       const SurfaceComputeParams& params, bool full,
                                                       bool withVertexBuffer) {
    std::vector<VkBufferMemoryBarrier2> before{
        bufferBarrier(info.drawBuffer,
                      VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | kCompute | kTransfer,
                      VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT |
                          VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                      kCompute, kStorageReadWrite)};
    // The programs read the tables and the grid through their addresses: storage reads.
    if (info.tableBuffer)
        before.push_back(bufferBarrier(info.tableBuffer, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, kCompute,
                                       VK_ACCESS_2_UNIFORM_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT));
    // A refresh asks only for a draw buffer, so the grid, like the tables, may be absent here.
    if (info.gridBuffer)
        before.push_back(bufferBarrier(info.gridBuffer, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, kCompute,
                                       VK_ACCESS_2_SHADER_STORAGE_READ_BIT));
    // A count passes false because it writes no vertices.
    if (withVertexBuffer && info.vertexBuffer)
        before.push_back(bufferBarrier(info.vertexBuffer,
                                       VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT | kCompute | kTransfer,
                                       VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT |
                                           VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                                       kCompute, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT));
    barrier(context_, commandBuffer, before);

    // vkCmdUpdateBuffer copies the bytes into the command buffer while recording, so this local
    // block need not outlive the function.
    const std::array<std::uint8_t, kSurfaceDrawBlockBytes> block = surfaceDrawBlock(params);
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (full) {
        f->vkCmdUpdateBuffer(commandBuffer, info.drawBuffer, 0, block.size(), block.data());
    } else {
        // Counts, first vertices and instances, grid size and iso values stay as generated.
        f->vkCmdUpdateBuffer(commandBuffer, info.drawBuffer, 4, 4, block.data() + 4);
        // The second command's instance count; its first vertex at 24 is left alone, because it
        // was derived from the first surface's generated count.
        f->vkCmdUpdateBuffer(commandBuffer, info.drawBuffer, 20, 4, block.data() + 20);
        // Bytes 52 to 155: both colours, the matrix, the state bits and the entity. The iso values
        // at 44 and 48 lie outside, so changing one of them takes a new generate job, not a
        // refresh. A field added to the block behind the entity must widen this range if a refresh
        // is to carry it.
        f->vkCmdUpdateBuffer(commandBuffer, info.drawBuffer, 52, 104, block.data() + 52);
    }

    // The vertex shader stage is named here because a refresh records no later barrier, and the
    // closing barrier of a generate job names only the indirect read of this buffer.
    std::vector<VkBufferMemoryBarrier2> after{
        bufferBarrier(info.drawBuffer, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | kCompute | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT,
                      kStorageReadWrite | VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT)};
    if (withVertexBuffer && info.vertexBuffer)
        after.push_back(bufferBarrier(info.vertexBuffer, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, kCompute,
                                      VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT));
    barrier(context_, commandBuffer, after);
}

// Both programs share this sequence and one push layout. The counting program gets a zero vertex
// address, no skew and an identity matrix, since it places no vertices.
void SurfaceGeometryPass::recordPhases(VkCommandBuffer commandBuffer, SurfaceGeometryComputePipeline& pipeline,
                                       const SurfaceDrawInfo& info, const SurfaceComputeParams& params,
                                       bool generating) {
    pipeline.bind(commandBuffer);
    setColumnGroups(pipeline, params);
    std::uint8_t* push = pipeline.pushData.data();
    put(push, 0, info.tableAddress);
    put(push, 8, info.gridAddress);
    put(push, 16, info.drawAddress);
    put(push, 24, generating ? info.vertexAddress : std::uint64_t{0});
    put(push, kStyleOffset, params.styleOne);
    put(push, kSkewedOffset, generating ? params.skewed : 0u);
    const Scene::Mat3f identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    put(push, kInverseGridOffset, generating ? params.inverseGrid : identity);

    // The pipeline pushes its whole block at each dispatch, so changing this one word between the
    // dispatches is enough to switch the phase.
    put(push, kPhaseOffset, std::uint32_t{0});
    pipeline.dispatch(commandBuffer);
    // The copy reads the count that the first phase wrote, so it has to wait for those compute
    // writes.
    barrier(context_, commandBuffer,
            {bufferBarrier(info.drawBuffer, kCompute, kStorageReadWrite, VK_PIPELINE_STAGE_2_COPY_BIT,
                           VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT)});
    // The first surface's vertex count becomes the second's first vertex.
    copy(context_, commandBuffer, info.drawBuffer, info.drawBuffer, {VkBufferCopy{0, 24, 4}});
    // The second phase must see the copied first vertex, hence a barrier back from the copy to
    // compute.
    barrier(context_, commandBuffer,
            {bufferBarrier(info.drawBuffer, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, kCompute,
                           kStorageReadWrite)});
    // If the first surface has 300 vertices and the second 120, the copy has put 300 at byte 24,
    // and the second surface takes vertices 300 to 419 of the shared vertex buffer.
    put(push, kPhaseOffset, std::uint32_t{1});
    pipeline.dispatch(commandBuffer);
}

void SurfaceGeometryPass::recordCount(VkCommandBuffer commandBuffer, const SurfaceDrawInfo& info,
                                      const SurfaceComputeParams& params) {
    // The full reset sets both vertex counts to zero, so that nothing of an earlier job is left in
    // them.
    recordIndirectArgumentsReset(commandBuffer, info, params, true, false);
    recordPhases(commandBuffer, counting_, info, params, false);
    barrier(context_, commandBuffer,
            {bufferBarrier(info.drawBuffer, kCompute, kStorageReadWrite, kTransfer, VK_ACCESS_2_TRANSFER_READ_BIT)});
    // The counts sit 16 bytes apart, one in each draw command, and are packed side by side into
    // the 8-byte read-back buffer.
    copy(context_, commandBuffer, info.drawBuffer, readback_.buffer, {VkBufferCopy{0, 0, 4}, VkBufferCopy{16, 4, 4}});
    // Waiting for the submission does not by itself make the transfer's writes visible to the CPU;
    // this barrier does.
    barrier(context_, commandBuffer,
            {bufferBarrier(readback_.buffer, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                           VK_ACCESS_2_HOST_READ_BIT)});
}

// Starts from zeroed counts again, whatever an earlier count job left in the block, and fills them
// anew along with the vertices. The vertex buffer must already have room for both surfaces.
void SurfaceGeometryPass::recordGenerate(VkCommandBuffer commandBuffer, const SurfaceDrawInfo& info,
                                         const SurfaceComputeParams& params) {
    recordIndirectArgumentsReset(commandBuffer, info, params, true, true);
    recordPhases(commandBuffer, generating_, info, params, true);
    barrier(context_, commandBuffer,
            {bufferBarrier(info.drawBuffer, kCompute, kStorageReadWrite, VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT,
                           VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT),
             bufferBarrier(info.vertexBuffer, kCompute, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                           VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT, VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT)});
}

// Needs no vertex buffer, since its result tells how large that buffer must be. On false, the
// caller must not use the counts.
bool SurfaceGeometryPass::count(const SurfaceDrawInfo& info, const SurfaceComputeParams& params,
                                std::array<std::uint32_t, 2>& counts) {
    if (!info.drawBuffer || !info.gridBuffer || !info.tableBuffer || !readback_.buffer || !counting_.handle())
        return false;
    // Raised before the submission, so a job that fails to submit is included.
    ++countJobs_;
    if (!context_.submitAndWait([&](VkCommandBuffer& cb) { recordCount(cb, info, params); })) return false;
    return readback_.readCounts(counts);
}

bool SurfaceGeometryPass::generate(const SurfaceDrawInfo& info, const SurfaceComputeParams& params) {
    if (!info.drawBuffer || !info.gridBuffer || !info.tableBuffer || !info.vertexBuffer || !generating_.handle())
        return false;
    ++generateJobs_;
    return context_.submitAndWait([&](VkCommandBuffer& cb) { recordGenerate(cb, info, params); });
}

// Needs neither pipeline nor grid, because it only updates the buffer. The block must have been
// generated before, or the vertex counts that it keeps mean nothing.
bool SurfaceGeometryPass::refresh(const SurfaceDrawInfo& info, const SurfaceComputeParams& params) {
    if (!info.drawBuffer) return false;
    ++refreshJobs_;
    return context_.submitAndWait(
        [&](VkCommandBuffer& cb) { recordIndirectArgumentsReset(cb, info, params, false, info.vertexBuffer != VK_NULL_HANDLE); });
}
