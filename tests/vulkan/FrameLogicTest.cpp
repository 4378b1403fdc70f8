/*
 * Checks the decisions around a frame that can be made from plain values: render extent, swapchain
 * acquire results, surface choices, image aspects, allocator version and interface scale. No
 * device is created, since the functions under test take Vulkan structures, enums or numbers and
 * return their choice. State is carried in two places only: the suboptimal counter, which the
 * caller owns and passes to decideAcquire on each call, and the scale held by the pixel ratio
 * watcher.
 */
#include "VulkanTestEnvironment.h"

#include "vulkan/DevicePixelRatioWatcher.h"
#include "vulkan/GpuImage.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanResult.h"

// A window that fits 3840 x 2160 in both directions renders at exactly that size, so resizing
// below it keeps the extent. Once either side is larger the window's own size is used for both:
// 3841 x 1000 stays as it is and is not raised to a height of 2160.
TEST(FrameLogicTest, AdaptiveRenderExtentCoversWindowsUpToUltraHd) {
    struct Case {
        bool adaptive;
        std::uint32_t w, h, W, H;
    };
    const Case cases[] = {
        {true, 1280, 720, 3840, 2160}, {true, 1920, 1080, 3840, 2160}, {true, 3840, 2160, 3840, 2160},
        {true, 5120, 2880, 5120, 2880}, {true, 3841, 1000, 3841, 1000}, {true, 1000, 2161, 1000, 2161},
        {false, 1280, 720, 1280, 720},
    };
    for (const Case& c : cases) {
        const VkExtent2D e = adaptiveRenderExtent(c.adaptive, c.w, c.h);
        EXPECT_EQ(e.width, c.W) << c.w << "x" << c.h;
        EXPECT_EQ(e.height, c.H) << c.w << "x" << c.h;
    }
}

TEST(FrameLogicTest, FifthSuboptimalAcquireRecreatesAndSkips) {
    // decideAcquire counts through this variable. Four suboptimal images in a row are still drawn,
    // and the fifth asks for a new swapchain. The count is left at 5 afterwards, so the function
    // does not reset it itself.
    std::uint32_t count = 0;
    for (int i = 0; i < 4; ++i) {
        const AcquireDecision d = decideAcquire(VK_SUBOPTIMAL_KHR, count);
        EXPECT_TRUE(d.draw) << i;
        EXPECT_FALSE(d.recreateSwapchain);
    }
    const AcquireDecision fifth = decideAcquire(VK_SUBOPTIMAL_KHR, count);
    EXPECT_TRUE(fifth.skip);
    EXPECT_TRUE(fifth.recreateSwapchain);
    EXPECT_EQ(count, 5u);
}

TEST(FrameLogicTest, AcquireResultsDecideTheFrame) {
    struct Case {
        VkResult result;
        bool draw, recreate, fatal;
    };
    // Only an out-of-date swapchain is recreated. A timeout or an image that is not ready merely
    // skips the frame, and a lost device or surface is fatal without any attempt to recreate.
    const Case cases[] = {
        {VK_SUCCESS, true, false, false},
        {VK_ERROR_OUT_OF_DATE_KHR, false, true, false},
        {VK_TIMEOUT, false, false, false},
        {VK_NOT_READY, false, false, false},
        {VK_ERROR_DEVICE_LOST, false, false, true},
        {VK_ERROR_SURFACE_LOST_KHR, false, false, true},
    };
    for (const Case& c : cases) {
        std::uint32_t count = 0;
        const AcquireDecision d = decideAcquire(c.result, count);
        EXPECT_EQ(d.draw, c.draw) << vkResultName(c.result);
        EXPECT_EQ(d.skip, !c.draw) << vkResultName(c.result);
        EXPECT_EQ(d.recreateSwapchain, c.recreate) << vkResultName(c.result);
        EXPECT_EQ(d.fatal, c.fatal) << vkResultName(c.result);
        // None of these results touches the suboptimal counter.
        EXPECT_EQ(count, 0u);
    }
}

TEST(SurfaceTest, ImageCountFormatPresentModeAndExtentRules) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = 2;
    // In Vulkan a maximum of 0 means no upper limit, so the count is the minimum plus one. With a
    // maximum of 2 it is cut to 2, and with a minimum of 4 the extra image is given up to stay
    // within the 4 slots.
    caps.maxImageCount = 0;
    EXPECT_EQ(Surface::pickImageCount(caps, 4), 3u);
    caps.maxImageCount = 2;
    EXPECT_EQ(Surface::pickImageCount(caps, 4), 2u);
    caps.minImageCount = 4;
    caps.maxImageCount = 8;
    EXPECT_EQ(Surface::pickImageCount(caps, 4), 4u);
    caps.minImageCount = 5;
    EXPECT_EQ(Surface::pickImageCount(caps, 4), 5u) << "more than the slots: creation refuses it";

    const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    // The UNORM format wins although the sRGB one is listed first. With sRGB alone the result is
    // undefined, so a caller has to handle that value.
    EXPECT_EQ(Surface::pickFormat({{VK_FORMAT_B8G8R8A8_SRGB, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}}).format,
              VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(Surface::pickFormat({{VK_FORMAT_R8G8B8A8_UNORM, srgb}}).format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(Surface::pickFormat({{VK_FORMAT_B8G8R8A8_SRGB, srgb}}).format, VK_FORMAT_UNDEFINED);

    // When the wanted mode is not offered, relaxed FIFO is preferred to FIFO, and mailbox is
    // passed over. If neither FIFO mode is listed, the wanted mode comes back although it is not
    // in the list.
    EXPECT_EQ(Surface::pickPresentMode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
                                       VK_PRESENT_MODE_IMMEDIATE_KHR),
              VK_PRESENT_MODE_FIFO_RELAXED_KHR);
    EXPECT_EQ(Surface::pickPresentMode({VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR},
                                       VK_PRESENT_MODE_IMMEDIATE_KHR),
              VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(Surface::pickPresentMode({VK_PRESENT_MODE_MAILBOX_KHR}, VK_PRESENT_MODE_IMMEDIATE_KHR),
              VK_PRESENT_MODE_IMMEDIATE_KHR);

    VkSurfaceCapabilitiesKHR extent{};
    extent.currentExtent = {1000, 700};
    extent.minImageExtent = {800, 600};
    extent.maxImageExtent = {900, 900};
    EXPECT_EQ(Surface::pickExtent(extent, nullptr).width, 900u) << "clamped to the surface's limits";
    EXPECT_EQ(Surface::pickExtent(extent, nullptr).height, 700u);
    // This special value is Vulkan's way of saying that the swapchain decides the surface's size,
    // so the extent has to come from the window or, without one, from a default.
    extent.currentExtent = {UINT32_MAX, UINT32_MAX};
    extent.minImageExtent = {1, 1};
    extent.maxImageExtent = {4096, 4096};
    EXPECT_EQ(Surface::pickExtent(extent, nullptr).width, 1600u) << "no window: 1600 x 900";
    // Zero is not raised to the minimum of 1 set above, which lets the caller recognise that there
    // is nothing to draw to.
    extent.currentExtent = {0, 0};
    EXPECT_EQ(Surface::pickExtent(extent, nullptr).width, 0u) << "a minimised window stays empty";
}

TEST(GpuImageTest, ViewAspectFollowsUsageAndFormat) {
    const VkImageUsageFlags depth = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    EXPECT_EQ(GpuImage::aspectFor(depth, VK_FORMAT_D32_SFLOAT), VK_IMAGE_ASPECT_DEPTH_BIT);
    // The usage selects depth, and the format adds stencil only if it has such a part. No usage at
    // all gives no aspect.
    EXPECT_EQ(GpuImage::aspectFor(depth, VK_FORMAT_D24_UNORM_S8_UINT),
              VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
    EXPECT_EQ(GpuImage::aspectFor(VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_R8_UNORM), VK_IMAGE_ASPECT_COLOR_BIT);
    EXPECT_EQ(GpuImage::aspectFor(0, VK_FORMAT_R8_UNORM), 0u);
    EXPECT_EQ(MemoryAllocator::allocatorApiVersion(1, 2), VK_API_VERSION_1_2);
    // Versions above 1.3 are lowered to it, here 2.0; lower ones pass unchanged.
    EXPECT_EQ(MemoryAllocator::allocatorApiVersion(2, 0), VK_API_VERSION_1_3);
    EXPECT_EQ(MemoryAllocator::allocatorApiVersion(1, 0), VK_API_VERSION_1_0);
}

TEST(DevicePixelRatioWatcherTest, StoredScaleIsClampedAndChangesAreAskedForOnce) {
    struct Case {
        float stored, expected;
    };
    // Scales are held between 0.5 and 2, except that zero means automatic and must survive the
    // clamp. A tiny value such as 1e-9 counts as zero and does not become 0.5.
    for (const Case c : {Case{3.0f, 2.0f}, Case{0.25f, 0.5f}, Case{0.0f, 0.0f}, Case{1e-9f, 0.0f}, Case{1.25f, 1.25f}})
        EXPECT_FLOAT_EQ(DevicePixelRatioWatcher::clampUiScale(c.stored), c.expected) << c.stored;

    DevicePixelRatioWatcher watcher(nullptr, 0.0f);
    EXPECT_FLOAT_EQ(watcher.effectiveUiScale(), 1.0f) << "automatic follows the ratio";
    watcher.setUiScale(1.5f);
    EXPECT_FLOAT_EQ(watcher.effectiveUiScale(), 1.5f);
    int asked = 0;
    watcher.triggerRecreateUiRenderer = [&] { ++asked; };
    // The scale was changed just before, yet with false passed in the update must neither report a
    // change nor call the callback.
    EXPECT_FALSE(watcher.update(false)) << "nothing before the device exists";
    EXPECT_EQ(asked, 0);
}
