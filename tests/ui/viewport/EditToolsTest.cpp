/*
 * Clicks and drags through a harness window and checks what the viewport tools make of it: which
 * objects vanish, which messages and undo snapshots are recorded, and whether a click is taken or
 * declined. Most tests install their tools first, then build a scene, then click on one of its
 * entities or on empty space. The harness window writes requests down, so a test can tell an
 * action refused with a message from one left to the next tool.
 */
#include "EditToolHarness.h"

#include "ui/viewport/EditTools.h"
#include "ui/viewport/SelectionTools.h"
#include "ui/viewport/ViewportTools.h"

#include <gtest/gtest.h>

namespace {

using edittest::EditToolHarness;

// The entity that stands for no object: passed to the harness it means a pointer over empty space,
// and the inspect click reports the same value.
constexpr std::uint32_t kNothing = 0xFFFFFFFFu;

// A two-atom molecule with its bond, a lone atom and a label.
struct Scene3 {
    explicit Scene3(EditToolHarness& h)
        : a1(h.atom({0, 0, 0})), a2(h.atom({1.5, 0, 0})), bond(h.bond(a1, a2)), lone(h.atom({8, 0, 0})),
          label(h.structure->labelManager.create().entity) {
        h.settle();
    }
    // Members are initialised in this order, whatever order the constructor lists them in. The
    // bond is built from a1 and a2, so it must stay after them.
    std::uint32_t a1, a2, bond, lone, label;
};

// Removed at once (the entry, of kind Removal, records it).
bool deleted(EditToolHarness& h, std::uint32_t entity) { return !h.structure->entityPool.isAlive(entity); }

TEST(DeleteObjectsToolTest, ClicksDeleteTheObjectOrWithCtrlItsMolecule) {
    struct Case {
        const char* name;
        // A pointer to member, because the table is written before a scene exists; s.*c.target
        // finds the entity in the row's own scene.
        std::uint32_t Scene3::*target;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::uint32_t Scene3::*> gone;
        std::vector<std::string> messages;
        std::vector<std::uint16_t> snapshots;
    };
    const Case cases[] = {
        {"a plain click takes the atom and its bond", &Scene3::a1, Qt::NoModifier, {&Scene3::a1, &Scene3::bond},
         {"Deleted Object"}, {9}},
        {"Ctrl takes the whole molecule", &Scene3::a2, Qt::ControlModifier,
         {&Scene3::a1, &Scene3::a2, &Scene3::bond}, {"Deleted Molecule"}, {9}},
        {"a plain click on a label deletes it", &Scene3::label, Qt::NoModifier, {&Scene3::label},
         {"Deleted Object"}, {9}},
        // No molecule behind a label: nothing deleted, no message, no empty undo step.
        {"Ctrl on a label deletes nothing", &Scene3::label, Qt::ControlModifier, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Each row needs a new harness: the click destroys objects, and the recorded messages and
        // snapshots would otherwise pile up from row to row.
        EditToolHarness h;
        h.install<DeleteObjectsTool>(0);
        const Scene3 s(h);
        EXPECT_TRUE(h.clickOn(s.*c.target, Qt::LeftButton, c.modifiers)) << c.name;
        // Walks all five objects, not just those in gone, so that one deletion too many fails as
        // well. In the first row a2, lone and label must survive.
        for (std::uint32_t Scene3::*member : {&Scene3::a1, &Scene3::a2, &Scene3::bond, &Scene3::lone, &Scene3::label}) {
            const bool expectGone = std::find(c.gone.begin(), c.gone.end(), member) != c.gone.end();
            EXPECT_EQ(deleted(h, s.*member), expectGone) << c.name;
        }
        EXPECT_EQ(h.window.messages, c.messages) << c.name;
        EXPECT_EQ(h.window.snapshots, c.snapshots) << c.name;
    }
}

TEST(DeleteObjectsToolTest, EmptySpaceIsLeftToTheInspectClick) {
    EditToolHarness h;
    h.install<DeleteObjectsTool>(0);
    h.install<InspectClickTool>(1);
    const Scene3 s(h);
    EXPECT_TRUE(h.clickOn(kNothing));
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{kNothing});
    EXPECT_FALSE(deleted(h, s.a1));
    EXPECT_TRUE(h.window.snapshots.empty());
}

TEST(ExpandAtomsToolTest, AtomsGrowOrCompleteOtherObjectsAreRefused) {
    EditToolHarness h;
    h.install<ExpandAtomsTool>(0);
    const Scene3 s(h);

    EXPECT_TRUE(h.clickOn(s.a1));
    // ASSERT ends the test here if the count is wrong, since the lines below index grows[0].
    ASSERT_EQ(h.window.grows.size(), 1u);
    EXPECT_EQ(h.window.grows[0].atoms, std::vector<std::uint32_t>{s.a1});
    EXPECT_EQ(h.window.grows[0].title, "Expand");
    EXPECT_EQ(h.window.grows[0].mode, 0);
    EXPECT_EQ(h.window.grows[0].adjustCamera, 0);
    EXPECT_TRUE(h.window.completions.empty());

    EXPECT_TRUE(h.clickOn(s.a2, Qt::LeftButton, Qt::ControlModifier));
    ASSERT_EQ(h.window.completions.size(), 1u);
    EXPECT_EQ(h.window.completions[0].atoms, std::vector<std::uint32_t>{s.a2});
    EXPECT_EQ(h.window.completions[0].flag, 0);
    EXPECT_EQ(h.window.grows.size(), 1u) << "Ctrl completes instead of growing";

    // The refused click still counts as handled; the message is the only sign that nothing was
    // done.
    EXPECT_TRUE(h.clickOn(s.label));
    EXPECT_EQ(h.window.messages, std::vector<std::string>{"Expand Atoms: Object is not an atom."});

    EXPECT_FALSE(h.clickOn(kNothing)) << "nothing hovered: declined";
    // One grow and one completion from the first two clicks, so the label and the empty space
    // added neither.
    EXPECT_EQ(h.window.grows.size() + h.window.completions.size(), 2u);
}

TEST(ExpandAtomsToolTest, WithoutPointerInputTheClickIsDeclined) {
    EditToolHarness h;
    h.install<ExpandAtomsTool>(0);
    const Scene3 s(h);
    h.input->enabledInputClasses.erase(InputClass::AppPointer);
    EXPECT_FALSE(h.clickOn(s.a1));
    EXPECT_TRUE(h.window.grows.empty());
}

TEST(DrawOnScreenToolTest, EachStrokeIsOneCameraUndoStep) {
    EditToolHarness h;
    h.install<DrawOnScreenTool>(0);
    h.hoverEntity(kNothing);
    // The three points of one drag make a single snapshot, and the plain click further down makes
    // the second.
    EXPECT_TRUE(h.drag({{100, 100}, {140, 120}, {180, 160}}));
    h.settle();
    EXPECT_EQ(h.window.snapshots, std::vector<std::uint16_t>{3});
    EXPECT_TRUE(h.click(QPointF(300, 300)));
    h.settle();
    EXPECT_EQ(h.window.snapshots, (std::vector<std::uint16_t>{3, 3}));
}

TEST(ViewportToolsTest, EverySlotGetsItsEditingAndClickTools) {
    EditToolHarness h;
    installViewportTools({h.slots[0].get(), h.slots[1].get(), h.slots[2].get(), h.slots[3].get()});
    for (ToolId id : {ToolId::SelectObjects, ToolId::MoveObjects, ToolId::DrawOnScreen, ToolId::Measure,
                      ToolId::ExpandAtoms, ToolId::DeleteObjects})
        EXPECT_NE(h.slots[0]->tool(id), nullptr) << static_cast<int>(id);
    EXPECT_NE(h.slots[1]->tool(ToolId::InspectClick), nullptr);
    EXPECT_NE(h.slots[2]->tool(ToolId::SelectObjects), nullptr);
    EXPECT_NE(h.slots[2]->tool(ToolId::SelectObjects), h.slots[0]->tool(ToolId::SelectObjects))
        << "each slot has its own instance";
    EXPECT_NE(h.slots[3]->tool(ToolId::CenterClick), nullptr);
    EXPECT_EQ(makeViewportTool(ToolId::None, h.slots[0].get()), nullptr);

    // A left click on empty space with the start tools: Rotate Camera declines it, inspect takes it.
    EXPECT_TRUE(h.clickOn(kNothing));
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{kNothing});
}

}  // namespace
