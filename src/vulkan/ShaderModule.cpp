/*
 * Turns SPIR-V words into a Vulkan shader module owned by this object; create() drops the earlier
 * module first, and destroy() may be repeated because it clears the handle.
 */
#include "vulkan/ShaderModule.h"

#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanResult.h"

#include <QVulkanFunctions>

#include <fmt/format.h>

ShaderModule::~ShaderModule() { destroy(); }

bool ShaderModule::create() {
    destroy();
    QVulkanDeviceFunctions* f = context_.device().functions();
    if (!f) return false;
    createInfo_ = VkShaderModuleCreateInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan takes the size in bytes, so 5 words give 20.
    createInfo_.codeSize = words.size() * sizeof(std::uint32_t);
    createInfo_.pCode = words.data();
    // Empty code never reaches the driver: the preset result sends it down the same error path as
    // a failed call.
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    if (!words.empty()) result = f->vkCreateShaderModule(context_.device().device(), &createInfo_, nullptr, &module_);
    if (result != VK_SUCCESS) {
        module_ = VK_NULL_HANDLE;
        context_.instance().addError(fmt::format("vkCreateShaderModule failed and returned {:s}.", vkResultName(result)));
        return false;
    }
    return true;
}

void ShaderModule::destroy() {
    if (!module_) return;
    if (QVulkanDeviceFunctions* f = context_.device().functions())
        f->vkDestroyShaderModule(context_.device().device(), module_, nullptr);
    module_ = VK_NULL_HANDLE;
}
