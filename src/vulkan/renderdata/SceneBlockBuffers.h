#pragma once

#include "vulkan/GpuBuffer.h"

#include <chrono>

// How selections, hover and the crosshair are drawn, with the animation clock (88 bytes).
class SelectionUniforms : public BlockBuffer {
public:
    // `start` is the application's start: the block's time counts from it.
    SelectionUniforms(VulkanContext& context, std::chrono::steady_clock::time_point start);

    // Refills the whole block from the settings and the clock; safe on the render thread.
    void update(bool markForUpload);

private:
    std::chrono::steady_clock::time_point start_;
};

// The ambient-occlusion sampling kernel (320 bytes), filled once at construction.
class SamplingKernelBuffer : public BlockBuffer {
public:
    explicit SamplingKernelBuffer(VulkanContext& context);
};

// The marching-cubes tables of the surface shaders (4912 bytes), filled at construction.
class ConstantTableBuffer : public BlockBuffer {
public:
    explicit ConstantTableBuffer(VulkanContext& context);
};
