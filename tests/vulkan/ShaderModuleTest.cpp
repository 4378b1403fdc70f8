#include "TestPipeline.h"
#include "VulkanTestEnvironment.h"

#include "vulkan/PipelineCache.h"
#include "vulkan/ShaderModule.h"

#include <QVulkanFunctions>

#include <filesystem>
#include <fstream>


TEST(ShaderModuleTest, EmbeddedShadersDrawThroughACachedPipeline) {
    const std::filesystem::path cacheFile = std::filesystem::temp_directory_path() / "vx-shader-test-cache.bin";
    std::filesystem::remove(cacheFile);
    VulkanOptions options = testVulkanOptions();
    options.enablePipelineCache = true;
    options.pipelineCachePath = cacheFile.string();
    resetValidationMessages();
    {
        TestDevice device = makeOffscreenDevice(options);
        VX_REQUIRE_DEVICE(device);
        VulkanContext& context = *device.context;
        ASSERT_NE(context.pipelineCache().handle(), VK_NULL_HANDLE);

        ShaderModule vertex(context, testShaderCode("TestTriangle.vert"));
        ASSERT_FALSE(vertex.words.empty());
        ASSERT_EQ(vertex.words[0], 0x07230203u) << "SPIR-V magic";
        ASSERT_TRUE(vertex.create());
        ASSERT_TRUE(vertex.create()) << "re-creating replaces the module";
        TestPipeline triangle;
        ASSERT_TRUE(triangle.create(context, "TestTriangle.vert", "TestColour.frag", 16, false));

        const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const std::vector<std::uint8_t> pixels =
            renderAndReadBack(context, 64, 64, {{0.0f, 0.0f, 1.0f, 1.0f}}, [&](VkCommandBuffer cb) {
                QVulkanDeviceFunctions* f = context.device().functions();
                f->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, triangle.pipeline);
                f->vkCmdPushConstants(cb, triangle.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, green);
                f->vkCmdDraw(cb, 3, 1, 0, 0);
            });
        ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
        auto pixel = [&](int x, int y) { return &pixels[(std::size_t(y) * 64 + x) * 4]; };
        // Top-left quarter is inside the triangle, the right half outside it.
        EXPECT_EQ(pixel(4, 4)[1], 255);
        EXPECT_EQ(pixel(4, 4)[2], 0);
        EXPECT_EQ(pixel(60, 32)[1], 0);
        EXPECT_EQ(pixel(60, 32)[2], 255);

        triangle.destroy(context);
    }
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
    ASSERT_TRUE(std::filesystem::exists(cacheFile));
    EXPECT_GT(std::filesystem::file_size(cacheFile), 0u);

    // A second start reads the file back; an empty file gives an empty cache, not a failure.
    for (bool empty : {false, true}) {
        if (empty) std::ofstream(cacheFile, std::ios::trunc).close();
        TestDevice again = makeOffscreenDevice(options);
        VX_REQUIRE_DEVICE(again);
        EXPECT_NE(again.context->pipelineCache().handle(), VK_NULL_HANDLE);
    }
    std::filesystem::remove(cacheFile);
}

TEST(ShaderModuleTest, UnknownOrInvalidCodeFailsIntoTheErrorList) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    EXPECT_TRUE(builtInShaderCode("NoSuchShader.frag").words.empty());
    ShaderModule missing(*device.context, testShaderCode("NoSuchShader.frag"));
    EXPECT_FALSE(missing.create());
    EXPECT_EQ(missing.handle(), VK_NULL_HANDLE);
    const std::vector<std::string> errors = device.instance.instance->errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind("vkCreateShaderModule failed and returned ", 0), 0u);
    device.instance.instance->clearMessages();
}

TEST(ShaderModuleTest, CacheSwitchedOffReadsAndWritesNoFile) {
    const std::filesystem::path cacheFile = std::filesystem::temp_directory_path() / "vx-shader-test-off.bin";
    std::filesystem::remove(cacheFile);
    VulkanOptions options = testVulkanOptions();
    options.enablePipelineCache = false;
    options.pipelineCachePath = cacheFile.string();
    {
        TestDevice device = makeOffscreenDevice(options);
        VX_REQUIRE_DEVICE(device);
        EXPECT_EQ(device.context->pipelineCache().handle(), VK_NULL_HANDLE);
    }
    EXPECT_FALSE(std::filesystem::exists(cacheFile));
}
