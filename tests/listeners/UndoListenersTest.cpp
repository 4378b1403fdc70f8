/*
 * Tests how the undo, redo, reset and restore events act on a structure's history, and which
 * messages, refreshes and redraw requests follow. The structure is built directly and belongs to
 * no file of the list. Most tests move the camera right one unit at a time and push a snapshot
 * after each move, so the camera's x tells which history entry is in effect. Events are triggered,
 * so each effect can be checked on the next line.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/undo/HistorySnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the undo listeners show and raise, in the order they raise it.
struct Seen {
    void message(ShowViewportMessageEvent& event) { messages.push_back(event.message); }
    void refresh(RefreshRenderDataEvent&) { ++refreshes; }
    std::vector<std::string> messages;
    int refreshes = 0;
};

// The events carry the snapshot kind as a 16-bit number, so the enum values are converted once
// here.
constexpr std::uint16_t kWholeScene = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
constexpr std::uint16_t kCameras = static_cast<std::uint16_t>(SnapshotKind::Cameras);

class UndoListenersTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.bus.sink<ShowViewportMessageEvent>().connect<&Seen::message>(seen);
        services.bus.sink<RefreshRenderDataEvent>().connect<&Seen::refresh>(seen);
        structure = std::make_shared<Structure>(&callbacks, 0);
        active = structure->cameraManager.activeCamera();
        CameraHandle(structure.get(), active).update();
    }
    void TearDown() override {
        // Disconnecting by object drops what seen has connected to this sink, so the bus holds no
        // pointer to it afterwards.
        services.bus.sink<ShowViewportMessageEvent>().disconnect(seen);
        services.bus.sink<RefreshRenderDataEvent>().disconnect(seen);
    }

    // In these tests advance is 0 for the first push and 1 for later ones. storeAsBase set to 1
    // makes the snapshot the one a reset returns to.
    void push(std::uint8_t advance, std::uint16_t kind, std::uint8_t storeAsBase) {
        services.bus.trigger(PushUndoSnapshotEvent{{structure}, advance, kind, storeAsBase});
    }
    // The base as a structure's first viewport records it, then two views moved right.
    void baseThenTwoPans() {
        // Leaves three entries: index 0 is the base at x = 0, index 1 has x = 1 and index 2 has x
        // = 2, with the position at 2.
        push(0, kWholeScene, 1);
        for (int i = 0; i < 2; ++i) {
            services.bus.trigger(PanViewRightEvent{{{structure}, kActiveCamera}, 1.0f});
            push(1, kCameras, 0);
        }
        ASSERT_FLOAT_EQ(viewX(), 2.0f);
    }
    float viewX() { return CameraHandle(structure.get(), active).position()[0]; }
    // Moving the view may itself ask for a redraw, so the flag is cleared before the event whose
    // effect is checked.
    void clearRedraw() { structure->sceneContext()->redrawRequested = 0; }

    StructureList structures;
    ListenerTestServices services{structures};
    Seen seen;
    StructureCallbacks callbacks;
    // Declared after callbacks, whose address it was given, so it is destroyed first.
    std::shared_ptr<Structure> structure;
    std::uint32_t active = kNullEntity;
};

TEST_F(UndoListenersTest, UndoAndRedoWalkTheCameraSnapshotsAndAlwaysRefresh) {
    baseThenTwoPans();
    clearRedraw();

    // Steps from index 2 to index 1, where x was 1.
    services.bus.trigger(UndoEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 1.0f);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Undo Action"});
    EXPECT_EQ(seen.refreshes, 1);
    EXPECT_EQ(structure->sceneContext()->redrawRequested, 1);

    services.bus.trigger(RedoEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 2.0f);
    EXPECT_EQ(seen.messages.back(), "Redo Action");
    EXPECT_EQ(seen.refreshes, 2);

    // At the newest entry Redo has nothing to apply, yet the render data is refreshed.
    services.bus.trigger(RedoEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 2.0f);
    // Still the two earlier messages: a redo that applies nothing is not announced.
    EXPECT_EQ(seen.messages.size(), 2u);
    EXPECT_EQ(seen.refreshes, 3);
}

TEST_F(UndoListenersTest, UndoAtTheOldestEntryShowsNothingButRefreshes) {
    baseThenTwoPans();
    services.bus.trigger(UndoEvent{{structure}});
    // The second undo reaches index 0, so the next one has no older entry to go to.
    services.bus.trigger(UndoEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 0.0f);
    ASSERT_EQ(structure->undoHistory.position, 0u);
    seen.messages.clear();
    clearRedraw();

    services.bus.trigger(UndoEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 0.0f);
    EXPECT_TRUE(seen.messages.empty());
    // Two undos that worked and one that did not: the refresh goes out regardless, while a redraw
    // is requested only when a snapshot was applied.
    EXPECT_EQ(seen.refreshes, 3);
    EXPECT_EQ(structure->sceneContext()->redrawRequested, 0);

    // A closed structure: the job is skipped, the refresh still goes out.
    std::weak_ptr<Structure> closed = structure;
    // Drops the last owner, so the events below carry an expired pointer.
    structure.reset();
    services.bus.trigger(UndoEvent{{closed}});
    services.bus.trigger(RedoEvent{{closed}});
    EXPECT_TRUE(seen.messages.empty());
    // One more refresh each for the undo and the redo, 3 + 2 = 5.
    EXPECT_EQ(seen.refreshes, 5);
}

TEST_F(UndoListenersTest, ResetReturnsToTheBaseAndCanItselfBeUndone) {
    baseThenTwoPans();
    const std::size_t entries = structure->undoHistory.entries.size();

    services.bus.trigger(ResetStructureEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 0.0f);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Reset Structure"});
    // Unlike undo and redo, a reset raises no RefreshRenderDataEvent.
    EXPECT_EQ(seen.refreshes, 0);
    // The reset is recorded as a new entry after the others, 3 + 1 = 4. That is why the undo below
    // returns to x = 2 rather than to an entry before the reset.
    ASSERT_EQ(structure->undoHistory.entries.size(), entries + 1);
    EXPECT_EQ(structure->undoHistory.entries.back().kind, kWholeScene);

    services.bus.trigger(UndoEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 2.0f);
}

// A later push that stores a base replaces the earlier one as the reset target.
TEST_F(UndoListenersTest, TheNewestBaseIsTheResetTarget) {
    push(0, kWholeScene, 1);
    services.bus.trigger(PanViewRightEvent{{{structure}, kActiveCamera}, 1.0f});
    // Stored as a base at x = 1. The camera snapshot pushed after it at x = 2 is not a base, so
    // the reset must pass over it.
    push(1, kWholeScene, 1);
    services.bus.trigger(PanViewRightEvent{{{structure}, kActiveCamera}, 1.0f});
    push(1, kCameras, 0);
    ASSERT_FLOAT_EQ(viewX(), 2.0f);

    services.bus.trigger(ResetStructureEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 1.0f);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Reset Structure"});
}

TEST_F(UndoListenersTest, ResetWithoutABaseFailsAndChangesNothing) {
    // The history has an entry, but none marked as base, so a reset has no target even though
    // there is a snapshot it could apply.
    push(0, kWholeScene, 0);
    services.bus.trigger(PanViewRightEvent{{{structure}, kActiveCamera}, 1.0f});
    services.bus.trigger(ResetStructureEvent{{structure}});
    EXPECT_FLOAT_EQ(viewX(), 1.0f);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Reset Structure Failed"});
    // A failed reset adds no entry, so there is nothing for the user to undo.
    EXPECT_EQ(structure->undoHistory.entries.size(), 1u);
}

TEST_F(UndoListenersTest, UndoAfterDeletingAnAtomBringsItBackIntoTheLists) {
    structure->atomManager.create(6, {0, 0, 0}, "C1");
    structure->atomManager.create(8, {1.2, 0, 0}, "O1");
    ASSERT_TRUE(updateStructure(*structure));
    push(0, kWholeScene, 1);

    // The oxygen was created last, so it stands at the end of the list.
    const std::uint32_t oxygen = structure->entityLists.atoms.back();
    ASSERT_TRUE(structure->deletionQueue.markDeleted(oxygen));
    // markDeleted only puts the atom in the queue; the frame update carries out the deletion and
    // brings the lists up to date.
    updateStructureFrame(*structure);
    ASSERT_EQ(structure->entityLists.atoms.size(), 1u);
    // Records the state with one atom, so the undo goes back to the base with two.
    push(1, kWholeScene, 0);

    services.bus.trigger(UndoEvent{{structure}});
    EXPECT_EQ(seen.messages, std::vector<std::string>{"Undo Action"});
    // The lists were rebuilt by the job, not left for the next frame.
    EXPECT_EQ(structure->entityLists.atoms.size(), 2u);
    EXPECT_EQ(structure->entityLists.pendingUpdateLevel, 0);
}

TEST_F(UndoListenersTest, RestoreByIndexRedrawsWhateverTheResult) {
    baseThenTwoPans();
    clearRedraw();
    services.bus.trigger(RestoreUndoSnapshotEvent{{structure}, 1});
    EXPECT_FLOAT_EQ(viewX(), 1.0f);
    EXPECT_EQ(structure->undoHistory.position, 1u);
    EXPECT_EQ(structure->sceneContext()->redrawRequested, 1);

    clearRedraw();
    // The history has indexes 0 to 2, so 7 matches no entry. View and position stay as they were,
    // and the redraw is requested all the same.
    services.bus.trigger(RestoreUndoSnapshotEvent{{structure}, 7});
    EXPECT_FLOAT_EQ(viewX(), 1.0f);
    EXPECT_EQ(structure->undoHistory.position, 1u);
    EXPECT_EQ(structure->sceneContext()->redrawRequested, 1);
    // Restoring by index shows no message and sends no refresh, whether or not the index exists.
    EXPECT_TRUE(seen.messages.empty());
    EXPECT_EQ(seen.refreshes, 0);
}

} // namespace
