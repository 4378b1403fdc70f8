#pragma once

#include "vulkan/ShaderModule.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

class VulkanContext;
class DeviceCapabilitySet;

// Groups of `local` covering `extent` (ceil per axis), each clamped to `maxGroups` of its
// axis. False, with `groups` untouched, when the extent has no area.
bool computeGroupCounts(std::uint32_t width, std::uint32_t height, const std::array<std::uint32_t, 3>& local,
                        const std::uint32_t (&maxGroups)[3], std::array<std::uint32_t, 3>& groups);

// The base of every compute pipeline of the scene. The owner creates the shader module
// and the descriptor-set layout, then create(); release() keeps the create infos, the
// push data and the code, so that the three can run again.
// Created and released on the GUI thread; recorded on the recording thread.
class ComputePipeline {
public:
    ComputePipeline(VulkanContext& context, std::int32_t blob, std::array<std::uint32_t, 3> workgroup,
                    std::uint32_t pushBytes);
    virtual ~ComputePipeline();
    ComputePipeline(const ComputePipeline&) = delete;
    ComputePipeline& operator=(const ComputePipeline&) = delete;

    virtual bool createDescriptorSetLayout() = 0;
    virtual void destroyDescriptorSetLayout();
    virtual void bind(VkCommandBuffer commandBuffer) const;
    // Binds the copy specialised to exactly `features`, or the whole program when there is none.
    void bindFeatures(VkCommandBuffer commandBuffer, std::uint32_t features) const;
    virtual void dispatch(VkCommandBuffer commandBuffer);
    virtual void pushDescriptorSet(VkCommandBuffer commandBuffer, std::uint32_t count,
                                   const VkWriteDescriptorSet* writes, std::uint32_t set) const;
    virtual void pushConstants(VkCommandBuffer commandBuffer, const void* data, std::uint32_t size,
                               std::uint32_t offset) const;

    bool create();
    void release();
    // Shader module, descriptor-set layout and pipeline, as the renderer's initialize does.
    bool createAll();

    void setShaderBlob(std::int32_t blob);
    std::int32_t shaderBlob() const { return blob_; }
    ShaderModule& shaderModule() { return module_; }
    // The group counts for an image of width x height; kept when it has no area.
    void setGroupCounts(std::uint32_t width, std::uint32_t height);
    const std::array<std::uint32_t, 3>& groupCounts() const { return groups_; }
    const std::array<std::uint32_t, 3>& workgroupSize() const { return workgroup_; }

    VkPipeline handle() const { return pipeline_; }
    VkPipelineLayout layout() const { return layout_; }
    VkDescriptorSetLayout setLayout() const { return setLayout_; }
    const VkComputePipelineCreateInfo& createInfo() const { return pipelineInfo_; }
    const VkPipelineLayoutCreateInfo& layoutInfo() const { return layoutInfo_; }
    const std::vector<VkPushConstantRange>& pushRanges() const { return pushRanges_; }
    // The specialised copies create() makes beside the whole program, by their feature words.
    const std::vector<std::uint32_t>& featureVariants() const { return variantFeatures_; }
    VkPipeline variantHandle(std::uint32_t features) const;

    std::array<std::uint8_t, 128> pushData{};

protected:
    // The bindings, all for the compute stage, as the only set of the pipeline layout.
    bool replaceSetLayout(std::initializer_list<std::pair<std::uint32_t, VkDescriptorType>> bindings);
    // Pushes the whole block before dispatching (the classes whose block is filled ahead).
    bool pushBeforeDispatch_ = false;
    // Copies of the program with specialization constant 0 set to each word: the software
    // device runs both sides of every branch, so code a dispatch cannot need must not be in
    // the program it runs. The whole program keeps the constant's default.
    std::vector<std::uint32_t> variantFeatures_;
    VulkanContext& context_;

private:
    void createVariants();
    void destroyVariants();

    VkPipeline pipeline_ = VK_NULL_HANDLE;
    std::vector<VkPipeline> variants_;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
    ShaderModule module_;
    std::int32_t blob_;
    VkComputePipelineCreateInfo pipelineInfo_{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    VkPipelineLayoutCreateInfo layoutInfo_{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    VkPipelineShaderStageCreateInfo stage_{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    std::vector<VkPushConstantRange> pushRanges_;
    std::array<std::uint32_t, 3> workgroup_;
    std::array<std::uint32_t, 3> groups_{1, 1, 1};
};
