/*
 * Sets up the pipelines that draw the main scene pass, one set per combination of polygon mode and
 * sampling. ScenePipelineSet::create first settles vertex layouts, blob numbers, sample counts and
 * program lists from the device's capabilities, and only then prepares and creates the pipelines,
 * which read that state. The first required pipeline that fails ends the call with false, and the
 * ones built before it stay until release(). ScenePipelineSets runs the same steps over its four
 * sets in index order.
 */
#include "vulkan/renderer/pipelines/ScenePipelineSet.h"

#include "vulkan/VulkanContext.h"

#include <vector>

ScenePipelineSet::ScenePipelineSet(VulkanContext& context, PolygonMode mode)
    : vectorHeads(context, mode, 1), spheres(context, mode), cylinders(context, mode), ellipses(context, mode, 0),
      polyhedra(context, mode), polyhedraSecond(context, mode), surfaces(context, mode), axes(context, mode),
      labels(context, mode), splatTexels(context, mode), context_(context), mode_(mode) {}

std::array<GraphicsPipeline*, 9> ScenePipelineSet::all() {
    // The texel splat pipeline stays out of this list because it may fail without failing the set,
    // so create() and release() handle it by name.
    return {&vectorHeads, &spheres, &cylinders, &ellipses, &polyhedra, &polyhedraSecond, &surfaces, &axes, &labels};
}

bool createSceneGraphicsPipeline(GraphicsPipeline& pipeline, std::int32_t fragmentBlob) {
    pipeline.setOpaqueAttachments();
    // With -1 the pipeline keeps the fragment program it already has, as the axes and the texel
    // splat do.
    if (fragmentBlob != -1) pipeline.setFragmentBlob(fragmentBlob);
    pipeline.prepare();
    return pipeline.createDescriptorSetLayout() && pipeline.create();
}

bool ScenePipelineSet::create(bool multisample, std::uint32_t sampleCount) {
    const DeviceCapabilitySet& caps = context_.capabilities();
    const bool float16 = caps.contains(DeviceCapability::Float16);
    const bool atomic64 = caps.contains(DeviceCapability::Atomic64);

    if (float16) {
        // Without Float16 nothing is set here, so the vector heads keep the layout and vertex blob
        // of their construction.
        VertexLayouts::positionNormal(vectorHeads.builder, true);
        vectorHeads.setVertexBlob(16);
    }
    VertexLayouts::ellipseRings(ellipses.builder, float16);
    // Layout and blob follow the same flag, since the vertex shader's inputs must match the
    // attribute formats: 38 is ellipse_f16.vert and 27 is ellipse.vert.
    ellipses.setVertexBlob(float16 ? 38 : 27);
    for (PolyhedronPipeline* p : {&polyhedra, &polyhedraSecond}) {
        VertexLayouts::polyhedron(p->builder, float16);
        p->setVertexBlob(float16 ? 17 : 12);
    }
    VertexLayouts::positionNormal(surfaces.builder, float16);
    surfaces.setVertexBlob(float16 ? 10 : 5);

    if (multisample) {
        // The eye-space z has no multisampled target: the occlusion makes it of the resolved depth.
        for (GraphicsPipeline* p : all()) {
            p->setSampleCount(sampleCountBits(sampleCount));
            p->dropEyeDepthTarget();
        }
        splatTexels.setSampleCount(sampleCountBits(sampleCount));
        splatTexels.dropEyeDepthTarget();
    }

    // In each pair the first number is the _atomic64 variant of the second in the blob table, so
    // 42 is scene_atomic64.frag and 2 is scene.frag.
    const std::int32_t geometryFragment = atomic64 ? 42 : 2;
    const std::int32_t secondPolyhedronFragment = atomic64 ? 34 : 1;
    const std::int32_t surfaceFragment = atomic64 ? 14 : 15;
    const std::int32_t labelFragment = atomic64 ? 20 : 26;

    // The transparent sequence draws single-sample and the splat resolve only solid, so the
    // other sets need neither program. The spheres and cylinders, whose quads and rays follow
    // the projection, and the resolve are built for each projection, so that no vertex or pixel
    // chooses it.
    std::vector<SceneProgram> programs{SceneProgram::Opaque};
    if (!multisample) programs.push_back(SceneProgram::Transparent);
    // The axes keep their own program list. Spheres and cylinders get the plain list here and a
    // longer one below.
    for (GraphicsPipeline* p : all())
        if (p != &axes) p->setPrograms(programs);
    const auto withPerspective = [](std::vector<SceneProgram> list) {
        // The count is taken before the loop because the loop appends to the list it reads.
        // {Opaque, Transparent} becomes four entries, the two perspective ones last.
        const std::size_t count = list.size();
        for (std::size_t i = 0; i < count; ++i) list.push_back(perspectiveProgram(list[i]));
        return list;
    };
    cylinders.setPrograms(withPerspective(programs));
    // Added after the cylinders took their list, so the resolve reaches the spheres alone. Solid
    // single-sample spheres end with three programs doubled to six.
    if (mode_ == PolygonMode::Fill) programs.push_back(SceneProgram::SplatResolve);
    spheres.setPrograms(withPerspective(programs));

    GraphicsPipeline* geometry[] = {&vectorHeads, &spheres, &cylinders, &ellipses, &polyhedra};
    for (GraphicsPipeline* p : geometry)
        if (!createSceneGraphicsPipeline(*p, geometryFragment)) return false;
    if (!createSceneGraphicsPipeline(polyhedraSecond, secondPolyhedronFragment)) return false;
    if (!createSceneGraphicsPipeline(surfaces, surfaceFragment)) return false;
    if (!createSceneGraphicsPipeline(axes, -1)) return false;
    // A failure here is not passed on; what was partly built is released and the set still counts
    // as created.
    if (mode_ == PolygonMode::Fill && !createSceneGraphicsPipeline(splatTexels, -1)) splatTexels.release();
    // The labels skip createSceneGraphicsPipeline because it would give them the opaque
    // attachments.
    labels.setFragmentBlob(labelFragment);
    labels.prepare();
    return labels.createDescriptorSetLayout() && labels.create();
}

void ScenePipelineSet::release() {
    for (GraphicsPipeline* p : all()) p->release();
    splatTexels.release();
}

ScenePipelineSets::ScenePipelineSets(VulkanContext& context)
    : sets_{ScenePipelineSet(context, PolygonMode::Fill), ScenePipelineSet(context, PolygonMode::Fill),
            ScenePipelineSet(context, PolygonMode::Line), ScenePipelineSet(context, PolygonMode::Line)} {}

bool ScenePipelineSets::create(std::uint32_t sampleCount) {
    // Odd indices are multisampled: 1 is solid and 3 wireframe, which agrees with the order of
    // construction and the index constants.
    for (std::size_t i = 0; i < sets_.size(); ++i)
        if (!sets_[i].create(i % 2 == 1, sampleCount)) return false;
    return true;
}

void ScenePipelineSets::release() {
    for (ScenePipelineSet& set : sets_) set.release();
}
