/*
 * Configures, builds and binds a graphics pipeline for dynamic rendering, as a single copy or as
 * one per scene program. The constructor fills the builder with defaults, the setters change it,
 * and create() makes the shader modules, the pipeline layout and then the pipelines. The builder's
 * Vulkan structures hold raw pointers into its own vectors, so prepare() has to run after a vector
 * changes and before Vulkan reads them. Push ranges and the descriptor set layout must be in place
 * before create(), which keeps a pipeline layout that already exists.
 */
#include "vulkan/renderer/pipelines/GraphicsPipeline.h"

#include "environment/Logging.h"
#include "vulkan/PipelineCache.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanResult.h"
#include "vulkan/renderer/pipelines/DescriptorLayouts.h"
#include "vulkan/renderer/pipelines/ShaderBlobs.h"

#include <QVulkanFunctions>

#include <algorithm>
#include <fmt/format.h>

namespace {

constexpr VkColorComponentFlags kRgba =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

// The fragment programs that read the 64-bit atomics work-around constant.
bool takesAtomicWorkaround(std::int32_t blob) {
    // Blobs from 46 up all count, so a fragment program given a higher number receives the
    // constant too; Vulkan ignores an entry whose ID the shader does not declare.
    return blob == 14 || blob == 20 || blob == 34 || blob == 42 || blob >= 46;
}

} // namespace

GraphicsPipeline::GraphicsPipeline(VulkanContext& context, std::int32_t vertexBlob, std::int32_t fragmentBlob)
    : context_(context), vertex_(context, rendererShaderCode(vertexBlob)),
      fragment_(context, rendererShaderCode(fragmentBlob)), vertexBlob_(vertexBlob), fragmentBlob_(fragmentBlob) {
    setDefaults();
}

// The context has to outlive the pipeline, because release() destroys the handles through the
// context's device.
GraphicsPipeline::~GraphicsPipeline() { release(); }

// Resets the builder to a filled, unculled triangle list with one sample, depth testing and alpha
// blending. The attachment formats are left empty, so the targets must be named before create().
void GraphicsPipeline::setDefaults() {
    GraphicsPipelineBuilder& b = builder;
    b.vertexBindings.clear();
    b.vertexAttributes.clear();
    b.inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    b.inputAssembly.primitiveRestartEnable = VK_FALSE;
    // Only the counts are given, since viewport and scissor are dynamic states set while
    // recording.
    b.viewport.viewportCount = 1;
    b.viewport.scissorCount = 1;
    b.rasterization.depthClampEnable = VK_FALSE;
    b.rasterization.rasterizerDiscardEnable = VK_FALSE;
    b.rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    b.rasterization.cullMode = VK_CULL_MODE_NONE;
    b.rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
    b.rasterization.depthBiasEnable = VK_FALSE;
    b.rasterization.lineWidth = 1.0f;
    b.multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    b.multisample.sampleShadingEnable = VK_FALSE;
    b.multisample.alphaToCoverageEnable = VK_FALSE;
    b.depthStencil.depthTestEnable = VK_TRUE;
    b.depthStencil.depthWriteEnable = VK_TRUE;
    b.depthStencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    b.depthStencil.depthBoundsTestEnable = VK_FALSE;
    b.depthStencil.stencilTestEnable = VK_FALSE;
    b.depthStencil.front.compareOp = VK_COMPARE_OP_ALWAYS;
    b.depthStencil.back.compareOp = VK_COMPARE_OP_ALWAYS;
    b.depthStencil.minDepthBounds = 0.0f;
    b.depthStencil.maxDepthBounds = 1.0f;
    b.colorBlend.logicOpEnable = VK_FALSE;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    // Colour is mixed by the source's alpha while the target's alpha is replaced: a fragment of
    // alpha 0.25 gives a quarter of its colour plus three quarters of the target's, and stores
    // 0.25.
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = kRgba;
    b.blendAttachments = {blend};
    std::fill(std::begin(b.colorBlend.blendConstants), std::end(b.colorBlend.blendConstants), 1.0f);
    b.dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    b.pushRanges.clear();
    b.colorFormats.clear();
    b.rendering.depthAttachmentFormat = VK_FORMAT_UNDEFINED;
    b.rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;
    b.specializationValue = 1;
    prepare();
}

// Copies the sizes and data pointers of the builder's vectors into the create-info structures.
// Growing or assigning a vector can move its storage and leave the old pointers dangling, which is
// why the setters that touch one end with this call. It also writes back constant 0 and the
// current layout_.
void GraphicsPipeline::prepare() {
    GraphicsPipelineBuilder& b = builder;
    b.vertexInput.vertexBindingDescriptionCount = static_cast<std::uint32_t>(b.vertexBindings.size());
    b.vertexInput.pVertexBindingDescriptions = b.vertexBindings.data();
    b.vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(b.vertexAttributes.size());
    b.vertexInput.pVertexAttributeDescriptions = b.vertexAttributes.data();
    b.colorBlend.attachmentCount = static_cast<std::uint32_t>(b.blendAttachments.size());
    b.colorBlend.pAttachments = b.blendAttachments.data();
    b.dynamicState.dynamicStateCount = static_cast<std::uint32_t>(b.dynamicStates.size());
    b.dynamicState.pDynamicStates = b.dynamicStates.data();
    b.layout.pushConstantRangeCount = static_cast<std::uint32_t>(b.pushRanges.size());
    b.layout.pPushConstantRanges = b.pushRanges.data();
    b.rendering.colorAttachmentCount = static_cast<std::uint32_t>(b.colorFormats.size());
    b.rendering.pColorAttachmentFormats = b.colorFormats.data();
    constexpr std::uint32_t word = sizeof(std::uint32_t);
    // Constant n is the word at byte 4n, so constant 3, the projection, is read from byte 12.
    // setShaderStages() selects a consecutive run of these entries and depends on their order.
    b.specializationEntries = {{{0, 0, word}, {1, word, word}, {2, 2 * word, word}, {3, 3 * word, word}}};
    b.specializationData[0] = b.specializationValue;
    b.specialization.pData = b.specializationData.data();
    b.vertexSpecialization.pData = b.specializationData.data();
    b.pipeline.pNext = &b.rendering;
    b.pipeline.stageCount = static_cast<std::uint32_t>(b.stages.size());
    b.pipeline.pStages = b.stages.data();
    b.pipeline.pVertexInputState = &b.vertexInput;
    b.pipeline.pInputAssemblyState = &b.inputAssembly;
    b.pipeline.pViewportState = &b.viewport;
    b.pipeline.pRasterizationState = &b.rasterization;
    b.pipeline.pMultisampleState = &b.multisample;
    b.pipeline.pDepthStencilState = &b.depthStencil;
    b.pipeline.pColorBlendState = &b.colorBlend;
    b.pipeline.pDynamicState = &b.dynamicState;
    b.pipeline.layout = layout_;
}

bool GraphicsPipeline::createModule(ShaderModule& module, std::int32_t blob) {
    if (blob == kNoShader) return true;
    // The code is loaded again if the module holds none, for instance when create() follows a
    // state in which the words were dropped.
    if (module.words.empty()) static_cast<ShaderCode&>(module) = rendererShaderCode(blob);
    return module.create();
}

// The order matters: the stages need the module handles, and prepare() copies layout_ into the
// pipeline info, so both come before the first specialise(). The descriptor set layout is not made
// here; createLayout() takes whatever setLayout_ holds. After a failure, what was already made
// stays until release().
bool GraphicsPipeline::create() {
    if (!createModule(vertex_, vertexBlob_) || !createModule(fragment_, fragmentBlob_)) return false;
    if (!layout_ && !createLayout()) return false;
    if (!vertex_.handle() || !fragment_.handle()) return false;
    // Without programs there is one pipeline, in slot 0; otherwise each program's enum value is
    // its slot.
    if (programs_.empty()) {
        specialise(nullptr);
        return createPipeline(pipelines_[0]);
    }
    for (const SceneProgram program : programs_) {
        specialise(&program);
        if (!createPipeline(pipelines_[static_cast<std::size_t>(program)])) return false;
    }
    // The builder is left as the first program was built.
    specialise(programs_.data());
    return true;
}

// Sets constants 1 to 3 for one program, then rebuilds the stages that refer to them. Null leaves
// those constants alone, as a pipeline without programs does not pass them on.
void GraphicsPipeline::specialise(const SceneProgram* program) {
    using namespace ProgramConstants;
    if (program) {
        const bool perspective = isPerspectiveProgram(*program);
        const bool splat = *program == SceneProgram::SplatResolve || *program == SceneProgram::SplatResolvePerspective;
        const bool transparent = *program == SceneProgram::Transparent || *program == SceneProgram::TransparentPerspective;
        // A program with a perspective copy is the orthographic one, and the splat resolve is
        // always built for one projection; the others leave the projection to the camera.
        const bool perProjection = splat || perspective || holds(perspectiveProgram(*program));
        builder.specializationData[1] = splat ? kSplat : shapes_;
        builder.specializationData[2] = transparent ? kTransparentSequence : kOpaqueSequence;
        // 0 stands for no fixed projection and makes setShaderStages() leave constant 3 out. A
        // Transparent program gets kOrthographic if its perspective copy is also in programs_, and
        // 0 if it is not.
        builder.specializationData[3] = !perProjection ? 0u : perspective ? kPerspective : kOrthographic;
    }
    // The stages come first because this call refills their vector, whose size and address
    // prepare() then reads.
    setShaderStages();
    prepare();
}

bool GraphicsPipeline::createPipeline(VkPipeline& pipeline) {
    QVulkanDeviceFunctions* f = context_.device().functions();
    const VkResult result = f->vkCreateGraphicsPipelines(context_.device().device(), context_.pipelineCache().handle(),
                                                         1, &builder.pipeline, nullptr, &pipeline);
    if (result != VK_SUCCESS) {
        // A null handle keeps release() from destroying a pipeline that was not made.
        pipeline = VK_NULL_HANDLE;
        qCWarning(logCategoryVulkan(), "vkCreateGraphicsPipelines() returned %s.", vkResultName(result));
        return false;
    }
    return true;
}

bool GraphicsPipeline::createLayout() {
    // Brings the push ranges in the layout info up to date before Vulkan reads them.
    prepare();
    // A null setLayout_ gives a layout with push constants alone. The info keeps the address of
    // the member itself, which release() clears again.
    builder.layout.setLayoutCount = setLayout_ ? 1 : 0;
    builder.layout.pSetLayouts = setLayout_ ? &setLayout_ : nullptr;
    QVulkanDeviceFunctions* f = context_.device().functions();
    const VkResult result = f ? f->vkCreatePipelineLayout(context_.device().device(), &builder.layout, nullptr, &layout_)
                              : VK_ERROR_INITIALIZATION_FAILED;
    if (result != VK_SUCCESS) {
        layout_ = VK_NULL_HANDLE;
        qCWarning(logCategoryVulkan(), "vkCreatePipelineLayout() returned %s", vkResultName(result));
        return false;
    }
    builder.pipeline.layout = layout_;
    return true;
}

void GraphicsPipeline::setShaderStages() {
    GraphicsPipelineBuilder& b = builder;
    b.stages.clear();
    const bool workaround =
        hasCapability(DeviceCapability::IntelMesaAtomic64Fix) && takesAtomicWorkaround(fragmentBlob_);
    const bool programs = !programs_.empty();
    // Constants 1 and 2 follow constant 0 in the entries and the data, and the projection of a
    // program built for one follows them, in both stages; the other programs leave it to the
    // camera.
    const bool projection = programs && b.specializationData[3] != 0;
    // Constant 0 is the first entry, so starting one later drops it. With programs and a
    // projection, the workaround takes four entries from entry 0; without it, three are taken from
    // entry 1.
    b.specialization.pMapEntries = b.specializationEntries.data() + (workaround ? 0 : 1);
    b.specialization.mapEntryCount = (workaround ? 1u : 0u) + (programs ? 2u : 0u) + (projection ? 1u : 0u);
    // The size counts from the start of the data even when constant 0 is skipped: constants 1 and
    // 2 end at byte 12, so three words are needed, and the projection makes it 16 bytes.
    b.specialization.dataSize = (programs ? (projection ? 4 : 3) : 1) * sizeof(std::uint32_t);
    // The vertex stage takes no constant 0, as the workaround concerns fragment programs; its data
    // still starts at word 0 because the entries' offsets do.
    b.vertexSpecialization.pMapEntries = b.specializationEntries.data() + 1;
    b.vertexSpecialization.mapEntryCount = projection ? 3 : 2;
    b.vertexSpecialization.dataSize = (projection ? 4 : 3) * sizeof(std::uint32_t);
    auto add = [&](const ShaderModule& module, VkShaderStageFlagBits stage, const VkSpecializationInfo* constants) {
        // A stage without code is left out of the pipeline.
        if (module.words.empty()) return;
        VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage = stage;
        info.module = module.handle();
        info.pName = "main";
        info.pSpecializationInfo = constants;
        b.stages.push_back(info);
    };
    add(vertex_, VK_SHADER_STAGE_VERTEX_BIT, programs ? &b.vertexSpecialization : nullptr);
    add(fragment_, VK_SHADER_STAGE_FRAGMENT_BIT, b.specialization.mapEntryCount > 0 ? &b.specialization : nullptr);
}

// Destroys the Vulkan objects and nulls their handles, but keeps the rest of the configuration for
// another create(). The GPU must have finished with the pipelines. The descriptor set layout goes
// too, so a pipeline with descriptors has to build it again first.
void GraphicsPipeline::release() {
    destroyDescriptorLayout(context_, setLayout_);
    vertex_.destroy();
    fragment_.destroy();
    QVulkanDeviceFunctions* f = context_.device().functions();
    for (VkPipeline& pipeline : pipelines_) {
        if (f && pipeline) f->vkDestroyPipeline(context_.device().device(), pipeline, nullptr);
        pipeline = VK_NULL_HANDLE;
    }
    if (f && layout_) f->vkDestroyPipelineLayout(context_.device().device(), layout_, nullptr);
    layout_ = VK_NULL_HANDLE;
    builder.pipeline.layout = VK_NULL_HANDLE;
    builder.layout.setLayoutCount = 0;
    builder.layout.pSetLayouts = nullptr;
    // The stage infos still name the modules destroyed above; the next specialise() fills in new
    // ones.
    for (VkPipelineShaderStageCreateInfo& stage : builder.stages) stage.module = VK_NULL_HANDLE;
}

bool GraphicsPipeline::holds(SceneProgram program) const {
    return std::find(programs_.begin(), programs_.end(), program) != programs_.end();
}

// Picks the perspective copy for projection type 1 if this pipeline was built with it; otherwise
// the program asked for is kept and has to serve that projection itself.
SceneProgram GraphicsPipeline::programFor(SceneProgram program, std::uint32_t projectionType) const {
    const SceneProgram perspective = perspectiveProgram(program);
    return projectionType == 1 && holds(perspective) ? perspective : program;
}

void GraphicsPipeline::bind(VkCommandBuffer commandBuffer) const { bind(commandBuffer, SceneProgram::Opaque); }

void GraphicsPipeline::bind(VkCommandBuffer commandBuffer, SceneProgram program) const {
    context_.device().functions()->vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, handle(program));
}

// Vulkan requires the stages and bytes to match the range declared through setPushRange(), with
// offset and size in multiples of four.
void GraphicsPipeline::pushConstants(VkCommandBuffer commandBuffer, VkShaderStageFlags stages, const void* data,
                                     std::uint32_t size, std::uint32_t offset) const {
    context_.device().functions()->vkCmdPushConstants(commandBuffer, layout_, stages, offset, size, data);
}

// Without descriptors there is nothing to build: setLayout_ stays null and createLayout() then
// asks for no set layouts.
bool GraphicsPipeline::createDescriptorSetLayout() { return true; }

// Replaces only the code part of the module. Pipelines already built keep their old program, so
// the change shows after the next create().
void GraphicsPipeline::setVertexBlob(std::int32_t blob) {
    vertexBlob_ = blob;
    static_cast<ShaderCode&>(vertex_) = rendererShaderCode(blob);
}

void GraphicsPipeline::setFragmentBlob(std::int32_t blob) {
    fragmentBlob_ = blob;
    static_cast<ShaderCode&>(fragment_) = rendererShaderCode(blob);
}

// Turns blending off for each colour target. The count comes from colorFormats, so the formats
// have to be set first; on the default state, which has none, this would leave no blend
// attachments.
void GraphicsPipeline::setOpaqueAttachments() {
    VkPipelineColorBlendAttachmentState opaque{};
    opaque.blendEnable = VK_FALSE;
    opaque.colorWriteMask = kRgba;
    builder.blendAttachments.assign(builder.colorFormats.size(), opaque);
    prepare();
}

// Removes the fourth target, the R32_SFLOAT one that useSceneTargets() adds, so it has to be
// called after that. The minimum stops resize() from growing a shorter list: four formats become
// three, while two stay two.
void GraphicsPipeline::dropEyeDepthTarget() {
    builder.colorFormats.resize(std::min<std::size_t>(builder.colorFormats.size(), 3));
    builder.blendAttachments.resize(std::min(builder.blendAttachments.size(), builder.colorFormats.size()));
    prepare();
}

// Replaces the formats but not the blend states. Vulkan wants one blend state per colour format,
// so the single default one does not suffice for these four; setOpaqueAttachments() afterwards
// evens the counts.
void GraphicsPipeline::useSceneTargets() {
    builder.colorFormats = {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R32_UINT,
                            VK_FORMAT_R32_SFLOAT};
    builder.rendering.depthAttachmentFormat = VK_FORMAT_D32_SFLOAT;
    prepare();
}

void GraphicsPipeline::setVertexLayout(std::vector<VkVertexInputBindingDescription> bindings,
                                       std::vector<VkVertexInputAttributeDescription> attributes) {
    builder.vertexBindings = std::move(bindings);
    builder.vertexAttributes = std::move(attributes);
    prepare();
}

// Replaces any earlier ranges with a single one from offset 0. It takes effect only in a pipeline
// layout made afterwards.
void GraphicsPipeline::setPushRange(VkShaderStageFlags stages, std::uint32_t size) {
    builder.pushRanges = {VkPushConstantRange{stages, 0, size}};
    prepare();
}

// Changes plain fields of a structure the pipeline info already points to, so no prepare() is
// needed.
void GraphicsPipeline::setDepth(bool write, VkCompareOp compare, bool bounds) {
    builder.depthStencil.depthTestEnable = VK_TRUE;
    builder.depthStencil.depthWriteEnable = write ? VK_TRUE : VK_FALSE;
    builder.depthStencil.depthCompareOp = compare;
    // The bounds (0 to 1) pass every depth; they are tested only where the device allows it.
    builder.depthStencil.depthBoundsTestEnable =
        bounds && context_.physicalDevice().enabledFeatures.features.depthBounds ? VK_TRUE : VK_FALSE;
    builder.depthStencil.minDepthBounds = 0.0f;
    builder.depthStencil.maxDepthBounds = 1.0f;
}

// The old layout is destroyed first, so after a failure setLayout_ is null and the previous
// bindings are gone. An existing pipeline layout keeps the bindings it was made with, so call this
// before create(). formatWithStop changes only whether the warning ends in a full stop.
bool GraphicsPipeline::replaceSetLayout(const std::vector<VkDescriptorSetLayoutBinding>& bindings,
                                        bool formatWithStop) {
    destroyDescriptorLayout(context_, setLayout_);
    VkResult result = VK_SUCCESS;
    setLayout_ = createPushDescriptorLayout(context_, bindings, result);
    if (!setLayout_) {
        if (formatWithStop)
            qCWarning(logCategoryVulkan(), "%s", fmt::format("vkCreateDescriptorSetLayout returned {:s}.",
                                                             vkResultName(result)).c_str());
        else
            qCWarning(logCategoryVulkan(), "vkCreateDescriptorSetLayout returned %s", vkResultName(result));
        return false;
    }
    return true;
}

bool GraphicsPipeline::hasCapability(DeviceCapability id) const { return context_.capabilities().contains(id); }
