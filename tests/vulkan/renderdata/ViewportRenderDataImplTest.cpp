/*
 * Loads a crystal structure from a fixture file and follows its instance lists from the build jobs
 * to the GPU buffers. Jobs are started per list, and uploadResults() then moves the finished
 * records into the buffers and commits their counts. The tests compare buffer bytes with the job's
 * records, and check how counts and buffers behave when a job restarts, after a release and when
 * only the lights change.
 */
#include "vulkan/VulkanTestEnvironment.h"

#include "environment/RendererOptions.h"
#include "io/IoTestSupport.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"

#include <cstring>
#include <mutex>

namespace {

// Bytes of a host-visible buffer, read through its mapping.
std::vector<std::uint8_t> bufferBytes(GpuBuffer& buffer) {
    // Leaves the mapping as it found it. If the buffer cannot be mapped the result is empty, which
    // the caller's size check then catches.
    std::vector<std::uint8_t> bytes;
    const bool wasMapped = buffer.mapped != nullptr;
    if (!wasMapped && !buffer.map()) return bytes;
    // In non-coherent memory the CPU may hold old bytes; invalidating before the copy makes the
    // GPU's writes visible.
    buffer.invalidate();
    const auto* p = static_cast<const std::uint8_t*>(buffer.mapped);
    bytes.assign(p, p + buffer.size());
    if (!wasMapped) buffer.unmap();
    return bytes;
}

class ViewportRenderDataImplTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = makeOffscreenDevice();
        if (!device_.context) {
            VX_MISSING_GPU(device_.skipReason);
        }
        loaded_ = iotest::load(iotest::fixture("cif/rutile.cif"));
        structure = loaded_.structure();
        ASSERT_TRUE(structure);
        viewport = std::make_unique<Viewport>(device_.context.get(), 1);
        viewport->setRenderData(std::make_unique<ViewportRenderDataImpl>(*viewport, options));
        data = static_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
        // Reset after loading but before build(), so errors from building count against the test.
        resetValidationMessages();
        ASSERT_TRUE(data->build());
        ASSERT_TRUE(viewport->lightBuffer.create());
        data->setStructure(structure);
    }
    void TearDown() override {
        if (viewport) {
            // Both steps need the viewport alive, and the validation check comes after them to
            // include errors from the cleanup.
            data->release();
            viewport->lightBuffer.destroy();
        }
        viewport.reset();
        if (device_.context) {
            EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
        }
    }
    void startAll() {
        for (const std::uint16_t id : RenderListGroups::kAll) data->startJob(id);
    }

    TestDevice device_;
    iotest::Loaded loaded_;
    std::shared_ptr<Structure> structure;
    RendererOptions options;
    std::unique_ptr<Viewport> viewport;
    ViewportRenderDataImpl* data = nullptr;
};

} // namespace

TEST_F(ViewportRenderDataImplTest, BuiltListsReachTheirBuffersAndCounts) {
    startAll();
    data->uploadResults();
    std::size_t uploaded = 0;
    for (const std::uint16_t id : RenderListGroups::kAll) {
        const std::size_t n = data->preparation().committedCount(id);
        EXPECT_EQ(data->elementCount(id), n) << "list " << id;
        // An empty list is not required to have a buffer, so only its count is checked.
        if (n == 0) continue;
        ++uploaded;
        GpuBuffer* buffer = data->instanceBuffers().buffer(id);
        ASSERT_TRUE(buffer && buffer->buffer) << "list " << id;
        const std::vector<InstanceRecord>& records = data->preparation().job(id)->records();
        const std::vector<std::uint8_t> bytes = bufferBytes(*buffer);
        // Fatal, because the memcmp below reads as many bytes as the buffer returned.
        ASSERT_EQ(bytes.size(), n * sizeof(InstanceRecord)) << "list " << id;
        EXPECT_EQ(std::memcmp(bytes.data(), records.data(), bytes.size()), 0) << "list " << id;
        // The culling pass's copy holds the list once per level of detail.
        EXPECT_EQ(data->instanceBuffers().buffer(id + 6)->size(), 4 * n * sizeof(InstanceRecord)) << "list " << id;
    }
    // Keeps the test from passing with nearly every list skipped as empty.
    EXPECT_GE(uploaded, 4u);
    // The structure's lights reach the viewport's light block, and nothing is picked yet.
    data->updateViewData();
    EXPECT_FALSE(data->lights().needsRebuild());
    ASSERT_TRUE(data->pickBuffer().readBack());
    EXPECT_EQ(data->pickBuffer().lastRead.entity, -1);
}

TEST_F(ViewportRenderDataImplTest, RestartedJobLeavesTheCommittedCountUntilTheNextUpload) {
    startAll();
    data->uploadResults();
    const std::size_t atoms = data->elementCount(0);
    ASSERT_GT(atoms, 0u);

    // With no structure set, the job still starts but builds an empty list.
    data->setStructure({});
    EXPECT_TRUE(data->startJob(0));
    // The job has finished by now, so an unchanged count shows that finishing alone commits
    // nothing; only uploadResults() does.
    data->preparation().job(0)->waitFinished();
    EXPECT_EQ(data->elementCount(0), atoms) << "the passes keep drawing what the GPU holds";

    data->uploadResults();
    EXPECT_EQ(data->elementCount(0), 0u);
    GpuBuffer* buffer = data->instanceBuffers().buffer(0);
    ASSERT_TRUE(buffer->buffer) << "an emptied list keeps its buffer";
    // The buffer is not shrunk: it keeps the size for the old number of atoms while the count is
    // 0.
    EXPECT_EQ(buffer->size(), atoms * sizeof(InstanceRecord));
}

TEST_F(ViewportRenderDataImplTest, ReleaseDestroysTheBuffersAndTheNextUploadRemakesThem) {
    startAll();
    data->uploadResults();
    // Remembered so that the rebuilt list can be compared with the one before the release.
    const std::size_t atoms = data->elementCount(0);
    data->release();
    EXPECT_EQ(data->instanceBuffers().buffer(0)->buffer, VK_NULL_HANDLE);
    EXPECT_EQ(data->pickBuffer().buffer, VK_NULL_HANDLE);
    EXPECT_TRUE(data->lights().needsRebuild()) << "the light block is filled again after a release";
    EXPECT_EQ(data->elementCount(0), 0u);

    // The release also set the count to 0, so the lists are built anew before uploading. The
    // structure is still set and need not be given again.
    startAll();
    data->uploadResults();
    EXPECT_NE(data->instanceBuffers().buffer(0)->buffer, VK_NULL_HANDLE);
    EXPECT_EQ(data->elementCount(0), atoms);
}

// Lights that reach the document without an update request of their own (restored by Undo,
// which puts the components back and raises the pending level; added with a loaded document)
// reach the light block with the document change that brings them.
TEST_F(ViewportRenderDataImplTest, LightBlockFollowsDocumentChangesWithoutLightRequests) {
    // Reads the block afresh at each call, so it can be compared before and after an update.
    const auto blockCount = [&] { return data->lights().block().count; };
    data->updateViewData();
    const std::uint32_t before = blockCount();
    ASSERT_GT(before, 0u) << "the structure's own lights";
    const std::uint32_t first = structure->entityLists.copy(&EntityListCache::lights).front();
    {
        // Undo's road: the components back as they were, no update request on them.
        std::unique_lock lock(structure->registryMutex);
        auto& light = structure->registry.get<Scene::LightDataComponent>(toEntity(first));
        light.intensity = 0.25f;
        // Removing the request makes sure that the change can reach the block only through the
        // document update below.
        structure->registry.remove<Scene::UpdateRequestComponent>(toEntity(first));
    }
    // Runs after the registry lock is released and before the view update, which relies on the
    // change it passes on.
    updateStructure(*structure);
    data->updateViewData();
    EXPECT_FLOAT_EQ(data->lights().block().lights[0].intensity, 0.25f);

    // The loader's road: a light made by the document, its request dropped before the view sees it.
    const std::uint32_t added = structure->lightManager.create().entity;
    {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.remove<Scene::UpdateRequestComponent>(toEntity(added));
    }
    updateStructure(*structure);
    data->updateViewData();
    // Exactly one more than before, so the earlier lights are kept and the new one is not entered
    // twice.
    EXPECT_EQ(blockCount(), before + 1);
    // Without a change nothing is redone.
    EXPECT_FALSE(data->lights().needsRebuild());
}
