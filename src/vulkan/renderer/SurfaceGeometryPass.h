#pragma once

#include "vulkan/renderdata/SurfaceRenderData.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

class SurfaceGeometryComputePipeline;
class VulkanContext;

// A surface's draw block: two draw commands with no vertices yet (instance counts = its
// visibility), its grid size, iso values, colours, placement, state bits and entity.
std::array<std::uint8_t, kSurfaceDrawBlockBytes> surfaceDrawBlock(const SurfaceComputeParams& params);

// The marching-cubes jobs of one surface at a time: count the vertices of its two
// isosurfaces, generate them, or rewrite its colours and state over them. Each job is
// submitted and waited for on the calling (frame) thread, so the one read-back buffer
// serves every surface.
class SurfaceGeometryPass final : public SurfaceGeometryPasses {
public:
    // The pipelines belong to the renderer and outlive this pass.
    SurfaceGeometryPass(VulkanContext& context, SurfaceGeometryComputePipeline& counting,
                        SurfaceGeometryComputePipeline& generating);

    // The read-back buffer, made and mapped; the pipelines are created by their owner.
    bool createReadback();
    void destroyReadback() { readback_.destroy(); }

    bool count(const SurfaceDrawInfo& info, const SurfaceComputeParams& params,
               std::array<std::uint32_t, 2>& counts) override;
    bool generate(const SurfaceDrawInfo& info, const SurfaceComputeParams& params) override;
    bool refresh(const SurfaceDrawInfo& info, const SurfaceComputeParams& params) override;

    void recordCount(VkCommandBuffer commandBuffer, const SurfaceDrawInfo& info, const SurfaceComputeParams& params);
    void recordGenerate(VkCommandBuffer commandBuffer, const SurfaceDrawInfo& info,
                        const SurfaceComputeParams& params);
    // full: the whole block; otherwise only what a refresh changes, keeping the counts.
    void recordIndirectArgumentsReset(VkCommandBuffer commandBuffer, const SurfaceDrawInfo& info,
                                      const SurfaceComputeParams& params, bool full, bool withVertexBuffer);

    // Jobs submitted since construction (tests, bench).
    std::uint64_t countJobs() const { return countJobs_; }
    std::uint64_t generateJobs() const { return generateJobs_; }
    std::uint64_t refreshJobs() const { return refreshJobs_; }

private:
    // Both phases of one program, the second isosurface placed behind the first.
    void recordPhases(VkCommandBuffer commandBuffer, SurfaceGeometryComputePipeline& pipeline,
                      const SurfaceDrawInfo& info, const SurfaceComputeParams& params, bool generating);

    VulkanContext& context_;
    SurfaceGeometryComputePipeline& counting_;
    SurfaceGeometryComputePipeline& generating_;
    SurfaceCountReadback readback_;
    std::uint64_t countJobs_ = 0;
    std::uint64_t generateJobs_ = 0;
    std::uint64_t refreshJobs_ = 0;
};
