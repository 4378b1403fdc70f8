/*
 * Builds and destroys the descriptor set layouts that pipelines push their descriptors through,
 * and collects the bindings that go into them. Callers gather bindings in a vector with
 * layoutBinding and appendSceneBindings, turn it into a layout, and own the handle until they pass
 * it to destroyDescriptorLayout.
 */
#include "vulkan/renderer/pipelines/DescriptorLayouts.h"

#include "vulkan/VulkanContext.h"

#include <QVulkanFunctions>

VkDescriptorSetLayoutBinding layoutBinding(std::uint32_t binding, VkDescriptorType type, VkShaderStageFlags stages) {
    return VkDescriptorSetLayoutBinding{binding, type, 1, stages, nullptr};
}

VkDescriptorSetLayout createPushDescriptorLayout(VulkanContext& context,
                                                 const std::vector<VkDescriptorSetLayoutBinding>& bindings,
                                                 VkResult& result) {
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // With this flag descriptors are recorded straight into the command buffer; no descriptor set
    // may be allocated from such a layout.
    info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    QVulkanDeviceFunctions* f = context.device().functions();
    // Missing device functions are reported as an initialisation failure, so a caller that gets a
    // null handle also finds an error in result.
    result = f ? f->vkCreateDescriptorSetLayout(context.device().device(), &info, nullptr, &layout)
               : VK_ERROR_INITIALIZATION_FAILED;
    return result == VK_SUCCESS ? layout : VK_NULL_HANDLE;
}

void destroyDescriptorLayout(VulkanContext& context, VkDescriptorSetLayout& layout) {
    if (!layout) return;
    if (QVulkanDeviceFunctions* f = context.device().functions())
        f->vkDestroyDescriptorSetLayout(context.device().device(), layout, nullptr);
    // Nulling the caller's handle makes a second call do nothing.
    layout = VK_NULL_HANDLE;
}

void appendSceneBindings(std::vector<VkDescriptorSetLayoutBinding>& bindings, VkShaderStageFlags uniformStages,
                         bool atomic64) {
    bindings.push_back(layoutBinding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniformStages));
    bindings.push_back(layoutBinding(4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniformStages));
    for (std::uint32_t b : {5u, 6u, 7u})
        bindings.push_back(layoutBinding(b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT));
    if (!atomic64)
        bindings.push_back(layoutBinding(30, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT));
}
