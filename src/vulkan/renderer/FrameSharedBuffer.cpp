/*
 * Decides the fate of a buffer shared by a frame's views; it sets usedThisFrame when the buffer
 * fits and leaves clearing that flag to the caller.
 */
#include "vulkan/renderer/FrameSharedBuffer.h"

#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanContext.h"

#include <QVulkanDeviceFunctions>


SharedBufferFit checkSharedBuffer(VulkanContext& context, const DeviceBuffer* buffer, bool fits, bool& usedThisFrame) {
    const bool made = buffer && buffer->buffer;
    if (made && fits) {
        usedThisFrame = true;
        return SharedBufferFit::Fits;
    }
    if (usedThisFrame) return SharedBufferFit::InUse;
    if (made) context.waitDeviceIdle();
    return SharedBufferFit::Replace;
}
