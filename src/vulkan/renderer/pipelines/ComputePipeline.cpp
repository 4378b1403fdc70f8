/*
 * Holds what the compute pipelines have in common: building the layouts, the whole program and its
 * specialised copies, and recording binds, pushes and dispatches. createAll() runs the steps in
 * the order they depend on each other: shader module, descriptor-set layout, then pipeline layout
 * and pipelines. While recording, a caller sets the group counts and fills pushData, binds the
 * whole program or a copy, and dispatches. A copy that is absent or failed to compile falls back
 * to the whole program, so the copies affect speed and not whether a dispatch can run.
 */
#include "vulkan/renderer/pipelines/ComputePipeline.h"

#include "environment/Logging.h"
#include "scene/ParallelChunks.h"
#include "vulkan/PipelineCache.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanResult.h"
#include "vulkan/renderer/pipelines/DescriptorLayouts.h"
#include "vulkan/renderer/pipelines/ShaderBlobs.h"

#include <QVulkanFunctions>

#include <algorithm>
#include <fmt/format.h>

// For 1920 x 1080 and groups of 16 x 16 this gives 120 x 68: 1095 / 16 rounds down to 68. The
// components of `local` must not be zero, as they are divisors.
bool computeGroupCounts(std::uint32_t width, std::uint32_t height, const std::array<std::uint32_t, 3>& local,
                        const std::uint32_t (&maxGroups)[3], std::array<std::uint32_t, 3>& groups) {
    // Widened to 64 bits so that adding local - 1 to an extent near the 32-bit limit does not
    // wrap.
    const std::uint64_t x = (std::uint64_t(width) + local[0] - 1) / local[0];
    const std::uint64_t y = (std::uint64_t(height) + local[1] - 1) / local[1];
    if (x * y == 0) return false;
    // A clamped axis no longer covers the whole extent; the function still returns true then.
    groups[0] = static_cast<std::uint32_t>(std::min<std::uint64_t>(x, maxGroups[0]));
    groups[1] = static_cast<std::uint32_t>(std::min<std::uint64_t>(y, maxGroups[1]));
    groups[2] = maxGroups[2] != 0 ? 1 : 0;
    return true;
}

ComputePipeline::ComputePipeline(VulkanContext& context, std::int32_t blob, std::array<std::uint32_t, 3> workgroup,
                                 std::uint32_t pushBytes)
    : context_(context), module_(context, rendererShaderCode(blob)), blob_(blob), workgroup_(workgroup) {
    pushRanges_ = {VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, pushBytes}};
    layoutInfo_.pushConstantRangeCount = 1;
    layoutInfo_.pPushConstantRanges = pushRanges_.data();
}

// The derived part is already gone here, so the virtual destroyDescriptorSetLayout() that
// release() calls resolves to the version of this class.
ComputePipeline::~ComputePipeline() { release(); }

void ComputePipeline::destroyDescriptorSetLayout() { destroyDescriptorLayout(context_, setLayout_); }

// The old layout goes first, so on failure the pipeline has none. create() reads setLayout_ only
// while it has no pipeline layout; bindings changed after that take effect once release() has
// dropped the old one.
bool ComputePipeline::replaceSetLayout(std::initializer_list<std::pair<std::uint32_t, VkDescriptorType>> bindings) {
    destroyDescriptorSetLayout();
    std::vector<VkDescriptorSetLayoutBinding> list;
    for (const auto& [binding, type] : bindings) list.push_back(layoutBinding(binding, type, VK_SHADER_STAGE_COMPUTE_BIT));
    VkResult result = VK_SUCCESS;
    setLayout_ = createPushDescriptorLayout(context_, list, result);
    if (!setLayout_) {
        qCWarning(logCategoryVulkan(), "vkCreateDescriptorSetLayout returned %s", vkResultName(result));
        return false;
    }
    return true;
}

bool ComputePipeline::create() {
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (!f) return false;
    VkDevice device = context_.device().device();
    // A layout from an earlier call is kept, which also lets create() be tried again after only
    // the pipeline failed.
    if (!layout_) {
        layoutInfo_.pushConstantRangeCount = static_cast<std::uint32_t>(pushRanges_.size());
        layoutInfo_.pPushConstantRanges = pushRanges_.data();
        // A pipeline without descriptors, which reaches its buffers through pushed addresses, gets
        // a layout with no sets.
        layoutInfo_.setLayoutCount = setLayout_ ? 1 : 0;
        layoutInfo_.pSetLayouts = setLayout_ ? &setLayout_ : nullptr;
        const VkResult result = f->vkCreatePipelineLayout(device, &layoutInfo_, nullptr, &layout_);
        if (result != VK_SUCCESS) {
            layout_ = VK_NULL_HANDLE;
            context_.instance().addError(
                fmt::format("vkCreatePipelineLayout() failed and returned {:s}.", vkResultName(result)));
            return false;
        }
    }
    if (module_.handle()) {
        stage_ = VkPipelineShaderStageCreateInfo{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        stage_.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        stage_.module = module_.handle();
        stage_.pName = "main";
    }
    pipelineInfo_.stage = stage_;
    pipelineInfo_.layout = layout_;
    const VkResult result =
        f->vkCreateComputePipelines(device, context_.pipelineCache().handle(), 1, &pipelineInfo_, nullptr, &pipeline_);
    if (result != VK_SUCCESS) {
        pipeline_ = VK_NULL_HANDLE;
        context_.instance().addError(
            fmt::format("vkCreateComputePipelines() failed and returned {:s}.", vkResultName(result)));
        return false;
    }
    // The copies start from pipelineInfo_, so they are rebuilt only after its stage and layout are
    // filled in and the whole program has compiled.
    destroyVariants();
    createVariants();
    return true;
}

void ComputePipeline::createVariants() {
    QVulkanDeviceFunctions* f = context_.device().functions();
    const VkDevice device = context_.device().device();
    const VkPipelineCache cache = context_.pipelineCache().handle();
    const std::size_t count = variantFeatures_.size();
    variants_.assign(count, VK_NULL_HANDLE);
    // Maps specialization constant 0 to the single 32-bit word at offset 0 of each copy's data.
    const VkSpecializationMapEntry entry{0, 0, sizeof(std::uint32_t)};
    // Sized up front because the create infos keep pointers to the elements; growing the vector
    // later would leave them dangling. The feature words are pointed to as well and must not
    // change during the compilation.
    std::vector<VkSpecializationInfo> specializations(count);
    std::vector<VkComputePipelineCreateInfo> infos(count, pipelineInfo_);
    for (std::size_t i = 0; i < count; ++i) {
        specializations[i] = VkSpecializationInfo{1, &entry, sizeof(std::uint32_t), &variantFeatures_[i]};
        infos[i].stage.pSpecializationInfo = &specializations[i];
    }
    // Each copy compiles for milliseconds on a software device: a few threads share them.
    forEachChunk(count, 3, [&](std::size_t begin, std::size_t end, std::size_t) {
        // Each index writes only its own element of variants_, so the threads need no lock for the
        // results. The locals are captured by reference, which requires all chunks to finish
        // before this function returns.
        for (std::size_t i = begin; i < end; ++i)
            // A copy that fails leaves its dispatches to the whole program.
            if (f->vkCreateComputePipelines(device, cache, 1, &infos[i], nullptr, &variants_[i]) != VK_SUCCESS)
                variants_[i] = VK_NULL_HANDLE;
    });
}

void ComputePipeline::destroyVariants() {
    QVulkanDeviceFunctions* f = context_.device().functions();
    for (VkPipeline variant : variants_)
        if (f && variant) f->vkDestroyPipeline(context_.device().device(), variant, nullptr);
    variants_.clear();
}

// The whole word must match: a copy with more or fewer feature bits is not taken as a substitute.
// The result is also null for a copy that failed to compile.
VkPipeline ComputePipeline::variantHandle(std::uint32_t features) const {
    // Bounded by both lists, since a derived class may replace the feature words after the copies
    // were made.
    for (std::size_t i = 0; i < variants_.size() && i < variantFeatures_.size(); ++i)
        if (variantFeatures_[i] == features) return variants_[i];
    return VK_NULL_HANDLE;
}

// No submitted work may still use these objects. The handles are cleared at the end, so a second
// call, such as the destructor's, destroys nothing twice, and create() sees that it must build a
// new layout.
void ComputePipeline::release() {
    destroyVariants();
    destroyDescriptorSetLayout();
    module_.destroy();
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (f && pipeline_) f->vkDestroyPipeline(context_.device().device(), pipeline_, nullptr);
    if (f && layout_) f->vkDestroyPipelineLayout(context_.device().device(), layout_, nullptr);
    pipeline_ = VK_NULL_HANDLE;
    layout_ = VK_NULL_HANDLE;
}

// Stops at the first step that fails; whatever was made by then stays until release().
bool ComputePipeline::createAll() {
    // Assigning through the ShaderCode base replaces only the code and leaves the module's other
    // members as they are.
    if (module_.words.empty()) static_cast<ShaderCode&>(module_) = rendererShaderCode(blob_);
    return module_.create() && createDescriptorSetLayout() && create();
}

// Changes only the number and the code. An existing pipeline keeps running the old program until
// module and pipeline are created again.
void ComputePipeline::setShaderBlob(std::int32_t blob) {
    blob_ = blob;
    static_cast<ShaderCode&>(module_) = rendererShaderCode(blob);
}

void ComputePipeline::setGroupCounts(std::uint32_t width, std::uint32_t height) {
    computeGroupCounts(width, height, workgroup_, context_.physicalDevice().properties.limits.maxComputeWorkGroupCount,
                       groups_);
}

void ComputePipeline::bind(VkCommandBuffer commandBuffer) const {
    context_.device().functions()->vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
}

// A caller need not know which copies exist, but a word that matches none runs the larger program
// without any notice.
void ComputePipeline::bindFeatures(VkCommandBuffer commandBuffer, std::uint32_t features) const {
    const VkPipeline variant = variantHandle(features);
    context_.device().functions()->vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE,
                                                     variant ? variant : pipeline_);
}

void ComputePipeline::dispatch(VkCommandBuffer commandBuffer) {
    // The push size is read from pushData, so it must not exceed that array's 128 bytes. The
    // values are copied while recording, so pushData may be changed for the next dispatch right
    // away.
    if (pushBeforeDispatch_) pushConstants(commandBuffer, pushData.data(), pushRanges_.front().size, 0);
    // With a zero base this is the same as a plain vkCmdDispatch, and the pipeline needs no
    // dispatch-base flag.
    context_.device().functions()->vkCmdDispatchBase(commandBuffer, 0, 0, 0, groups_[0], groups_[1], groups_[2]);
}

// Writes go straight into the command buffer, with no descriptor pool or set to manage. The layout
// made here has a single set, so `set` has to be 0.
void ComputePipeline::pushDescriptorSet(VkCommandBuffer commandBuffer, std::uint32_t count,
                                        const VkWriteDescriptorSet* writes, std::uint32_t set) const {
    context_.device().table().vkCmdPushDescriptorSetKHR(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, layout_, set,
                                                        count, writes);
}

void ComputePipeline::pushConstants(VkCommandBuffer commandBuffer, const void* data, std::uint32_t size,
                                    std::uint32_t offset) const {
    context_.device().functions()->vkCmdPushConstants(commandBuffer, layout_, VK_SHADER_STAGE_COMPUTE_BIT, offset,
                                                      size, data);
}
