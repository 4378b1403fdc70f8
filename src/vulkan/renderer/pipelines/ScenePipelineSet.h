#pragma once

#include "vulkan/RenderTargets.h"
#include "vulkan/renderer/pipelines/GraphicsPipelines.h"

#include <array>
#include <cstdint>

// The nine pipelines with which the main scene pass draws every kind of object, for one
// rasterisation (solid or wireframe, one sample or the renderer's count).
class ScenePipelineSet {
public:
    ScenePipelineSet(VulkanContext& context, PolygonMode mode);

    // Vertex layouts and programs by the device's Float16 and Atomic64, the sample count
    // when multisampled, blend attachments, then the nine pipelines, each with the programs
    // of the sequences it draws in; false at the first failure.
    bool create(bool multisample, std::uint32_t sampleCount);
    void release();

    MeshInstancePipeline vectorHeads;   // variant 1
    SpherePipeline spheres;             // atoms, box corners, polyhedron vertices, grid nodes
    CylinderPipeline cylinders;         // bonds, lines, box, polyhedron and grid edges, vector shafts
    MeshInstancePipeline ellipses;      // variant 0: displacement ellipses
    PolyhedronPipeline polyhedra;       // polyhedron lists 0 and 2
    PolyhedronPipeline polyhedraSecond; // polyhedron lists 1 and 3
    SurfacePipeline surfaces;
    AxesPipeline axes;
    LabelPipeline labels;
    // The splat resolve through texel views, made for solid sets only and where the device
    // builds it; the spheres' resolve serves otherwise. Not among all().
    SplatTexelPipeline splatTexels;

    // In construction order.
    std::array<GraphicsPipeline*, 9> all();

private:
    VulkanContext& context_;
    PolygonMode mode_;
};

// Creates a pipeline of the scene's geometry with three opaque attachments and, unless
// -1, the fragment program.
bool createSceneGraphicsPipeline(GraphicsPipeline& pipeline, std::int32_t fragmentBlob);

// The main scene pass's four sets: solid single-sample, solid multisampled, wireframe
// single-sample, wireframe multisampled.
class ScenePipelineSets {
public:
    static constexpr std::size_t kSingleSample = 0;
    static constexpr std::size_t kMultisample = 1;
    static constexpr std::size_t kWireframe = 2;

    explicit ScenePipelineSets(VulkanContext& context);
    // All four in order, stopping at the first failure.
    bool create(std::uint32_t sampleCount);
    void release();
    ScenePipelineSet& set(std::size_t index) { return sets_[index]; }

private:
    std::array<ScenePipelineSet, 4> sets_;
};

