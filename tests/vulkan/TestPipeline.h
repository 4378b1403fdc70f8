#pragma once

#include "vulkan/ShaderModule.h"
#include "vulkan/VulkanContext.h"

#include <string_view>

ShaderCode testShaderCode(std::string_view name);

// A pipeline of two of the test shaders for an RGBA8 colour target, with one push
// constant range for the fragment stage and, optionally, one push-descriptor sampler.
struct TestPipeline {
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;

    bool create(VulkanContext& context, std::string_view vertex, std::string_view fragment, std::uint32_t pushBytes,
                bool sampler);
    void destroy(VulkanContext& context);
};
