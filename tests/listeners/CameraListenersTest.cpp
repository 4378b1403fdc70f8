/*
 * Triggers camera events on the bus against a real structure and checks the view they change
 * together with what follows: undo snapshots, viewport messages and the modified mark. The fixture
 * subscribes a recorder to the two follow-up events before the structure is made, so each test can
 * count them. Events carry a weak reference to the structure, which lets some tests drop the
 * structure and raise the event again. One test adds a viewport manager to see which camera a
 * viewport is bound to.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/VulkanSettings.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/reference/UnitCell.h"
#include "scene/undo/HistorySnapshot.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps what the camera listeners raise after their jobs.
struct FollowUps {
    // Copies the event, whose structure is a weak reference, so recording a snapshot does not keep
    // a closed structure alive.
    void snapshot(PushUndoSnapshotEvent& event) { snapshots.push_back(event); }
    void message(ShowViewportMessageEvent& event) { messages.push_back(event.message); }
    std::vector<PushUndoSnapshotEvent> snapshots;
    std::vector<std::string> messages;
};

// The structure is not entered in the structure list; the events name it directly. The fixture's
// shared pointer is what the tests reset to close it.
class CameraListenersTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.bus.sink<PushUndoSnapshotEvent>().connect<&FollowUps::snapshot>(seen);
        services.bus.sink<ShowViewportMessageEvent>().connect<&FollowUps::message>(seen);
        structure = std::make_shared<Structure>(&callbacks, 0);
        active = structure->cameraManager.activeCamera();
        CameraHandle(structure.get(), active).update();
        // Clears the mark after the setup work, so that a test sees only what its own events set.
        structure->sceneContext()->modified = 0;
    }
    // The recorder is declared after the services and is destroyed before the bus, so it has to
    // leave the bus here.
    void TearDown() override {
        services.bus.sink<PushUndoSnapshotEvent>().disconnect(seen);
        services.bus.sink<ShowViewportMessageEvent>().disconnect(seen);
    }
    // Uses the camera that was active at setup, even after a test makes another one active. It
    // needs an open structure, so it must not be called once the pointer is reset.
    CameraHandle view() { return CameraHandle(structure.get(), active); }

    StructureList structures;
    ListenerTestServices services{structures};
    FollowUps seen;
    // Declared before the structure, which gets its address, so that it is destroyed after it.
    StructureCallbacks callbacks;
    std::shared_ptr<Structure> structure;
    std::uint32_t active = kNullEntity;
};

TEST_F(CameraListenersTest, APanKeyMovesTheActiveViewAndPushesNothing) {
    services.bus.trigger(PanViewRightEvent{{{structure}, kActiveCamera}, 1.0f});
    EXPECT_FLOAT_EQ(view().position()[0], 1.0f);
    // Moving the view marks the document as modified even though no undo snapshot is raised.
    EXPECT_EQ(structure->sceneContext()->modified, 1);
    EXPECT_TRUE(seen.snapshots.empty());
    EXPECT_TRUE(seen.messages.empty());
}

TEST_F(CameraListenersTest, AViewChangePushesOneCamerasSnapshotEvenForAClosedStructure) {
    services.bus.trigger(ToggleProjectionEvent{{{structure}, kActiveCamera}});
    ASSERT_EQ(seen.snapshots.size(), 1u);
    EXPECT_EQ(seen.snapshots[0].kind, static_cast<std::uint16_t>(SnapshotKind::Cameras));
    EXPECT_EQ(seen.snapshots[0].advance, 1);
    EXPECT_EQ(seen.snapshots[0].storeAsBase, 0);
    EXPECT_EQ(seen.snapshots[0].structure.lock(), structure);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Perspective Projection"});

    // The event now holds an expired reference. The snapshot is still raised, taking the count
    // from one to two, while no further message appears.
    std::weak_ptr<Structure> closed = structure;
    structure.reset();
    services.bus.trigger(SetViewDirectionEvent{{{closed}, kActiveCamera}});
    EXPECT_EQ(seen.snapshots.size(), 2u);
    EXPECT_EQ(seen.messages.size(), 1u);
}

TEST_F(CameraListenersTest, CellDirectionsWaitForAPeriodicStructure) {
    // Without a valid cell the event has no effect at all: there is no snapshot and the document
    // stays unmodified.
    services.bus.trigger(LookAlongCellAxisBEvent{{{structure}, kActiveCamera}, 0});
    EXPECT_TRUE(seen.snapshots.empty());
    EXPECT_EQ(structure->sceneContext()->modified, 0);

    *structure->unitCellContext() = Scene::UnitCellContext(22101, 4, 4, 4, 90, 90, 90);
    ASSERT_TRUE(hasValidUnitCell(*structure));
    services.bus.trigger(LookAlongCellAxisBEvent{{{structure}, kActiveCamera}, 0});
    EXPECT_EQ(seen.snapshots.size(), 1u);
    // The matrix is stored by columns, so element 9 is 2*4 + 1, row 1 of the third column. In this
    // cell with right angles b runs along y, hence the 1.
    EXPECT_FLOAT_EQ(view().rotationMatrix()[9], 1.0f); // the third axis is b
}

TEST_F(CameraListenersTest, ResetRotationPushesOnlyWhenAsked) {
    // The quiet reset follows a turn by a key, so the empty list below covers both: neither raises
    // a snapshot.
    services.bus.trigger(RotateViewUpEvent{{{structure}, kActiveCamera}, 30.0f});
    services.bus.trigger(ResetRotationEvent{{{structure}, kActiveCamera}, 0, 0});
    EXPECT_TRUE(seen.snapshots.empty());
    // The view is already reset here. The snapshot and the message are raised because the flags
    // ask for them, not because the rotation changed.
    services.bus.trigger(ResetRotationEvent{{{structure}, kActiveCamera}, 1, 1});
    EXPECT_EQ(seen.snapshots.size(), 1u);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Reset Rotation"});
    EXPECT_EQ(view().rotationMatrix(), Scene::identityMat4f());
}

TEST_F(CameraListenersTest, ResetsFromTheViewportAndTheMenuRecordWhatTheyShould) {
    structure->atomManager.create(6, {10, 0, 0}, "C");
    ASSERT_TRUE(updateStructure(*structure));
    services.bus.trigger(RotateViewUpEvent{{{structure}, kActiveCamera}, 30.0f});

    // A new structure's first frame: the view frames it, the document stays clean and
    // the camera base is recorded directly, not through a snapshot event.
    services.bus.trigger(ResetViewEvent{{{structure}, kActiveCamera}, 0, 1, 1});
    // The only atom sits at x = 10, so a view that frames the structure has to look there.
    EXPECT_FLOAT_EQ(view().lookAt()[0], 10.0f);
    EXPECT_EQ(structure->sceneContext()->modified, 0);
    EXPECT_TRUE(seen.snapshots.empty());
    // The history gets its entry without a snapshot event, which is why the recorder stays empty
    // while the history does not.
    EXPECT_EQ(structure->undoHistory.entries.size(), 1u);
    EXPECT_FALSE(structure->undoHistory.cameraSnapshot.payload.empty());

    // The menu: the rotation reset's snapshot, no message.
    services.bus.trigger(ResetViewEvent{{{structure}, kActiveCamera}, 0, 0, 0});
    EXPECT_EQ(seen.snapshots.size(), 1u);
    EXPECT_EQ(structure->sceneContext()->modified, 1);
    EXPECT_TRUE(seen.messages.empty());

    // Snapshots add up over the test: this is the second, after the one from the menu reset, but
    // it brings the first message.
    services.bus.trigger(ResetZoomEvent{{{structure}, kActiveCamera}, 1, 1});
    EXPECT_EQ(seen.snapshots.size(), 2u);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Reset Zoom"});
    std::weak_ptr<Structure> closed = structure;
    structure.reset();
    services.bus.trigger(ResetZoomEvent{{{closed}, kActiveCamera}, 1, 1});
    EXPECT_EQ(seen.snapshots.size(), 3u) << "raised for a closed structure too";
    EXPECT_EQ(seen.messages.size(), 1u);
}

// The fit a file asks for when it opens (a Diamond document's zoom) is part of opening it:
// the view fits, no undo step is raised and the document stays unmodified.
TEST_F(CameraListenersTest, TheZoomFitOfAnOpenedFileKeepsItClean) {
    structure->atomManager.create(6, {10, 0, 0}, "C");
    ASSERT_TRUE(updateStructure(*structure));
    // Cleared after the atom is added and worked in, so that a mark found at the end could only
    // come from the fit.
    structure->sceneContext()->modified = 0;
    ResetZoomEvent fit{{{structure}, kActiveCamera}, 1, 0};
    // Marks the fit as part of opening the file. The flag is set by name after the other fields
    // are filled in order.
    fit.opening = 1;
    services.bus.trigger(fit);
    EXPECT_TRUE(seen.snapshots.empty());
    EXPECT_EQ(structure->sceneContext()->modified, 0);
}

TEST_F(CameraListenersTest, ANewViewBecomesTheOneTheViewportRenders) {
    ensureOffscreenApplication();
    static VulkanSettings vulkanSettings; // the CVars the context reads
    VulkanInstanceSetup instance;
    PhysicalDeviceInfo device;
    VulkanContext vulkan{instance, device};
    ViewportManager manager{vulkan};
    auto shown = std::make_unique<ViewBinding>();
    shown->structure = structure;
    shown->camera = active;
    // The manager takes ownership of the binding, so the test keeps only a weak reference and
    // locks it for each look.
    const std::weak_ptr<ViewBinding> binding = manager.addBinding(std::move(shown));
    manager.mergePending();
    // The manager is local to this test while the services belong to the fixture, so the pointer
    // is cleared again at the end.
    services.viewports = &manager;

    services.bus.trigger(CreateViewEvent{{{structure}, kActiveCamera}});
    const std::uint32_t created = structure->cameraManager.activeCamera();
    EXPECT_NE(created, active);
    // Creating a view must do two things: make the new camera the active one of the structure and
    // move the viewport's binding over to it.
    EXPECT_EQ(binding.lock()->camera, created);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"View Created"});

    // Activating the view already shown changes nothing and says nothing.
    services.bus.trigger(ActivateViewEvent{{{structure}, created}, 1});
    EXPECT_EQ(seen.messages.size(), 1u);
    services.bus.trigger(ActivateViewEvent{{{structure}, active}, 0});
    EXPECT_EQ(binding.lock()->camera, active);
    // Covers the whole test: neither creating a view nor switching between views raises an undo
    // snapshot.
    EXPECT_TRUE(seen.snapshots.empty());
    services.viewports = nullptr;
}

} // namespace
