#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string_view>
#include <vector>

class VulkanContext;

// SPIR-V words of one built-in shader program and its place in the built-in table.
struct ShaderCode {
    std::vector<std::uint32_t> words;
    std::uint32_t index = 0;
};

// The program compiled from resources/shaders/<name> at build time; empty when there is none.
ShaderCode builtInShaderCode(std::string_view name);
// The names of every built-in program, in the table's order.
std::vector<std::string_view> builtInShaderCodeNames();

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
