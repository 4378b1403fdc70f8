#pragma once

#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/ShaderModule.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

class VulkanContext;

// Everything vkCreateGraphicsPipelines is given. The records point into the vectors and
// into each other; prepare() renews those pointers after an edit.
struct GraphicsPipelineBuilder {
    VkGraphicsPipelineCreateInfo pipeline{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    VkPipelineDepthStencilStateCreateInfo depthStencil{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo inputAssembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    VkPipelineRasterizationStateCreateInfo rasterization{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    VkSpecializationInfo specialization{};
    VkSpecializationMapEntry specializationEntry{};
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    std::vector<VkDynamicState> dynamicStates;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkPushConstantRange> pushRanges;
    std::vector<VkVertexInputBindingDescription> vertexBindings;
    std::vector<VkVertexInputAttributeDescription> vertexAttributes;
    std::vector<VkFormat> colorFormats;
    std::uint32_t specializationValue = 1;
};

// The base of every graphics pipeline of the scene: a subclass fills the builder in its
// constructor, create() makes the pipeline for dynamic rendering, release() drops the
// device objects and leaves the builder as it was, so that create() can run again.
// Created and released on the GUI thread while nothing records; bound by the recording.
class GraphicsPipeline {
public:
    static constexpr VkShaderStageFlags kAllGraphics = VK_SHADER_STAGE_ALL_GRAPHICS;

    GraphicsPipeline(VulkanContext& context, std::int32_t vertexBlob, std::int32_t fragmentBlob);
    virtual ~GraphicsPipeline();
    GraphicsPipeline(const GraphicsPipeline&) = delete;
    GraphicsPipeline& operator=(const GraphicsPipeline&) = delete;

    virtual void bind(VkCommandBuffer commandBuffer) const;
    virtual void draw(VkCommandBuffer commandBuffer) = 0;
    virtual void pushConstants(VkCommandBuffer commandBuffer, VkShaderStageFlags stages, const void* data,
                               std::uint32_t size, std::uint32_t offset) const;
    // The class's push-descriptor set layout as the pipeline layout's only set; true for
    // classes without one.
    virtual bool createDescriptorSetLayout();

    void setDefaults();
    void prepare();
    // Shader modules from the blobs, the layout when missing, then the pipeline.
    bool create();
    bool createLayout();
    void setShaderStages();
    void release();

    void setVertexBlob(std::int32_t blob);
    void setFragmentBlob(std::int32_t blob);
    std::int32_t vertexBlob() const { return vertexBlob_; }
    std::int32_t fragmentBlob() const { return fragmentBlob_; }
    void setSampleCount(VkSampleCountFlagBits samples) { builder.multisample.rasterizationSamples = samples; }
    // Colour attachments for colour, scene colour and entity id, blending off.
    void setOpaqueAttachments();

    VkPipeline handle() const { return pipeline_; }
    VkPipelineLayout layout() const { return layout_; }
    VkDescriptorSetLayout setLayout() const { return setLayout_; }

    // Edited by subclasses and by owners between construction and create().
    GraphicsPipelineBuilder builder;

protected:
    // The three scene attachments (A2B10G10R10 twice, R32_UINT) and D32 depth.
    void useSceneTargets();
    void setVertexLayout(std::vector<VkVertexInputBindingDescription> bindings,
                         std::vector<VkVertexInputAttributeDescription> attributes);
    void setPushRange(VkShaderStageFlags stages, std::uint32_t size);
    void addDynamicState(VkDynamicState state) { builder.dynamicStates.push_back(state); }
    // Reversed depth: test, write and bounds as given, compare GREATER_OR_EQUAL unless told.
    void setDepth(bool write, VkCompareOp compare, bool bounds);
    // Stores a new set layout made from the bindings and points the pipeline layout at it.
    bool replaceSetLayout(const std::vector<VkDescriptorSetLayoutBinding>& bindings, bool formatWithStop);
    bool hasCapability(DeviceCapability id) const;

    VulkanContext& context_;

private:
    bool createModule(ShaderModule& module, std::int32_t blob);

    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
    ShaderModule vertex_;
    ShaderModule fragment_;
    std::int32_t vertexBlob_;
    std::int32_t fragmentBlob_;
};
