/*
 * Uploads the primitive meshes to a device and compares the buffers byte for byte with the CPU
 * copies they were made from. One store goes through build, upload, lookup and release twice,
 * first in single and then in half precision, so the second round also shows that a released store
 * can be filled again. A separate test covers the process-wide store, from a failed creation to
 * its destruction.
 */
#include "vulkan/VulkanTestEnvironment.h"

#include "scene/renderdata/PrimitiveMeshes.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderdata/GpuRenderDataTestSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

using gpurenderdata::mappedBytes;

namespace {

std::vector<std::uint8_t> asBytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
// Copies the 16-bit values in the host's byte order, two bytes each, so that they compare directly
// with mapped memory.
std::vector<std::uint8_t> asBytes(std::span<const std::uint16_t> values) {
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

} // namespace

// Each non-empty set gets its buffer pair with exactly its bytes, every stored mesh
// names them, and release takes the buffers away but keeps the ranges.
TEST(GpuMeshStoreTest, UploadGivesBuffersAndReleaseNullsThem) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    gpurenderdata::LogCapture log;
    resetValidationMessages();
    // Declared after the device, so it is destroyed before the device it took its buffers from.
    GpuMeshStore store;
    for (const bool float16 : {false, true}) {
        SCOPED_TRACE(float16 ? "half precision" : "single precision");
        buildPrimitiveMeshes(store.meshes(), 2, float16);
        ASSERT_TRUE(store.upload(*device.context));
        // The upload's submissions must have finished before the buffers are read back below.
        device.context->waitForSubmissions();

        const MeshDrawInfo arrow = store.find(0, kArrowMeshId);
        // Each precision has its own mesh set, so the same arrow id must resolve to a different
        // buffer pair in each round.
        const std::uint32_t arrowSet = meshSetIndex(float16 ? MeshSetPositionNormalF16 : MeshSetPositionNormalF32);
        EXPECT_NE(arrow.vertexBuffer, VK_NULL_HANDLE);
        EXPECT_EQ(arrow.vertexBuffer, store.vertexBuffer(arrowSet)->buffer);
        EXPECT_EQ(arrow.indexBuffer, store.indexBuffer(arrowSet)->buffer);
        EXPECT_GT(arrow.indexCount, 0u);
        const MeshDrawInfo sphere = store.find(0, kSphereMeshId + 3);
        EXPECT_EQ(sphere.firstIndex, 0u);
        EXPECT_EQ(sphere.indexCount, 1536u);
        EXPECT_NE(sphere.indexBuffer, VK_NULL_HANDLE);
        // An id with no stored mesh gives null buffers and a count of 0, which draws nothing.
        const MeshDrawInfo none = store.find(0, 3);
        EXPECT_EQ(none.vertexBuffer, VK_NULL_HANDLE);
        EXPECT_EQ(none.indexCount, 0u);

        for (std::uint32_t set = 0; set < kMeshSetCount; ++set) {
            SCOPED_TRACE(set);
            const bool filled = !store.meshes().indices(set).empty();
            // The store hands out const buffers, but reading them back may map them, which changes
            // their state.
            GpuBuffer& vertices = const_cast<GpuBuffer&>(*store.vertexBuffer(set));
            GpuBuffer& indices = const_cast<GpuBuffer&>(*store.indexBuffer(set));
            EXPECT_EQ(vertices.buffer != VK_NULL_HANDLE, filled);
            EXPECT_EQ(indices.buffer != VK_NULL_HANDLE, filled);
            if (!filled) continue;
            EXPECT_EQ(mappedBytes(vertices), asBytes(store.meshes().vertexBytes(set)));
            std::vector<std::uint8_t> indexBytes = mappedBytes(indices);
            // A buffer has at least 4 bytes, more than a tiny set needs.
            indexBytes.resize(store.meshes().indices(set).size() * 2);
            EXPECT_EQ(indexBytes, asBytes(store.meshes().indices(set)));
        }

        store.release();
        const MeshDrawInfo released = store.find(0, kArrowMeshId);
        EXPECT_EQ(released.vertexBuffer, VK_NULL_HANDLE);
        EXPECT_EQ(released.indexBuffer, VK_NULL_HANDLE);
        // The arrow's range was copied before the release; only its handles may differ now.
        EXPECT_EQ(released.firstIndex, arrow.firstIndex);
        EXPECT_EQ(released.indexCount, arrow.indexCount);
    }
    EXPECT_TRUE(log.messages().empty());
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

// The one store of the process: made once; a failed allocation is reported, not fatal.
TEST(GpuMeshStoreTest, ProcessStoreIsMadeOnceAndAFailedAllocationIsLogged) {
    // Starts from no store, whatever an earlier test in the same process left behind.
    destroyProcessMeshStore();
    {
        gpurenderdata::LogCapture log;
        // A factory that returns null stands in for the failed allocation: creation returns false,
        // no store is set and one message is logged.
        EXPECT_FALSE(createProcessMeshStore([]() -> GpuMeshStore* { return nullptr; }));
        EXPECT_EQ(processMeshStore(), nullptr);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find("mesh store"), std::string::npos);
    }
    ASSERT_TRUE(createProcessMeshStore());
    GpuMeshStore* store = processMeshStore();
    ASSERT_NE(store, nullptr);
    // A repeated call still reports success and must leave the existing pointer in place.
    EXPECT_TRUE(createProcessMeshStore());
    EXPECT_EQ(processMeshStore(), store);
    destroyProcessMeshStore();
    EXPECT_EQ(processMeshStore(), nullptr);
}
