/*
 * Builds and tears down a minimal Vulkan graphics pipeline for dynamic rendering. The create step
 * fills the handles in dependency order, optional set layout, pipeline layout, then pipeline, and
 * stops at the first failure. Handles made before a failure stay in the struct, so the caller runs
 * destroy after a failed create too. Both steps need the same live context.
 */
#include "TestPipeline.h"

#include "vulkan/PipelineCache.h"

#include <QVulkanFunctions>

// Handles are overwritten without being released, so a struct that already holds a pipeline needs
// destroy first.
bool TestPipeline::create(VulkanContext& context, std::string_view vertexName, std::string_view fragmentName,
                          std::uint32_t pushBytes, bool sampler) {
    QVulkanDeviceFunctions* f = context.device().functions();
    VkDevice device = context.device().device();
    if (sampler) {
        VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        // Push descriptors are written straight into the command buffer, so no descriptor pool or
        // set is allocated; the device needs the push descriptor extension enabled.
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
        info.bindingCount = 1;
        info.pBindings = &binding;
        if (f->vkCreateDescriptorSetLayout(device, &info, nullptr, &setLayout) != VK_SUCCESS) return false;
    }
    // Vulkan wants a range size that is a multiple of 4 and not zero. With pushBytes 16 the range
    // covers bytes 0 to 15; with 0 the count below becomes 0 and this range is ignored.
    VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, pushBytes};
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = sampler ? 1 : 0;
    // Without a sampler this points at a null handle, which is not read because the count is 0.
    layoutInfo.pSetLayouts = &setLayout;
    layoutInfo.pushConstantRangeCount = pushBytes > 0 ? 1 : 0;
    layoutInfo.pPushConstantRanges = &range;
    if (f->vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout) != VK_SUCCESS) return false;

    // The modules are needed only until the pipeline has been created, so locals are enough.
    ShaderModule vertex(context, testShaderCode(vertexName));
    ShaderModule fragment(context, testShaderCode(fragmentName));
    if (!vertex.create() || !fragment.create()) return false;
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT,
                 vertex.handle(), "main", nullptr};
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT,
                 fragment.handle(), "main", nullptr};
    // No bindings or attributes: the vertex shader has to derive positions itself, for instance
    // from the vertex index.
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are still required although the viewport and scissor values are dynamic; both
    // must be set in the command buffer before drawing.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Zeroed state leaves blending off, so fragment output replaces the target; the mask 0xF
    // enables writes to R, G, B and A.
    VkPipelineColorBlendAttachmentState blendAttachment{};
    blendAttachment.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &blendAttachment;
    const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = 2;
    dynamicState.pDynamicStates = dynamic;
    const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // Stands in for a render pass, so the colour attachment used when drawing must have this same
    // format.
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamicState;
    info.layout = layout;
    return f->vkCreateGraphicsPipelines(device, context.pipelineCache().handle(), 1, &info, nullptr, &pipeline) ==
           VK_SUCCESS;
}

void TestPipeline::destroy(VulkanContext& context) {
    QVulkanDeviceFunctions* f = context.device().functions();
    VkDevice device = context.device().device();
    // The null checks let this run after a partial create, and the resets below make a second call
    // harmless. The GPU must have finished using the pipeline.
    if (pipeline) f->vkDestroyPipeline(device, pipeline, nullptr);
    if (layout) f->vkDestroyPipelineLayout(device, layout, nullptr);
    if (setLayout) f->vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    pipeline = VK_NULL_HANDLE;
    layout = VK_NULL_HANDLE;
    setLayout = VK_NULL_HANDLE;
}
