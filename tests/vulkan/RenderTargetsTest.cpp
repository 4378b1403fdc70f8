/*
 * Checks which images the onscreen and offscreen sets hold, at which size and with which
 * properties, as they are created, resized and destroyed. image() and imageView() look into the
 * set that targetSet selects, while onscreenImage() and offscreenImage() name their set directly.
 * The sample count has to be set before the targets are created.
 */
#include "VulkanTestEnvironment.h"

#include "vulkan/MemoryAllocator.h"
#include "vulkan/RenderTargets.h"

TEST(RenderTargetsTest, OnscreenSetFollowsTheRenderExtentWithoutMultisampledTargetsAtOneSample) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    // createOnscreen() takes no size; the images below get their width from this extent.
    context.updateRenderExtent(320, 200);
    resetValidationMessages();
    RenderTargets targets(context);
    ASSERT_TRUE(targets.createOnscreen());
    for (std::uint8_t i : {0, 1, 2, 3, 8, 9, 10, 11}) {
        EXPECT_NE(targets.image(i), VK_NULL_HANDLE) << int(i);
        EXPECT_NE(targets.imageView(i), VK_NULL_HANDLE) << int(i);
        EXPECT_EQ(targets.onscreenImage(i).imageInfo.extent.width, 320u);
    }
    // Slots 4 to 7 are the multisampled ones and stay empty at one sample.
    for (std::uint8_t i : {4, 5, 6, 7}) EXPECT_EQ(targets.image(i), VK_NULL_HANDLE) << int(i);
    // The first index past the end gives a null handle.
    EXPECT_EQ(targets.image(RenderTargets::kTargets), VK_NULL_HANDLE);
    EXPECT_EQ(targets.onscreenImage(3).viewInfo.subresourceRange.aspectMask, VK_IMAGE_ASPECT_DEPTH_BIT);

    const VkImage before = targets.image(0);
    ASSERT_TRUE(targets.resizeOnscreen(320, 200));
    EXPECT_EQ(targets.image(0), before) << "the same extent creates nothing";
    context.updateRenderExtent(640, 480);
    ASSERT_TRUE(targets.resizeOnscreen(640, 480));
    EXPECT_EQ(targets.onscreenImage(10).imageInfo.extent.height, 480u);
    targets.targetSet = 7;
    EXPECT_EQ(targets.image(0), VK_NULL_HANDLE) << "no such set";
    // Selected again before the destruction, so the null handle below comes from the destroyed
    // image and not from a set that does not exist.
    targets.targetSet = RenderTargets::Onscreen;
    targets.destroyOnscreen();
    EXPECT_EQ(targets.image(0), VK_NULL_HANDLE);
    EXPECT_TRUE(targets.onscreenImage(0).invalid);
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

TEST(RenderTargetsTest, OffscreenSetHasAHostReadableReadbackAndMultisampledTargetsWhenAsked) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    if (!context.capabilities().contains(DeviceCapability::Msaa4x)) GTEST_SKIP() << "no 4x multisampling";
    resetValidationMessages();
    RenderTargets targets(context);
    targets.sampleCount = 4;
    ASSERT_TRUE(targets.createOnscreen());
    EXPECT_NE(targets.image(4), VK_NULL_HANDLE);
    EXPECT_EQ(targets.onscreenImage(7).imageInfo.samples, VK_SAMPLE_COUNT_4_BIT);

    // The offscreen set needs no separate create call: the first resize makes it.
    ASSERT_TRUE(targets.resizeOffscreen(300, 100));
    targets.targetSet = RenderTargets::Offscreen;
    for (std::uint8_t i = 0; i < RenderTargets::kTargets; ++i) EXPECT_NE(targets.image(i), VK_NULL_HANDLE) << int(i);
    // The CPU reads this image through mapped memory, hence linear tiling and host visible memory.
    // The image it is copied from needs transfer source usage.
    GpuImage& readback = targets.offscreenImage(RenderTargets::kReadbackImage);
    EXPECT_NE(readback.image, VK_NULL_HANDLE);
    EXPECT_EQ(readback.view, VK_NULL_HANDLE) << "the read-back image has no view";
    EXPECT_EQ(readback.imageInfo.tiling, VK_IMAGE_TILING_LINEAR);
    VkMemoryPropertyFlags flags = 0;
    vmaGetAllocationMemoryProperties(context.allocator().handle(), readback.allocation, &flags);
    EXPECT_TRUE(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    EXPECT_TRUE(targets.offscreenImage(RenderTargets::kReadbackSource).imageInfo.usage &
                VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    EXPECT_EQ(targets.offscreenImage(10).imageInfo.format, VK_FORMAT_R16G16B16A16_UNORM);

    targets.destroyOffscreen();
    // A destroyed set can be built again at another size.
    ASSERT_TRUE(targets.resizeOffscreen(64, 48));
    EXPECT_EQ(targets.offscreenImage(RenderTargets::kReadbackImage).imageInfo.extent.width, 64u);
    targets.destroyOffscreen();
    targets.destroyOnscreen();
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}
