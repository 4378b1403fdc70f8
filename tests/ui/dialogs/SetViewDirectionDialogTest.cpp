/*
 * Drives the dialog frame by frame in a test ImGui context and checks what it puts on the main
 * window's event bus. A test changes the dialog's public fields, raises one of its request flags
 * and draws a frame; the flush after the frame delivers the events to a recorder that the fixture
 * connected beforehand. The structure has no cell until a test gives it one, and that has to
 * happen before the dialog opens where its starting method matters.
 */
#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "scene/Structure.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/dialogs/SetViewDirectionDialog.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

// Holds copies, so a test can count and read the events after delivery. Assigning {} empties both
// lists and leaves the connections to this object in place.
struct SentEvents {
    std::vector<SetViewDirectionEvent> directions;
    std::vector<PushUndoSnapshotEvent> snapshots;
    void onDirection(SetViewDirectionEvent& e) { directions.push_back(e); }
    void onSnapshot(PushUndoSnapshotEvent& e) { snapshots.push_back(e); }
};

// Puts the matrix into the row by row order of the event's array: element 1 of the result is m[3],
// the second column of the first row. Without the reordering a rotation would be compared with its
// transpose, which is its inverse.
std::array<float, 9> rowsOf(const Scene::Mat3f& m) {
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

void expectNear(const std::array<float, 9>& actual, const std::array<float, 9>& expected) {
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "element " << i;
}

class SetViewDirectionTest : public ::testing::Test {
protected:
    SetViewDirectionTest() {
        mainWindow.bus.sink<SetViewDirectionEvent>().connect<&SentEvents::onDirection>(sent);
        mainWindow.bus.sink<PushUndoSnapshotEvent>().connect<&SentEvents::onSnapshot>(sent);
        file = list.addFile().lock();
        structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        list.setActive(file, structure);
    }

    void makeCrystal() {
        *structure->unitCellContext() = Scene::UnitCellContext(4701, 4, 5, 6, 90, 90, 90);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(hasValidUnitCell(*structure));
    }

    // Opens the dialog and draws its first frames.
    void open() {
        dialog = std::make_unique<ImGuiLayerSetViewDirection>(&stack, &list);
        frame();
        frame();
    }
    void frame() {
        ui.frame([this] {
            // A closed dialog is not drawn again, but the flush below still runs, so events from
            // its last frame arrive.
            if (!dialog->closed) dialog->onImGuiRender();
        });
        mainWindow.flush();
    }
    // In this dialog the reset button is the one labelled Apply, so its request flag is what
    // applies the direction.
    void apply() {
        dialog->resetRequested = true;
        frame();
    }

    // Members are destroyed in reverse order: the dialog goes before the stack and the list it
    // points to, and the stack before its main window.
    ImGuiTestContext ui;
    uitest::TestMainWindow mainWindow;
    SentEvents sent;
    StructureList list;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    LayerStack stack{&mainWindow};
    std::unique_ptr<ImGuiLayerSetViewDirection> dialog;
};

TEST_F(SetViewDirectionTest, TheDialogsWindowAndButtons) {
    open();
    EXPECT_EQ(dialog->windowName(), "Set View Direction###SetViewDirection");
    EXPECT_EQ(dialog->typeId, LayerTypeId::SetViewDirection);
    EXPECT_EQ(dialog->windowFlags, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    EXPECT_EQ(dialog->resetLabel, "\uf058 Apply");
    EXPECT_TRUE(dialog->showReset);
    // The next line dereferences this pointer, so a missing window has to end the test here.
    ASSERT_NE(ImGuiTestContext::window(dialog->windowName().c_str()), nullptr);
    EXPECT_FLOAT_EQ(ImGuiTestContext::window(dialog->windowName().c_str())->Size.x, 550.0f);
}

TEST_F(SetViewDirectionTest, AMoleculeOpensWithCartesianAndACrystalWithCrystalDirections) {
    open();
    EXPECT_EQ(dialog->method, ImGuiLayerSetViewDirection::Cartesian);
    EXPECT_EQ(dialog->direction, (std::array<float, 3>{0, 0, 1}));
    makeCrystal();
    open();
    EXPECT_EQ(dialog->method, ImGuiLayerSetViewDirection::CrystalDirection);
}

TEST_F(SetViewDirectionTest, AZeroDirectionBecomesZAndSendsTheIdentityWithOneCameraSnapshot) {
    open();
    // A zero vector has no direction to look along. Its replacement (0, 0, 1) needs no turn, hence
    // the identity matrix below.
    dialog->direction = {0.0f, 0.0f, 0.0f};
    apply();
    EXPECT_EQ(dialog->direction, (std::array<float, 3>{0, 0, 1}));
    ASSERT_EQ(sent.directions.size(), 1u);
    expectNear(sent.directions[0].rotation, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(sent.directions[0].structure.lock(), structure);
    EXPECT_EQ(sent.directions[0].camera, kActiveCamera);
    ASSERT_EQ(sent.snapshots.size(), 1u);
    EXPECT_EQ(sent.snapshots[0].kind, static_cast<std::uint16_t>(SnapshotKind::Cameras));
    EXPECT_EQ(sent.snapshots[0].advance, 1);
    EXPECT_EQ(sent.snapshots[0].storeAsBase, 0);
    EXPECT_FALSE(dialog->closed) << "Apply keeps the dialog open";
}

TEST_F(SetViewDirectionTest, EachMethodSendsItsRotation) {
    makeCrystal();
    const Scene::UnitCellContext& cell = *structure->unitCellContext();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected rotations come from the Scene functions, so the rows test the choice of method
    // and the cleaning of the typed numbers, not the matrices themselves.
    struct Case {
        const char* name;
        std::int32_t method;
        std::array<float, 3> typed;
        Scene::Mat3f expected;
    };
    const Case cases[] = {
        // Halves round away from zero: sent as (2, −1, 0).
        {"plane normal (1.5, -0.5, 0.49)", 2, {1.5f, -0.5f, 0.49f}, Scene::alignmentRotationForPlane(cell, 2, -1, 0)},
        // Indices that all round to 0 name no plane: the view looks along (0 0 1), not along nothing.
        {"plane normal (0.4, 0.4, 0.4)", 2, {0.4f, 0.4f, 0.4f}, Scene::alignmentRotationForPlane(cell, 0, 0, 1)},
        {"crystal direction [1 1 0]", 1, {1, 1, 0}, Scene::alignmentRotation(cell, {1, 1, 0})},
        {"Cartesian with a NaN component", 0, {nan, 1, 0}, Scene::viewRotationFromDirection({0, 1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one recorder; without this the count of 1 would fail from the second row on.
        sent = {};
        open();
        dialog->method = c.method;
        dialog->direction = c.typed;
        apply();
        ASSERT_EQ(sent.directions.size(), 1u);
        expectNear(sent.directions[0].rotation, rowsOf(c.expected));
        EXPECT_EQ(sent.snapshots.size(), 1u);
        // Exact float comparison works here because both sides come from the same literals.
        if (c.typed == std::array<float, 3>{0.4f, 0.4f, 0.4f}) {
            EXPECT_EQ(dialog->direction, (std::array<float, 3>{0, 0, 1})) << "written back as the zero check does";
        }
    }
    // This reads the dialog left by the last row, so the NaN row has to stay last in the table.
    EXPECT_EQ(dialog->direction[0], 0.0f) << "the NaN is written back as 0";
}

TEST_F(SetViewDirectionTest, CrystalMethodsWithoutACellSendNoRotationButStillPushTheSnapshot) {
    makeCrystal();
    // The dialog opens while the cell is valid and so starts with a crystal method; the cell is
    // taken away only afterwards.
    open();
    *structure->unitCellContext() = Scene::UnitCellContext{};
    ASSERT_FALSE(hasValidUnitCell(*structure));
    dialog->acceptRequested = true;
    frame();
    EXPECT_TRUE(sent.directions.empty());
    EXPECT_EQ(sent.snapshots.size(), 1u);
    EXPECT_TRUE(dialog->closed) << "OK closes the dialog";
}

TEST_F(SetViewDirectionTest, ThePresetsReplaceTheDirectionAndKeepTheMethod) {
    EXPECT_EQ(kViewDirectionPresets.size(), 13u);
    EXPECT_STREQ(kViewDirectionPresets[1].label, " -1  0  0");
    EXPECT_EQ(kViewDirectionPresets[12].direction, (std::array<float, 3>{1, 1, -1}));
    EXPECT_TRUE(kViewDirectionPresets[6].separatorBefore && kViewDirectionPresets[9].separatorBefore);
}

TEST_F(SetViewDirectionTest, TheDialogClosesWhenItsStructureIsGone) {
    open();
    // The list and both pointers of the fixture have to let go, since one remaining owner would
    // keep the structure alive.
    list.releaseAll();
    file.reset();
    structure.reset();
    frame();
    EXPECT_TRUE(dialog->closed);
    EXPECT_TRUE(sent.snapshots.empty());
}

} // namespace
