/*
 * Checks the Build menu without drawing it: rows are built as plain entries from the menu context,
 * then inspected or clicked. A helper opens a structure with a chosen number of selected atoms and
 * an optional cell, which are the two things the rows depend on. Clicks run an entry's action and
 * flush the queue, after which the event log holds the payloads to compare. Enabled states,
 * tooltips and check marks belong to the moment the rows were built, so the menu is built again
 * after a change.
 */
#include "MenuFixture.h"

#include "scene/EntityHandle.h"

namespace {

using uitest::childrenOf;
using uitest::findEntry;
using uitest::MenuFixture;

class BuildMenuTest : public MenuFixture {
protected:
    // A structure of four carbons, the first `selected` of them selected.
    std::shared_ptr<Structure> withSelection(int selected, bool periodic) {
        // Opening a structure also makes it the current one, so the shared menu context points at
        // the newest structure even when a test calls this several times.
        std::shared_ptr<Structure> s = openStructure();
        if (periodic) makePeriodic(*s);
        for (int i = 0; i < 4; ++i) {
            // The atoms sit at x = 0, 1.5, 3.0 and 4.5. With selected = 2, those at 0 and 1.5 are
            // selected.
            AtomHandle atom = s->atomManager.create(6, {1.5 * i, 0, 0}, "C");
            if (i < selected) atom.setSelected(true);
        }
        // Runs after the atoms and their selection are in place, so that menus built afterwards
        // see both.
        updateStructure(*s);
        return s;
    }
};

TEST_F(BuildMenuTest, RowsFollowTheSelectionAndTheCell) {
    // One expected enabled state for each of the three situations the loop below sets up.
    struct Row {
        const char* label;
        bool oneSelectedMolecule, threeSelectedMolecule, threeSelectedCrystal;
    };
    const Row rows[] = {
        {"Add Bond", false, false, false},
        {"Determine Bonds…", true, true, true},
        {"Grow Structure", false, false, true},
        {"Reduce Structure", false, false, true},
        {"Adjust View", false, false, true},
        {"Complete Fragments", false, false, true},
        {"Fill Asymmetric Unit", false, false, true},
        {"Fill Unit Cell", false, false, true},
        {"Fill Cell Range…", false, false, true},
        {"Add Polyhedra to Metal Centers", true, true, true},
        {"Add Polyhedra to Selected Atoms", true, true, true},
        {"Add Centroid to Selection", false, true, true},
        {"Add Centroid to Selection (Periodic)", false, false, true},
        {"Create Box…", true, true, true},
        {"Create Box (Unit Cell)", false, false, true},
        {"Create Line through Atoms", false, false, false},
        {"Add Reference Axes", true, true, true},
        {"Remove All…", true, true, true},
        {"Remove Loose Atoms", true, true, true},
        {"Remove Periodicity", false, false, true},
    };
    for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(state == 0 ? "one selected, molecule" : state == 1 ? "three selected, molecule" : "three, crystal");
        // State 0 selects one atom and states 1 and 2 select three; only state 2 has a cell. The
        // returned pointer can be dropped because the open file keeps the structure alive.
        withSelection(state == 0 ? 1 : 3, state == 2);
        const std::vector<MenuEntry> menu = buildMenuEntries(context);
        for (const Row& row : rows) {
            const MenuEntry* entry = findEntry(menu, row.label);
            ASSERT_NE(entry, nullptr) << row.label;
            const bool expected =
                state == 0 ? row.oneSelectedMolecule : state == 1 ? row.threeSelectedMolecule : row.threeSelectedCrystal;
            EXPECT_EQ(entry->enabled, expected) << row.label;
        }
        const std::string centroid = findEntry(menu, "Add Centroid to Selection")->tooltip;
        // Compares two truth values: the hint must be there with one atom selected and must be
        // gone with three.
        EXPECT_EQ(centroid == "Select 2 or more atoms to calculate a centroid.", state == 0) << centroid;
        // None of the three states selects exactly two atoms, so the Add Bond hint is expected in
        // all of them.
        EXPECT_EQ(findEntry(menu, "Add Bond")->tooltip, "Select exactly two atoms to add a bond.");
    }
    // Two is the one count that enables both Add Bond and the line through atoms; the table above
    // covers one and three.
    withSelection(2, false);
    const std::vector<MenuEntry> two = buildMenuEntries(context);
    EXPECT_TRUE(findEntry(two, "Add Bond")->enabled);
    EXPECT_TRUE(findEntry(two, "Add Bond")->tooltip.empty()) << "the hint shows only while disabled";
    EXPECT_TRUE(findEntry(two, "Create Line through Atoms")->enabled);
}

TEST_F(BuildMenuTest, RemoveAllRowsFollowWhatTheStructureHolds) {
    withSelection(0, false);
    // The structure holds four atoms and nothing else, so the atoms row is the only one of these
    // with something to remove.
    const std::vector<MenuEntry> rows = childrenOf(buildMenuEntries(context), "Remove All…");
    EXPECT_TRUE(findEntry(rows, "… Atoms")->enabled);
    for (const char* label : {"… Bonds", "… Boxes", "… Labels", "… Lines", "… Polyhedra", "… Reference Axes",
                              "… Surfaces", "… Vectors", "… Weak Interactions"})
        EXPECT_FALSE(findEntry(rows, label)->enabled) << label;
}

TEST_F(BuildMenuTest, PayloadsCarryTheirFlags) {
    const std::shared_ptr<Structure> s = withSelection(2, true);
    // Switched off before the clicks so that the payloads show which commands follow the option
    // and which ignore it.
    renderer.setOption(RendererOption::AdjustCameraOnGrow, false);
    std::vector<MenuEntry> menu = buildMenuEntries(context);
    for (const char* label : {"Grow Structure", "Complete Fragments", "Fill Unit Cell", "Fill Asymmetric Unit", "Add Bond",
                              "Add Polyhedra to Selected Atoms", "Add Centroid to Selection (Periodic)"})
        click(menu, label);

    ASSERT_EQ(log.count<GrowStructureEvent>(), 1u);
    const GrowStructureEvent grow = log.of<GrowStructureEvent>()[0];
    EXPECT_EQ(grow.structure.lock(), s);
    EXPECT_TRUE(grow.atoms.empty());
    EXPECT_EQ(grow.title, "Grow Structure");
    EXPECT_EQ(grow.mode, 0);
    // Grow Structure sends 1 although the option is off, while Complete Fragments below sends the
    // option's value, 0.
    EXPECT_EQ(grow.adjustCamera, 1);
    EXPECT_EQ(log.of<CompleteFragmentsEvent>().at(0).flag, 0) << "follows Adjust View";
    const FillUnitCellEvent cell = log.of<FillUnitCellEvent>().at(0);
    // The range from 0 to 1 along each axis is exactly one cell.
    EXPECT_EQ(cell.min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(cell.max, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(cell.addBonds, 1);
    EXPECT_EQ(cell.resetView, 0);
    EXPECT_EQ(log.of<FillAsymmetricUnitEvent>().at(0).addBonds, 1);
    EXPECT_EQ(log.of<FillAsymmetricUnitEvent>().at(0).resetView, 0);
    EXPECT_EQ(log.count<AddBondEvent>(), 1u);
    // A count of one over seven clicks also shows that the other six rows raise no refresh.
    EXPECT_EQ(log.count<RefreshRenderDataEvent>(), 1u) << "Add Bond is followed by a refresh";
    // Mode 1 belongs to the row for selected atoms.
    EXPECT_EQ(log.of<AddPolyhedraEvent>().at(0).mode, 1u);
    EXPECT_EQ(log.of<AddCentroidEvent>().at(0).periodic, 1);

    click(menu, "Adjust View");
    EXPECT_TRUE(renderer.hasOption(RendererOption::AdjustCameraOnGrow));
    // The check mark is a plain value in the entry, so the rows are built again to see the changed
    // option.
    menu = buildMenuEntries(context);
    EXPECT_TRUE(findEntry(menu, "Adjust View")->checked);
    click(menu, "Complete Fragments");
    // The log was not cleared, so the second click on Complete Fragments is at index 1; the flag
    // has gone from 0 to 1 with the option.
    EXPECT_EQ(log.of<CompleteFragmentsEvent>().at(1).flag, 1);
}

} // namespace
