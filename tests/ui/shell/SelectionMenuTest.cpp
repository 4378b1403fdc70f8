/*
 * Checks which rows of the selection menu are enabled for a given structure, and which events two
 * of its rows raise. A test opens a structure through MenuFixture, fills it, and only then builds
 * the rows with selectionMenuEntries, whose enabled flags it compares. Clicked rows are judged by
 * the events that reach the fixture's log.
 */
#include "MenuFixture.h"

#include "scene/EntityHandle.h"

namespace {

using uitest::childrenOf;
using uitest::findEntry;
using uitest::MenuFixture;

class SelectionMenuTest : public MenuFixture {};

TEST_F(SelectionMenuTest, NothingSelectedDisablesDeselectingButNotInverting) {
    const std::shared_ptr<Structure> s = openStructure();
    s->atomManager.create(6, {0, 0, 0}, "C1");
    updateStructure(*s);
    const std::vector<MenuEntry> menu = selectionMenuEntries(context);
    for (const char* label : {"Deselect All", "Deselect…", "Grow Selection", "Reduce Selection"})
        EXPECT_FALSE(findEntry(menu, label)->enabled) << label;
    for (const char* label : {"Select Molecule(s)", "Select All", "Select…", "Select by SOF…", "Invert Selection"})
        EXPECT_TRUE(findEntry(menu, label)->enabled) << label;
    const std::vector<MenuEntry> select = childrenOf(menu, "Select…");
    EXPECT_FALSE(findEntry(select, "Select Element Type(s)…")->enabled);
    // The structure has not been through makePeriodic and its one atom has no bond, so the unit
    // cell row and the bond row have nothing to work on.
    EXPECT_FALSE(findEntry(select, "Select Atoms in Unit Cell")->enabled);
    EXPECT_FALSE(findEntry(select, "Select Bonds")->enabled);
    click(select, "Select Carbon Atoms");
    ASSERT_EQ(log.count<SelectElementEvent>(), 1u);
    EXPECT_EQ(log.of<SelectElementEvent>()[0].element, 6);
    EXPECT_EQ(log.of<SelectElementEvent>()[0].structure.lock(), s);
}

TEST_F(SelectionMenuTest, DeselectAtomsInUnitCellFollowsTheCellNotTheAtoms) {
    const std::shared_ptr<Structure> s = openStructure();
    makePeriodic(*s);
    AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "C1");
    AtomHandle b = s->atomManager.create(6, {1.5, 0, 0}, "C2");
    updateStructure(*s);
    const BondHandle bond = s->bondManager.create(a.entity, b.entity, 1, BondCreateMode::Plain);
    // Only the bond is selected, neither of its atoms. The bond row is therefore enabled while the
    // atom, hydrogen and element rows are not, and the unit cell row is enabled without a selected
    // atom.
    EntityHandle(s.get(), bond.entity).setSelected(true);
    updateStructure(*s);
    const std::vector<MenuEntry> deselect = childrenOf(selectionMenuEntries(context), "Deselect…");
    EXPECT_TRUE(findEntry(deselect, "Deselect Atoms in Unit Cell")->enabled);
    EXPECT_TRUE(findEntry(deselect, "Deselect Bonds")->enabled);
    EXPECT_FALSE(findEntry(deselect, "Deselect Atoms")->enabled);
    EXPECT_FALSE(findEntry(deselect, "Deselect Hydrogen Atoms")->enabled);
    EXPECT_FALSE(findEntry(deselect, "Deselect Element Type(s)…")->enabled);
}

TEST_F(SelectionMenuTest, AnEmptyStructureLeavesOnlyInvertSelection) {
    openStructure();
    const std::vector<MenuEntry> menu = selectionMenuEntries(context);
    for (const MenuEntry& entry : menu) {
        if (entry.kind == MenuEntry::Kind::Separator || entry.kind == MenuEntry::Kind::Custom) continue;
        // The comparison works both ways: it fails for a disabled Invert Selection as well as for
        // another row that is enabled.
        EXPECT_EQ(entry.enabled, entry.label == "Invert Selection") << entry.label;
    }
    click(menu, "Invert Selection");
    EXPECT_EQ(log.count<InvertSelectionEvent>(), 1u);
}

} // namespace
