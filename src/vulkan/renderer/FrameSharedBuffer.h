#pragma once

#include "vulkan/GpuBuffer.h"

class VulkanContext;

// A buffer that the views of a frame use one after another, grown on the recording thread.
// Fits: keep it. InUse: a view of the frame being recorded already names it, so it cannot be
// replaced now. Replace: the device is done with it (waited for here); make a bigger one.
enum class SharedBufferFit { Fits, InUse, Replace };
SharedBufferFit checkSharedBuffer(VulkanContext& context, const DeviceBuffer* buffer, bool fits, bool& usedThisFrame);
