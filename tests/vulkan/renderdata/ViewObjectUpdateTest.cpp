/*
 * Runs the per-frame view update on a small document with one axes object and one polyhedron, and
 * checks what it reports and which draw lists it fills. The render data belongs to the viewport
 * and is reached through a raw pointer. Between frames the test clears the list-change state
 * itself, which lets the second update see an unchanged document.
 */
#include "environment/RendererOptions.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/PolyhedronHull.h"
#include "vulkan/renderdata/ViewObjectTestSupport.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"

namespace {

using viewobjecttest::ViewObjectTest;

// The per-frame view update brings polyhedra and axes along with the lights, and an
// unchanged frame reports nothing.
class ViewObjectUpdateTest : public ViewObjectTest {
protected:
    void SetUp() override {
        ViewObjectTest::SetUp();
        if (!device.context) return;
        viewport = std::make_unique<Viewport>(device.context.get(), 1);
        viewport->setRenderData(std::make_unique<ViewportRenderDataImpl>(*viewport, options));
        data = static_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
        // Made by hand because the frame update also fills the viewport's light block.
        ASSERT_TRUE(viewport->lightBuffer.create());
    }
    void TearDown() override {
        if (viewport) {
            // Released while the viewport still owns the render data; after reset() the pointer
            // would dangle.
            data->release();
            viewport->lightBuffer.destroy();
        }
        viewport.reset();
        ViewObjectTest::TearDown();
    }
    // What the registry does after the walk.
    void endFrame() {
        std::lock_guard lock(structure->entityLists.updateMutex);
        // If this mark stayed set, the next update would not be looking at an unchanged frame.
        structure->entityLists.listsChanged = 0;
    }

    // Declared before the viewport and so destroyed after it, as the render data is constructed
    // with these options.
    RendererOptions options;
    std::unique_ptr<Viewport> viewport;
    ViewportRenderDataImpl* data = nullptr;
};

TEST_F(ViewObjectUpdateTest, FrameUpdateFollowsTheDocument) {
    const std::uint32_t axes = structure->axesManager.create().entity;
    const std::uint32_t polyhedron = structure->polyhedronManager.create().entity;
    Scene::PolyhedronHullComponent hull;
    // Six points at distance 1 along the axes, which give an octahedron around the origin.
    buildConvexHull(hull, {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, Scene::Vec3f{});
    put<Scene::PolyhedronHullComponent>(polyhedron, hull);
    rebuildLists();
    data->setStructure(structure);

    EXPECT_TRUE(data->updateViewData());
    endFrame();
    EXPECT_EQ(data->axes().drawList(true), std::vector<std::uint32_t>{axes});
    EXPECT_EQ(data->polyhedra().opaqueFlat(), std::vector<std::uint32_t>{polyhedron});
    EXPECT_FALSE(data->polyhedra().dirty());
    EXPECT_FALSE(data->axes().forceRefresh);

    EXPECT_FALSE(data->updateViewData());
    EXPECT_EQ(data->polyhedra().opaqueFlat(), std::vector<std::uint32_t>{polyhedron});

    // Release drops the GPU objects; the next frame makes them again.
    data->release();
    EXPECT_EQ(data->polyhedra().entryCount(), 0u);
    EXPECT_EQ(data->axes().entry(axes), nullptr);
    // The structure is set again after the release, before the next update.
    data->setStructure(structure);
    EXPECT_TRUE(data->updateViewData());
    EXPECT_NE(data->axes().drawInfo(axes).blockBuffer, VK_NULL_HANDLE);
}

}  // namespace
