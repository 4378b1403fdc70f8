/*
 * Checks shader blobs, dispatch sizes, the sample count choice and sampler settings through plain
 * function calls, and the pipelines on an offscreen device. The tests that create pipelines clear
 * the validation messages once the device exists and expect none at the end. ComputeSet and
 * OtherGraphics bundle the pipelines outside the scene sets, so that several tests can walk them.
 * The describe functions turn a pipeline's settings into a string, which lets one test compare the
 * state before a release with the state after the next create.
 */
#include "vulkan/VulkanTestEnvironment.h"

#include "environment/RenderGraphSettings.h"
#include "vulkan/renderer/SampleCount.h"
#include "vulkan/renderer/SamplerSet.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"
#include "vulkan/renderer/pipelines/ScenePipelineSet.h"
#include "vulkan/renderer/pipelines/ShaderBlobs.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Every compute pipeline the renderer holds, with its blob chosen as initialize does.
struct ComputeSet {
    // The constructor builds no Vulkan pipeline; that happens in createAll. The two occlusion
    // entries and surfaceGenerate get their blobs here from the device's capabilities, which has
    // to come before createAll.
    explicit ComputeSet(VulkanContext& context)
        : backgroundSingle(context, false), backgroundMulti(context, true), composite{{{context, 0}, {context, 1}}},
          finalImage{{{context, 0}, {context, 1}}},
          culling{{{context, kCullingBlobs[0]}, {context, kCullingBlobs[1]}, {context, kCullingBlobs[2]}}},
          occlusion{{AmbientOcclusionComputePipeline(context), AmbientOcclusionComputePipeline(context)}},
          blur(context), surfaceCount(context, 0), surfaceGenerate(context, 1) {
        const AmbientOcclusionBlobs blobs = ambientOcclusionBlobs(context.capabilities());
        occlusion[0].setShaderBlob(blobs.orthographic);
        occlusion[1].setShaderBlob(blobs.perspective);
        surfaceGenerate.setShaderBlob(surfaceGenerateBlob(context.capabilities()));
    }

    // The pointers lead into this object, so they hold only while it lives and stays in place. The
    // order is fixed, which lets two walks be compared index by index.
    std::vector<ComputePipeline*> all() {
        return {&backgroundSingle, &backgroundMulti, &composite[0], &composite[1], &finalImage[0], &finalImage[1],
                &culling[0],       &culling[1],      &culling[2],   &occlusion[0], &occlusion[1],  &blur,
                &surfaceCount,     &surfaceGenerate};
    }

    BackgroundComputePipeline backgroundSingle;
    BackgroundComputePipeline backgroundMulti;
    std::array<CompositeComputePipeline, 2> composite;
    std::array<FinalImageComputePipeline, 2> finalImage;
    std::array<CullingComputePipeline, 3> culling;
    // Entry 0 gets the orthographic blob and entry 1 the perspective one.
    std::array<AmbientOcclusionComputePipeline, 2> occlusion;
    AmbientOcclusionBlurPipeline blur;
    // This one keeps the blob its constructor chose, while surfaceGenerate's depends on the
    // device.
    SurfaceGeometryComputePipeline surfaceCount;
    SurfaceGeometryComputePipeline surfaceGenerate;
};

// The graphics pipelines that are not part of a scene set.
struct OtherGraphics {
    explicit OtherGraphics(VulkanContext& context) : background(context), overlay(context, PolygonMode::Fill) {}
    // The overlay's descriptor set layout is made before its pipeline, and && stops at the first
    // failure, so a step does not run after an earlier one has failed.
    bool create() {
        return background.create() && overlay.createDescriptorSetLayout() && overlay.create();
    }
    BackgroundPipeline background;
    OverlayLabelPipeline overlay;
};

// Overrides the two features that decide which blobs and vertex strides are expected. These are
// requests: a test still has to compare the device's capabilities with them before it relies on
// either.
VulkanOptions optionsWith(bool float16, bool atomic64) {
    VulkanOptions options = testVulkanOptions();
    options.enableFloat16 = float16;
    options.enableAtomic64 = atomic64;
    return options;
}

// Gives the first message for a failure text, or an empty string, since front() must not be called
// on an empty vector.
std::string firstError() {
    const std::vector<std::string> errors = validationErrors();
    return errors.empty() ? std::string() : errors.front();
}

} // namespace

// The count is pinned, so adding or removing a blob also means changing the number here.
TEST(RendererShaderBlobsTest, EveryNamedBlobHasSpirvOfItsStage) {
    const auto blobs = rendererShaderBlobs();
    EXPECT_EQ(blobs.size(), 47u);
    for (std::int32_t blob : blobs) {
        const ShaderCode code = rendererShaderCode(blob);
        // Stops the test before words[0] would be read from empty code.
        ASSERT_FALSE(code.words.empty()) << "blob " << blob;
        // A SPIR-V module starts with this magic number, so the check also notices words loaded in
        // the wrong byte order.
        EXPECT_EQ(code.words[0], 0x07230203u) << "blob " << blob;
        EXPECT_EQ(code.index, static_cast<std::uint32_t>(blob));
        EXPECT_NE(rendererShaderStage(blob), ShaderStage::None) << "blob " << blob;
    }
    // A number without a blob, kNoShader included, gives empty code and the stage None, so callers
    // can test for either.
    for (std::int32_t missing : {kNoShader, 3, 25, 36, 50, 99}) {
        EXPECT_TRUE(rendererShaderCode(missing).words.empty()) << missing;
        EXPECT_EQ(rendererShaderStage(missing), ShaderStage::None) << missing;
    }
    // The loop above accepts whatever stage is not None; these pin the exact stage of a few blobs.
    EXPECT_EQ(rendererShaderStage(43), ShaderStage::Vertex);
    EXPECT_EQ(rendererShaderStage(42), ShaderStage::Fragment);
    EXPECT_EQ(rendererShaderStage(49), ShaderStage::Fragment);
    EXPECT_EQ(rendererShaderStage(40), ShaderStage::Compute);
}

// The count on an axis is the size divided by the local size, rounded up, then limited to the
// device's maximum. For 17x9 in 16x8 groups that is 2 and 2. For 4,194,304 records in groups of 64
// it is 65,536, one above the limit, so 65,535 is stored.
TEST(RendererGroupCountsTest, CeilPerAxisClampedToTheDeviceLimit) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::array<std::uint32_t, 3> local;
        std::uint32_t max[3];
        // The expected return value: whether computeGroupCounts wrote to the output at all.
        bool stored;
        std::array<std::uint32_t, 3> groups;
    };
    const Case cases[] = {
        {"final image 17x17 in 16x16 groups", 17, 17, {16, 16, 1}, {65535, 65535, 65535}, true, {2, 2, 1}},
        {"composite 17x9 in 16x8 groups", 17, 9, {16, 8, 1}, {65535, 65535, 65535}, true, {2, 2, 1}},
        {"exact multiple", 32, 16, {16, 16, 1}, {65535, 65535, 65535}, true, {2, 1, 1}},
        {"culling of 4,194,304 records is clamped", 4194304, 1, {64, 1, 1}, {65535, 65535, 65535}, true, {65535, 1, 1}},
        {"no third axis gives z 0", 16, 16, {16, 16, 1}, {65535, 65535, 0}, true, {1, 1, 0}},
        {"zero width keeps the previous counts", 0, 17, {16, 16, 1}, {65535, 65535, 65535}, false, {7, 7, 7}},
    };
    for (const Case& c : cases) {
        // Seeded with 7, a value that no stored case expects, so that the zero-width case can show
        // the output was left untouched.
        std::array<std::uint32_t, 3> groups{7, 7, 7};
        EXPECT_EQ(computeGroupCounts(c.width, c.height, c.local, c.max, groups), c.stored) << c.name;
        EXPECT_EQ(groups, c.groups) << c.name;
    }
}

// The choice steps down from the request to the nearest offered count, with 1 as the floor. With
// 2x and 8x offered, a request of 4 cannot take 8, finds no 4x and ends at 2. The DynamicRendering
// entries show that a capability without a sample count does not affect the result.
TEST(RendererSampleCountTest, TheLargestOfferedCountUpToTheRequestIsUsed) {
    using C = DeviceCapability;
    struct Case {
        const char* name;
        std::vector<C> capabilities;
        std::uint32_t requested;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"no capabilities at all", {}, 4, 1},
        {"2x, 4x, 8x: 16 is limited to 8", {C::Msaa2x, C::Msaa4x, C::Msaa8x}, 16, 8},
        {"2x and 4x", {C::Msaa2x, C::Msaa4x}, 8, 4},
        {"2x and 8x without 4x: 8", {C::Msaa2x, C::Msaa8x}, 8, 8},
        {"2x and 8x without 4x: a request of 4 gets 2", {C::Msaa2x, C::Msaa8x}, 4, 2},
        {"4x without 2x (this device) gives 4", {C::Msaa4x, C::DynamicRendering}, 4, 4},
        {"4x without 2x: a request of 2 gets 1", {C::Msaa4x, C::DynamicRendering}, 2, 1},
        {"4x without 2x: 8 is limited to 4", {C::Msaa4x}, 8, 4},
        {"a request of 0 stores 1", {C::Msaa2x, C::Msaa4x, C::Msaa8x}, 0, 1},
        {"a lower request is kept", {C::Msaa2x, C::Msaa4x, C::Msaa8x}, 2, 2},
    };
    for (const Case& c : cases) {
        DeviceCapabilitySet set;
        for (C id : c.capabilities) set.insert(id);
        EXPECT_EQ(chooseSampleCount(set, c.requested), c.expected) << c.name;
    }
    // With 4 as the third argument, requests of 4 and 8 give 4, while a request of 0 still ends at
    // 1.
    DeviceCapabilitySet fourOnly;
    fourOnly.insert(DeviceCapability::Msaa4x);
    EXPECT_EQ(chooseSampleCount(fourOnly, 4, 4), 4u) << "the test seam forces 4";
    EXPECT_EQ(chooseSampleCount(fourOnly, 8, 4), 4u);
    EXPECT_EQ(chooseSampleCount(fourOnly, 0, 4), 1u);

    // Two conditions must hold together: the count differs and the frame state is Ready. A change
    // from 1 to 4 in NoDevice or Creating asks for nothing, and neither does 4 to 4 when Ready.
    EXPECT_FALSE(sampleCountChangeNeedsRecreation(1, 4, FrameState::NoDevice)) << "before the first frame";
    EXPECT_FALSE(sampleCountChangeNeedsRecreation(1, 4, FrameState::Creating));
    EXPECT_TRUE(sampleCountChangeNeedsRecreation(1, 4, FrameState::Ready));
    EXPECT_FALSE(sampleCountChangeNeedsRecreation(4, 4, FrameState::Ready)) << "no change";
}

// The pipelines are constructed but not created here, so their push ranges and initial block
// contents must be in place after construction alone. No size exceeds the 128 bytes of push
// constants that Vulkan guarantees on every device.
TEST(RendererPipelinesTest, PushRangesMatchTheBlocksThePassesWrite) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    ComputeSet compute(context);
    struct ComputeCase {
        const char* name;
        ComputePipeline* pipeline;
        std::uint32_t bytes;
    };
    // One pipeline stands for each compute type in the set; the others of the same type are not
    // measured.
    const ComputeCase computeCases[] = {
        {"background", &compute.backgroundSingle, 48},  {"composite", &compute.composite[0], 80},
        {"final image", &compute.finalImage[1], 128},   {"culling", &compute.culling[2], 88},
        {"ambient occlusion", &compute.occlusion[0], 120}, {"occlusion blur", &compute.blur, 60},
        {"surface geometry", &compute.surfaceGenerate, 80},
    };
    for (const ComputeCase& c : computeCases) {
        // An ASSERT, because front() on an empty list would be undefined.
        ASSERT_EQ(c.pipeline->pushRanges().size(), 1u) << c.name;
        const VkPushConstantRange& range = c.pipeline->pushRanges().front();
        EXPECT_EQ(range.stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT)) << c.name;
        EXPECT_EQ(range.offset, 0u) << c.name;
        EXPECT_EQ(range.size, c.bytes) << c.name;
    }

    ScenePipelineSet set(context, PolygonMode::Fill);
    OtherGraphics other(context);
    struct GraphicsCase {
        const char* name;
        GraphicsPipeline* pipeline;
        VkShaderStageFlags stages;
        std::uint32_t bytes;
    };
    // The stage masks matter as much as the sizes: vkCmdPushConstants has to name the stages of
    // the range it writes. The axes declare the vertex stage alone, so a push with the mask of the
    // other pipelines would not match their layout.
    const GraphicsCase graphicsCases[] = {
        {"spheres", &set.spheres, VK_SHADER_STAGE_ALL_GRAPHICS, 128},
        {"surfaces", &set.surfaces, VK_SHADER_STAGE_ALL_GRAPHICS, 128},
        {"labels", &set.labels, VK_SHADER_STAGE_ALL_GRAPHICS, 52},
        {"overlay labels", &other.overlay, VK_SHADER_STAGE_ALL_GRAPHICS, 36},
        {"axes", &set.axes, VK_SHADER_STAGE_VERTEX_BIT, 8},
        {"background", &other.background, VK_SHADER_STAGE_ALL_GRAPHICS, 48},
    };
    for (const GraphicsCase& c : graphicsCases) {
        ASSERT_EQ(c.pipeline->builder.pushRanges.size(), 1u) << c.name;
        EXPECT_EQ(c.pipeline->builder.pushRanges[0].stageFlags, c.stages) << c.name;
        EXPECT_EQ(c.pipeline->builder.pushRanges[0].size, c.bytes) << c.name;
    }
    // The background and occlusion blocks start as the passes expect them.
    std::uint32_t samples = 0;
    // The block is raw bytes, so the value is copied out from byte 12, the fourth 32-bit word,
    // instead of being read through a cast pointer.
    std::memcpy(&samples, compute.backgroundSingle.pushData.data() + 12, 4);
    EXPECT_EQ(samples, 1u);
    float identity[9];
    // The nine floats are the last 36 bytes of the block: 44 + 36 gives the 80 bytes checked above
    // for surface geometry. Indices 0 and 4 lie on the diagonal of a 3x3 matrix and index 1 beside
    // it.
    std::memcpy(identity, compute.surfaceCount.pushData.data() + 44, sizeof(identity));
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[4], 1.0f);
    EXPECT_EQ(identity[1], 0.0f);
}

// The occlusion computes the listed pixels of a full-resolution image with the copy of its
// quality's sample count, which runs only the sample rounds the count needs.
TEST(RendererPipelinesTest, EachFullResolutionOcclusionQualityHasItsOwnListedPixelsCopy) {
    using Occlusion = AmbientOcclusionComputePipeline;
    // Counts the qualities that reach the checks. Those with another resolution scale are skipped,
    // and without the final comparison the test would pass even if it had skipped all three.
    int fullResolution = 0;
    for (std::int32_t quality = 1; quality <= 3; ++quality) {
        RenderGraphParameters parameters;
        parameters.applyQuality(quality);
        if (parameters.ssaoResolutionScale != 1.0f) continue;
        ++fullResolution;
        const auto samples = static_cast<std::uint32_t>(parameters.ssaoSampleCount);
        const std::uint32_t word = Occlusion::listedPixelsWord(samples);
        // The shift binds tighter than the |, so the word is the flag combined with the sample
        // count moved up by kSampleShift.
        EXPECT_EQ(word, Occlusion::kListedPixels | samples << Occlusion::kSampleShift) << "quality " << quality;
        // The count must also be in the list of specialised copies. For a count without its own
        // copy the word is the bare flag, as shown for 32 below.
        EXPECT_NE(std::find(Occlusion::kSpecialisedSamples.begin(), Occlusion::kSpecialisedSamples.end(), samples),
                  Occlusion::kSpecialisedSamples.end());
    }
    EXPECT_GT(fullResolution, 0);
    // Other counts take the copy that reads the count from the block.
    EXPECT_EQ(Occlusion::listedPixelsWord(32), Occlusion::kListedPixels);
}

// The pair is Float16 first and Atomic64 second; GetParam's binding and the name generator both
// rely on that order.
class RendererPipelinesCreateTest : public ::testing::TestWithParam<std::pair<bool, bool>> {};

TEST_P(RendererPipelinesCreateTest, EveryPipelineCreatesWithoutValidationMessages) {
    const auto [float16, atomic64] = GetParam();
    TestDevice device = makeOffscreenDevice(optionsWith(float16, atomic64));
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    // The blob numbers below are chosen by the requested flags, so they mean something only if the
    // device ended up with exactly those capabilities. A mismatch fails the test here and does not
    // skip it.
    ASSERT_EQ(context.capabilities().contains(DeviceCapability::Atomic64), atomic64) << "the device lacks a feature";
    ASSERT_EQ(context.capabilities().contains(DeviceCapability::Float16), float16);
    resetValidationMessages();
    {
        // The inner block destroys the pipelines before the validation messages are read, so that
        // errors raised during destruction count too.
        ScenePipelineSets sets(context);
        ASSERT_TRUE(sets.create(1));
        for (std::size_t i = 0; i < 4; ++i)
            for (GraphicsPipeline* p : sets.set(i).all()) EXPECT_NE(p->handle(), VK_NULL_HANDLE) << i;
        // The device decides which programs and layouts the set uses.
        ScenePipelineSet& solid = sets.set(ScenePipelineSets::kSingleSample);
        // Atomic64 switches the fragment blobs of the spheres, flat polyhedra, surfaces and
        // labels. The axes use the same blob either way.
        EXPECT_EQ(solid.spheres.fragmentBlob(), atomic64 ? 42 : 2);
        EXPECT_EQ(solid.polyhedraSecond.fragmentBlob(), atomic64 ? 34 : 1);
        EXPECT_EQ(solid.surfaces.fragmentBlob(), atomic64 ? 14 : 15);
        EXPECT_EQ(solid.labels.fragmentBlob(), atomic64 ? 20 : 26);
        EXPECT_EQ(solid.axes.fragmentBlob(), 30);
        EXPECT_EQ(solid.ellipses.vertexBlob(), float16 ? 38 : 27);
        // With Float16 a vertex is smaller: 8 bytes instead of 12 for ellipses and 12 instead of
        // 24 for vector heads. Vulkan steps through the vertex buffer by this stride, so the mesh
        // data has to be laid out by the same choice.
        EXPECT_EQ(solid.ellipses.builder.vertexBindings[0].stride, float16 ? 8u : 12u);
        EXPECT_EQ(solid.vectorHeads.builder.vertexBindings[0].stride, float16 ? 12u : 24u);
        // Line mode needs the device feature fillModeNonSolid; without it, creating this set would
        // raise a validation message.
        EXPECT_EQ(sets.set(ScenePipelineSets::kWireframe).spheres.builder.rasterization.polygonMode,
                  VK_POLYGON_MODE_LINE);

        ComputeSet compute(context);
        for (ComputePipeline* p : compute.all()) {
            EXPECT_TRUE(p->createAll()) << "blob " << p->shaderBlob();
            EXPECT_NE(p->handle(), VK_NULL_HANDLE);
            // A specialised copy that fails to build leaves its dispatches to the slower whole program.
            for (const std::uint32_t word : p->featureVariants())
                EXPECT_NE(p->variantHandle(word), VK_NULL_HANDLE) << "blob " << p->shaderBlob() << " copy " << word;
        }
        EXPECT_EQ(compute.surfaceGenerate.shaderBlob(), float16 ? 11 : 23);
        OtherGraphics other(context);
        EXPECT_TRUE(other.create());

        SamplerSet samplers(context, nullptr);
        EXPECT_TRUE(samplers.create());
        for (std::size_t i = 0; i < SamplerSet::kCount; ++i) EXPECT_NE(samplers.sampler(i), VK_NULL_HANDLE) << i;
        samplers.destroy();
        // The second call must find nothing left to destroy. Passing the same sampler to Vulkan
        // twice would be an error that the message check after this block reports.
        samplers.destroy();
        for (std::size_t i = 0; i < SamplerSet::kCount; ++i) EXPECT_EQ(samplers.sampler(i), VK_NULL_HANDLE) << i;
    }
    EXPECT_TRUE(validationErrors().empty()) << firstError();
}

// Runs the test with both features on and with both off; a device with just one of them is not
// covered.
INSTANTIATE_TEST_SUITE_P(Capabilities, RendererPipelinesCreateTest,
                         ::testing::Values(std::pair{true, true}, std::pair{false, false}),
                         [](const ::testing::TestParamInfo<std::pair<bool, bool>>& param) {
                             // GoogleTest needs a unique name of letters, digits or underscores
                             // for each parameter, here Float16AndAtomic64 and
                             // NoFloat16AndNoAtomic64.
                             return std::string(param.param.first ? "Float16And" : "NoFloat16And") +
                                    (param.param.second ? "Atomic64" : "NoAtomic64");
                         });

namespace {

// The builder's records without the handles that a re-creation renews.
std::string describe(const GraphicsPipeline& p) {
    // A new field in the builder goes unnoticed by the re-creation test until it is added to this
    // text. Handles and pointers stay out, because they may differ between two otherwise equal
    // pipelines.
    const GraphicsPipelineBuilder& b = p.builder;
    std::string text;
    // A double holds 32-bit enums, flags and counts exactly, so one list type serves them all.
    // Fractions are written with six decimals, and smaller differences do not show. The separators
    // keep neighbouring values from running together.
    auto values = [&text](std::initializer_list<double> list) {
        for (double v : list) text += std::to_string(v) + ",";
        text += ";";
    };
    // Copies the elements byte by byte, which suits only types without pointers, handles or
    // padding. With one of those, equal settings could give different text.
    auto bytes = [&text](const auto& vector) {
        text.append(reinterpret_cast<const char*>(vector.data()), vector.size() * sizeof(vector[0]));
        text += ";";
    };
    const auto& r = b.rasterization;
    values({double(r.polygonMode), double(r.cullMode), double(r.frontFace), r.lineWidth, double(r.depthClampEnable),
            double(r.rasterizerDiscardEnable), double(r.depthBiasEnable)});
    const auto& m = b.multisample;
    values({double(m.rasterizationSamples), double(m.sampleShadingEnable), double(m.alphaToCoverageEnable)});
    const auto& d = b.depthStencil;
    values({double(d.depthTestEnable), double(d.depthWriteEnable), double(d.depthCompareOp),
            double(d.depthBoundsTestEnable), d.minDepthBounds, d.maxDepthBounds, double(d.stencilTestEnable)});
    values({double(b.inputAssembly.topology), double(b.inputAssembly.primitiveRestartEnable),
            double(b.viewport.viewportCount), double(b.viewport.scissorCount), double(b.colorBlend.logicOpEnable),
            double(b.colorBlend.attachmentCount), double(b.dynamicState.dynamicStateCount),
            double(b.vertexInput.vertexBindingDescriptionCount), double(b.vertexInput.vertexAttributeDescriptionCount),
            double(b.rendering.colorAttachmentCount), double(b.rendering.depthAttachmentFormat),
            double(b.layout.pushConstantRangeCount), double(b.pipeline.stageCount)});
    bytes(b.blendAttachments);
    bytes(b.dynamicStates);
    bytes(b.pushRanges);
    bytes(b.vertexBindings);
    bytes(b.vertexAttributes);
    bytes(b.colorFormats);
    // The shader module is left out because it is a handle. The stage, the entry point and the
    // constants describe the program instead, and the blob numbers are added at the end.
    for (const VkPipelineShaderStageCreateInfo& stage : b.stages) {
        text += std::to_string(stage.stage) + stage.pName;
        const VkSpecializationInfo* constants = stage.pSpecializationInfo;
        // A stage without constants is legal, as the axes have, and gets its own mark so that it
        // differs from a stage with an empty list.
        if (!constants) {
            text += "plain";
            continue;
        }
        for (std::uint32_t i = 0; i < constants->mapEntryCount; ++i) {
            const VkSpecializationMapEntry& e = constants->pMapEntries[i];
            // Each constant is read as four bytes at its own offset into the shared data, so
            // constant 2 with value 1 appears as [2=1]. A constant of another size would need
            // e.size here.
            std::uint32_t value = 0;
            std::memcpy(&value, static_cast<const char*>(constants->pData) + e.offset, sizeof(value));
            text += "[" + std::to_string(e.constantID) + "=" + std::to_string(value) + "]";
        }
    }
    // Records whether a program is built, not its handle: + for a pipeline that exists and - for
    // none.
    for (const SceneProgram program : p.programs())
        text += "p" + std::to_string(int(program)) + (p.handle(program) ? "+" : "-");
    text += std::to_string(p.vertexBlob()) + "/" + std::to_string(p.fragmentBlob());
    return text;
}

std::string describe(const ComputePipeline& p) {
    // The module and layout handles are skipped here as well. The push block's bytes are included,
    // so starting values lost between release and create would show up.
    VkComputePipelineCreateInfo info = p.createInfo();
    std::string bytes = std::to_string(info.stage.stage) + info.stage.pName + std::to_string(p.shaderBlob());
    VkPipelineLayoutCreateInfo layout = p.layoutInfo();
    bytes += std::to_string(layout.setLayoutCount) + "/" + std::to_string(layout.pushConstantRangeCount);
    for (const VkPushConstantRange& r : p.pushRanges()) bytes += "," + std::to_string(r.size);
    bytes.append(reinterpret_cast<const char*>(p.pushData.data()), p.pushData.size());
    return bytes;
}

} // namespace

// Creates, releases and creates again on the same objects. Since the builders are reused, a list
// that create appends to without clearing it first would make the second text longer than the
// first.
TEST(RendererPipelinesTest, ReleaseThenCreateGivesEqualCreateInfos) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    resetValidationMessages();
    ScenePipelineSets sets(context);
    ASSERT_TRUE(sets.create(1));
    ComputeSet compute(context);
    for (ComputePipeline* p : compute.all()) ASSERT_TRUE(p->createAll()) << p->shaderBlob();

    // Filled in the same walk as the second list: the four scene sets first, then the compute
    // pipelines. The index in a failure message counts along that walk.
    std::vector<std::string> before;
    for (std::size_t i = 0; i < 4; ++i)
        for (GraphicsPipeline* p : sets.set(i).all()) before.push_back(describe(*p));
    for (ComputePipeline* p : compute.all()) before.push_back(describe(*p));

    sets.release();
    for (ComputePipeline* p : compute.all()) p->release();
    // Checked on set 0 as a sample: the pipeline, its layout and its descriptor set layout must
    // all be gone, not just the pipeline.
    for (GraphicsPipeline* p : sets.set(0).all()) {
        EXPECT_EQ(p->handle(), VK_NULL_HANDLE);
        EXPECT_EQ(p->layout(), VK_NULL_HANDLE);
        EXPECT_EQ(p->setLayout(), VK_NULL_HANDLE);
    }

    ASSERT_TRUE(sets.create(1));
    for (ComputePipeline* p : compute.all()) ASSERT_TRUE(p->createAll()) << p->shaderBlob();
    std::vector<std::string> after;
    for (std::size_t i = 0; i < 4; ++i)
        for (GraphicsPipeline* p : sets.set(i).all()) after.push_back(describe(*p));
    for (ComputePipeline* p : compute.all()) after.push_back(describe(*p));
    // Equal lengths are asserted first, because the loop indexes both lists by the size of one.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], after[i]) << "pipeline " << i;
    EXPECT_TRUE(validationErrors().empty()) << firstError();
}

// Compares the list of programs each pipeline reports, the handles it really holds, the program
// picked for a projection, and the constants left in the builder.
TEST(RendererPipelinesTest, EachPipelineHoldsOnlyTheProgramsItsDrawsReach) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    resetValidationMessages();
    ScenePipelineSets sets(context);
    ASSERT_TRUE(sets.create(1));
    using P = SceneProgram;
    using namespace ProgramConstants;
    struct Case {
        const char* name;
        GraphicsPipeline* pipeline;
        // The order counts, since the vector is compared element by element with programs().
        std::vector<P> built;
        // The expected shape constant; 0 means that the shape is not checked, as for the labels.
        std::uint32_t shapes;
    };
    ScenePipelineSet& solid = sets.set(ScenePipelineSets::kSingleSample);
    ScenePipelineSet& solidMulti = sets.set(ScenePipelineSets::kMultisample);
    ScenePipelineSet& wire = sets.set(ScenePipelineSets::kWireframe);
    // The set index is a sum, so wireframe and multisampling combine freely into four sets.
    ScenePipelineSet& wireMulti = sets.set(ScenePipelineSets::kWireframe + ScenePipelineSets::kMultisample);
    const Case cases[] = {
        // The solid single-sample spheres draw in both sequences and resolve the splats, each
        // program once for each projection.
        {"solid spheres", &solid.spheres,
         {P::Opaque, P::Transparent, P::SplatResolve, P::OpaquePerspective, P::TransparentPerspective,
          P::SplatResolvePerspective},
         kSphere},
        // Only the single-sample sets draw the transparent sequence.
        {"multisampled spheres", &solidMulti.spheres,
         {P::Opaque, P::SplatResolve, P::OpaquePerspective, P::SplatResolvePerspective}, kSphere},
        // Wireframe has no splat.
        {"wireframe spheres", &wire.spheres, {P::Opaque, P::Transparent, P::OpaquePerspective, P::TransparentPerspective},
         kSphere},
        {"multisampled wireframe spheres", &wireMulti.spheres, {P::Opaque, P::OpaquePerspective}, kSphere},
        {"cylinders", &solid.cylinders, {P::Opaque, P::Transparent, P::OpaquePerspective, P::TransparentPerspective},
         kCylinder},
        {"multisampled cylinders", &solidMulti.cylinders, {P::Opaque, P::OpaquePerspective}, kCylinder},
        {"wireframe cylinders", &wire.cylinders,
         {P::Opaque, P::Transparent, P::OpaquePerspective, P::TransparentPerspective}, kCylinder},
        // Meshes and labels do not depend on the projection.
        {"ellipses", &solid.ellipses, {P::Opaque, P::Transparent}, kMesh},
        {"vector heads", &solid.vectorHeads, {P::Opaque, P::Transparent}, kMesh},
        {"flat polyhedra", &solid.polyhedraSecond, {P::Opaque, P::Transparent}, kMesh},
        {"surfaces", &wire.surfaces, {P::Opaque, P::Transparent}, kMesh},
        {"multisampled labels", &solidMulti.labels, {P::Opaque}, 0},
        {"labels", &solid.labels, {P::Opaque, P::Transparent}, 0},
    };
    const P allPrograms[] = {P::Opaque,       P::Transparent,           P::SplatResolve,
                             P::SplatResolvePerspective, P::OpaquePerspective, P::TransparentPerspective};
    // A new program breaks the build here until it is added to the list, so the handle checks
    // cannot miss it.
    static_assert(std::size(allPrograms) == kSceneProgramCount);
    for (const Case& c : cases) {
        EXPECT_EQ(c.pipeline->programs(), c.built) << c.name;
        std::vector<VkPipeline> handles;
        for (const P program : allPrograms) {
            const bool built = std::find(c.built.begin(), c.built.end(), program) != c.built.end();
            EXPECT_EQ(c.pipeline->handle(program) != VK_NULL_HANDLE, built) << c.name << " program " << int(program);
            if (built) handles.push_back(c.pipeline->handle(program));
        }
        // Sorting puts equal handles next to each other, and std::unique then returns the end only
        // if no two were the same.
        std::sort(handles.begin(), handles.end());
        EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end()) << c.name << ": one pipeline each";
        EXPECT_EQ(c.pipeline->handle(), c.pipeline->handle(P::Opaque)) << c.name;
        // A perspective camera draws with the perspective copy where the pipeline holds one, an
        // orthographic camera always with the program itself.
        const auto listed = [&c](P program) { return std::find(c.built.begin(), c.built.end(), program) != c.built.end(); };
        const bool perProjection = listed(P::OpaquePerspective);
        for (const P program : {P::Opaque, P::Transparent, P::SplatResolve}) {
            EXPECT_EQ(c.pipeline->programFor(program, 0), program) << c.name << " program " << int(program);
            // programFor picks a name and does not promise a pipeline. Ellipses have no
            // perspective copy, so Opaque stays Opaque. Multisampled spheres answer Transparent
            // for Transparent although they never build it, so its handle is null.
            const P perspective = listed(perspectiveProgram(program)) ? perspectiveProgram(program) : program;
            EXPECT_EQ(c.pipeline->programFor(program, 1), perspective) << c.name << " program " << int(program);
        }
        // The builder is left as the opaque program was built, both stages specialised, and
        // for the orthographic projection where the pipeline is built for each.
        const GraphicsPipelineBuilder& b = c.pipeline->builder;
        ASSERT_EQ(b.stages.size(), 2u) << c.name;
        for (const VkPipelineShaderStageCreateInfo& stage : b.stages) {
            ASSERT_NE(stage.pSpecializationInfo, nullptr) << c.name;
            const VkSpecializationInfo& constants = *stage.pSpecializationInfo;
            const std::uint32_t projection = perProjection ? 1u : 0u;
            ASSERT_GE(constants.mapEntryCount, 2u + projection) << c.name;
            // The shared constants sit at the end of the map, after those a stage may have of its
            // own. With five entries and a projection constant, last starts at 5 - 2 - 1 = 2, and
            // entries 2, 3 and 4 have the IDs 1, 2 and 3. The ASSERT before this keeps the
            // subtraction from going below zero.
            const VkSpecializationMapEntry* last = constants.pMapEntries + constants.mapEntryCount - 2 - projection;
            EXPECT_EQ(last[0].constantID, 1u) << c.name;
            EXPECT_EQ(last[1].constantID, 2u) << c.name;
            if (perProjection) {
                EXPECT_EQ(last[2].constantID, 3u) << c.name;
                // Vulkan requires the entry to lie inside the data, so the block must reach past
                // the projection constant.
                EXPECT_GE(constants.dataSize, last[2].offset + last[2].size) << c.name;
            }
        }
        if (c.shapes != 0) {
            // Slot 1 of the data holds the shape, slot 2 the sequence and slot 3 the projection.
            EXPECT_EQ(b.specializationData[1], c.shapes) << c.name;
        }
        EXPECT_EQ(b.specializationData[2], kOpaqueSequence) << c.name;
        if (perProjection) {
            EXPECT_EQ(b.specializationData[3], kOrthographic) << c.name;
        }
    }
    // The resolve through texel views: the solid sets' only, once for each projection, the
    // splat shape alone in the opaque sequence.
    const std::vector<P> resolves{P::SplatResolve, P::SplatResolvePerspective};
    for (ScenePipelineSet* set : {&solid, &solidMulti, &wire, &wireMulti}) {
        const bool solidSet = set == &solid || set == &solidMulti;
        // The wireframe sets report these two programs as well although they build neither, so
        // programs() alone does not prove that a pipeline exists; the handle does.
        EXPECT_EQ(set->splatTexels.programs(), resolves);
        for (const P program : allPrograms) {
            const bool built = solidSet && (program == P::SplatResolve || program == P::SplatResolvePerspective);
            EXPECT_EQ(set->splatTexels.handle(program) != VK_NULL_HANDLE, built) << "program " << int(program);
        }
        EXPECT_EQ(set->splatTexels.programFor(P::SplatResolve, 1), P::SplatResolvePerspective);
        if (!solidSet) continue;
        EXPECT_NE(set->splatTexels.handle(P::SplatResolve), set->splatTexels.handle(P::SplatResolvePerspective));
        EXPECT_EQ(set->splatTexels.builder.specializationData[1], kSplat);
        EXPECT_EQ(set->splatTexels.builder.specializationData[2], kOpaqueSequence);
    }
    // The axes keep their one unspecialised program, which serves every sequence.
    EXPECT_TRUE(solid.axes.programs().empty());
    // With an empty program list, handle(program) returns the one pipeline. This differs from the
    // specialised pipelines above, where a program that is not built gives null.
    EXPECT_EQ(solid.axes.handle(P::Transparent), solid.axes.handle());
    for (const VkPipelineShaderStageCreateInfo& stage : solid.axes.builder.stages)
        EXPECT_EQ(stage.pSpecializationInfo, nullptr);
    // Drops the Vulkan objects but keeps the pipeline objects themselves, so the pointers in cases
    // can still be followed below.
    sets.release();
    for (const Case& c : cases)
        for (const P program : allPrograms)
            EXPECT_EQ(c.pipeline->handle(program), VK_NULL_HANDLE) << c.name << ": release drops program " << int(program);
    for (const P program : resolves) EXPECT_EQ(solid.splatTexels.handle(program), VK_NULL_HANDLE);
    EXPECT_EQ(solid.splatTexels.setLayout(), VK_NULL_HANDLE);
    EXPECT_TRUE(validationErrors().empty()) << firstError();
}

// Runs the multisampled path with real 4x pipelines, which the other tests do not, as they create
// their sets with one sample.
TEST(RendererPipelinesTest, ForcedFourSamplesCreatesTheMultisampledPipelinesClean) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    if (!context.capabilities().contains(DeviceCapability::Msaa4x)) GTEST_SKIP() << "no 4x multisampling";
    const std::uint32_t samples = chooseSampleCount(context.capabilities(), 4, 4);
    ASSERT_EQ(samples, 4u);
    resetValidationMessages();
    {
        ScenePipelineSets sets(context);
        ASSERT_TRUE(sets.create(samples));
        // The requested count reaches sets 1 and 3, while sets 0 and 2 stay at one sample whatever
        // create is given.
        for (std::size_t i : {std::size_t(1), std::size_t(3)})
            for (GraphicsPipeline* p : sets.set(i).all())
                EXPECT_EQ(p->builder.multisample.rasterizationSamples, VK_SAMPLE_COUNT_4_BIT) << i;
        for (std::size_t i : {std::size_t(0), std::size_t(2)})
            for (GraphicsPipeline* p : sets.set(i).all())
                EXPECT_EQ(p->builder.multisample.rasterizationSamples, VK_SAMPLE_COUNT_1_BIT) << i;

        BackgroundPipeline background(context);
        // The sample count is part of the pipeline's fixed state, so it has to be set before
        // create.
        background.setSampleCount(sampleCountBits(samples));
        EXPECT_TRUE(background.create());
        // A compute shader can write a multisampled storage image only where the device has this
        // feature, so this pipeline is tried only there.
        if (context.capabilities().contains(DeviceCapability::StorageImageMultisample)) {
            BackgroundComputePipeline multisampled(context, true);
            EXPECT_TRUE(multisampled.createAll());
        }
    }
    EXPECT_TRUE(validationErrors().empty()) << firstError();
}

// createInfo is called without a SamplerSet object, so this test needs no device. The table covers
// six of the indices; 4 and 6 are not checked.
TEST(RendererSamplerSetTest, SettingsFollowTheTable) {
    struct Case {
        std::size_t index;
        VkFilter filter;
        VkSamplerAddressMode mode;
        // Takes effect only with CLAMP_TO_BORDER. For the three CLAMP_TO_EDGE entries it is pinned
        // without changing what is sampled.
        VkBorderColor border;
    };
    const Case cases[] = {
        {0, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
        {1, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
        {2, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_BORDER_COLOR_INT_OPAQUE_WHITE},
        {3, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE},
        {5, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
        {7, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK},
    };
    for (const Case& c : cases) {
        const VkSamplerCreateInfo info = SamplerSet::createInfo(c.index);
        EXPECT_EQ(info.magFilter, c.filter) << c.index;
        EXPECT_EQ(info.minFilter, c.filter) << c.index;
        EXPECT_EQ(info.addressModeV, c.mode) << c.index;
        EXPECT_EQ(info.borderColor, c.border) << c.index;
        // The same value as VK_LOD_CLAMP_NONE, so the sampler does not cut off a mip level.
        EXPECT_EQ(info.maxLod, 1000.0f);
        EXPECT_EQ(info.maxAnisotropy, 1.0f);
    }
}
