/*
 * Drives a real offscreen VulkanContext through rendering, threaded submission, teardown and
 * validation reporting. Each test builds its own device with makeOffscreenDevice and passes it
 * through VX_REQUIRE_DEVICE before use, because the helper hands back an empty context when the
 * display or the device is missing. Validation messages and message boxes land in process-wide
 * lists that outlive a single test. A test that judges those lists therefore empties them first
 * with resetValidationMessages, and a test that provokes errors empties them again at the end.
 */
#include "VulkanTestEnvironment.h"

#include "vulkan/GpuBuffer.h"
#include "vulkan/GpuImage.h"
#include "vulkan/VulkanContext.h"

#include <QVulkanFunctions>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>


TEST(VulkanDeviceTest, OffscreenDeviceRendersAndReadsBackWithoutValidationErrors) {
    // Emptied before the device exists, so that errors raised while creating it count too.
    resetValidationMessages();
    {
        // The block ends the device's life before the lists are checked, which brings errors
        // raised during teardown into the result as well.
        TestDevice device = makeOffscreenDevice();
        VX_REQUIRE_DEVICE(device);
        // No draw callback is passed, so the read-back pixels are the clear colour alone: 64 x 32
        // pixels of 4 bytes give 8192 bytes.
        const std::vector<std::uint8_t> pixels =
            renderAndReadBack(*device.context, 64, 32, {{1.0f, 0.5f, 0.0f, 1.0f}}, nullptr);
        ASSERT_EQ(pixels.size(), 64u * 32u * 4u);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            ASSERT_EQ(pixels[i + 0], 255) << "pixel " << i / 4;
            // 0.5 * 255 is 127.5, which may be rounded to 127 or 128, hence the tolerance of one.
            ASSERT_NEAR(pixels[i + 1], 128, 1) << "pixel " << i / 4;
            ASSERT_EQ(pixels[i + 2], 0) << "pixel " << i / 4;
            ASSERT_EQ(pixels[i + 3], 255) << "pixel " << i / 4;
        }
    }
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty list.
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
    EXPECT_TRUE(shownMessageBoxes().empty());
}

TEST(VulkanDeviceTest, SoftwareDriverCapabilitiesComeFromTheDevice) {
    VulkanOptions options = testVulkanOptions();
    // testVulkanOptions leaves the cache off, but PipelineCache is among the capabilities expected
    // below.
    options.enablePipelineCache = true;
    options.pipelineCachePath = (std::filesystem::temp_directory_path() / "vx-capabilities-cache.bin").string();
    TestDevice device = makeOffscreenDevice(options);
    VX_REQUIRE_DEVICE(device);
    const PhysicalDeviceInfo& info = *device.instance.device;
    // The two lists below describe the CPU driver; another device may rightly report a different
    // set.
    if (info.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) GTEST_SKIP() << "not the software driver";
    const DeviceCapabilitySet& caps = device.context->capabilities();
    for (DeviceCapability id : {DeviceCapability::Anisotropy2x, DeviceCapability::Anisotropy4x,
                                DeviceCapability::Anisotropy8x, DeviceCapability::Anisotropy16x,
                                DeviceCapability::DepthResolveAverage, DeviceCapability::DynamicRendering,
                                DeviceCapability::IndexTypeUint8, DeviceCapability::Msaa4x,
                                DeviceCapability::PipelineCache, DeviceCapability::Atomic64, DeviceCapability::Float16,
                                DeviceCapability::ShaderInt64, DeviceCapability::StorageImageMultisample,
                                DeviceCapability::Swapchain, DeviceCapability::QueueTimestamps,
                                DeviceCapability::WideLines, DeviceCapability::StorageWriteWithoutFormat,
                                DeviceCapability::LargePoints})
        EXPECT_TRUE(caps.contains(id)) << "capability " << int(id);
    for (DeviceCapability id : {DeviceCapability::DedicatedDeviceMemory, DeviceCapability::Msaa2x,
                                DeviceCapability::Msaa8x, DeviceCapability::DedicatedTransferQueue,
                                DeviceCapability::ThreadedRecording})
        EXPECT_FALSE(caps.contains(id)) << "capability " << int(id);
    // Whether the layer is installed depends on the machine, so the capability is compared with
    // what the instance recorded instead of a fixed value.
    EXPECT_EQ(caps.contains(DeviceCapability::ValidationLayer), device.instance.validation);
    // The context is gone before the file is removed, so nothing it does while closing can bring
    // the file back.
    device.context->destroyDevice();
    device.context.reset();
    std::filesystem::remove(options.pipelineCachePath);
}

TEST(VulkanDeviceTest, ConcurrentSubmissionsGetDistinctValuesAndAllComplete) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    EXPECT_TRUE(context.waitForSubmissions()) << "nothing submitted yet returns at once";
    // Atomic because four threads count into it.
    std::atomic<int> completed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // 4 threads with 8 submissions each make 32. A counter of 32 shows that no submission
            // was lost or shared a value with another, and a semaphore at 32 shows that the GPU
            // reached the last one.
            for (int i = 0; i < 8; ++i)
                if (context.submitAndWait([](VkCommandBuffer&) {})) ++completed;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(completed.load(), 32);
    EXPECT_EQ(context.submissionCounter(), 32u);
    EXPECT_EQ(context.device().semaphoreCounterValue(context.timelineSemaphore()), 32u);
}

TEST(VulkanDeviceTest, ThreadCommandBufferIsReusedOnceTheGpuPassedIt) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    VkCommandBuffer first = VK_NULL_HANDLE;
    VkCommandBuffer second = VK_NULL_HANDLE;
    // Both submissions run on one thread because the command buffers belong to a pool of that
    // thread. submitAndWait returns after the GPU is done with the first buffer, so the second
    // recording can get the same handle. A failing ASSERT_TRUE leaves only the lambda, and the
    // test still goes on to the join.
    std::thread worker([&] {
        ASSERT_TRUE(context.submitAndWait([&](VkCommandBuffer& cb) { first = cb; }));
        ASSERT_TRUE(context.submitAndWait([&](VkCommandBuffer& cb) { second = cb; }));
        EXPECT_TRUE(context.device().commandPools().threadHasPool());
    });
    worker.join();
    // Checked apart from the equality, which two null handles would also satisfy. The handles are
    // read without a lock because join has already ordered the worker's writes before these reads.
    EXPECT_NE(first, VK_NULL_HANDLE);
    EXPECT_EQ(first, second);
}

TEST(VulkanDeviceTest, SubmissionsAfterTeardownFailWithoutRecording) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    device.context->destroyDevice();
    // Would turn true if either call ran its recording callback on the destroyed device.
    bool recorded = false;
    EXPECT_FALSE(device.context->submitAndWait([&](VkCommandBuffer&) { recorded = true; }));
    EXPECT_FALSE(device.context->submitAsync([&](VkCommandBuffer&) { recorded = true; }).ok);
    EXPECT_FALSE(recorded);
    EXPECT_EQ(device.context->frameState(), FrameState::TornDown);
    device.context->destroyDevice(); // a second tear-down does nothing
}

TEST(VulkanDeviceTest, CreatingTheDeviceTwiceIsRefusedAndTearsDown) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    // Clears the boxes too, so the one counted below comes from the second creation.
    resetValidationMessages();
    // The refusal also costs the device that existed: hasDevice turns false, and both texts arrive
    // in a single box.
    EXPECT_FALSE(device.context->createOffscreenDevice());
    EXPECT_FALSE(device.context->hasDevice());
    ASSERT_EQ(shownMessageBoxes().size(), 1u);
    EXPECT_NE(shownMessageBoxes()[0].find("Cannot create logical Vulkan device!"), std::string::npos);
    EXPECT_NE(shownMessageBoxes()[0].find("Vulkan device does already exist!"), std::string::npos);
}

// The zero-error checks above mean something only if errors are seen at all.
TEST(VulkanDeviceTest, ValidationErrorsReachTheTests) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    // Without the layer no message can arrive, and the last check would fail for that reason
    // alone.
    if (!device.instance.validation) VX_MISSING_GPU("validation layer not installed");
    DeviceBuffer buffer(*device.context, 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_TRUE(buffer.create());
    resetValidationMessages();
    const std::uint8_t bytes[8] = {};
    device.context->submitAndWait([&](VkCommandBuffer& cb) {
        // vkCmdUpdateBuffer requires a size that is a multiple of 4. The 6 bytes fit both the
        // array and the 8-byte buffer, so the size rule is the one broken here.
        device.context->device().functions()->vkCmdUpdateBuffer(cb, buffer.buffer, 0, 6, bytes);
    });
    EXPECT_FALSE(validationErrors().empty());
    // The provoked errors are dropped so that they do not stay in the lists for a later test.
    buffer.destroy();
    resetValidationMessages();
}

// The renderer's image tests run under the synchronisation checks: a missing barrier must
// show as an error there. Two fills of one buffer with nothing between them are a hazard.
TEST(VulkanDeviceTest, SynchronisationHazardsReachTheTests) {
    TestDevice device;
    {
        // The setting has to be in the environment while the instance is created and is put back
        // when the block ends. The device is declared outside so that it outlives the block.
        const SynchronisationValidation checks;
        device = makeOffscreenDevice();
    }
    VX_REQUIRE_DEVICE(device);
    if (!device.instance.validation) VX_MISSING_GPU("validation layer not installed");
    DeviceBuffer buffer(*device.context, 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_TRUE(buffer.create());
    resetValidationMessages();
    device.context->submitAndWait([&](VkCommandBuffer& cb) {
        QVulkanDeviceFunctions* f = device.context->device().functions();
        // Both fills write bytes 0 to 15 in the same command buffer, so their order in memory is
        // undefined without a barrier.
        f->vkCmdFillBuffer(cb, buffer.buffer, 0, 16, 0);
        f->vkCmdFillBuffer(cb, buffer.buffer, 0, 16, 1);
    });
    // A copy, so the iterators below stay valid even if another message is recorded meanwhile.
    const std::vector<std::string> errors = validationErrors();
    const auto hazard = [](const std::string& e) {
        return e.find("SYNC-HAZARD-WRITE-AFTER-WRITE") != std::string::npos;
    };
    // Looks for the name of the hazard, since an unrelated error in the list would prove nothing
    // about the synchronisation checks.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), hazard)) << errors.size() << " errors";
    buffer.destroy();
    resetValidationMessages();
}
