/*
 * Checks the GPU buffer classes on an offscreen device: exact bytes after an upload, refusal of
 * data that does not fit, mapping, and how sizes follow the data. A test fills a buffer from host
 * data and, where the content matters, has the GPU copy it back through readBuffer(), so the bytes
 * compared are those the GPU holds. A buffer read back this way needs transfer source usage. Each
 * test destroys its buffers while the device they came from is still alive.
 */
#include "VulkanTestEnvironment.h"

#include "vulkan/GpuBuffer.h"

#include <QVulkanFunctions>

#include <numeric>

namespace {

// The buffer's bytes, copied by the GPU into host memory.
std::vector<std::uint8_t> readBuffer(VulkanContext& context, const GpuBuffer& source) {
    VectorGpuBuffer<std::uint8_t> host(context, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // The vector's length gives the host buffer its size, so it has to match the source before
    // create() runs.
    host.data.assign(static_cast<std::size_t>(source.size()), 0xEE);
    if (!host.create()) return {};
    const bool ok = context.submitAndWait([&](VkCommandBuffer& cb) {
        const VkBufferCopy region{0, 0, source.size()};
        context.device().functions()->vkCmdCopyBuffer(cb, source.buffer, host.buffer, 1, &region);
        // Waiting for the submission does not by itself make the GPU's writes visible to the CPU.
        // This barrier passes the transfer write on to host reads, and it has to follow the copy
        // in the same command buffer.
        VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
        barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
        barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = host.buffer;
        barrier.size = VK_WHOLE_SIZE;
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.bufferMemoryBarrierCount = 1;
        dependency.pBufferMemoryBarriers = &barrier;
        context.device().table().vkCmdPipelineBarrier2(cb, &dependency);
    });
    std::vector<std::uint8_t> bytes;
    // A failed submission or mapping leaves the result empty, so callers check its size before
    // they look at the bytes.
    if (ok && host.map()) {
        // Host memory need not be coherent: without this the CPU could read stale cache lines. It
        // belongs after the mapping and before the first read.
        host.invalidate();
        const auto* p = static_cast<const std::uint8_t*>(host.mapped);
        bytes.assign(p, p + source.size());
        host.unmap();
    }
    host.destroy();
    return bytes;
}

// Gives values from 1 to 251, never 0, so data cannot be mistaken for a zeroed tail: bytes 0, 1
// and 2 are 1, 8 and 15. The sequence repeats after 251 bytes, which divides no power of two, so a
// block landing at a wrong aligned offset shows up.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (i * 7) % 251);
    return bytes;
}

} // namespace

// Every size reaches the buffer exactly: inline updates where Vulkan allows them
// (multiples of 4 up to 65536), the staging copy otherwise, with the rest zeroed there.
TEST(GpuBufferTest, StagedUploadsArriveExactlyForEverySizeClass) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;
    struct Case {
        VkDeviceSize upload;
        VkDeviceSize bufferSize;
        bool tailZeroed; // the staging path clears what follows the data
    };
    // The pairs sit on both sides of each limit. 65532 is a multiple of 4 and goes inline, leaving
    // the last 4 bytes at 0xAB; 65535 is staged, so its one tail byte becomes 0. 100000 is a
    // multiple of 4 but above 65536, so it is staged too and 31072 bytes are cleared.
    const Case cases[] = {
        {4, 4, false},          {6, 6, true},           {6, 16, true},        {65532, 65536, false},
        {65535, 65536, true},   {65536, 65536, false},  {65537, 70000, true}, {100000, 131072, true},
    };
    resetValidationMessages();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.upload << " bytes into " << c.bufferSize);
        DeviceBuffer buffer(context, c.bufferSize, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        ASSERT_TRUE(buffer.create());
        // Known garbage first, so the tail check means something.
        const std::vector<std::uint8_t> garbage(static_cast<std::size_t>(c.bufferSize), 0xAB);
        ASSERT_TRUE(buffer.uploadStaged(garbage.data(), c.bufferSize));
        const std::vector<std::uint8_t> data = pattern(static_cast<std::size_t>(c.upload));
        // Raised by hand, so that finding it lowered below shows that this upload did it.
        buffer.needsUpload = true;
        ASSERT_TRUE(buffer.uploadStaged(data.data(), c.upload));
        EXPECT_FALSE(buffer.needsUpload);
        const std::vector<std::uint8_t> back = readBuffer(context, buffer);
        // Has to stop the test on a mismatch: std::equal reads as many bytes from the result as
        // were uploaded and would run past the end of an empty one.
        ASSERT_EQ(back.size(), c.bufferSize);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
        for (std::size_t i = static_cast<std::size_t>(c.upload); i < back.size(); ++i)
            ASSERT_EQ(back[i], c.tailZeroed ? 0 : 0xAB) << "byte " << i;
        buffer.destroy();
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

TEST(GpuBufferTest, UploadLargerThanTheBufferIsRefused) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    DeviceBuffer buffer(*device.context, 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_TRUE(buffer.create());
    const std::vector<std::uint8_t> data(32, 1);
    // 32 bytes do not fit into 16. Both ways of writing refuse them, and needsUpload stays raised
    // because nothing has arrived.
    EXPECT_FALSE(buffer.uploadStaged(data.data(), data.size()));
    EXPECT_FALSE(buffer.writeMapped(data.data(), data.size()));
    EXPECT_TRUE(buffer.needsUpload);
    buffer.destroy();
}

TEST(GpuBufferTest, VectorBufferWithoutDevicePreferenceIsMappedHostMemory) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VectorGpuBuffer<std::uint32_t> vector(*device.context, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                                                VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    vector.data.resize(1000);
    std::iota(vector.data.begin(), vector.data.end(), 0u);
    ASSERT_TRUE(vector.ensureAndUpload());
    EXPECT_TRUE(vector.has(BufferProperty::HostVisible));
    // Sizes are in bytes, not elements: 1000 values of 4 bytes each.
    EXPECT_EQ(vector.size(), 4000u);
    const std::vector<std::uint8_t> back = readBuffer(*device.context, vector);
    ASSERT_EQ(back.size(), 4000u);
    EXPECT_EQ(std::memcmp(back.data(), vector.data.data(), 4000), 0);

    vector.setProperty(BufferProperty::KeepMapped, true);
    // Asks for a second upload of unchanged data, this time with the mapping to be kept.
    vector.needsUpload = true;
    ASSERT_TRUE(vector.ensureAndUpload());
    EXPECT_NE(vector.mapped, nullptr) << "KeepMapped leaves the mapping";
    vector.destroy();
    EXPECT_EQ(vector.mapped, nullptr) << "destroying a mapped buffer unmaps it";
    EXPECT_EQ(vector.buffer, VK_NULL_HANDLE);
}

TEST(GpuBufferTest, SizesFollowTheDataWithAFloorOfFourBytes) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    VulkanContext& context = *device.context;

    HostVectorBuffer<std::uint8_t> host(context, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, mappedHostMemory());
    host.data.assign(100, 7);
    ASSERT_TRUE(host.ensureAndUpload());
    EXPECT_EQ(host.size(), 100u);
    host.data.resize(40);
    ASSERT_TRUE(host.ensureAndUpload());
    EXPECT_EQ(host.size(), 40u) << "a shrunk vector makes a smaller buffer";
    // Vulkan allows no buffer of size zero, so an empty vector still gets 4 bytes.
    host.data.clear();
    ASSERT_TRUE(host.ensureAndUpload());
    EXPECT_EQ(host.size(), 4u);
    host.destroy();

    // Unlike the vector buffer above, this one only grows here: 64 bytes stay 64 for 32 bytes of
    // data and become 200 for 200.
    GeometryBuffer geometry(context);
    EXPECT_FALSE(geometry.create()) << "nothing pending";
    EXPECT_FALSE(geometry.write());
    std::vector<std::uint8_t> first(64, 1);
    geometry.setPending(first.data(), first.size());
    ASSERT_TRUE(geometry.ensureAndUpload());
    EXPECT_EQ(geometry.size(), 64u);
    EXPECT_NE(geometry.deviceAddress, 0u);
    EXPECT_EQ(geometry.pendingBytes, nullptr) << "forgotten after the upload";
    std::vector<std::uint8_t> smaller(32, 2);
    geometry.setPending(smaller.data(), smaller.size());
    ASSERT_TRUE(geometry.ensureAndUpload());
    EXPECT_EQ(geometry.size(), 64u) << "smaller data keeps the buffer";
    std::vector<std::uint8_t> larger(200, 3);
    geometry.setPending(larger.data(), larger.size());
    ASSERT_TRUE(geometry.ensureAndUpload());
    EXPECT_EQ(geometry.size(), 200u);
    geometry.destroy();

    IndexArrayBuffer indices(context);
    const std::uint16_t odd[3] = {1, 2, 3};
    indices.setIndices(odd, 3);
    ASSERT_TRUE(indices.ensureAndUpload()) << "6 bytes cannot go inline; they go staged";
    // Vulkan forbids destroying a buffer that a pending command buffer still uses, so the staged
    // copy has to finish first.
    ASSERT_TRUE(context.waitForSubmissions());
    indices.destroy();
}
