#pragma once

#include "vulkan/renderer/pipelines/GraphicsPipeline.h"

#include <array>
#include <cstdint>

// Polygon modes the scene classes take: solid or wireframe.
enum class PolygonMode : std::uint8_t { Fill = 0, Line = 1 };

// The full-view background strip, for multisampled targets that cannot be storage images.
class BackgroundPipeline : public GraphicsPipeline {
public:
    explicit BackgroundPipeline(VulkanContext& context);
    // Pushes the 48-byte block to all graphics stages and draws the four-vertex strip.
    void draw(VkCommandBuffer commandBuffer) override;
    std::array<std::uint8_t, 48> pushData{};
};

// The base of the classes drawn by one indexed indirect draw of stride 20.
class IndirectPipeline : public GraphicsPipeline {
public:
    using GraphicsPipeline::GraphicsPipeline;
    void draw(VkCommandBuffer commandBuffer) override;
    VkBuffer indirectBuffer = VK_NULL_HANDLE;
    VkDeviceSize indirectOffset = 0;
    std::uint32_t drawCount = 1;
};

// Labels drawn over the finished scene.
class OverlayLabelPipeline : public IndirectPipeline {
public:
    OverlayLabelPipeline(VulkanContext& context, PolygonMode mode);
    bool createDescriptorSetLayout() override;
};

// Labels in the scene, depth-tested.
class LabelPipeline : public IndirectPipeline {
public:
    struct Descriptors {
        VkImageView atlasView = VK_NULL_HANDLE;
        VkSampler atlasSampler = VK_NULL_HANDLE;
        VkBuffer uniforms = VK_NULL_HANDLE;   // binding 1
        VkBuffer selection = VK_NULL_HANDLE;  // binding 4
        VkBuffer counters = VK_NULL_HANDLE;   // 5, 6, 7, 30: the alpha buffer's
        VkBuffer heads = VK_NULL_HANDLE;
        VkBuffer nodes = VK_NULL_HANDLE;
        VkBuffer nodeMasks = VK_NULL_HANDLE;
    };

    LabelPipeline(VulkanContext& context, PolygonMode mode);
    bool createDescriptorSetLayout() override;
    // Seven writes, or six with 64-bit atomics (no node masks).
    void pushDescriptors(VkCommandBuffer commandBuffer, const Descriptors& descriptors) const;
};

// The reference axes in their corner viewport.
class AxesPipeline : public GraphicsPipeline {
public:
    AxesPipeline(VulkanContext& context, PolygonMode mode);
    bool createDescriptorSetLayout() override;
    // Pushes the 8-byte address to the vertex stage, then three indexed indirect draws.
    void draw(VkCommandBuffer commandBuffer) override;
    VkBuffer indirectBuffer = VK_NULL_HANDLE;
    std::uint64_t blockAddress = 0;
};

// The base of the instanced and mesh classes of the scene pass: scene targets, reversed
// depth with bounds, the 128-byte push block and the scene descriptor set.
class SceneGeometryPipeline : public IndirectPipeline {
public:
    SceneGeometryPipeline(VulkanContext& context, PolygonMode mode, std::int32_t vertexBlob);
    bool createDescriptorSetLayout() override;
};

class CylinderPipeline : public SceneGeometryPipeline {
public:
    CylinderPipeline(VulkanContext& context, PolygonMode mode);
};

// Variant 0: positions only (ellipse rings); variant 1: positions and normals (vector heads).
class MeshInstancePipeline : public SceneGeometryPipeline {
public:
    MeshInstancePipeline(VulkanContext& context, PolygonMode mode, std::uint32_t variant);
    std::uint32_t variant() const { return variant_; }

private:
    std::uint32_t variant_;
};

class PolyhedronPipeline : public SceneGeometryPipeline {
public:
    PolyhedronPipeline(VulkanContext& context, PolygonMode mode);
};

class SpherePipeline : public SceneGeometryPipeline {
public:
    SpherePipeline(VulkanContext& context, PolygonMode mode);
};

// The splat resolve of the sphere programs reading its pixels and records through texel views:
// the camera (1) and selection (4) uniforms, then the splat buffer's pixels (31) and the
// atoms' (32) and bonds' (33) resolve records as uniform texel buffers. Where the device draws
// wide points, each listed tile is one point of the tile's size, a vertex a tile: a quad's two
// triangles both shade the blocks of pixels along its diagonal.
class SplatTexelPipeline : public SpherePipeline {
public:
    static constexpr std::uint32_t kPixelsBinding = 31;
    static constexpr std::uint32_t kAtomsBinding = 32;
    static constexpr std::uint32_t kBondsBinding = 33;
    SplatTexelPipeline(VulkanContext& context, PolygonMode mode);
    bool createDescriptorSetLayout() override;
    bool drawsPoints() const { return points_; }

private:
    bool points_ = false;
};

// Two non-indexed indirect draws (one per isosurface) of stride 16.
class SurfacePipeline : public SceneGeometryPipeline {
public:
    SurfacePipeline(VulkanContext& context, PolygonMode mode);
    void draw(VkCommandBuffer commandBuffer) override;
};

// Vertex layouts shared by the classes and by the scene pipeline sets.
namespace VertexLayouts {
// Position and normal, 24 bytes (f32) or 12 (f16 packed into three words).
void positionNormal(GraphicsPipelineBuilder& builder, bool float16);
// Position only, 12 bytes (f32) or 8 (f16 and a zero half).
void positionOnly(GraphicsPipelineBuilder& builder, bool float16);
// Ellipse rings: the position-only layout plus the culled record (108 bytes) per instance at
// binding 1.
void ellipseRings(GraphicsPipelineBuilder& builder, bool float16);
// Polyhedra: the mesh layout plus the constant 36-byte record at binding 1.
void polyhedron(GraphicsPipelineBuilder& builder, bool float16);
} // namespace VertexLayouts
