/*
 * Uploads the selection, sampling kernel, marching cubes and light blocks and a pick record to a
 * real device, then reads the mapped memory back and compares it with the CPU side. The fixture
 * makes an offscreen device and takes ownership of the buffers through keep(), so that TearDown
 * can destroy them while the device still exists. Tests fill a block first, upload it next and
 * read it last. Validation errors raised on the way fail the test at its end.
 */
#include "vulkan/VulkanTestEnvironment.h"

#include "environment/SelectionSettings.h"
#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/renderdata/MarchingCubesTables.h"
#include "scene/renderdata/SamplingKernelBlock.h"
#include "scene/renderdata/SelectionBlock.h"
#include "vulkan/SelectionDisplayGuard.h"
#include "vulkan/renderdata/GpuRenderDataTestSupport.h"
#include "vulkan/renderdata/LightRenderData.h"
#include "vulkan/renderdata/PickBuffer.h"
#include "vulkan/renderdata/SceneBlockBuffers.h"

#include <QVulkanFunctions>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using gpurenderdata::bytesOf;
using gpurenderdata::mappedBytes;

namespace {

class SceneBlockBuffersTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = makeOffscreenDevice();
        if (!device_.context) {
            VX_MISSING_GPU(device_.skipReason);
        }
        // Messages from making the device are dropped here, so TearDown judges only what the test
        // itself caused.
        resetValidationMessages();
    }
    // Runs even when SetUp found no device, hence the check on the context. Vulkan forbids
    // destroying a buffer that a pending submission still uses, so the wait comes first. The
    // errors are read last, which lets a bad destroy count too.
    void TearDown() override {
        if (device_.context) {
            device_.context->waitForSubmissions();
            for (auto& b : owned_) b->destroy();
            owned_.clear();
            EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
        }
    }
    VulkanContext& context() { return *device_.context; }
    // Destroyed before the device goes.
    template <typename T> T& keep(std::unique_ptr<T> made) {
        // The reference is taken before the move. It stays good afterwards, because moving a
        // unique_ptr or growing the vector leaves the object itself where it is.
        T& kept = *made;
        owned_.push_back(std::move(made));
        return kept;
    }

    TestDevice device_;
    std::vector<std::unique_ptr<GpuBuffer>> owned_;
    gpurenderdata::LogCapture log_;
};

// A structure with three lights, the middle one switched off.
std::unique_ptr<Structure> withThreeLights() {
    auto structure = scenetest::emptyStructure();
    for (int i = 0; i < 3; ++i) structure->lightManager.create();
    // The new lights have to be in the entity lists before the copy below, which list[1] then
    // indexes.
    structure->entityLists.rebuildEntityLists();
    const EntityList list = structure->entityLists.copy(&EntityListCache::lights);
    std::unique_lock lock(structure->registryMutex);
    structure->registry.get<Scene::LightDataComponent>(toEntity(list[1])).enabled = 0;
    return structure;
}

// Copies 24 bytes into the start of the buffer on the GPU, as the picking shader would.
bool gpuWrites(VulkanContext& context, const PickBuffer& buffer, const PickRecord& record) {
    // The data is copied into the command buffer while recording, and submitAndWait returns once
    // the GPU is through, so the caller can read the buffer at once.
    return context.submitAndWait([&](VkCommandBuffer& cb) {
        context.device().functions()->vkCmdUpdateBuffer(cb, buffer.buffer, 0, sizeof record, &record);
        // Waiting for the submission does not by itself make a transfer write visible to the CPU.
        // This barrier from transfer write to host read does, and without it readBack could see
        // the old record.
        VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
        barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
        barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.memoryBarrierCount = 1;
        dependency.pMemoryBarriers = &barrier;
        context.device().table().vkCmdPipelineBarrier2(cb, &dependency);
    });
}

} // namespace

// Every block reaches the GPU byte for byte at its fixed size.
TEST_F(SceneBlockBuffersTest, BlocksUploadTheirBytes) {
    // The guard stands before the first setter, since the settings are changed through free
    // functions and not on an object that ends with this test.
    const SelectionDisplayGuard restoreAfterwards;
    setSelectionsShow(true);
    setRendererShowHoverEffect(false);
    setRendererShowCrosshair(true);
    auto& selection = keep(std::make_unique<SelectionUniforms>(context(), std::chrono::steady_clock::now()));
    auto& kernel = keep(std::make_unique<SamplingKernelBuffer>(context()));
    auto& tables = keep(std::make_unique<ConstantTableBuffer>(context()));
    // Filled only after the settings above are in place, because the flags word checked below
    // depends on them.
    selection.update(true);
    struct Case {
        const char* name;
        // A reference, so that the loop uploads the kept buffers themselves.
        BlockBuffer& buffer;
        std::size_t size;
        std::function<void(const std::vector<std::uint8_t>&)> check;
    };
    const Case cases[] = {
        {"selection", selection, 88,
         [](const std::vector<std::uint8_t>& bytes) {
             std::uint32_t flags = 0;
             // The flags are the last word of the block: offset 84 plus 4 bytes makes 88, the full
             // size.
             std::memcpy(&flags, bytes.data() + 84, 4);
             EXPECT_EQ(flags, 5u);
         }},
        {"sampling kernel", kernel, 320,
         [](const std::vector<std::uint8_t>& bytes) { EXPECT_EQ(bytes, bytesOf(makeSamplingKernelBlock())); }},
        {"marching cubes", tables, 4912,
         [](const std::vector<std::uint8_t>& bytes) { EXPECT_EQ(bytes, bytesOf(marchingCubesBlock())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.buffer.ensureAndUpload());
        // No submitted work may still be filling the buffer when its bytes are read.
        context().waitForSubmissions();
        EXPECT_EQ(c.buffer.size(), c.size);
        const std::vector<std::uint8_t> bytes = mappedBytes(c.buffer);
        // Fatal on purpose: the selection check reads at offset 84 without testing the length.
        ASSERT_EQ(bytes.size(), c.size);
        c.check(bytes);
    }
    EXPECT_NE(tables.deviceAddress, 0u);
    // Refilled without being marked, the block waits for the recording's inline update.
    setRendererShowHoverEffect(true);
    selection.update(false);
    EXPECT_FALSE(selection.needsUpload);
    std::uint32_t flags = 0;
    // Read from the CPU block, not from the buffer, as nothing has been uploaded since the refill.
    // With the hover effect on, the word goes from 5 to 7.
    std::memcpy(&flags, selection.block.data() + 84, 4);
    EXPECT_EQ(flags, 7u);
    const std::vector<std::string> logged = log_.messages();
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(logged.empty()) << logged.front();
}

// The first frame always uploads the lights (also none); later frames only when asked.
TEST_F(SceneBlockBuffersTest, LightRenderDataUploadsOnTheFirstFrameAndOnRequest) {
    auto& target = keep(std::make_unique<BlockBuffer>(
        context(), 1544, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
    LightRenderData lights(target);
    auto empty = scenetest::emptyStructure();
    ASSERT_TRUE(lights.update(*empty));
    std::vector<std::uint8_t> bytes = mappedBytes(target);
    ASSERT_EQ(bytes.size(), 1544u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8), std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(bytes, bytesOf(lights.block()));

    auto three = withThreeLights();
    // A different structure alone is no reason to upload; setNeedsRebuild() is what asks for it.
    EXPECT_FALSE(lights.update(*three));
    lights.setNeedsRebuild();
    ASSERT_TRUE(lights.update(*three));
    bytes = mappedBytes(target);
    std::uint32_t head[2] = {};
    std::memcpy(head, bytes.data(), sizeof head);
    // All three lights are counted in the first word, and the second leaves out the one switched
    // off: 3 and 2.
    EXPECT_EQ(head[0], 3u);
    EXPECT_EQ(head[1], 2u);
    EXPECT_EQ(bytes, bytesOf(lights.block()));
}

// Nothing picked until the GPU writes a record; a host reset is uploaded again.
TEST_F(SceneBlockBuffersTest, PickBufferReadsMinusOneThenTheWrittenRecord) {
    auto& pick = keep(std::make_unique<PickBuffer>(context()));
    // Before create() there is no buffer, and reading back reports that by returning false.
    EXPECT_FALSE(pick.readBack());
    ASSERT_TRUE(pick.create());
    EXPECT_NE(pick.mapped, nullptr);
    EXPECT_EQ(pick.bufferInfo.usage, 0x20023u);
    ASSERT_TRUE(pick.write());
    ASSERT_TRUE(pick.readBack());
    EXPECT_EQ(pick.lastRead.entity, -1);

    PickRecord hit;
    hit.entity = 42;
    // Payload bytes 1 to 16 all differ, so a shifted or swapped byte would show.
    for (std::uint8_t i = 0; i < 16; ++i) hit.payload[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_TRUE(gpuWrites(context(), pick, hit));
    ASSERT_TRUE(pick.readBack());
    EXPECT_EQ(pick.lastRead.entity, 42);
    EXPECT_EQ(pick.lastRead.payload, hit.payload);
    // Reading back also brings the host's own record up to date, so a later write() starts from
    // what the GPU wrote.
    EXPECT_EQ(bytesOf(pick.records[0]), bytesOf(pick.lastRead));

    // Only the host copy changes here; the buffer still holds 42 until write() uploads it.
    pick.records[0].entity = -1;
    ASSERT_TRUE(pick.write());
    ASSERT_TRUE(pick.readBack());
    EXPECT_EQ(pick.lastRead.entity, -1);
}
