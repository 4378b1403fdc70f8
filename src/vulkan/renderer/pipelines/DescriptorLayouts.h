#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

class VulkanContext;

// One descriptor of `type` at `binding` for `stages`.
VkDescriptorSetLayoutBinding layoutBinding(std::uint32_t binding, VkDescriptorType type, VkShaderStageFlags stages);

// A push-descriptor set layout of the bindings; null on failure, with the result.
VkDescriptorSetLayout createPushDescriptorLayout(VulkanContext& context,
                                                 const std::vector<VkDescriptorSetLayoutBinding>& bindings,
                                                 VkResult& result);
void destroyDescriptorLayout(VulkanContext& context, VkDescriptorSetLayout& layout);

// The scene geometry's bindings: camera (1) and selection (4) uniforms for `uniformStages`,
// the alpha buffer's counters, heads and nodes (5, 6, 7) and, without 64-bit atomics,
// its node masks (30) for the fragment stage.
void appendSceneBindings(std::vector<VkDescriptorSetLayoutBinding>& bindings, VkShaderStageFlags uniformStages,
                         bool atomic64);
