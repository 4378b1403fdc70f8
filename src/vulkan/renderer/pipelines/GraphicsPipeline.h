#pragma once

#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/ShaderModule.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <vector>

class VulkanContext;

// The programs one pipeline object can hold, each a VkPipeline of the same blobs and builder
// with its own specialisation: the opaque sequence's, the transparent sequence's, and the
// splat resolve that the sphere pipeline draws. The sphere and cylinder pipelines hold each of
// them once for each projection: the orthographic one under the plain name, and the
// perspective one.
enum class SceneProgram : std::uint8_t {
    Opaque = 0,
    Transparent = 1,
    SplatResolve = 2,
    SplatResolvePerspective = 3,
    OpaquePerspective = 4,
    TransparentPerspective = 5,
};
inline constexpr std::size_t kSceneProgramCount = 6;

// The perspective copy of a program (itself if it is one).
constexpr SceneProgram perspectiveProgram(SceneProgram program) {
    switch (program) {
    case SceneProgram::Opaque: return SceneProgram::OpaquePerspective;
    case SceneProgram::Transparent: return SceneProgram::TransparentPerspective;
    case SceneProgram::SplatResolve: return SceneProgram::SplatResolvePerspective;
    default: return program;
    }
}
constexpr bool isPerspectiveProgram(SceneProgram program) {
    return program == SceneProgram::SplatResolvePerspective || program == SceneProgram::OpaquePerspective ||
           program == SceneProgram::TransparentPerspective;
}

// Specialisation constants 1 and 2 of the scene programs (scene_io.glsl): the shapes a
// draw emits, one bit per shape, and the sequences it draws in; constant 3 of the programs
// built for each projection: the projection.
namespace ProgramConstants {
inline constexpr std::uint32_t kMesh = 1u << 0;
inline constexpr std::uint32_t kSphere = 1u << 1;
inline constexpr std::uint32_t kCylinder = 1u << 2;
inline constexpr std::uint32_t kSplat = 1u << 3;
inline constexpr std::uint32_t kOpaqueSequence = 1;
inline constexpr std::uint32_t kTransparentSequence = 2;
inline constexpr std::uint32_t kOrthographic = 1;
inline constexpr std::uint32_t kPerspective = 2;
} // namespace ProgramConstants

// Everything vkCreateGraphicsPipelines is given. The records point into the vectors and
// into each other; prepare() renews those pointers after an edit.
struct GraphicsPipelineBuilder {
    VkGraphicsPipelineCreateInfo pipeline{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    VkPipelineDepthStencilStateCreateInfo depthStencil{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo inputAssembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    VkPipelineRasterizationStateCreateInfo rasterization{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The fragment stage's constants: 0 (the atomics work-around) where the blob takes it, 1 and
    // 2 where the pipeline builds programs, 3 for a program built for one projection; the vertex
    // stage's: 1 and 2, and 3 as the fragment stage's.
    VkSpecializationInfo specialization{};
    VkSpecializationInfo vertexSpecialization{};
    std::array<VkSpecializationMapEntry, 4> specializationEntries{};
    // Constants 0 to 3 of the program being built.
    std::array<std::uint32_t, 4> specializationData{};
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    std::vector<VkDynamicState> dynamicStates;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkPushConstantRange> pushRanges;
    std::vector<VkVertexInputBindingDescription> vertexBindings;
    std::vector<VkVertexInputAttributeDescription> vertexAttributes;
    std::vector<VkFormat> colorFormats;
    std::uint32_t specializationValue = 1;
};

// The base of every graphics pipeline of the scene: a subclass fills the builder in its
// constructor, create() makes the pipeline for dynamic rendering, release() drops the
// device objects and leaves the builder as it was, so that create() can run again.
// Created and released on the GUI thread while nothing records; bound by the recording.
class GraphicsPipeline {
public:
    static constexpr VkShaderStageFlags kAllGraphics = VK_SHADER_STAGE_ALL_GRAPHICS;

    GraphicsPipeline(VulkanContext& context, std::int32_t vertexBlob, std::int32_t fragmentBlob);
    virtual ~GraphicsPipeline();
    GraphicsPipeline(const GraphicsPipeline&) = delete;
    GraphicsPipeline& operator=(const GraphicsPipeline&) = delete;

    // Binds the opaque program.
    virtual void bind(VkCommandBuffer commandBuffer) const;
    void bind(VkCommandBuffer commandBuffer, SceneProgram program) const;
    virtual void draw(VkCommandBuffer commandBuffer) = 0;
    virtual void pushConstants(VkCommandBuffer commandBuffer, VkShaderStageFlags stages, const void* data,
                               std::uint32_t size, std::uint32_t offset) const;
    // The class's push-descriptor set layout as the pipeline layout's only set; true for
    // classes without one.
    virtual bool createDescriptorSetLayout();

    void setDefaults();
    void prepare();
    // Shader modules from the blobs, the layout when missing, then one pipeline per program.
    bool create();
    bool createLayout();
    void setShaderStages();
    void release();

    void setVertexBlob(std::int32_t blob);
    void setFragmentBlob(std::int32_t blob);
    std::int32_t vertexBlob() const { return vertexBlob_; }
    std::int32_t fragmentBlob() const { return fragmentBlob_; }
    void setSampleCount(VkSampleCountFlagBits samples) { builder.multisample.rasterizationSamples = samples; }
    // The scene targets without the eye-space z: the three others alone, for multisampled
    // renderings (the programs' fourth output goes nowhere).
    void dropEyeDepthTarget();
    // Colour attachments for colour, scene colour and entity id, blending off.
    void setOpaqueAttachments();

    // The programs create() builds; none (the default) builds the blobs unspecialised, which
    // tell shape and sequence per draw, as the opaque program.
    void setPrograms(std::vector<SceneProgram> programs) { programs_ = std::move(programs); }
    const std::vector<SceneProgram>& programs() const { return programs_; }
    bool holds(SceneProgram program) const;
    // Constant 1 of the opaque and transparent programs.
    void setShapes(std::uint32_t shapes) { shapes_ = shapes; }
    // The program of a sequence (its orthographic name) that draws for the camera's projection
    // (CameraData::projectionType): the perspective copy where this pipeline holds one.
    SceneProgram programFor(SceneProgram program, std::uint32_t projectionType) const;

    VkPipeline handle() const { return pipelines_[0]; }
    // The unspecialised build serves every program; otherwise null for a program not built.
    VkPipeline handle(SceneProgram program) const {
        return pipelines_[programs_.empty() ? 0 : static_cast<std::size_t>(program)];
    }
    VkPipelineLayout layout() const { return layout_; }
    VkDescriptorSetLayout setLayout() const { return setLayout_; }

    // Edited by subclasses and by owners between construction and create().
    GraphicsPipelineBuilder builder;

protected:
    // The four scene attachments (A2B10G10R10 twice, R32_UINT, the R32_SFLOAT eye-space z)
    // and D32 depth.
    void useSceneTargets();
    void setVertexLayout(std::vector<VkVertexInputBindingDescription> bindings,
                         std::vector<VkVertexInputAttributeDescription> attributes);
    void setPushRange(VkShaderStageFlags stages, std::uint32_t size);
    void addDynamicState(VkDynamicState state) { builder.dynamicStates.push_back(state); }
    // Reversed depth: test, write and bounds as given, compare GREATER_OR_EQUAL unless told.
    void setDepth(bool write, VkCompareOp compare, bool bounds);
    // Stores a new set layout made from the bindings and points the pipeline layout at it.
    bool replaceSetLayout(const std::vector<VkDescriptorSetLayoutBinding>& bindings, bool formatWithStop);
    bool hasCapability(DeviceCapability id) const;

    VulkanContext& context_;

private:
    bool createModule(ShaderModule& module, std::int32_t blob);
    // Puts the program's constants, or none for the unspecialised build, into the builder.
    void specialise(const SceneProgram* program);
    bool createPipeline(VkPipeline& pipeline);

    std::array<VkPipeline, kSceneProgramCount> pipelines_{};
    std::vector<SceneProgram> programs_;
    std::uint32_t shapes_ = ProgramConstants::kMesh | ProgramConstants::kSphere | ProgramConstants::kCylinder |
                            ProgramConstants::kSplat;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
    ShaderModule vertex_;
    ShaderModule fragment_;
    std::int32_t vertexBlob_;
    std::int32_t fragmentBlob_;
};
