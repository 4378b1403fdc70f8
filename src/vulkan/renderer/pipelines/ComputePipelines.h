#pragma once

#include "vulkan/renderer/pipelines/ComputePipeline.h"

class DeviceCapabilitySet;

// Fills the view's scene colour target (binding 12); m = multisampled target.
class BackgroundComputePipeline : public ComputePipeline {
public:
    BackgroundComputePipeline(VulkanContext& context, bool multisample);
    bool createDescriptorSetLayout() override;
};

// Composes target 10; variant 0 on screen, 1 for exports.
class CompositeComputePipeline : public ComputePipeline {
public:
    // What a dispatch needs beyond lighting the opaque surfaces and the crosshair: the word of
    // the program's specialised copies.
    static constexpr std::uint32_t kOutlines = 1;
    static constexpr std::uint32_t kTransparency = 2;
    static constexpr std::uint32_t kOcclusion = 4;
    static constexpr std::uint32_t kHighlights = 8;
    CompositeComputePipeline(VulkanContext& context, std::uint32_t variant);
    bool createDescriptorSetLayout() override;
};

// Writes the view's output image; variant 0 on screen, 1 for exports.
class FinalImageComputePipeline : public ComputePipeline {
public:
    static constexpr std::uint32_t kAntiAliasing = 1;
    FinalImageComputePipeline(VulkanContext& context, std::uint32_t variant);
    bool createDescriptorSetLayout() override;
};

// Culls one render list and sorts it into the four levels of detail (no descriptors).
class CullingComputePipeline : public ComputePipeline {
public:
    CullingComputePipeline(VulkanContext& context, std::int32_t blob);
    bool createDescriptorSetLayout() override { return true; }
};

// Ambient occlusion; the renderer gives it its blob (see ambientOcclusionBlobs).
class AmbientOcclusionComputePipeline : public ComputePipeline {
public:
    explicit AmbientOcclusionComputePipeline(VulkanContext& context);
    bool createDescriptorSetLayout() override;
};

class AmbientOcclusionBlurPipeline : public ComputePipeline {
public:
    explicit AmbientOcclusionBlurPipeline(VulkanContext& context);
    bool createDescriptorSetLayout() override;
};

// Isosurfaces: variant 0 counts vertices, variant 1 generates them (no descriptors).
class SurfaceGeometryComputePipeline : public ComputePipeline {
public:
    SurfaceGeometryComputePipeline(VulkanContext& context, std::uint32_t variant);
    bool createDescriptorSetLayout() override { return true; }
};

// Blobs of the orthographic and perspective occlusion programs on this device.
struct AmbientOcclusionBlobs {
    std::int32_t orthographic;
    std::int32_t perspective;
};
AmbientOcclusionBlobs ambientOcclusionBlobs(const DeviceCapabilitySet& capabilities);
// Blob of the generating isosurface program on this device.
std::int32_t surfaceGenerateBlob(const DeviceCapabilitySet& capabilities);
// Culling blobs: levels of detail off, on with an orthographic camera, on with a perspective one.
inline constexpr std::int32_t kCullingBlobs[3] = {19, 8, 40};
// The levels-of-detail programs that splat the farthest level, for devices with 64-bit atomics.
inline constexpr std::int32_t kSplatCullingBlobs[2] = {45, 46};
