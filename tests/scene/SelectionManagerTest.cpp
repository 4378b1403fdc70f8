/*
 * Checks how the selection mode and kind filter decide what a selection call changes, what it
 * returns and which update level it leaves pending. Each test starts from one small structure that
 * has just been rebuilt, so the pending level is 0 and the cached entity lists are current. Tests
 * call updateStructure again wherever a later step depends on those lists or on a level starting
 * from 0.
 */
#include "scene/SelectionManager.h"

#include <gtest/gtest.h>

#include "scene/StructureUpdate.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

class SelectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = emptyStructure();
        atom = s->atomManager.create(6, {0, 0, 0}, "").entity;
        other = s->atomManager.create(8, {1, 0, 0}, "").entity;
        bond = s->bondManager.create(atom, other, 1, BondCreateMode::Plain).entity;
        polyhedron = s->polyhedronManager.create().entity;
        box = s->boxManager.create().entity;
        light = s->lightManager.create().entity;
        updateStructure(*s);
    }

    bool selected(std::uint32_t e) { return s->selection.isSelected(e); }

    // Sets both values and applies them to the existing selection under one lock, so entities that
    // no longer qualify are dropped at once. Tests that must keep the selection write the fields
    // directly instead.
    void setMode(std::uint8_t mode, std::uint8_t filter) {
        std::lock_guard lock(s->selection.modeMutex);
        s->selection.mode = mode;
        s->selection.kindFilter = filter;
        s->selection.applyKindFilter();
    }

    std::unique_ptr<Structure> s;
    std::uint32_t atom = 0, other = 0, bond = 0, polyhedron = 0, box = 0, light = 0;
};

TEST_F(SelectionManagerTest, FilterLimitsOnlyNewSelections) {
    // A second bond between the same atoms is an entity of its own, so one can be selected while
    // the other is refused.
    const auto second = s->bondManager.create(atom, other, 1, BondCreateMode::Plain).entity;
    updateStructure(*s);
    EXPECT_TRUE(s->selection.setSelected(bond, true));
    {
        std::lock_guard lock(s->selection.modeMutex);
        s->selection.kindFilter = 1;  // without applying it: the selected bond stays
    }
    EXPECT_FALSE(s->selection.select(second, true));
    EXPECT_FALSE(selected(second));
    EXPECT_TRUE(s->selection.select(bond, false));  // deselecting is never filtered
    EXPECT_TRUE(s->selection.select(atom, true));
}

TEST_F(SelectionManagerTest, AtomFilterKeepsAtomsAndUnfilteredKinds) {
    for (auto e : {atom, bond, polyhedron, box}) ASSERT_TRUE(s->selection.setSelected(e, true));
    setMode(2, 1);
    EXPECT_TRUE(selected(atom));
    EXPECT_FALSE(selected(bond));
    EXPECT_FALSE(selected(polyhedron));
    // Filter 1 drops bonds and polyhedra but doesn't concern boxes.
    EXPECT_TRUE(selected(box));
}

TEST_F(SelectionManagerTest, ModeZeroClearsAndRefuses) {
    s->selection.setSelected(atom, true);
    setMode(0, 0);
    // Applying mode 0 has already emptied the selection; the calls below show that each way of
    // selecting is refused too.
    EXPECT_FALSE(selected(atom));
    EXPECT_FALSE(s->selection.select(atom, true));
    EXPECT_FALSE(s->selection.selectList({atom, other}, true));
    EXPECT_FALSE(s->selection.selectByElement(6, true));
    EXPECT_FALSE(s->selection.setSelected(atom, true));
    EXPECT_FALSE(selected(atom));
}

TEST_F(SelectionManagerTest, ReplaceModeClearsFirstAndStillRaisesTheLevel) {
    s->selection.setSelected(atom, true);
    setMode(1, 0);
    // Brings the level back to 0, so the 1 read below can come only from the select call.
    updateStructure(*s);
    // The result concerns the requested entity: other was not selected, hence false, even though
    // the call has cleared atom.
    EXPECT_FALSE(s->selection.select(other, false));
    EXPECT_FALSE(selected(atom));
    EXPECT_EQ(level(*s), 1);
    EXPECT_TRUE(s->selection.select(other, true));
    EXPECT_TRUE(selected(other));
}

TEST_F(SelectionManagerTest, SubtractModeOnlyDeselects) {
    setMode(3, 0);
    EXPECT_FALSE(s->selection.select(atom, true));
    EXPECT_FALSE(selected(atom));
    {
        std::lock_guard lock(s->selection.modeMutex);
        // Mode 3 can't add to the selection, so mode 2 is set while the two atoms are selected.
        s->selection.mode = 2;
    }
    s->selection.setSelected(atom, true);
    s->selection.setSelected(other, true);
    {
        std::lock_guard lock(s->selection.modeMutex);
        s->selection.mode = 3;
    }
    // In this mode true means "take it out", and the result is true because atom was selected.
    EXPECT_TRUE(s->selection.select(atom, true));
    EXPECT_FALSE(selected(atom));
    // Passing false changes nothing in this mode, so other is still selected for the list call
    // below.
    EXPECT_FALSE(s->selection.selectList({other}, false));
    // The list mode works on the selection of the last rebuild.
    updateStructure(*s);
    // The box was never selected; one changed entity in the list is enough for true.
    EXPECT_TRUE(s->selection.selectList({other, box}, true));
    EXPECT_FALSE(selected(other));
}

TEST_F(SelectionManagerTest, SelectByElementUsesTheCachedLists) {
    const auto hidden = s->atomManager.create(6, {2, 0, 0}, "").entity;
    EntityHandle(s.get(), hidden).setVisible(false);
    updateStructure(*s);
    EXPECT_TRUE(s->selection.selectByElement(6, true));
    EXPECT_TRUE(selected(atom));
    // Hidden atoms are in the element lists too, so selecting by element reaches them.
    EXPECT_TRUE(selected(hidden));
    EXPECT_FALSE(selected(other));
    updateStructure(*s);
    EXPECT_TRUE(s->selection.selectByElement(6, false));
    EXPECT_FALSE(selected(atom));
    // Nothing of element 6 is left to deselect, so the repeated call reports no change.
    EXPECT_FALSE(s->selection.selectByElement(6, false));
}

TEST_F(SelectionManagerTest, LevelRulesAndUnselectableKinds) {
    EXPECT_FALSE(s->selection.setSelected(light, true));
    const auto view = s->viewManager.create().entity;
    updateStructure(*s);
    EXPECT_FALSE(s->selection.select(view, true));
    // A refused selection leaves no update pending.
    EXPECT_EQ(level(*s), 0);
    RequestUpdate{3}.execute(*s);
    s->selection.setSelected(atom, true);
    // A selection change asks for level 1 but must not lower the level 3 already requested.
    EXPECT_EQ(level(*s), 3);
    updateStructure(*s);
    EXPECT_FALSE(s->selection.clearPolyhedra());
    EXPECT_EQ(level(*s), 0);
    EXPECT_TRUE(s->selection.clearAtoms());
    EXPECT_EQ(level(*s), 1);
    // The only selected atom is already cleared, so true from clearAll doesn't prove that an
    // entity was deselected.
    EXPECT_TRUE(s->selection.clearAll());
}

}  // namespace
