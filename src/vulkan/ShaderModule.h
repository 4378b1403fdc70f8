#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

class VulkanContext;

// SPIR-V words of one built-in shader program and the index it is known by.
struct ShaderCode {
    std::vector<std::uint32_t> words;
    std::uint32_t index = 0;
};

// The built-in program of that index; empty code for an unknown index.
ShaderCode builtInShaderCode(std::uint32_t index);

class ShaderModule : public ShaderCode {
public:
    ShaderModule(VulkanContext& context, ShaderCode code) : ShaderCode(std::move(code)), context_(context) {}
    ~ShaderModule();
    ShaderModule(const ShaderModule&) = delete;
    ShaderModule& operator=(const ShaderModule&) = delete;

    // Replaces any module made before. A failure goes into the instance's error list.
    bool create();
    void destroy();
    VkShaderModule handle() const { return module_; }

private:
    VulkanContext& context_;
    VkShaderModule module_ = VK_NULL_HANDLE;
    VkShaderModuleCreateInfo createInfo_{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
};
