/*
 * Drives the per-view GPU data of axes through frames and reads back what reached the device. A
 * test puts components and an update request on an axes entity, runs a view's update, then
 * compares the uploaded block, the mesh and the draw lists with what was asked for. Requests live
 * in the structure that the views share, so they are cleared only once each view has updated. A
 * change of appearance has to rewrite the block while the vertex buffer stays the same.
 */
#include "vulkan/renderdata/AxesRenderData.h"

#include "commands/DocumentFrameTasks.h"
#include "scene/EntityHandle.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "vulkan/renderdata/ViewObjectTestSupport.h"

#include <cstring>

namespace {

using viewobjecttest::ViewObjectTest;

class AxesRenderDataTest : public ViewObjectTest {
protected:
    std::uint32_t addAxes() {
        const std::uint32_t id = structure->axesManager.create().entity;
        rebuildLists();
        return id;
    }
    // One view's share of a frame.
    bool update(AxesRenderData& data) {
        const std::vector<std::uint32_t> ids = gatherVisibleAxes(*structure);
        const bool removed = data.removeStale(ids);
        // Both results are stored before they are combined: with the calls written straight into
        // an ||, a removal would skip the update of the remaining axes.
        const bool changed = data.update(*structure, ids);
        if (removed || changed) data.forceRefresh = false;
        return removed || changed;
    }
    // A frame of one view: its update, then the requests dropped once all views had them.
    bool step(AxesRenderData& data) {
        const bool changed = update(data);
        clearFrameUpdateRequests(*structure);
        return changed;
    }
    AxesBlock uploadedBlock(AxesRenderData& data, std::uint32_t id) {
        AxesBlock block;
        // mappedBytes may map the buffer and so needs it non-const, while the entry is const here.
        // The id must have an entry, since the pointer is not checked.
        auto& buffer = const_cast<AxesBlockBuffer&>(data.entry(id)->block);
        const std::vector<std::uint8_t> bytes = gpurenderdata::mappedBytes(buffer);
        EXPECT_EQ(bytes.size(), sizeof(AxesBlock));
        if (bytes.size() == sizeof(AxesBlock)) std::memcpy(&block, bytes.data(), sizeof block);
        return block;
    }
};

TEST_F(AxesRenderDataTest, DefaultStyleBuildsTheArrowAndBlock) {
    const std::uint32_t id = addAxes();
    AxesRenderData data(context());
    EXPECT_TRUE(step(data));
    const AxesEntry* entry = data.entry(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->vertices.data.size(), 160u);
    EXPECT_EQ(entry->indices.indices32.size(), 456u);
    EXPECT_FLOAT_EQ(entry->scaledLength, 161.0f);
    const AxesBlock block = uploadedBlock(data, id);
    for (std::uint32_t k = 0; k < 3; ++k) {
        // The five values follow VkDrawIndexedIndirectCommand: 456 indices, one instance, first
        // index 0, vertex offset 0 and the axis number as first instance. The three axes share one
        // arrow mesh and differ only in that last value.
        const std::array<std::uint32_t, 5> expected{456, 1, 0, 0, k};
        EXPECT_EQ(block.commands[k], expected) << "axis " << k;
    }
    EXPECT_EQ(block.entity, id);
    EXPECT_EQ(data.drawList(true), std::vector<std::uint32_t>{id});
    const AxesDrawInfo info = data.drawInfo(id);
    EXPECT_NE(info.blockAddress, 0u);
    EXPECT_EQ(info.pivot, (std::array<float, 2>{0.5f, 0.5f}));

    // Nothing asked for: nothing changes and nothing is written.
    const std::vector<std::uint8_t> before = gpurenderdata::mappedBytes(const_cast<AxesBlockBuffer&>(entry->block));
    EXPECT_FALSE(step(data));
    EXPECT_EQ(gpurenderdata::mappedBytes(const_cast<AxesBlockBuffer&>(entry->block)), before);
    data.clear();
}

TEST_F(AxesRenderDataTest, RequestsRewriteOrRebuild) {
    const std::uint32_t id = addAxes();
    AxesRenderData data(context());
    step(data);
    // Kept to tell a rewrite from a rebuild: after the appearance change the entry must still hold
    // this handle.
    const VkBuffer mesh = data.entry(id)->vertices.buffer;

    // Appearance only: an axis switched off, a colour made transparent; the mesh stays.
    put<Scene::AxesTypeComponent>(id, std::uint8_t{0}, std::array<std::uint8_t, 3>{1, 0, 1});
    {
        // The colour is edited in place, so the registry's mutex is held for the write and freed
        // by the closing brace before the next step.
        std::unique_lock lock(structure->registryMutex);
        structure->registry.get<Scene::AxesColorComponent>(toEntity(id)).colors[2][3] = 0.5f;
    }
    put<Scene::UpdateRequestComponent>(id, 2);
    EXPECT_TRUE(step(data));
    EXPECT_FALSE(has<Scene::UpdateRequestComponent>(id));
    EXPECT_EQ(data.entry(id)->vertices.buffer, mesh);
    AxesBlock block = uploadedBlock(data, id);
    // Element 1 of a command is its instance count. The flags {1, 0, 1} leave axes 0 and 2 with
    // one instance and axis 1 with none, so a switched-off axis keeps its command but draws
    // nothing.
    EXPECT_EQ(block.commands[0][1], 1u);
    EXPECT_EQ(block.commands[1][1], 0u);
    EXPECT_EQ(block.commands[2][1], 1u);
    // A single alpha of 0.5 moves the whole entity from one draw list to the other; it is not
    // split by axis.
    EXPECT_TRUE(data.drawList(true).empty());
    EXPECT_EQ(data.drawList(false), std::vector<std::uint32_t>{id});

    // Geometry: a longer shaft rebuilds the arrow and the block.
    put<Scene::AxesStyleComponent>(id, 3.0f, 5.0f, 0.12f, Scene::Vec2f{0.5f, 0.5f}, Scene::Vec2f{0.1f, 0.2f});
    put<Scene::UpdateRequestComponent>(id, 1);
    EXPECT_TRUE(step(data));
    EXPECT_FALSE(has<Scene::UpdateRequestComponent>(id));
    // This gives 50 * 5.72 = 286, while the block checked below holds the unscaled length of 5.
    EXPECT_FLOAT_EQ(data.entry(id)->scaledLength, 50.0f * (5.0f + 0.72f));
    EXPECT_EQ(data.drawInfo(id).screenPosition, (std::array<float, 2>{0.1f, 0.2f}));
    block = uploadedBlock(data, id);
    EXPECT_FLOAT_EQ(block.length, 5.0f);
    data.clear();
}

// Two views of one structure: the second must see the request the first one served.
TEST_F(AxesRenderDataTest, EveryViewSeesARequestBeforeTheFrameDropsIt) {
    const std::uint32_t id = addAxes();
    AxesRenderData first(context());
    AxesRenderData second(context());
    // Both views settle first, so that a true result further down comes from the new request and
    // not from their first build.
    update(first);
    update(second);
    clearFrameUpdateRequests(*structure);

    put<Scene::AxesTypeComponent>(id, std::uint8_t{0}, std::array<std::uint8_t, 3>{0, 1, 1});
    put<Scene::UpdateRequestComponent>(id, 2);
    EXPECT_TRUE(update(first));
    // An update reads the request but must leave it in place, or the second view would keep its
    // old block.
    EXPECT_TRUE(has<Scene::UpdateRequestComponent>(id));
    EXPECT_TRUE(update(second));
    clearFrameUpdateRequests(*structure);
    EXPECT_FALSE(has<Scene::UpdateRequestComponent>(id));
    for (AxesRenderData* data : {&first, &second}) EXPECT_EQ(uploadedBlock(*data, id).commands[0][1], 0u);
    EXPECT_FALSE(update(first));
    first.clear();
    second.clear();
}

TEST_F(AxesRenderDataTest, HiddenAxisDrawsNothingAndDeletedIsRemoved) {
    const std::uint32_t id = addAxes();
    AxesRenderData data(context());
    step(data);
    EntityHandle(structure.get(), id).setVisible(false);
    put<Scene::UpdateRequestComponent>(id, 2);
    step(data);
    const AxesBlock block = uploadedBlock(data, id);
    // Hiding keeps the entry and its block and sets the instance counts to 0; the entry goes only
    // with the deletion below.
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(block.commands[k][1], 0u) << "axis " << k;
    EXPECT_EQ(block.flags & kAxesVisible, 0u);

    put<Scene::DeletedComponent>(id);
    EXPECT_TRUE(step(data));
    EXPECT_EQ(data.entry(id), nullptr);
    // An id without an entry yields a null buffer, address 0 and length 0.
    const AxesDrawInfo none = data.drawInfo(id);
    EXPECT_EQ(none.blockBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(none.blockAddress, 0u);
    EXPECT_EQ(none.scaledLength, 0.0f);
}

}  // namespace
