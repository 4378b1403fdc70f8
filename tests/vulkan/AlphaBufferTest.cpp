/*
 * Checks how the pool for transparent fragments is sized: the arithmetic between MiB and node
 * counts, the limits set by a device, and the growing and shrinking at run time. The capacity
 * tests need no device, while the others create an offscreen one and read the buffer's members
 * directly. In the adaptive test the host writes the mapped counters in place of the shaders,
 * readCounters collects and clears them, and adaptSize then decides on a size from what was
 * collected. The transparency option lives in the shared RendererSettings instance, so each create
 * that is checked for it leaves its mark there.
 */
#include "VulkanTestEnvironment.h"

#include "environment/RendererSettings.h"
#include "vulkan/AlphaBuffer.h"

TEST(AlphaBufferTest, NodeCapacityFollowsTheNodeLayout) {
    // Twelve bytes of the pool are not available to nodes. With 64-bit atomics a node costs 24
    // bytes, which gives 44739242 nodes for 1024 MiB. Without them it costs 772 bytes per 32
    // nodes, less one node, which gives 44507431. The type has to be 64 bits wide because bytes *
    // 32 does not fit in 32.
    constexpr std::uint64_t bytes = 1024ull * 1048576ull - 12;
    EXPECT_EQ(AlphaBuffer::nodeCapacityFor(1024, true), bytes / 24);
    EXPECT_EQ(AlphaBuffer::nodeCapacityFor(1024, false), bytes * 32 / 772 - 1);
    EXPECT_EQ(AlphaBuffer::nodeCapacityFor(0, false), 0u);
    // Sizes above 4096 MiB are cut to that value, and a size of 0 gives 0 nodes without wrapping
    // below zero.
    EXPECT_EQ(AlphaBuffer::nodeCapacityFor(9000, true), AlphaBuffer::nodeCapacityFor(4096, true));
    // A 128 MiB storage-buffer range holds 8 Mi nodes of 16 bytes.
    const std::uint64_t range = 128ull * 1048576ull;
    EXPECT_EQ(AlphaBuffer::limitedNodeCapacity(1024, true, range), range / 16);
    // 64 MiB hold 2796202 nodes, whose 16-byte part is about 43 MiB, so the range does not limit
    // them.
    EXPECT_EQ(AlphaBuffer::limitedNodeCapacity(64, true, range), AlphaBuffer::nodeCapacityFor(64, true));
    // Works out at 192 MiB: that gives 8388607 nodes, just under the 8388608 that fit the range,
    // while 193 MiB would pass it.
    const std::uint32_t largest = AlphaBuffer::largestSizeMiB(true, range);
    EXPECT_LE(std::uint64_t(AlphaBuffer::nodeCapacityFor(largest, true)) * 16, range);
    EXPECT_GT(std::uint64_t(AlphaBuffer::nodeCapacityFor(largest + 1, true)) * 16, range);
}

// The smallest pool for a node count, in both layouts: it holds them, one MiB less does not.
TEST(AlphaBufferTest, SizeForANodeCountIsTheSmallestThatHoldsThem) {
    for (const bool atomics64 : {true, false}) {
        for (const std::uint64_t nodes : {1ull, 1024ull * 1024ull, 3840ull * 2160ull, 100000000ull}) {
            // For 1048576 nodes with 64-bit atomics the answer is 25 MiB: 24 MiB fall short by one
            // node because of the twelve reserved bytes.
            const std::uint32_t size = AlphaBuffer::sizeMiBFor(nodes, atomics64);
            // A size at the maximum may be a capped one, which need not hold all the nodes asked
            // for.
            if (size < AlphaBuffer::kMaxSizeMiB) {
                EXPECT_GE(AlphaBuffer::nodeCapacityFor(size, atomics64), nodes);
            }
            if (size > 1) {
                EXPECT_LT(AlphaBuffer::nodeCapacityFor(size - 1, atomics64), nodes);
            }
        }
    }
    EXPECT_EQ(AlphaBuffer::sizeMiBFor(0, true), 1u);
}

TEST(AlphaBufferTest, DefaultSizeIsClampedToWhatTheDeviceCanBind) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    resetValidationMessages();
    AlphaBuffer alpha(context, 1024);
    // create(0) takes its size from this callback, so replacing it keeps the test independent of
    // stored settings.
    alpha.readConfiguredSize = [] { return std::optional<std::int32_t>(1024); };
    ASSERT_TRUE(alpha.create(0));
    const std::uint64_t range = context.physicalDevice().properties.limits.maxStorageBufferRange;
    EXPECT_LE(alpha.nodeDataBuffer.size(), range);
    EXPECT_LE(alpha.headBuffer.size(), range);
    EXPECT_LE(alpha.sizeMiB, alpha.maxSizeMiB);
    EXPECT_LE(alpha.minSizeMiB, alpha.maxSizeMiB);
    EXPECT_EQ(alpha.nodeDataBuffer.size(), VkDeviceSize(alpha.nodeCapacity) * 16);
    EXPECT_EQ(alpha.use64BitAtomics != 0, context.capabilities().contains(DeviceCapability::Atomic64));
    // The mask buffer belongs to the layout without 64-bit atomics and must not be allocated in
    // the other.
    EXPECT_EQ(alpha.nodeMaskBuffer.buffer != VK_NULL_HANDLE, alpha.use64BitAtomics == 0);
    EXPECT_EQ(alpha.clearPending, 0);
    EXPECT_EQ(alpha.dirty, 0);
    EXPECT_TRUE(RendererSettings::instance().hasOption(RendererOption::Transparency));
    alpha.destroy();
    // Checked after destroy so that messages from the teardown count too. The front() is evaluated
    // only when the assertion fails, when the list has an entry.
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

TEST(AlphaBufferTest, SizeZeroSwitchesTransparencyOff) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    AlphaBuffer alpha(*device.context, 64);
    alpha.readConfiguredSize = [] { return std::optional<std::int32_t>(0); };
    // Creation succeeds even though nothing is allocated: a size of zero is a valid choice and not
    // an error.
    ASSERT_TRUE(alpha.create(0));
    EXPECT_EQ(alpha.nodeCapacity, 0u);
    EXPECT_EQ(alpha.counterBuffer.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(alpha.headBuffer.buffer, VK_NULL_HANDLE);
    EXPECT_FALSE(RendererSettings::instance().hasOption(RendererOption::Transparency));
    // A missing setting keeps the current size.
    AlphaBuffer kept(*device.context, 64);
    kept.readConfiguredSize = [] { return std::optional<std::int32_t>(); };
    ASSERT_TRUE(kept.create(0));
    EXPECT_EQ(kept.sizeMiB, 64u);
    EXPECT_TRUE(RendererSettings::instance().hasOption(RendererOption::Transparency));
    kept.destroy();
}

// The shaders' counters as the host reads them, and the size decisions they lead to.
TEST(AlphaBufferTest, OverflowDoublesAtOnceAndAnIdlePeriodFallsBackToTheMinimum) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    AlphaBuffer alpha(*device.context, 64);
    ASSERT_TRUE(alpha.create(64));
    // Read back instead of assuming 64, as the device's limits may have changed the size.
    const std::uint32_t start = alpha.sizeMiB;
    const double t0 = alpha.lastAdaptTime;

    auto* counters = static_cast<AlphaCounters*>(alpha.counterBuffer.mapped);
    ASSERT_NE(counters, nullptr) << "the counters stay mapped";
    counters->overflow = 1;
    counters->used = alpha.nodeCapacity;
    alpha.readCounters();
    EXPECT_EQ(alpha.overflowCount, 1u);
    EXPECT_FLOAT_EQ(alpha.usage, 1.0f);
    EXPECT_EQ(counters->overflow, 0u) << "fields are zeroed for the next frame";
    // A tenth of a second is enough here, because an overflow does not wait for the period to end.
    // From 64 MiB the size goes to 128, unless the device's maximum is lower.
    alpha.adaptSize(t0 + 0.1);
    EXPECT_EQ(alpha.sizeMiB, std::min(2 * start, alpha.maxSizeMiB));

    // Three seconds without a transparent fragment: back to the minimum.
    const double t1 = alpha.lastAdaptTime;
    alpha.readCounters();
    alpha.adaptSize(t1 + 1.0);
    EXPECT_EQ(alpha.sizeMiB, std::min(2 * start, alpha.maxSizeMiB)) << "too early to decide";
    alpha.readCounters();
    alpha.adaptSize(t1 + 3.5);
    EXPECT_EQ(alpha.sizeMiB, alpha.minSizeMiB);

    // Usage between 20 % and 85 % keeps the size and starts a new period.
    counters = static_cast<AlphaCounters*>(alpha.counterBuffer.mapped);
    // The pointer was fetched again because the size changes since the first fetch may have
    // replaced the buffer it pointed into.
    ASSERT_NE(counters, nullptr);
    counters->used = alpha.nodeCapacity / 2;
    alpha.readCounters();
    const std::uint32_t kept = alpha.sizeMiB;
    // Four seconds are past the period, so a decision is really taken; at a usage of 0.5 it is to
    // leave the size alone.
    alpha.adaptSize(alpha.lastAdaptTime + 4.0);
    EXPECT_EQ(alpha.sizeMiB, kept);
    EXPECT_FLOAT_EQ(alpha.maxUsage, 0.0f) << "statistics start again";
    alpha.destroy();
}
