/*
 * Builds polyhedron entities with known hulls and checks what PolyhedronRenderData makes of them:
 * the mesh blob, its GPU copy, the index type, and the four lists split by opacity and shading.
 * Each test adds entities through the fixture, calls rebuildLists(), then update(), and reads the
 * result per entity through entry(). Later changes are made on the structure or through setDirty()
 * and become visible with the next update(), whose return value tells whether an entry was
 * removed. The last test makes the allocator refuse buffers to follow the retry path.
 */
#include "vulkan/renderdata/PolyhedronRenderData.h"

#include "scene/EntityHandle.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/operations/PolyhedronHull.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderdata/ViewObjectTestSupport.h"

#include <algorithm>
#include <cmath>

namespace {

using viewobjecttest::ViewObjectTest;

std::vector<Scene::Vec3f> octahedron() { return {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}; }

// One face of `corners` corners: corners + 2 mesh vertices.
Scene::PolyhedronHullComponent fan(std::size_t corners) {
    Scene::PolyhedronHullComponent hull;
    // Set by hand, because this hull does not go through buildConvexHull() as those of hullOf()
    // do.
    hull.status = 1;
    Scene::PolyhedronFace face;
    face.normal = {0, 0, 1};
    for (std::size_t i = 0; i < corners; ++i) {
        // Spreads the corners evenly over the unit circle in the z = 0 plane, which fits the
        // normal (0, 0, 1). Four corners give about (1,0), (0,1), (-1,0) and (0,-1).
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(corners);
        hull.vertices.push_back({std::cos(a), std::sin(a), 0.0f});
        // Face indices are 16 bits wide, so corner counts above 65536 would wrap around. The tests
        // stay near 250.
        face.indices.push_back(static_cast<std::uint16_t>(i));
    }
    hull.faces.push_back(face);
    return hull;
}

bool listed(const std::vector<std::uint32_t>& list, std::uint32_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

class PolyhedronRenderDataTest : public ViewObjectTest {
protected:
    // Puts the components straight into the registry, so a test calls rebuildLists() before the
    // first update(). The default colour has alpha 1 and lands the polyhedron in an opaque list;
    // an alpha of 0.5 lands it in a transparent one.
    std::uint32_t addPolyhedron(const Scene::PolyhedronHullComponent& hull, Scene::Color colour = {1, 0.5f, 0, 1}) {
        const std::uint32_t id = structure->polyhedronManager.create().entity;
        put<Scene::PolyhedronHullComponent>(id, hull);
        put<Scene::ColorComponent>(id, colour);
        put<Scene::CoordinateComponent>(id, Scene::Vec3d{1.0, 2.0, 3.0});
        return id;
    }
    Scene::PolyhedronHullComponent hullOf(const std::vector<Scene::Vec3f>& points) {
        Scene::PolyhedronHullComponent hull;
        buildConvexHull(hull, points, Scene::Vec3f{});
        return hull;
    }
};

TEST_F(PolyhedronRenderDataTest, UploadsTheBlobAndSortsByOpacityAndShading) {
    const std::uint32_t solid = addPolyhedron(hullOf(octahedron()));
    const std::uint32_t glass = addPolyhedron(hullOf(octahedron()), {0, 0, 1, 0.5f});
    // Only this one is switched to smooth. The other keeps the shading it was created with and is
    // expected in the flat list, so the two differ in both sorting criteria.
    EntityHandle(structure.get(), glass).setFlatShading(false);
    rebuildLists();
    PolyhedronRenderData data(context());
    // Nothing removed: false even though both were built.
    EXPECT_FALSE(data.update(*structure));
    EXPECT_EQ(data.opaqueFlat(), std::vector<std::uint32_t>{solid});
    EXPECT_EQ(data.transparentSmooth(), std::vector<std::uint32_t>{glass});
    EXPECT_TRUE(data.opaqueSmooth().empty());
    EXPECT_TRUE(data.transparentFlat().empty());

    PolyhedronEntry* entry = data.entry(solid);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->built);
    EXPECT_EQ(entry->indexOffset, 56u);
    const std::vector<std::uint8_t> gpu = gpurenderdata::mappedBytes(entry->buffer);
    // The buffer may be larger than the blob, so only the leading blob.size() bytes are compared.
    ASSERT_GE(gpu.size(), entry->mesh.blob.size());
    EXPECT_TRUE(std::equal(entry->mesh.blob.begin(), entry->mesh.blob.end(), gpu.begin()));
    // An octahedron has 8 triangular faces, and 8 * 3 = 24: every face has its own corners here,
    // though the hull has just 6 points.
    EXPECT_EQ(entry->mesh.vertexCount, 24u);
    EXPECT_EQ(entry->mesh.indexCount, 31u);
    PolyhedronObject object;
    // The object record begins 20 bytes into the buffer and comes before the indices at 56. It is
    // copied out, as the byte vector promises no alignment for a PolyhedronObject.
    std::memcpy(&object, gpu.data() + 20, sizeof object);
    EXPECT_EQ(object.position, (Scene::Vec3f{1, 2, 3}));
    EXPECT_EQ(object.entity, solid);
    data.clear();
}

// Walks across the limit for 8-bit indices. A face of 252 corners gives 254 vertices and still
// gets them; one more corner gives 255 and needs 16 bits, and without the capability even 254
// vertices do.
TEST_F(PolyhedronRenderDataTest, IndexTypeFollowsVertexCountAndCapability) {
    struct Case {
        const char* name;
        std::size_t corners;
        bool uint8;
        VkIndexType type;
    };
    const Case cases[] = {
        {"254 vertices", 252, true, VK_INDEX_TYPE_UINT8_EXT},
        {"255 vertices", 253, true, VK_INDEX_TYPE_UINT16},
        {"254 vertices without 8-bit indices", 252, false, VK_INDEX_TYPE_UINT16},
    };
    for (const Case& c : cases) {
        // The capability set belongs to the context, which all cases share, so each case sets or
        // erases the entry itself instead of inheriting what the case before it left.
        if (c.uint8)
            context().capabilities().insert(DeviceCapability::IndexTypeUint8);
        else
            context().capabilities().erase(DeviceCapability::IndexTypeUint8);
        const std::uint32_t id = addPolyhedron(fan(c.corners));
        rebuildLists();
        // Made anew for each case and after the capability is set, so that no mesh from an earlier
        // case is reused.
        PolyhedronRenderData data(context());
        data.update(*structure);
        ASSERT_NE(data.entry(id), nullptr) << c.name;
        EXPECT_EQ(data.entry(id)->mesh.vertexCount, c.corners + 2) << c.name;
        EXPECT_EQ(data.entry(id)->indexType, c.type) << c.name;
        data.clear();
        // Takes this polyhedron out of the structure, so that the next case does not build it
        // along with its own.
        put<Scene::DeletedComponent>(id);
    }
}

TEST_F(PolyhedronRenderDataTest, HiddenKeepsItsEntryAndDeletedLosesIt) {
    const std::uint32_t a = addPolyhedron(hullOf(octahedron()));
    const std::uint32_t b = addPolyhedron(hullOf(octahedron()));
    rebuildLists();
    PolyhedronRenderData data(context());
    data.update(*structure);
    // The handle is kept to show that hiding neither frees nor recreates the buffer.
    const VkBuffer before = data.entry(a)->buffer.buffer;

    EntityHandle(structure.get(), a).setVisible(false);
    EXPECT_FALSE(data.update(*structure));
    ASSERT_NE(data.entry(a), nullptr);
    EXPECT_EQ(data.entry(a)->buffer.buffer, before);
    EXPECT_FALSE(listed(data.opaqueFlat(), a));
    EXPECT_TRUE(listed(data.opaqueFlat(), b));

    // Deleting, unlike hiding, removes the entry, so update() now returns true. The one entry left
    // is that of the hidden polyhedron.
    put<Scene::DeletedComponent>(b);
    EXPECT_TRUE(data.update(*structure));
    EXPECT_EQ(data.entry(b), nullptr);
    EXPECT_EQ(data.entryCount(), 1u);
    data.clear();
}

TEST_F(PolyhedronRenderDataTest, RequestOrDirtyRebuildsWithNewShading) {
    const std::uint32_t id = addPolyhedron(hullOf(octahedron()));
    rebuildLists();
    PolyhedronRenderData data(context());
    data.update(*structure);
    // A copy, since the rebuilds below replace the mesh in the entry.
    const std::vector<std::uint8_t> flatBlob = data.entry(id)->mesh.blob;

    // Without a request or dirty the mesh stays, though the list follows the shading.
    EntityHandle(structure.get(), id).setFlatShading(false);
    data.update(*structure);
    EXPECT_EQ(data.entry(id)->mesh.blob, flatBlob);
    EXPECT_TRUE(listed(data.opaqueSmooth(), id));

    put<Scene::UpdateRequestComponent>(id, 1);
    data.update(*structure);
    EXPECT_NE(data.entry(id)->mesh.blob, flatBlob);
    // The request is taken away again so that the next rebuild can be due to setDirty() alone.
    drop<Scene::UpdateRequestComponent>(id);

    EntityHandle(structure.get(), id).setFlatShading(true);
    data.setDirty();
    data.update(*structure);
    EXPECT_FALSE(data.dirty());
    // Going back to flat shading gives the same bytes as the first build, so the blob depends on
    // the current shading and not on the builds in between.
    EXPECT_EQ(data.entry(id)->mesh.blob, flatBlob);
    EXPECT_TRUE(listed(data.opaqueFlat(), id));
    data.clear();
}

}  // namespace

// A mesh the device refuses to take is tried once more in a buffer made anew; when that
// fails too it is logged and drawn by nothing (no buffer, no stale bytes) until the next
// rebuild, which uploads it.
TEST_F(PolyhedronRenderDataTest, RefusedUploadIsRetriedOnceLoggedAndLeavesNoBuffer) {
    const std::uint32_t id = addPolyhedron(hullOf(octahedron()));
    rebuildLists();
    PolyhedronRenderData data(context());
    data.update(*structure);
    ASSERT_NE(data.entry(id), nullptr);
    struct Case {
        const char* name;
        int refusals;
        bool uploaded;
    };
    // The order matters: the case refused twice comes last and leaves the entry without a buffer,
    // which is where the final rebuild after the loop starts.
    const Case cases[] = {{"refused once", 1, true}, {"refused twice", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lost with the device, say: the rebuild makes the buffer again.
        data.entry(id)->buffer.destroy();
        data.setDirty();
        int asked = 0;
        // Returning true refuses the buffer. With one refusal, request 1 is refused and request 2
        // granted; with two, both are refused. Either way exactly two requests are expected.
        context().allocator().refuseBuffer = [&](const VkBufferCreateInfo&) { return ++asked <= c.refusals; };
        gpurenderdata::LogCapture log;
        data.update(*structure);
        // The hook holds references to asked and to the current case, so it must be gone before
        // this pass of the loop ends.
        context().allocator().refuseBuffer = nullptr;
        PolyhedronEntry* entry = data.entry(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(asked, 2) << "one retry, no more";
        EXPECT_EQ(entry->buffer.buffer != VK_NULL_HANDLE, c.uploaded);
        const std::vector<std::string> lines = log.messages();
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("Cannot upload the mesh of polyhedron") != std::string::npos;
        });
        EXPECT_EQ(logged, !c.uploaded);
    }
    data.setDirty();
    data.update(*structure);
    EXPECT_NE(data.entry(id)->buffer.buffer, VK_NULL_HANDLE) << "the next rebuild uploads it";
}
