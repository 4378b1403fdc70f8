#include "vulkan/renderer/AmbientOcclusionPass.h"

#include "scene/components/CameraData.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/renderer/SamplerSet.h"
#include "vulkan/renderer/ScenePassRecording.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"

using namespace ScenePassRecording;

namespace {

constexpr std::uint8_t kOcclusion = 8;
constexpr std::uint8_t kBlurScratch = 9;
constexpr VkPipelineStageFlags2 kComputeFragment = kCompute | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;

float element(const Scene::Mat4f& m, int column, int row) { return m[static_cast<std::size_t>(column * 4 + row)]; }

// The 120-byte block of the occlusion programs.
void fillOcclusionBlock(const ViewPassContext& view, const AmbientOcclusionInputs& in, std::uint8_t* block) {
    const Scene::CameraData& c = *view.camera;
    const bool perspective = c.projectionType == 1;
    const float w = float(view.width), h = float(view.height);
    const float rw = float(view.targetWidth), rh = float(view.targetHeight);
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) put(block, std::size_t(4 * (column * 3 + row)), element(c.view, column, row));
    put(block, 36, 2.0f * rw / w);
    put(block, 40, 2.0f * rh / h);
    put(block, 44, w / (2.0f * rw));
    put(block, 48, h / (2.0f * rh));
    put(block, 52, 1.0f / (in.scale * rw));
    put(block, 56, 1.0f / (in.scale * rh));
    put(block, 60, element(c.projection, 0, 0));
    put(block, 64, element(c.projection, 1, 1));
    put(block, 68, element(c.projection, 2, 3));
    put(block, 72, element(c.projection, 3, 3));
    put(block, 76, element(c.inverseProjection, 0, 0));
    put(block, 80, element(c.inverseProjection, 1, 1));
    // Perspective depth turns into 1/w, orthographic depth straight into z.
    put(block, 84, perspective ? element(c.inverseProjection, 2, 3) : element(c.inverseProjection, 2, 2));
    put(block, 88, perspective ? element(c.inverseProjection, 3, 3) : element(c.inverseProjection, 3, 2));
    put(block, 92, occlusionExtent(view.width, in.scale));
    put(block, 96, occlusionExtent(view.height, in.scale));
    put(block, 100, in.samples);
    put(block, 104, in.radius);
    put(block, 108, in.bias);
    put(block, 112, in.intensity);
    put(block, 116, in.exponent);
}

void fillBlurBlock(const ViewPassContext& view, const AmbientOcclusionInputs& in, std::uint8_t* block) {
    const Scene::CameraData& c = *view.camera;
    put(block, 0, occlusionExtent(view.width, in.scale));
    put(block, 4, occlusionExtent(view.height, in.scale));
    put(block, 8, occlusionExtent(view.targetWidth, in.scale));
    put(block, 12, occlusionExtent(view.targetHeight, in.scale));
    put(block, 24, in.scale);
    put(block, 28, c.nearPlane);
    put(block, 32, c.farPlane);
    put(block, 36, c.farPlane - c.nearPlane);
    put(block, 40, c.nearPlane * c.farPlane);
    put(block, 44, std::uint32_t{c.projectionType == 1 ? 1u : 0u});
    put(block, 48, in.blurWords[0]);
    put(block, 52, in.blurWords[1]);
    put(block, 56, -in.blurFactor);
}

VkImageMemoryBarrier2 colour(const ViewPassContext& view, std::uint8_t target, VkPipelineStageFlags2 srcStage,
                             VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess,
                             VkImageLayout from, VkImageLayout to) {
    return imageBarrier(view.targets->image(target), VK_IMAGE_ASPECT_COLOR_BIT, srcStage, srcAccess, dstStage,
                        dstAccess, from, to);
}

void pushBlurTargets(const ViewPassContext& view, AmbientOcclusionBlurPipeline& blur, std::uint8_t source,
                     std::uint8_t destination) {
    const VkDescriptorImageInfo from{VK_NULL_HANDLE, view.targets->imageView(source), kGeneral};
    const VkDescriptorImageInfo to{VK_NULL_HANDLE, view.targets->imageView(destination), kGeneral};
    const VkWriteDescriptorSet writes[] = {imageWrite(20, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &from),
                                           imageWrite(21, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &to)};
    blur.pushDescriptorSet(view.commandBuffer, 2, writes, 0);
}

// Two separable dispatches, 8 into 9 along x, then 9 back into 8 along y.
void recordBlur(const ViewPassContext& view, const AmbientOcclusionInputs& in) {
    AmbientOcclusionBlurPipeline& blur = *in.blurPipeline;
    std::uint8_t* block = blur.pushData.data();
    fillBlurBlock(view, in, block);
    blur.setGroupCounts(occlusionExtent(view.width, in.scale), occlusionExtent(view.height, in.scale));
    blur.bind(view.commandBuffer);
    pushBlurTargets(view, blur, kOcclusion, kBlurScratch);
    Dependency first;
    first.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT,
                           kCompute, VK_ACCESS_2_MEMORY_READ_BIT, kGeneral, kGeneral),
                    colour(view, kBlurScratch, kCompute, VK_ACCESS_2_NONE, kCompute, VK_ACCESS_2_MEMORY_WRITE_BIT,
                           kUndefined, kGeneral)};
    first.record(view);
    put(block, 16, std::uint32_t{1});
    put(block, 20, std::uint32_t{0});
    blur.pushConstants(view.commandBuffer, block, 60, 0);
    blur.dispatch(view.commandBuffer);

    Dependency between;
    between.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_MEMORY_READ_BIT, kCompute,
                             VK_ACCESS_2_MEMORY_WRITE_BIT, kGeneral, kGeneral),
                      colour(view, kBlurScratch, kCompute, VK_ACCESS_2_MEMORY_WRITE_BIT, kCompute,
                             VK_ACCESS_2_MEMORY_READ_BIT, kGeneral, kGeneral)};
    between.record(view);
    pushBlurTargets(view, blur, kBlurScratch, kOcclusion);
    put(block, 16, std::uint32_t{0});
    put(block, 20, std::uint32_t{1});
    blur.pushConstants(view.commandBuffer, block, 60, 0);
    blur.dispatch(view.commandBuffer);

    Dependency after;
    after.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kComputeFragment,
                           VK_ACCESS_2_SHADER_READ_BIT, kGeneral, kShaderRead),
                    colour(view, kBlurScratch, kCompute, VK_ACCESS_2_MEMORY_READ_BIT, kCompute,
                           VK_ACCESS_2_MEMORY_WRITE_BIT, kGeneral, kShaderRead)};
    after.record(view);
}

} // namespace

bool recordAmbientOcclusionPass(const ViewPassContext& view, const AmbientOcclusionInputs& in) {
    if (!view.context || !view.commandBuffer || !view.targets || !view.samplers || !view.camera) return false;
    AmbientOcclusionComputePipeline* pipeline = view.camera->projectionType == 1 ? in.perspective : in.orthographic;
    if (!pipeline || !pipeline->handle() || !in.kernelBuffer || !view.targets->image(kOcclusion)) return false;
    if (in.blur && (!in.blurPipeline || !in.blurPipeline->handle() || !view.targets->image(kBlurScratch))) return false;
    const std::uint32_t width = occlusionExtent(view.width, in.scale);
    const std::uint32_t height = occlusionExtent(view.height, in.scale);
    if (width == 0 || height == 0 || view.targetWidth == 0 || view.targetHeight == 0) return false;

    pipeline->bind(view.commandBuffer);
    const VkDescriptorImageInfo depth{view.samplers->sampler(3), view.targets->imageView(3), kShaderRead};
    const VkDescriptorImageInfo normals{view.samplers->sampler(0), view.targets->imageView(0), kShaderRead};
    const VkDescriptorBufferInfo kernel{in.kernelBuffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorImageInfo occlusion{VK_NULL_HANDLE, view.targets->imageView(kOcclusion), kGeneral};
    const VkWriteDescriptorSet writes[] = {
        imageWrite(10, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &depth),
        imageWrite(11, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &normals),
        bufferWrite(9, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &kernel),
        imageWrite(20, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &occlusion),
    };
    pipeline->pushDescriptorSet(view.commandBuffer, 4, writes, 0);
    Dependency before;
    before.images = {colour(view, kOcclusion, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_NONE, kCompute,
                            VK_ACCESS_2_SHADER_WRITE_BIT, kUndefined, kGeneral)};
    before.record(view);
    fillOcclusionBlock(view, in, pipeline->pushData.data());
    pipeline->setGroupCounts(width, height);
    pipeline->dispatch(view.commandBuffer);

    if (in.blur) {
        recordBlur(view, in);
        return true;
    }
    Dependency after;
    after.images = {colour(view, kOcclusion, kCompute, VK_ACCESS_2_SHADER_WRITE_BIT, kComputeFragment,
                           VK_ACCESS_2_SHADER_READ_BIT, kGeneral, kShaderRead)};
    after.record(view);
    return true;
}
