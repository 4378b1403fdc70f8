/*
 * Drives SurfaceRenderData through whole frames and checks which work each kind of change causes:
 * grid upload, counting, generating or only refreshing. The shader work is replaced by a class
 * that reads the uploaded grid back and counts calls. A test adds surfaces, puts update requests
 * on them and calls step(), which runs the update calls in their required order and then drops the
 * requests. A last test covers the buffer that brings the two vertex counts back to the CPU.
 */
#include "vulkan/renderdata/SurfaceRenderData.h"

#include "scene/EntityHandle.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "vulkan/renderdata/ViewObjectTestSupport.h"

#include <cstring>

namespace {

using viewobjecttest::ViewObjectTest;

// Stands in for the marching-cubes programs: "counts" the grid points beyond ±iso as the
// GPU grid holds them, so a stale grid shows in the counts.
class CountingPasses : public SurfaceGeometryPasses {
public:
    explicit CountingPasses(SurfaceRenderData& data) : data_(data) {}
    bool count(const SurfaceDrawInfo& info, const SurfaceComputeParams& params,
               std::array<std::uint32_t, 2>& counts) override {
        ++counts_;
        counts = {0, 0};
        const SurfaceEntry* entry = data_.entry(params.entity);
        // The handle in the draw info must be the one the entry holds now; a leftover from a
        // replaced buffer makes the count fail.
        if (!entry || entry->gridBuffer.buffer != info.gridBuffer) return false;
        // entry() hands out a const view, while reading the bytes needs a mutable buffer. The
        // contents are not changed.
        const std::vector<std::uint8_t> bytes = gpurenderdata::mappedBytes(const_cast<VectorGpuBuffer<float>&>(entry->gridBuffer));
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float v;
            std::memcpy(&v, bytes.data() + i, 4);
            // Both comparisons are strict, so a point exactly on the iso value counts for neither
            // side.
            if (v > params.isoValue) ++counts[0];
            if (v < params.negativeIsoValue) ++counts[1];
        }
        return true;
    }
    bool generate(const SurfaceDrawInfo& info, const SurfaceComputeParams&) override {
        ++generates_;
        // Fails unless a vertex buffer was made before generating.
        return info.vertexBuffer != VK_NULL_HANDLE;
    }
    bool refresh(const SurfaceDrawInfo&, const SurfaceComputeParams& params) override {
        ++refreshes_;
        lastColour_ = params.positiveColor;
        return true;
    }
    int counts_ = 0;
    int generates_ = 0;
    int refreshes_ = 0;
    Scene::Color lastColour_{};

private:
    SurfaceRenderData& data_;
};

class SurfaceRenderDataTest : public ViewObjectTest {
protected:
    void SetUp() override {
        ViewObjectTest::SetUp();
        // A return inside the base SetUp leaves only that function, so the missing device has to
        // be checked again here.
        if (!device.context) return;
        data = std::make_unique<SurfaceRenderData>(context());
        passes = std::make_unique<CountingPasses>(*data);
        data->setGeometryPasses(passes.get());
    }
    void TearDown() override {
        // Cleared ahead of the base TearDown, so that validation errors from destroying the
        // buffers are still caught there.
        if (data) data->clear();
        ViewObjectTest::TearDown();
    }
    // A 4 x 4 x 4 grid of f(x) = x - 1.5 (values -1.5 .. 1.5 along x).
    std::uint32_t addSurface(float iso) {
        SurfaceHandle surface = structure->surfaceManager.create();
        {
            std::unique_lock lock(structure->registryMutex);
            surface.setSurfaceGridSize(4, 4, 4);
            Scene::GridValues& values = surface.volumetricData();
            // Emptied first, because push_back adds to whatever is there and the grid needs
            // exactly 4 x 4 x 4 = 64 values.
            values.clear();
            // Axis 2 fastest, as the readers store a grid.
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y)
                    for (int z = 0; z < 4; ++z) values.push_back(x - 1.5);
            surface.setIsoValue(iso);
        }
        // Called once the registry lock is released; without new lists the surface would not be
        // gathered.
        rebuildLists();
        return surface.entity;
    }
    // One frame of surface work, returning whether anything changed. Stale entries go before new
    // ones are made, and data is updated before geometry, since counting reads the uploaded grid.
    bool step() {
        std::vector<std::uint32_t> ids = gatherVisibleSurfaces(*structure);
        bool changed = data->removeStale(ids);
        // The call stands left of the ||, here and below, so it runs even when an earlier step
        // already reported a change.
        changed = data->addNew(*structure, ids) || changed;
        ids = gatherVisibleSurfaces(*structure);
        changed = data->updateData(*structure, ids) || changed;
        changed = data->updateGeometry(*structure, ids) || changed;
        if (changed) data->refreshMark = false;
        // The frame drops the requests once every view saw them.
        std::unique_lock lock(structure->registryMutex);
        for (const std::uint32_t id : ids) structure->registry.remove<Scene::UpdateRequestComponent>(toEntity(id));
        return changed;
    }

    std::unique_ptr<SurfaceRenderData> data;
    std::unique_ptr<CountingPasses> passes;
};

TEST_F(SurfaceRenderDataTest, FirstFrameUploadsCountsGeneratesAndRefreshes) {
    const std::uint32_t id = addSurface(1.0f);
    // Asks for the refresh counted below.
    data->refreshMark = true;
    EXPECT_TRUE(step());
    // x = 2.5 - 1.5 passes +1, x = -1.5 passes -1: 16 points each.
    EXPECT_TRUE(data->isReady(id));
    // The values along x are -1.5, -0.5, 0.5 and 1.5. Only the last lies above 1 and only the
    // first below -1, each on 4 x 4 = 16 points, so the sum is 32.
    EXPECT_EQ(data->vertexCount(id), 32u);
    EXPECT_EQ(passes->counts_, 1);
    EXPECT_EQ(passes->generates_, 1);
    EXPECT_EQ(passes->refreshes_, 1);
    EXPECT_EQ(data->drawList(true), std::vector<std::uint32_t>{id});
    const SurfaceDrawInfo info = data->drawInfo(id);
    EXPECT_NE(info.gridAddress, 0u);
    EXPECT_NE(info.drawAddress, 0u);
    EXPECT_EQ(info.repeat, (std::array<std::int8_t, 8>{0, 1, 0, 1, 0, 1, 0, 1}));
    const VkDeviceSize vertexBytes = context().capabilities().contains(DeviceCapability::Float16) ? 12 : 24;
    // That is 32 x 12 x 2 = 768 bytes with Float16 and 32 x 24 x 2 = 1536 without.
    EXPECT_EQ(data->entry(id)->vertexBuffer.size(), 32 * vertexBytes * 2);

    // An unchanged frame does no surface work.
    EXPECT_FALSE(step());
    // Still the one count, one generate and one refresh of the first frame.
    EXPECT_EQ(passes->counts_ + passes->generates_ + passes->refreshes_, 3);
}

TEST_F(SurfaceRenderDataTest, ColourChangeOnlyRefreshes) {
    const std::uint32_t id = addSurface(1.0f);
    step();
    const std::uint64_t uploads = data->gridUploads();
    {
        std::unique_lock lock(structure->registryMutex);
        SurfaceHandle(structure.get(), id).setPositiveSurfaceColor({0.0f, 1.0f, 0.0f});
    }
    // Level 2 leads to a refresh alone, whereas level 1, used in the next test, brings a new
    // upload and count.
    put<Scene::UpdateRequestComponent>(id, 2);
    EXPECT_TRUE(step());
    EXPECT_EQ(passes->counts_, 1);
    EXPECT_EQ(passes->generates_, 1);
    // The total covers both frames: the first one, run without setting refreshMark, must not
    // refresh, and the colour change must do so once.
    EXPECT_EQ(passes->refreshes_, 1);
    EXPECT_EQ(passes->lastColour_, (Scene::Color{0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(data->gridUploads(), uploads);
}

TEST_F(SurfaceRenderDataTest, SameSizeDataChangeUploadsTheNewGrid) {
    const std::uint32_t id = addSurface(1.0f);
    step();
    ASSERT_EQ(data->vertexCount(id), 32u);
    {
        std::unique_lock lock(structure->registryMutex);
        // Values are overwritten in place, so the grid keeps its 64 entries and its size gives no
        // hint of the change.
        for (double& v : SurfaceHandle(structure.get(), id).volumetricData()) v = 2.0;
    }
    put<Scene::UpdateRequestComponent>(id, 1);
    EXPECT_TRUE(step());
    EXPECT_EQ(passes->counts_, 2);
    // Generated from the new values, not the old grid: all 64 points pass +1.
    EXPECT_EQ(data->vertexCount(id), 64u);
    EXPECT_TRUE(data->isReady(id));
}

TEST_F(SurfaceRenderDataTest, TransparentEmptyAndRemovedSurfaces) {
    const std::uint32_t glass = addSurface(1.0f);
    put<Scene::OpacityComponent>(glass, 0.5f);
    // Outside the data range: counted, but nothing to draw.
    const std::uint32_t outside = addSurface(10.0f);
    // Has no grid values, so it gets no entry at all, unlike the surface above, which has an entry
    // with zero vertices.
    const std::uint32_t empty = structure->surfaceManager.create().entity;
    rebuildLists();
    step();
    // The argument chooses between opaque (true) and transparent (false); at opacity 0.5 the
    // surface belongs to the second.
    EXPECT_EQ(data->drawList(false), std::vector<std::uint32_t>{glass});
    EXPECT_TRUE(data->anyPending(false));
    EXPECT_FALSE(data->anyPending(true));
    EXPECT_EQ(data->vertexCount(outside), 0u);
    EXPECT_EQ(data->entry(empty), nullptr);

    // The tag takes the surface out of the gathered ids, and removeStale then drops its entry.
    put<Scene::DeletedComponent>(glass);
    EXPECT_TRUE(step());
    EXPECT_EQ(data->entry(glass), nullptr);
    // Asking for an entity without an entry gives a blank info with a null buffer and an identity
    // matrix, not an error.
    const SurfaceDrawInfo none = data->drawInfo(glass);
    EXPECT_EQ(none.gridBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(none.modelMatrix, Scene::identityMat4f());
}

TEST_F(SurfaceRenderDataTest, WithoutPassesNothingIsGenerated) {
    const std::uint32_t id = addSurface(1.0f);
    data->setGeometryPasses(nullptr);
    step();
    EXPECT_FALSE(data->isReady(id));
    // The grid upload does not depend on the passes. Only the counting and generating are left
    // undone, which keeps the surface out of the draw list.
    EXPECT_NE(data->entry(id)->gridBuffer.buffer, VK_NULL_HANDLE);
    EXPECT_TRUE(data->drawList(true).empty());
}

}  // namespace

namespace {

TEST_F(SurfaceRenderDataTest, CountReadbackSumsBothCounts) {
    VmaAllocationCreateInfo policy{};
    policy.usage = VMA_MEMORY_USAGE_AUTO;
    policy.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    SurfaceCountReadback readback(context(), 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, policy);
    // A marker value: a failed read must leave the caller's variable alone.
    std::uint32_t count = 99;
    EXPECT_FALSE(readback.readBack(count));
    EXPECT_EQ(count, 99u);
    ASSERT_TRUE(readback.create());
    ASSERT_NE(readback.mapped, nullptr);
    const std::uint32_t counts[2] = {12, 30};
    std::memcpy(readback.mapped, counts, sizeof counts);
    // Host writes to non-coherent memory reach the device only after a flush.
    readback.flush();
    ASSERT_TRUE(readback.readBack(count));
    EXPECT_EQ(count, 42u);
    // Not kept mapped: the next read maps again.
    EXPECT_EQ(readback.mapped, nullptr);
    ASSERT_TRUE(readback.readBack(count));
    EXPECT_EQ(count, 42u);
    // This buffer is local and unknown to the fixture, so it is destroyed by hand while the device
    // is alive.
    readback.destroy();
}

}  // namespace
