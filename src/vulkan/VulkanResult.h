#pragma once

#include <vulkan/vulkan.h>

// The enumerator's name ("VK_ERROR_OUT_OF_DATE_KHR"), as messages print it.
const char* vkResultName(VkResult result);
