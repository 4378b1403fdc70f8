#include "scene/EntityHandle.h"

#include <gtest/gtest.h>

#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// A handle type offers an accessor when the call compiles on it.
template <class Handle, class Call>
concept Offers = requires(Handle& h, Call call) { call(h); };

#define ACCESSOR(call) decltype([](auto& h) -> decltype(h.call) { return h.call; })

// Each row: a handle and an accessor of a component that its kind does not own.
static_assert(!Offers<LabelHandle, ACCESSOR(bondLength())>);
static_assert(!Offers<BondHandle, ACCESSOR(atomicNumber())>);
static_assert(!Offers<AtomHandle, ACCESSOR(setLineLength(1.0))>);
static_assert(!Offers<VectorHandle, ACCESSOR(setLabelText("x"))>);
static_assert(!Offers<LineHandle, ACCESSOR(surfaceGridVectors())>);
static_assert(!Offers<SurfaceHandle, ACCESSOR(rawColor())>);
static_assert(!Offers<BoxHandle, ACCESSOR(coordinate())>);
static_assert(!Offers<LightHandle, ACCESSOR(setStyle(0))>);
static_assert(!Offers<CameraHandle, ACCESSOR(setOrigin(Scene::Vec3d{}))>);
static_assert(!Offers<EntityHandle, ACCESSOR(coordinate())>);

// The same probes find what a kind does own, and a setter keeps the chain on its kind.
static_assert(Offers<BondHandle, ACCESSOR(bondLength())>);
static_assert(Offers<LabelHandle, ACCESSOR(coordinate())>);
static_assert(Offers<BoxHandle, ACCESSOR(setOrigin(Scene::Vec3d{}))>);
static_assert(Offers<BondHandle, ACCESSOR(setStyle(1).setBondColors(Scene::Color{}))>);
static_assert(Offers<AtomHandle, ACCESSOR(setCoordinate(Scene::Vec3d{}).updateAtomModelMatrix())>);

#undef ACCESSOR

class EntityHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = emptyStructure();
        box = s->boxManager.create();
        light = s->lightManager.create();
        updateStructure(*s);
    }

    std::unique_ptr<Structure> s;
    BoxHandle box;
    LightHandle light;
};

TEST_F(EntityHandleTest, VisibilityRaisesTheLevelOnlyOnAChange) {
    box.setVisible(true);
    EXPECT_EQ(level(*s), 0);
    box.setVisible(false);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(level(*s), 2);  // the lists' visibility alone is stale
    RequestUpdate{4}.execute(*s);
    box.setVisible(true);
    EXPECT_EQ(level(*s), 4);
}

TEST_F(EntityHandleTest, SelectionFlagsFollowSelectability) {
    light.setSelected(true);
    light.toggleSelected();
    EXPECT_FALSE(light.isSelected());
    EXPECT_EQ(level(*s), 0);

    box.setSelected(true);
    EXPECT_TRUE(box.isSelected());
    EXPECT_EQ(level(*s), 0);  // setSelected never raises the level
    box.toggleSelected();
    EXPECT_FALSE(box.isSelected());
    EXPECT_EQ(level(*s), 1);
    RequestUpdate{3}.execute(*s);
    box.toggleSelected();
    EXPECT_EQ(level(*s), 3);
}

TEST_F(EntityHandleTest, RemovalsReportWhetherAnythingWasRemoved) {
    EXPECT_TRUE(box.removeLighting());
    EXPECT_FALSE(box.removeLighting());
    EXPECT_FALSE(box.removeFlatShading());
    box.toggleFlatShading();
    EXPECT_TRUE(box.hasFlatShading());
    box.toggleLighting();
    EXPECT_TRUE(box.hasLighting());
    EXPECT_FALSE(box.deselect());
    EXPECT_TRUE(box.hide());
    EXPECT_FALSE(box.hide());
}

TEST_F(EntityHandleTest, EmptyTextsRemoveNameAndNote) {
    EXPECT_EQ(box.name(), "Box 1");
    box.setName("");
    EXPECT_FALSE(box.hasName());
    EXPECT_EQ(box.name(), "");
    EXPECT_TRUE(box.nameView().empty());
    box.setName(std::string("Cell"));
    EXPECT_EQ(box.nameView(), "Cell");
    box.setNote("a note");
    EXPECT_TRUE(box.hasNote());
    EXPECT_EQ(box.noteView(), "a note");
    box.setNote(std::string_view{});
    EXPECT_FALSE(box.hasNote());
    EXPECT_FALSE(box.removeNote());
}

TEST_F(EntityHandleTest, NullAndStaleHandlesAnswerFalse) {
    EntityHandle null(s.get(), kNullEntity);
    EXPECT_FALSE(null.isValid());
    EXPECT_FALSE(null.isVisible());
    EXPECT_FALSE(null.hide());
    EXPECT_EQ(null.parent(), kNullEntity);
    EXPECT_EQ(null.name(), "");
    null.setName("x");
    null.addChild(box.entity);
    EXPECT_FALSE(box.hasParent());

    const std::uint32_t old = box.entity;
    s->deletionQueue.markDeleted(old);
    s->deletionQueue.purge();
    const BoxHandle reused = s->boxManager.create();
    ASSERT_EQ(reused.entity & 0xFFFFFFu, old & 0xFFFFFFu);  // the index came back
    EXPECT_FALSE(box.isValid());
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.name(), "");
    box.setName("stale");
    EXPECT_EQ(reused.name(), "Box 2");
}

// The hierarchy cases: a, b and c are boxes; each row runs steps and checks the links.
TEST_F(EntityHandleTest, HierarchyKeepsParentLinksAndChildSetsConsistent) {
    BoxHandle a = s->boxManager.create();
    BoxHandle b = s->boxManager.create();
    BoxHandle c = s->boxManager.create();
    auto children = [&](const EntityHandle& h) {
        const auto* set = s->registry.tryGet<Scene::ChildrenComponent>(ecs::toEntity(h.entity));
        return set != nullptr ? set->children.size() : 0u;
    };

    a.addChild(b);
    a.addChild(b);  // already there: nothing changes
    EXPECT_EQ(children(a), 1u);
    EXPECT_EQ(b.parent(), a.entity);

    c.addChild(b);  // b keeps its place in a's set
    EXPECT_EQ(b.parent(), c.entity);
    EXPECT_EQ(children(a), 1u);
    a.removeChild(b);  // removes b's link to c as well
    EXPECT_FALSE(b.hasParent());
    EXPECT_EQ(children(a), 0u);

    c.removeChild(a);  // a is not c's child, but its link goes all the same
    b.setParent(a);
    EXPECT_EQ(b.parent(), a.entity);
    b.setParent(kNullEntity);  // does not detach
    EXPECT_EQ(b.parent(), a.entity);
    b.setParent(c);  // replaces the link, leaves a's set
    EXPECT_EQ(b.parent(), c.entity);
    EXPECT_EQ(children(a), 1u);

    b.detachFromParent();
    EXPECT_FALSE(b.hasParent());
    EXPECT_EQ(children(c), 0u);  // c lost its last child and the component

    box.removeChild(b);  // box has no set: nothing at all
    a.removeChild(c);
}

TEST_F(EntityHandleTest, DetachFromADestroyedParentRemovesOnlyTheLink) {
    BoxHandle parent = s->boxManager.create();
    BoxHandle child = s->boxManager.create();
    child.setParent(parent);
    {
        std::unique_lock lock(s->registryMutex);
        s->registry.destroy(ecs::toEntity(parent.entity));  // as a restore would, without the queue
    }
    EXPECT_TRUE(child.hasParent());
    child.detachFromParent();
    EXPECT_FALSE(child.hasParent());
}

}  // namespace
