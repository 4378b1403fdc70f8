#include "vulkan/renderer/FrameSharedBuffer.h"

#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanContext.h"

#include <QVulkanDeviceFunctions>

#include <mutex>

SharedBufferFit checkSharedBuffer(VulkanContext& context, const DeviceBuffer* buffer, bool fits, bool& usedThisFrame) {
    const bool made = buffer && buffer->buffer;
    if (made && fits) {
        usedThisFrame = true;
        return SharedBufferFit::Fits;
    }
    if (usedThisFrame) return SharedBufferFit::InUse;
    if (made) {
        std::lock_guard lock(context.queueMutex());
        context.device().functions()->vkDeviceWaitIdle(context.device().device());
    }
    return SharedBufferFit::Replace;
}
