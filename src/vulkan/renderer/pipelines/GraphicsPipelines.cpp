/*
 * Configures the graphics pipelines that draw the background, labels, axes and scene geometry, and
 * records their draws. Constructors fill the inherited builder step by step and call prepare()
 * after their last edit, because assigning or growing a vector can move storage that the
 * create-info records point to. Construction runs from base to derived, so a later class overrides
 * or extends what its base put in the builder and then prepares it again. The descriptor-set
 * overrides supply the single push-descriptor set that create() needs for the pipeline layout. The
 * draw methods take their counts from indirect buffers, which the owner must assign before
 * recording; the background alone uses a fixed count.
 */
#include "vulkan/renderer/pipelines/GraphicsPipelines.h"

#include "scene/renderdata/InstanceRecord.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/pipelines/DescriptorLayouts.h"

#include <QVulkanFunctions>

namespace {

constexpr VkColorComponentFlags kRgba =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

// Any mode other than Line falls back to solid fill.
VkPolygonMode polygonMode(PolygonMode mode) {
    return mode == PolygonMode::Line ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
}

void setRaster(GraphicsPipelineBuilder& b, PolygonMode mode, VkCullModeFlags cull, VkFrontFace front) {
    b.rasterization.polygonMode = polygonMode(mode);
    b.rasterization.cullMode = cull;
    b.rasterization.frontFace = front;
}

void setTopology(GraphicsPipelineBuilder& b, VkPrimitiveTopology topology, bool restart) {
    // With restart on, the all-ones index ends the current strip or fan, so one indexed draw can
    // hold several of them.
    b.inputAssembly.topology = topology;
    b.inputAssembly.primitiveRestartEnable = restart ? VK_TRUE : VK_FALSE;
}

// Glyph quads: corner and texture position per vertex, the glyph record per instance;
// anchors and sizes are 2-D for overlay labels, 3-D in the scene.
void glyphLayout(GraphicsPipelineBuilder& b, bool threeD) {
    // Both forms share one 68-byte record. The 2-D format reads the first 8 bytes of each 12-byte
    // slot, so the later offsets hold for either form.
    const VkFormat anchor = threeD ? VK_FORMAT_R32G32B32_SFLOAT : VK_FORMAT_R32G32_SFLOAT;
    // The strides must match the attributes below: two 2-float values make 16 bytes per vertex,
    // and the last instance attribute starts at 64 and takes 4 bytes, which gives 68.
    b.vertexBindings = {{0, 16, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 68, VK_VERTEX_INPUT_RATE_INSTANCE}};
    b.vertexAttributes = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},        {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
        {2, 1, anchor, 0},                          {3, 1, anchor, 12},
        {4, 1, VK_FORMAT_R32G32_SFLOAT, 24},       {5, 1, VK_FORMAT_R32G32_SFLOAT, 32},
        {6, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 40}, {7, 1, VK_FORMAT_R32_SFLOAT, 56},
        {8, 1, VK_FORMAT_R32_UINT, 60},            {9, 1, VK_FORMAT_R32_UINT, 64},
    };
}

// Colour and scene colour blend over what is there; the entity id is replaced, and so is
// the eye-space z where the labels write depth.
void labelBlending(GraphicsPipelineBuilder& b, bool writesDepth) {
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha becomes src * src + dst * dst. Over a destination alpha of 1 the sum is at least 1 and
    // the unorm target clamps it, so opaque pixels stay opaque; source 0.5 over 0 leaves 0.25.
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_DST_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = kRgba;
    // The id target has an integer format, which cannot be blended. Attachments with differing
    // blend states need the device's independentBlend feature.
    VkPipelineColorBlendAttachmentState id{};
    id.blendEnable = VK_FALSE;
    id.colorWriteMask = kRgba;
    VkPipelineColorBlendAttachmentState eyeDepth = id;
    // A zero mask keeps the eye-space z already in the target.
    eyeDepth.colorWriteMask = writesDepth ? VK_COLOR_COMPONENT_R_BIT : 0;
    // Replaces the whole list, so this must run after useSceneTargets(). The entries follow the
    // order of the scene attachments, and their number must match the colour formats.
    b.blendAttachments = {blend, blend, id, eyeDepth};
}

} // namespace

namespace VertexLayouts {

void positionNormal(GraphicsPipelineBuilder& b, bool float16) {
    // The packed form is fetched as raw integer words with no float conversion, so the vertex
    // shader has to unpack the halves itself.
    if (float16) {
        b.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
        b.vertexAttributes = {{0, 0, VK_FORMAT_R32G32_UINT, 0}, {1, 0, VK_FORMAT_R32_UINT, 8}};
    } else {
        b.vertexBindings = {{0, 24, VK_VERTEX_INPUT_RATE_VERTEX}};
        b.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12}};
    }
}

void positionOnly(GraphicsPipelineBuilder& b, bool float16) {
    if (float16) {
        b.vertexBindings = {{0, 8, VK_VERTEX_INPUT_RATE_VERTEX}};
        b.vertexAttributes = {{0, 0, VK_FORMAT_R32G32_UINT, 0}};
    } else {
        b.vertexBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
        b.vertexAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    }
}

void ellipseRings(GraphicsPipelineBuilder& b, bool float16) {
    // Must come first: positionOnly() assigns both lists and would wipe out anything pushed before
    // it.
    positionOnly(b, float16);
    // The stride is the whole record although the attributes end at byte 72 (56 + 16); the rest of
    // the record is skipped by the vertex fetch.
    b.vertexBindings.push_back({1, static_cast<std::uint32_t>(kInstanceRecordSize), VK_VERTEX_INPUT_RATE_INSTANCE});
    b.vertexAttributes.push_back({1, 1, VK_FORMAT_R32G32_UINT, 0});
    b.vertexAttributes.push_back({2, 1, VK_FORMAT_R32G32B32A32_UINT, 8});
    b.vertexAttributes.push_back({3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 24});
    b.vertexAttributes.push_back({4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 40});
    b.vertexAttributes.push_back({5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 56});
}

void polyhedron(GraphicsPipelineBuilder& b, bool float16) {
    positionNormal(b, float16);
    // Stride 0: every instance reads the same record.
    b.vertexBindings.push_back({1, 0, VK_VERTEX_INPUT_RATE_INSTANCE});
    // Locations continue after the mesh's 0 and 1. The fields are tightly packed: 12 + 16 + 4 + 4
    // = 36 bytes.
    b.vertexAttributes.push_back({2, 1, VK_FORMAT_R32G32B32_SFLOAT, 0});
    b.vertexAttributes.push_back({3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 12});
    b.vertexAttributes.push_back({4, 1, VK_FORMAT_R32_UINT, 28});
    b.vertexAttributes.push_back({5, 1, VK_FORMAT_R32_UINT, 32});
}

} // namespace VertexLayouts

BackgroundPipeline::BackgroundPipeline(VulkanContext& context) : GraphicsPipeline(context, 28, 18) {
    setTopology(builder, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, false);
    builder.colorFormats = {VK_FORMAT_A2B10G10R10_UNORM_PACK32};
    setPushRange(kAllGraphics, 48);
    prepare();
}

void BackgroundPipeline::draw(VkCommandBuffer commandBuffer) {
    // The size pushed must stay within the 48-byte range declared in the constructor, and the
    // stages must match that range.
    pushConstants(commandBuffer, kAllGraphics, pushData.data(), static_cast<std::uint32_t>(pushData.size()), 0);
    context_.device().functions()->vkCmdDraw(commandBuffer, 4, 1, 0, 0);
}

void IndirectPipeline::draw(VkCommandBuffer commandBuffer) {
    // Stride 20 is the size of VkDrawIndexedIndirectCommand, five 32-bit words, so draw i is read
    // at indirectOffset + 20 * i. The offset must be a multiple of 4, and a drawCount above 1
    // needs the multiDrawIndirect feature.
    context_.device().functions()->vkCmdDrawIndexedIndirect(commandBuffer, indirectBuffer, indirectOffset, drawCount,
                                                            20);
}

OverlayLabelPipeline::OverlayLabelPipeline(VulkanContext& context, PolygonMode mode)
    : IndirectPipeline(context, 0, 32) {
    glyphLayout(builder, false);
    setTopology(builder, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, true);
    setRaster(builder, mode, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    useSceneTargets();
    // Vulkan writes depth only while the depth test is on, so ALWAYS lets each label fragment pass
    // and still store its depth.
    setDepth(true, VK_COMPARE_OP_ALWAYS, false);
    labelBlending(builder, true);
    setPushRange(kAllGraphics, 36);
    prepare();
}

bool OverlayLabelPipeline::createDescriptorSetLayout() {
    return replaceSetLayout({layoutBinding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kAllGraphics),
                             layoutBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT),
                             layoutBinding(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kAllGraphics)},
                            true);
}

// The fragment blob is passed as -1, which leaves the choice to setFragmentBlob() before create().
LabelPipeline::LabelPipeline(VulkanContext& context, PolygonMode mode) : IndirectPipeline(context, 9, -1) {
    glyphLayout(builder, true);
    setTopology(builder, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, true);
    setRaster(builder, mode, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    useSceneTargets();
    setDepth(true, VK_COMPARE_OP_GREATER_OR_EQUAL, true);
    // Being dynamic, the write flag given to setDepth() has no effect at draw time; the recording
    // must set depth write before it draws.
    addDynamicState(VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE);
    labelBlending(builder, false);
    setPushRange(kAllGraphics, 52);
    prepare();
}

bool LabelPipeline::createDescriptorSetLayout() {
    std::vector<VkDescriptorSetLayoutBinding> bindings{
        layoutBinding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kAllGraphics)};
    // The same capability picks the number of writes in pushDescriptors(); the two must agree, or
    // a write would name a binding that the layout lacks.
    appendSceneBindings(bindings, kAllGraphics, hasCapability(DeviceCapability::Atomic64));
    return replaceSetLayout(bindings, true);
}

// Builds the writes on the stack and pushes them into set 0. The arrays need to live only until
// the call returns, while the buffers and the image view must outlive the GPU's use of them.
void LabelPipeline::pushDescriptors(VkCommandBuffer commandBuffer, const Descriptors& d) const {
    const VkDescriptorImageInfo atlas{d.atlasSampler, d.atlasView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorBufferInfo buffers[] = {
        {d.uniforms, 0, VK_WHOLE_SIZE}, {d.selection, 0, VK_WHOLE_SIZE}, {d.counters, 0, VK_WHOLE_SIZE},
        {d.heads, 0, VK_WHOLE_SIZE},    {d.nodes, 0, VK_WHOLE_SIZE},     {d.nodeMasks, 0, VK_WHOLE_SIZE},
    };
    // Parallel to buffers: entry i gives the binding of buffers[i]. The node masks come last so
    // that they can be dropped by shortening the count.
    const std::uint32_t bufferBindings[] = {1, 4, 5, 6, 7, 30};
    VkWriteDescriptorSet writes[7]{};
    writes[0] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    writes[0].dstBinding = 0;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[0].pImageInfo = &atlas;
    // Slot 0 holds the atlas, so buffer i goes to slot i + 1. For i = 2 the counters land in
    // writes[3] at binding 5 as a storage buffer; the two entries before them are uniform buffers.
    for (std::size_t i = 0; i < 6; ++i) {
        VkWriteDescriptorSet& w = writes[i + 1];
        w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstBinding = bufferBindings[i];
        w.descriptorCount = 1;
        w.descriptorType = i < 2 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w.pBufferInfo = &buffers[i];
    }
    // With 64-bit atomics the count of 6 covers the atlas and five buffers and leaves out
    // writes[6], the node masks at binding 30.
    const std::uint32_t count = hasCapability(DeviceCapability::Atomic64) ? 6 : 7;
    context_.device().table().vkCmdPushDescriptorSetKHR(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout(), 0,
                                                        count, writes);
}

AxesPipeline::AxesPipeline(VulkanContext& context, PolygonMode mode) : GraphicsPipeline(context, 33, 30) {
    VertexLayouts::positionNormal(builder, false);
    setRaster(builder, mode, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    useSceneTargets();
    setDepth(true, VK_COMPARE_OP_GREATER_OR_EQUAL, false);
    setPushRange(VK_SHADER_STAGE_VERTEX_BIT, 8);
    prepare();
}

bool AxesPipeline::createDescriptorSetLayout() {
    return replaceSetLayout({layoutBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kAllGraphics),
                             layoutBinding(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT)},
                            false);
}

void AxesPipeline::draw(VkCommandBuffer commandBuffer) {
    // The address is pushed on every draw, so blockAddress must be set before the draw is
    // recorded. The stage flags repeat those of the declared range, as Vulkan requires.
    pushConstants(commandBuffer, VK_SHADER_STAGE_VERTEX_BIT, &blockAddress, sizeof(blockAddress), 0);
    // Reads three consecutive 20-byte commands at offsets 0, 20 and 40; more than one draw per
    // call needs the multiDrawIndirect feature.
    context_.device().functions()->vkCmdDrawIndexedIndirect(commandBuffer, indirectBuffer, 0, 3, 20);
}

SceneGeometryPipeline::SceneGeometryPipeline(VulkanContext& context, PolygonMode mode, std::int32_t vertexBlob)
    : IndirectPipeline(context, vertexBlob, -1) {
    // Back-face culling is only the starting point: subclasses turn it off or make it dynamic.
    setRaster(builder, mode, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    useSceneTargets();
    setDepth(true, VK_COMPARE_OP_GREATER_OR_EQUAL, true);
    addDynamicState(VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE);
    // 128 bytes is the push-constant size that every Vulkan device must offer; a larger block
    // would depend on the device's limit.
    setPushRange(kAllGraphics, 128);
    prepare();
}

bool SceneGeometryPipeline::createDescriptorSetLayout() {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    appendSceneBindings(bindings, kAllGraphics, hasCapability(DeviceCapability::Atomic64));
    return replaceSetLayout(bindings, false);
}

CylinderPipeline::CylinderPipeline(VulkanContext& context, PolygonMode mode)
    : SceneGeometryPipeline(context, mode, 6) {
    setShapes(ProgramConstants::kCylinder);
    // Inserting at index 2 needs at least two states already in the list. Once cull mode is
    // dynamic, the back-face setting of the base is ignored and the recording must set it before
    // drawing.
    builder.dynamicStates.insert(builder.dynamicStates.begin() + 2, VK_DYNAMIC_STATE_CULL_MODE);
    prepare();
}

MeshInstancePipeline::MeshInstancePipeline(VulkanContext& context, PolygonMode mode, std::uint32_t variant)
    : SceneGeometryPipeline(context, mode, variant == 1 ? 44 : 43), variant_(variant) {
    setShapes(ProgramConstants::kMesh);
    if (variant == 1)
        VertexLayouts::positionNormal(builder, false);
    else
        VertexLayouts::ellipseRings(builder, false);
    builder.dynamicStates.insert(builder.dynamicStates.begin() + 2, VK_DYNAMIC_STATE_CULL_MODE);
    prepare();
}

PolyhedronPipeline::PolyhedronPipeline(VulkanContext& context, PolygonMode mode)
    : SceneGeometryPipeline(context, mode, 12) {
    setShapes(ProgramConstants::kMesh);
    VertexLayouts::polyhedron(builder, false);
    // Each fan is ended by the restart index, so polygons with different corner counts can share
    // one draw.
    setTopology(builder, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, true);
    builder.rasterization.cullMode = VK_CULL_MODE_NONE;
    prepare();
}

SpherePipeline::SpherePipeline(VulkanContext& context, PolygonMode mode) : SceneGeometryPipeline(context, mode, 43) {
    setShapes(ProgramConstants::kSphere);
    // A vertex is a single 32-bit integer, passed to the shader unconverted.
    builder.vertexBindings = {{0, 4, VK_VERTEX_INPUT_RATE_VERTEX}};
    builder.vertexAttributes = {{0, 0, VK_FORMAT_R32_UINT, 0}};
    builder.dynamicStates.insert(builder.dynamicStates.begin() + 2, VK_DYNAMIC_STATE_CULL_MODE);
    prepare();
}

SplatTexelPipeline::SplatTexelPipeline(VulkanContext& context, PolygonMode mode) : SpherePipeline(context, mode) {
    setFragmentBlob(49);
    // Only the two resolve slots get built, so the plain handle(), which returns the opaque slot,
    // stays null. Callers have to name the program, for example through programFor() with the
    // camera's projection.
    setPrograms({SceneProgram::SplatResolve, SceneProgram::SplatResolvePerspective});
    // Wireframe keeps the sphere topology and its per-vertex binding even where wide points are
    // supported.
    points_ = mode == PolygonMode::Fill && hasCapability(DeviceCapability::LargePoints);
    if (points_) {
        setTopology(builder, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, false);
        // One instance: the batch vertex is read once, the tile comes from the vertex index.
        builder.vertexBindings = {{0, 4, VK_VERTEX_INPUT_RATE_INSTANCE}};
        // Needed only on this path, as the sphere constructor has already prepared the builder and
        // the point setup edits it again.
        prepare();
    }
}

bool SplatTexelPipeline::createDescriptorSetLayout() {
    // This set replaces the scene set of the base class entirely, so the descriptors pushed for
    // the other sphere programs do not fit this layout.
    std::vector<VkDescriptorSetLayoutBinding> bindings{
        layoutBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kAllGraphics),
        layoutBinding(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kAllGraphics)};
    for (std::uint32_t b : {kPixelsBinding, kAtomsBinding, kBondsBinding})
        bindings.push_back(layoutBinding(b, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT));
    return replaceSetLayout(bindings, false);
}

SurfacePipeline::SurfacePipeline(VulkanContext& context, PolygonMode mode) : SceneGeometryPipeline(context, mode, -1) {
    setShapes(ProgramConstants::kMesh);
    VertexLayouts::positionNormal(builder, false);
    builder.rasterization.cullMode = VK_CULL_MODE_NONE;
    // With culling off, the winding only decides which side the fragment shader sees as
    // front-facing.
    builder.rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
    prepare();
}

void SurfacePipeline::draw(VkCommandBuffer commandBuffer) {
    // Stride 16 is the size of VkDrawIndirectCommand, so the two commands are read at offsets 0
    // and 16. The inherited indirectOffset and drawCount are not used here.
    context_.device().functions()->vkCmdDrawIndirect(commandBuffer, indirectBuffer, 0, 2, 16);
}
