/*
 * Checks what clicks and drags do to the selection, the inspector, the view's centre and a running
 * measurement. Each fixture installs its tools into numbered slots, and a test then hovers an
 * entity and sends mouse events through the input manager. A return value of true means that a
 * tool took the event; false leaves it to the interface. Effects are read from the structure's
 * selection and from the window's records, where a snapshot of kind 4 marks a selection undo step.
 */
#include "EditToolHarness.h"

#include "scene/components/CommonComponents.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/SelectionTools.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>

namespace {

using edittest::EditToolHarness;

constexpr std::uint32_t kNothing = 0xFFFFFFFFu;

// Mode 1 is the replace mode of these tests. The lock covers just the write and is gone before a
// click is sent.
void setMode(Structure& structure, std::uint8_t mode) {
    std::lock_guard lock(structure.selection.modeMutex);
    structure.selection.mode = mode;
}

class SelectionToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The same tool sits in slot 0 for the left button and in slot 2 for the right one, so
        // left clicks select and right drags draw the band. Slot 1 shares the left button and gets
        // what slot 0 declines.
        h.install<SelectObjectsTool>(0);
        h.install<InspectClickTool>(1);
        h.install<SelectObjectsTool>(2);
        h.install<CenterClickTool>(3);
    }
    EditToolHarness h;
};

TEST_F(SelectionToolsTest, ClickSelectsOnlyTheAtomThenDeselectsItInReplaceMode) {
    setMode(*h.structure, 1);
    const std::uint32_t a = h.atom({0, 0, 0});
    const std::uint32_t b = h.atom({5, 0, 0});
    h.structure->selection.setSelected(b, true);
    h.settle();

    EXPECT_TRUE(h.clickOn(a));
    EXPECT_TRUE(h.selected(a));
    EXPECT_FALSE(h.selected(b)) << "replace mode drops the old selection";
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{a});

    // The same click now has the opposite effect, because a is already selected; nothing is left,
    // as b was dropped by the first click.
    EXPECT_TRUE(h.clickOn(a));
    EXPECT_TRUE(h.selectedList().empty());
    EXPECT_TRUE(h.window.snapshots.empty()) << "a plain select click is no undo step";
}

TEST_F(SelectionToolsTest, CtrlClickSelectsTheMoleculeAsOneSelectionStep) {
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool otherMoleculeStays;
    };
    const Case cases[] = {
        {"Ctrl clears the old selection first", Qt::ControlModifier, false},
        {"Ctrl+Shift adds to it", Qt::ControlModifier | Qt::ShiftModifier, true},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so that the selection, the records and the mode of the
        // first case cannot leak into the second.
        EditToolHarness h2;
        h2.install<SelectObjectsTool>(0);
        setMode(*h2.structure, 1);
        const std::uint32_t a1 = h2.atom({0, 0, 0});
        const std::uint32_t a2 = h2.atom({1.5, 0, 0});
        const std::uint32_t ab = h2.bond(a1, a2);
        const std::uint32_t b1 = h2.atom({9, 0, 0});
        h2.structure->selection.setSelected(b1, true);
        h2.settle();

        EXPECT_TRUE(h2.clickOn(a1, Qt::LeftButton, c.modifiers)) << c.name;
        EXPECT_TRUE(h2.selected(a1) && h2.selected(a2) && h2.selected(ab)) << c.name;
        EXPECT_EQ(h2.selected(b1), c.otherMoleculeStays) << c.name;
        // Two atoms and their bond are selected, yet a single step is recorded, so one undo takes
        // back the whole molecule.
        EXPECT_EQ(h2.window.snapshots, std::vector<std::uint16_t>{4}) << c.name;
        EXPECT_EQ(h2.window.inspected, std::vector<std::uint32_t>{a1}) << c.name;
        EXPECT_EQ(h2.structure->selection.mode.load(), 1) << c.name << ": the forced mode is restored";
    }
}

TEST_F(SelectionToolsTest, RightDragDrawsAndAppliesARubberBandWhileHoldingTheButton) {
    const std::uint32_t a = h.atom({0, 0, 0});
    h.hoverEntity(a);
    // The press is not taken, since it may still turn out to be a plain right click, which belongs
    // to the context menu.
    EXPECT_FALSE(h.mouse(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton));
    // The pointer is 4 pixels off on each axis, about 5.7 in a straight line, and that still
    // starts no band.
    h.mouse(QEvent::MouseMove, {104, 96}, Qt::NoButton, Qt::RightButton);
    EXPECT_TRUE(h.window.log.empty()) << "4 pixels are no band yet";
    h.mouse(QEvent::MouseMove, {110, 104}, Qt::NoButton, Qt::RightButton);
    // Marking the button as captured keeps the interface from treating the release of this drag as
    // a right click; the release takes the mark away again.
    EXPECT_TRUE(h.input->capturedButtons.count(InputButton::Right));
    h.mouse(QEvent::MouseMove, {130, 140}, Qt::NoButton, Qt::RightButton);
    EXPECT_TRUE(h.mouse(QEvent::MouseButtonRelease, {130, 140}, Qt::RightButton, Qt::NoButton));
    EXPECT_FALSE(h.input->capturedButtons.count(InputButton::Right)) << "handed back to the interface";

    // Each of the two moves past the threshold updates and shows the band, and the release hides
    // it before finishing it.
    const std::vector<std::string> expected = {"UpdateRectangle", "ShowRectangle", "UpdateRectangle",
                                               "ShowRectangle",   "HideRectangle", "FinishRectangle"};
    EXPECT_EQ(h.window.log, expected);
    ASSERT_EQ(h.window.rectangles.size(), 2u);
    // The band is anchored at the press point, not at the place where the pointer crossed the
    // threshold.
    EXPECT_EQ(h.window.rectangles[0].corner1, (std::array<std::uint32_t, 2>{100, 100}));
    EXPECT_EQ(h.window.rectangles[0].corner2, (std::array<std::uint32_t, 2>{110, 104}));
    EXPECT_EQ(h.window.rectangles[1].corner2, (std::array<std::uint32_t, 2>{130, 140}));
    EXPECT_EQ(h.window.rectangles[1].viewport.lock(), h.viewport);
    EXPECT_FALSE(h.selected(a)) << "the band's listener selects, not the tool";
}

TEST_F(SelectionToolsTest, APlainRightClickIsLeftToTheContextMenu) {
    const std::uint32_t a = h.atom({0, 0, 0});
    // The tool in slot 2 reacts to right drags alone, so a click without movement has to come back
    // as not taken.
    EXPECT_FALSE(h.clickOn(a, Qt::RightButton));
    EXPECT_FALSE(h.selected(a));
    EXPECT_TRUE(h.window.log.empty());
}

TEST_F(SelectionToolsTest, AnUnselectableOrMissingEntityFallsThroughToTheInspectClick) {
    EXPECT_TRUE(h.clickOn(kNothing)) << "slot 1 takes what slot 0 declined";
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{kNothing});
}

class InspectClickTest : public ::testing::Test {
protected:
    // With slot 0 left without a tool, left clicks reach the inspect click directly.
    void SetUp() override { h.install<InspectClickTool>(1); }
    EditToolHarness h;
};

TEST_F(InspectClickTest, EmptySpaceClearsTheSelectionOnceAndEmptiesTheInspector) {
    const std::uint32_t a = h.atom({0, 0, 0});
    h.structure->selection.setSelected(a, true);
    h.settle();
    EXPECT_TRUE(h.clickOn(kNothing));
    EXPECT_FALSE(h.selected(a));
    EXPECT_EQ(h.window.snapshots, std::vector<std::uint16_t>{4});
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{kNothing});

    h.window.clear();
    // The inspector is told again although it is already empty; just the undo step depends on
    // whether the selection changed.
    EXPECT_TRUE(h.clickOn(kNothing));
    EXPECT_TRUE(h.window.snapshots.empty()) << "nothing was selected: no undo step";
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{kNothing});
}

TEST_F(InspectClickTest, ShiftClickTogglesOneObjectAndAPlainClickOnlyInspects) {
    setMode(*h.structure, 1);
    const std::uint32_t a = h.atom({0, 0, 0});
    const std::uint32_t b = h.atom({5, 0, 0});
    h.structure->selection.setSelected(a, true);
    h.settle();

    EXPECT_TRUE(h.clickOn(b, Qt::LeftButton, Qt::ShiftModifier));
    EXPECT_TRUE(h.selected(a) && h.selected(b)) << "added, even in replace mode";
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{b});
    EXPECT_TRUE(h.clickOn(a, Qt::LeftButton, Qt::ShiftModifier));
    EXPECT_FALSE(h.selected(a));
    EXPECT_TRUE(h.selected(b));
    // Each toggle is its own undo step, one for adding b and one for removing a.
    EXPECT_EQ(h.window.snapshots, (std::vector<std::uint16_t>{4, 4}));
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{b}) << "deselecting inspects nothing new";

    h.window.clear();
    EXPECT_TRUE(h.clickOn(a));
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{a});
    EXPECT_FALSE(h.selected(a)) << "a plain click leaves the selection alone";
    EXPECT_TRUE(h.window.snapshots.empty());
}

// A quick click's release can come before any frame has picked under its press: it waits
// (with what follows it) until the frame that saw the press has published that pick, and
// then acts on what was clicked, not on what was hovered before.
TEST_F(InspectClickTest, AReleaseWaitsForThePickOfItsPress) {
    const std::uint32_t a = h.atom({0, 0, 0});
    const std::uint32_t b = h.atom({5, 0, 0});
    h.settle();
    h.hoverEntity(b); // what the pointer was over before it moved
    UiInputQueue& queue = h.ui->input();
    // Filling the queue by hand stands for a press that is still waiting for its frame; this is
    // what makes the release below wait.
    queue.mouseButton(0, true); // the press, which no frame has seen yet
    h.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(h.mouse(QEvent::MouseButtonRelease, QPointF(100, 100), Qt::LeftButton, Qt::NoButton,
                        Qt::ShiftModifier))
        << "taken for later";
    // The move comes after a waiting release, so it has to wait too. Handled early, it would reach
    // the tools out of order, with the pointer already at x = 140.
    h.mouse(QEvent::MouseMove, QPointF(140, 100), Qt::NoButton, Qt::NoButton);
    h.settle();
    EXPECT_FALSE(h.selected(a) || h.selected(b)) << "nothing happens before the pick";

    // The frame that saw the press: its pick of the press's pixel is published.
    queue.clear();
    // This is the pixel of the press. The first finished frame publishes the pick there, and the
    // click is carried out only after the next one, so two calls of frameDone are needed.
    h.viewport->publishPickAt = {100, 100};
    h.input->frameDone();
    h.settle();
    EXPECT_FALSE(h.selected(a) || h.selected(b)) << "the pick is not read yet";
    h.viewport->publishPickAt = {-1, -1};
    // The hovered entity changes from b to a before the second frame ends, so selecting a proves
    // that the waiting click used the new pick and not the old hover.
    h.hoverEntity(a);
    h.input->frameDone();
    h.settle();
    EXPECT_TRUE(h.selected(a)) << "the click acts on what was under it";
    EXPECT_FALSE(h.selected(b));
    // The waiting release has been worked off completely, so the button no longer counts as held.
    EXPECT_EQ(h.input->buttonsHeld[InputButton::Left], false);

    // A press a frame has seen and picked: its release is handled at once.
    h.hoverEntity(b);
    // Nothing was put into the queue this time, so no frame is outstanding and the release needs
    // no call of frameDone.
    h.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    h.mouse(QEvent::MouseButtonRelease, QPointF(100, 100), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    h.settle();
    EXPECT_TRUE(h.selected(b));
}

TEST_F(InspectClickTest, WithoutAViewportTheClickIsTakenAndNothingHappens) {
    // Without a hovered viewport window there is nothing to act on, but the click still counts as
    // taken.
    h.hover(false);
    EXPECT_TRUE(h.clickOn(kNothing));
    EXPECT_TRUE(h.window.log.empty());
}

class CenterClickTest : public ::testing::Test {
protected:
    void SetUp() override { h.install<CenterClickTool>(3); }
    EditToolHarness h;
};

TEST_F(CenterClickTest, TheViewCentresOnTheObjectsMiddle) {
    const std::uint32_t atom = h.atom({1, 2, 3});
    const std::uint32_t vector = h.structure->vectorManager.create({1, 1, 1}, {0, 0, 4}).entity;
    {
        std::unique_lock lock(h.structure->registryMutex);
        // The style decides which point counts as the middle. With start (1, 1, 1) and extent (0,
        // 0, 4), half the length adds 2 to z and gives (1, 1, 3).
        h.structure->registry.emplaceOrReplace<Scene::UnionStyleComponent>(toEntity(vector), 1);
    }
    struct Case {
        const char* name;
        std::uint32_t entity;
        Scene::Vec3f point;
    };
    const Case cases[] = {
        {"an atom's coordinate", atom, {1, 2, 3}},
        {"a style-1 vector's midpoint, half its length on", vector, {1, 1, 3}},
    };
    for (const Case& c : cases) {
        h.window.clear();
        EXPECT_TRUE(h.clickOn(c.entity, Qt::MiddleButton)) << c.name;
        ASSERT_EQ(h.window.centres.size(), 1u) << c.name;
        EXPECT_EQ(h.window.centres[0].point, c.point) << c.name;
        // The event names the active camera by its constant and not by the camera's own id.
        EXPECT_EQ(h.window.centres[0].camera, kActiveCamera) << c.name;
        EXPECT_EQ(h.window.centres[0].flag, 1) << c.name;
    }
    h.window.clear();
    EXPECT_TRUE(h.clickOn(kNothing, Qt::MiddleButton));
    EXPECT_TRUE(h.window.centres.empty()) << "empty space centres nothing";

    // Empty space and a disabled button differ: the first click is taken without effect, the
    // second is not taken at all.
    h.input->enabledButtons.erase(InputButton::Middle);
    EXPECT_FALSE(h.clickOn(atom, Qt::MiddleButton)) << "a disabled middle button is declined";
}

class MeasureToolTest : public ::testing::Test {
protected:
    void SetUp() override { measure = &h.install<MeasureTool>(0); }
    EditToolHarness h;
    // Kept so that the picks can be read directly; the tool object has to survive the slot's
    // switch to another tool and back.
    MeasureTool* measure = nullptr;
};

TEST_F(MeasureToolTest, UpToFourAtomsThenEmptySpaceStartsOver) {
    std::vector<std::uint32_t> atoms;
    for (int i = 0; i < 5; ++i) atoms.push_back(h.atom({1.0 * i, 0, 0}));
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(h.clickOn(atoms[i]));
        // Gives 1, 2, 3, 4 and again 4: the fifth click is taken but adds no atom, no selection
        // and no undo step.
        const std::size_t expected = std::min<std::size_t>(i + 1, 4);
        EXPECT_EQ(h.viewportWindow->measureAtoms.size(), expected) << "after atom " << i + 1;
    }
    EXPECT_EQ(h.viewportWindow->measureAtoms, std::vector<std::uint32_t>(atoms.begin(), atoms.begin() + 4));
    EXPECT_FALSE(h.selected(atoms[4])) << "the fifth is ignored";
    EXPECT_EQ(h.window.snapshots.size(), 4u) << "one selection step per picked atom";

    EXPECT_TRUE(h.clickOn(atoms[1]));
    EXPECT_EQ(h.viewportWindow->measureAtoms.size(), 4u) << "a picked atom again changes nothing";

    EXPECT_TRUE(h.clickOn(kNothing));
    EXPECT_TRUE(h.viewportWindow->measureAtoms.empty());
    EXPECT_TRUE(h.selectedList().empty());
    // Starting over clears the selection in one further step, after the four from picking.
    EXPECT_EQ(h.window.snapshots.size(), 5u);

    EXPECT_TRUE(h.clickOn(atoms[2]));
    // Leaving the tool and coming back is enough to drop the atom just picked, without a click on
    // empty space.
    h.input->toolSlots[0]->setTool(ToolId::None);
    h.input->toolSlots[0]->setTool(ToolId::Measure);
    EXPECT_TRUE(measure->picks().empty()) << "activation starts a new measurement";
}

}  // namespace
