/*
 * Drives the navigator window inside an ImGui test context: scenes are built through the
 * structure's managers, mouse clicks are aimed at points the sections noted while drawing, and the
 * outcome is read from the scene, the undo history and the events raised. Drawing queues events on
 * the main window's bus, and a flush after the drawing hands them to a recorder, which also runs
 * the undo job. Row texts, points and states belong to the latest draw, so after a change to the
 * scene or the filter a frame has to be drawn before rows are read or clicked again.
 */
#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"
#include "../inspector/SceneFixtures.h"

#include "appcore/StructureList.h"
#include "commands/UndoJobs.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/navigator/NavigatorWindow.h"
#include "ui/navigator/SceneTreeRows.h"
#include "ui/navigator/SceneTreeSections.h"
#include "ui/shell/LayerStack.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using uitest::ImGuiTestContext;

namespace {

// Takes the place of the program's event handlers on the bus. Push events also run the real
// snapshot job, so the tests can check the undo history; inspect and activate events are stored
// and have no further effect here.
struct Recorder {
    std::vector<PushUndoSnapshotEvent> pushes;
    std::vector<InspectEntityEvent> inspections;
    void onPush(PushUndoSnapshotEvent& event) {
        // The copy is stored before the job gets the event, so the tests see it as it was
        // delivered.
        pushes.push_back(event);
        runStructureJob(event, [&](Structure* s) { runPushUndoSnapshotJob(*s, event, 0.0); });
    }
    void onInspect(InspectEntityEvent& event) { inspections.push_back(event); }
    void onActivate(ActivateViewEvent& event) { activations.push_back(event); }
    std::vector<ActivateViewEvent> activations;
};

// Tall enough that no row of the small fixtures is clipped away.
const ImVec2 kArea(1280.0f, 3000.0f);

// Holds one navigator with its layer stack, structure list and event bus. A test adds a structure,
// fills it, calls updateStructure, opens a section and then clicks on the points that section
// noted.
class NavigatorTest : public ::testing::Test {
protected:
    // The recorder is connected before the navigator is created, so it receives events from the
    // navigator's first frame on.
    NavigatorTest() {
        mainWindow.bus.sink<PushUndoSnapshotEvent>().connect<&Recorder::onPush>(recorder);
        mainWindow.bus.sink<InspectEntityEvent>().connect<&Recorder::onInspect>(recorder);
        mainWindow.bus.sink<ActivateViewEvent>().connect<&Recorder::onActivate>(recorder);
        navigator = std::make_unique<ImGuiLayerNavigator>(&stack, &list);
    }

    // The structure has to be the active one both in its file and in the list, because the
    // navigator shows the current structure. The list functions hand out weak pointers; the shared
    // pointer returned here keeps the structure alive for the test.
    std::shared_ptr<Structure> addStructure() {
        std::shared_ptr<StructureFile> file =
            list.appendFile(list.createFile(std::filesystem::path("/data/test.cif"), 0)).lock();
        // Without the default view and lights, the counts in the headers are exactly what a test
        // creates, as in "Views (2)" and "Light Sources (2)".
        std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        file->openStructures->setActive(s);
        list.setActive(file, s);
        return s;
    }

    // The flush comes after the ImGui frame has ended, so handlers that change the scene do not
    // run in the middle of drawing.
    void frame() {
        ui.frame([this] {
            stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
            navigator->onImGuiRender();
        });
        mainWindow.flush();
    }

    // Finds a section by the end of its header label, because the front holds a count that
    // changes: "Atoms" fits "Atoms (3)###Scene1Atoms". The first fit wins, and a longer id such as
    // "UnitCellAtoms" ends the same way. A section that is not shown has an empty label and gives
    // null.
    SceneTreeSection* section(const std::string& idSuffix) {
        for (auto& s : navigator->sections) {
            const std::string& label = s->headerLabel;
            // The length is compared first because the subtraction is unsigned: for a label
            // shorter than the suffix it would wrap round to a huge position, and compare would
            // throw.
            if (label.size() >= idSuffix.size() && label.compare(label.size() - idSuffix.size(), idSuffix.size(), idSuffix) == 0)
                return s.get();
        }
        return nullptr;
    }
    // Opens the header as a click would, and draws it open.
    SceneTreeSection* open(const std::string& idSuffix) {
        // The header's window and id are known once the section has been drawn, hence a frame
        // before the lookup.
        frame();
        SceneTreeSection* found = section(idSuffix);
        if (found == nullptr) return nullptr;
        // ImGui keeps the open state of a header in its window's storage under the header's id, so
        // writing 1 there opens it without a mouse. The next frame then draws the rows and fills
        // their texts and points.
        found->headerWindow->DC.StateStorage->SetInt(found->headerId, 1);
        frame();
        return found;
    }
    // The drawing part of frame() alone, for the input helpers, which run their own ImGui frames
    // and take the drawing as a callback.
    void draw() {
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        navigator->onImGuiRender();
    }
    // The centre of a cell of the scene table on the row of that point.
    static ImVec2 cellAt(ImVec2 row, int column) {
        // The scene table is recognised by its four columns, so a table with that count must have
        // been drawn before. The x is the middle of the column, for example 120 for a column from
        // 100 to 140, and the y comes from the given row.
        ImGuiTable* table = nullptr;
        // The pool can have unused slots, for which TryGetMapData returns null.
        for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = GImGui->Tables.TryGetMapData(i); t != nullptr && t->ColumnsCount == 4) table = t;
        return ImVec2(0.5f * (table->Columns[column].MinX + table->Columns[column].MaxX), row.y);
    }
    // A click, then the queued events delivered.
    void click(ImVec2 at, int button = ImGuiMouseButton_Left) {
        ui.click(at, [this] { draw(); }, button);
        mainWindow.flush();
    }
    // A point on the section's row of that text.
    static ImVec2 rowOf(const SceneTreeSection& section, std::string_view text) {
        // Texts and points are parallel lists: entry i of both describes the same row.
        for (std::size_t i = 0; i < section.rowTexts.size(); ++i)
            if (section.rowTexts[i] == text) return section.rowPoints[i];
        // ADD_FAILURE marks the test as failed but lets it run on, so a point is still returned:
        // the default (0, 0).
        ADD_FAILURE() << "no row " << text;
        return {};
    }
    // An entity without the component reads as 0, so a test can remove the component and expect 0
    // for "nothing asked for".
    std::int32_t updateRequest(Structure& s, std::uint32_t e) {
        std::shared_lock lock(s.registryMutex);
        const auto* r = s.registry.tryGet<Scene::UpdateRequestComponent>(toEntity(e));
        return r ? r->value : 0;
    }
    std::vector<std::string> allLabels() {
        std::vector<std::string> labels;
        for (auto& s : navigator->sections)
            if (!s->headerLabel.empty()) labels.push_back(s->headerLabel);
        return labels;
    }

    // The order of these members matters: the stack takes the main window's address, and the
    // navigator takes those of the stack and the list. Members are destroyed in reverse order, so
    // the navigator goes before what it points to.
    ImGuiTestContext ui{kArea};
    uitest::TestMainWindow mainWindow;
    Recorder recorder;
    StructureList list;
    LayerStack stack{&mainWindow};
    std::unique_ptr<ImGuiLayerNavigator> navigator;
};

TEST_F(NavigatorTest, WithNoFileOpenOnlyTheEmptyMessageShows) {
    frame();
    EXPECT_TRUE(allLabels().empty());
    // The sections exist with no file open as well; it is their empty labels that keep them out of
    // allLabels().
    EXPECT_EQ(navigator->sections.size(), 18u);
}

TEST_F(NavigatorTest, TheAtomsHeaderCountsItsAtomsAndTheFilterIsCaseSensitive) {
    std::shared_ptr<Structure> s = addStructure();
    for (const char* name : {"Fe1", "Fe2a", "fe3"}) s->atomManager.create(26, {0, 0, 0}, name);
    updateStructure(*s);
    SceneTreeSection* atoms = open("Atoms");
    ASSERT_NE(atoms, nullptr);
    // ImGui takes a widget's ID from the part starting at ###, so the count in front can change
    // while the header stays the same widget and keeps its open state.
    EXPECT_EQ(atoms->headerLabel, fmt::format("Atoms (3)###Scene{:d}Atoms", s->sceneContext()->number));
    EXPECT_EQ(s->sceneContext()->number, 1u);
    EXPECT_EQ(atoms->rowTexts, (std::vector<std::string>{"Fe1", "Fe2a", "fe3"}));
    // "Fe" occurs in Fe1 and Fe2a; fe3 differs in the case of its first letter and drops out.
    navigator->filterText = "Fe";
    frame();
    EXPECT_EQ(atoms->rowTexts, (std::vector<std::string>{"Fe1", "Fe2a"}));
    EXPECT_EQ(atoms->headerLabel, "Atoms (3)###Scene1Atoms") << "the header still counts every atom";
    const std::vector<std::string> general = section("G")->rowTexts;
    EXPECT_TRUE(general.empty()) << "no General row holds Fe";
    // Without a valid cell the crystal sections are absent; the others follow their lists.
    EXPECT_EQ(section("AsymmetricUnit"), nullptr);
    EXPECT_EQ(section("UnitCellAtoms"), nullptr);
    EXPECT_NE(section("AtomsTypes"), nullptr);
    EXPECT_EQ(section("Bonds"), nullptr) << "empty sections hide without Show Empty Groups";
    navigator->showEmptyGroups = true;
    frame();
    ASSERT_NE(section("Bonds"), nullptr);
    EXPECT_NE(section("Bonds")->headerLabel.find("Bonds (0)"), std::string::npos);
}

TEST_F(NavigatorTest, ARowClickInspectsAndTheDeleteItemRemovesTheAtomWithItsBonds) {
    std::shared_ptr<Structure> s = addStructure();
    const std::uint32_t a = s->atomManager.create(6, {0, 0, 0}, "C1").entity;
    const std::uint32_t b = s->atomManager.create(8, {1.2, 0, 0}, "O2").entity;
    const std::uint32_t bond = s->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    updateStructure(*s);
    // Records a state before the deletion. The entry count is taken after it, so the difference
    // checked below is the deletion's own entry.
    runPushUndoSnapshotJob(*s, PushUndoSnapshotEvent{{s}, 0, 0, 1}, 0.0);
    const std::size_t entries = s->undoHistory.entryCount();
    frame(); // the navigator follows the current structure
    // No frame or flush comes between this call and the checks, so the removal and the delivery of
    // its push event both have to happen inside it.
    popupDelete(*navigator, *s, a);
    // Removed at once, recorded as what it removed.
    EXPECT_FALSE(s->entityPool.isAlive(a));
    EXPECT_FALSE(s->entityPool.isAlive(bond)) << "its bond goes with it";
    EXPECT_TRUE(s->entityPool.isAlive(b));
    EXPECT_FALSE(EntityHandle(s.get(), b).isDeleted());
    ASSERT_EQ(recorder.pushes.size(), 1u);
    EXPECT_EQ(recorder.pushes[0].kind, static_cast<std::uint16_t>(SnapshotKind::Removal));
    EXPECT_EQ(s->undoHistory.entryCount(), entries + 1) << "one undo entry";
    // The checks after the undo use the old ids, so the atom and the bond have to come back under
    // the same ids.
    EXPECT_TRUE(s->undoHistory.undo());
    EXPECT_TRUE(s->entityPool.isAlive(a) && s->entityPool.isAlive(bond)) << "Undo brings both back";
    updateStructure(*s);

    // A left click on the first atom row asks the Inspector to show it.
    SceneTreeSection* atoms = open("Atoms");
    ASSERT_NE(atoms, nullptr);
    ASSERT_FALSE(atoms->rowPoints.empty());
    ui.click(atoms->rowPoints[0], [this] {
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        navigator->onImGuiRender();
    });
    mainWindow.flush();
    bool inspected = false;
    // Looks for one inspection of this atom among those recorded, so further inspections would not
    // disturb the test.
    for (const InspectEntityEvent& e : recorder.inspections) inspected = inspected || (e.entity == a && e.kind == 0);
    EXPECT_TRUE(inspected) << "a click on the C1 row inspects it";
}

TEST_F(NavigatorTest, TheLastUnitCellAtomFollowsItsAtoms) {
    std::shared_ptr<Structure> s = addStructure();
    const uitest::SmallCrystal crystal = uitest::buildSmallCrystal(*s);
    SceneTreeSection* cell = open("UnitCellAtoms");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->rowTexts.size(), 4u);
    // The state lists are indexed by unit-cell atom id, not by row: the last of the four atoms is
    // at index 4, so the lists need at least five elements.
    DerivedStatesView states = unitCellStatesOf(*cell);
    ASSERT_NE(states.present, nullptr);
    ASSERT_GT(states.present->size(), 4u) << "room for the id of the last unit-cell atom";
    EXPECT_TRUE((*states.present)[4]);
    EXPECT_TRUE((*states.allVisible)[4]);
    EntityHandle(s.get(), crystal.atoms[3]).setVisible(false);
    updateStructure(*s);
    frame();
    // The view is taken again after the frame so that it refers to the states that frame worked
    // out. Atom 3 is checked as well, to show that hiding one atom leaves its neighbour's state
    // alone.
    states = unitCellStatesOf(*cell);
    EXPECT_FALSE((*states.allVisible)[4]) << "the last unit-cell atom shows its hidden atom";
    EXPECT_TRUE((*states.allVisible)[3]);
    SceneTreeSection* au = open("AsymmetricUnit");
    ASSERT_NE(au, nullptr);
    EXPECT_EQ(au->rowTexts, (std::vector<std::string>{"Fe1", "O1"}));
}

TEST_F(NavigatorTest, DashesInTheFilterMatchEnDashesInBondNamesAndMinusSignsInOperations) {
    std::shared_ptr<Structure> s = addStructure();
    const std::uint32_t c = s->atomManager.create(6, {0, 0, 0}, "C1").entity;
    const std::uint32_t o = s->atomManager.create(8, {1.2, 0, 0}, "O2").entity;
    const std::uint32_t n = s->atomManager.create(7, {0, 1.2, 0}, "N3").entity;
    EntityHandle(s.get(), s->bondManager.create(c, o, 1, BondCreateMode::Plain).entity).setName("C1\u2013O2");
    // This bond runs from C1 to N3 but carries the first bond's name with a plain hyphen. The two
    // names differ in the dash alone, so the filter result shows which dash is matched.
    EntityHandle(s.get(), s->bondManager.create(c, n, 1, BondCreateMode::Plain).entity).setName("C1-O2");
    {
        Scene::UnitCellContext cell(1, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
        SymmetryOperation mirror;
        // The matrix is stored row by row: (0,-1,0), (-1,0,0), (0,0,1) reads as -y, -x, z. The
        // threefold below has the rows (0,-1,0), (1,-1,0), (0,0,1), which read as -y, x-y, z.
        mirror.rotation = {0, -1, 0, -1, 0, 0, 0, 0, 1};
        SymmetryOperation threefold;
        threefold.rotation = {0, -1, 0, 1, -1, 0, 0, 0, 1};
        cell.operators = {mirror, threefold};
        // There is one text for two operations, so the text of the second has to be made from its
        // matrix; that one is written with real minus signs.
        cell.operatorTexts = {"-y, -x, z"}; // stored with hyphens: never matched by a dash
        // The lock lasts to the end of this block and is released before updateStructure runs.
        std::unique_lock lock(s->registryMutex);
        *s->unitCellContext() = cell;
    }
    updateStructure(*s);
    // The typed hyphen is turned into an en dash before the bond names are compared, so "C1-O"
    // finds the name with the en dash and misses the one with the hyphen.
    navigator->filterText = "C1-O";
    SceneTreeSection* bonds = open("Bonds");
    ASSERT_NE(bonds, nullptr);
    EXPECT_EQ(bonds->rowTexts, (std::vector<std::string>{"C1\u2013O2"}));

    const std::vector<std::string> texts = symmetryOperationRowTexts(*s);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "\u2212y, x\u2212y, z");
    navigator->filterText = "-y";
    SceneTreeSection* operations = open("SymOps");
    ASSERT_NE(operations, nullptr);
    EXPECT_EQ(operations->rowTexts, (std::vector<std::string>{"\u2212y, x\u2212y, z"}));
    // Each hyphen is replaced, the one at the end of the text too.
    EXPECT_EQ(filterWithDashesAs("a-b-", "\u2013"), "a\u2013b\u2013");
}

// The row toggles and the middle click: a change Save writes marks the document modified and
// is one undo step; a selection is an undo step of its own and leaves the mark alone.
TEST_F(NavigatorTest, RowTogglesAreOneUndoStepAndMarkOnlySavedChanges) {
    std::shared_ptr<Structure> s = addStructure();
    const std::uint32_t atom = s->atomManager.create(6, {0, 0, 0}, "C1").entity;
    updateStructure(*s);
    runPushUndoSnapshotJob(*s, PushUndoSnapshotEvent{{s}, 0, 0, 1}, 0.0);
    s->selection.mode.store(1);
    SceneTreeSection* atoms = open("Atoms");
    ASSERT_NE(atoms, nullptr);
    ASSERT_EQ(atoms->rowPoints.size(), 1u);
    const auto draw = [this] {
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        navigator->onImGuiRender();
    };
    // The row's point is read at the time of the click, so a case aims at the row as last drawn.
    const auto cell = [&](int column) {
        ImGuiTable* table = nullptr;
        for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = GImGui->Tables.TryGetMapData(i); t != nullptr && t->ColumnsCount == 4) table = t;
        return ImVec2(0.5f * (table->Columns[column].MinX + table->Columns[column].MaxX), atoms->rowPoints[0].y);
    };
    // One click with what it has to leave behind: the kind of its undo snapshot and the document's
    // modified mark, which stays 0 for a selection.
    struct Case {
        const char* name;
        std::function<void()> click;
        SnapshotKind kind;
        std::uint8_t modified;
    };
    const Case cases[] = {
        {"the selection cell", [&] { ui.click(cell(2), draw); }, SnapshotKind::Selection, 0},
        {"the visibility cell", [&] { ui.click(cell(3), draw); }, SnapshotKind::Visibility, 1},
        {"a middle click on the row", [&] { ui.click(atoms->rowPoints[0], draw, ImGuiMouseButton_Middle); },
         SnapshotKind::Visibility, 1},
    };
    // Follows the visibility expected of the atom: the selection leaves it shown, the visibility
    // cell hides it, and the middle click shows it again.
    bool visible = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark and the recorded pushes start afresh for each case; a mark left over from one
        // case would hide a missing one in the next.
        s->sceneContext()->modified = 0;
        recorder.pushes.clear();
        const std::size_t entries = s->undoHistory.entryCount();
        c.click();
        mainWindow.flush();
        ASSERT_EQ(recorder.pushes.size(), 1u);
        EXPECT_EQ(recorder.pushes[0].kind, static_cast<std::uint16_t>(c.kind));
        EXPECT_EQ(s->undoHistory.entryCount(), entries + 1);
        EXPECT_EQ(s->sceneContext()->modified, c.modified);
        if (c.kind == SnapshotKind::Visibility) visible = !visible;
        EXPECT_EQ(EntityHandle(s.get(), atom).isVisible(), visible);
        // Redraws so that the next click meets the row in its new state.
        frame();
    }
}

// Two molecules of the small crystal and a third whose member no displayed atom matches:
// a row's toggles act on its own atoms and bonds, and its state counts its bonds too.
TEST_F(NavigatorTest, MoleculeRowsActOnTheirOwnAtomsAndBonds) {
    std::shared_ptr<Structure> s = addStructure();
    const uitest::SmallCrystal c = uitest::buildSmallCrystal(*s);
    // The bonds follow the molecules set up below: atoms 0 and 2 belong to the first, atoms 1 and
    // 3 to the second. No bond crosses between them, so a toggle that reaches too far shows up.
    const std::uint32_t bondA = s->bondManager.create(c.atoms[0], c.atoms[2], 1, BondCreateMode::Plain).entity;
    const std::uint32_t bondB = s->bondManager.create(c.atoms[1], c.atoms[3], 1, BondCreateMode::Plain).entity;
    const std::uint32_t lone = s->atomManager.create(1, {0, 0, 0}, "H9", AtomKind::UnitCell).entity;
    uitest::setAtomIds(*s, lone, 9, 0);
    {
        // The molecule table has a mutex of its own, apart from the registry's. The members name
        // unit-cell atoms, and a row finds its displayed atoms through them; the lone H9 has none,
        // which leaves the third row without atoms.
        std::lock_guard lock(s->moleculeTable.mutex);
        s->moleculeTable.records = {
            {{packMoleculeMember(c.uc[0], {0, 0, 0}), packMoleculeMember(c.uc[2], {0, 0, 0})}, "Fe O", 0.0, 0},
            {{packMoleculeMember(c.uc[1], {0, 0, 0}), packMoleculeMember(c.uc[3], {0, 0, 0})}, "Fe O#2", 0.0, 0},
            {{packMoleculeMember(lone, {0, 0, 0})}, "H", 0.0, 0}};
    }
    s->selection.mode.store(1);
    updateStructure(*s);
    runPushUndoSnapshotJob(*s, PushUndoSnapshotEvent{{s}, 0, 0, 1}, 0.0);
    SceneTreeSection* molecules = open("Molecules");
    ASSERT_NE(molecules, nullptr);
    EXPECT_EQ(molecules->headerLabel, "Molecules (3)###Scene1Molecules");
    ASSERT_EQ(molecules->rowTexts, (std::vector<std::string>{"Fe O", "Fe O#2", "H"}));
    const auto visible = [&](std::uint32_t e) { return EntityHandle(s.get(), e).isVisible(); };
    const auto selected = [&](std::uint32_t e) { return EntityHandle(s.get(), e).isSelected(); };

    // One hidden bond makes the first molecule read hidden: its toggle shows the whole group.
    EntityHandle(s.get(), bondA).setVisible(false);
    updateStructure(*s);
    // The row's state is worked out while drawing, so this frame has to come between hiding the
    // bond and the click. The click then takes the state as hidden and shows the group.
    frame();
    click(cellAt(molecules->rowPoints[0], 3));
    EXPECT_TRUE(visible(bondA)) << "the bond is shown again";
    EXPECT_TRUE(visible(c.atoms[0]) && visible(c.atoms[2])) << "its atoms stay shown";
    // Shown now, the same toggle hides the group's atoms and bond and nothing else.
    frame();
    click(cellAt(molecules->rowPoints[0], 3));
    // The or makes this fail if even one of the three is still shown; the next line checks that
    // the other molecule was left alone.
    EXPECT_FALSE(visible(c.atoms[0]) || visible(c.atoms[2]) || visible(bondA));
    EXPECT_TRUE(visible(c.atoms[1]) && visible(c.atoms[3]) && visible(bondB));

    // The second row's selection toggle selects its atoms and bond.
    frame();
    click(cellAt(molecules->rowPoints[1], 2));
    EXPECT_TRUE(selected(c.atoms[1]) && selected(c.atoms[3]) && selected(bondB));
    EXPECT_FALSE(selected(c.atoms[0]) || selected(bondA));

    // The row without atoms is disabled: its toggles do nothing and record nothing.
    frame();
    recorder.pushes.clear();
    click(cellAt(molecules->rowPoints[2], 3));
    click(cellAt(molecules->rowPoints[2], 2));
    EXPECT_TRUE(recorder.pushes.empty());

    // The header's toggles act on every atom and bond; its state counts atoms only.
    frame();
    // The first molecule is hidden and the second shown. In such a mixed state the header hides,
    // whereas a row with a hidden part shows its group.
    click(cellAt(molecules->headerPoint, 3));
    for (std::uint32_t e : {c.atoms[0], c.atoms[1], c.atoms[2], c.atoms[3], bondA, bondB})
        EXPECT_FALSE(visible(e)) << "any shown atom made the header hide them all";
    frame();
    // The second molecule was selected above and the first was not, so the header meets a partly
    // selected list.
    click(cellAt(molecules->headerPoint, 2));
    for (std::uint32_t e : {c.atoms[0], c.atoms[1], c.atoms[2], c.atoms[3], bondA, bondB})
        EXPECT_TRUE(selected(e)) << "not every atom was selected, so the header selects all";
    EXPECT_EQ(s->sceneContext()->number, 1u);
}

// A click on a view row inspects the view and makes it the active one; the active view's
// row carries the marker, a click on it still raises both events.
TEST_F(NavigatorTest, AViewRowInspectsAndActivatesItsView) {
    std::shared_ptr<Structure> s = addStructure();
    const std::uint32_t first = s->viewManager.create().entity;
    const std::uint32_t second = s->viewManager.create().entity;
    EntityHandle(s.get(), first).setName("Front");
    EntityHandle(s.get(), second).setName("Side");
    updateStructure(*s);
    // The view created first is active without being asked for, so the click on "Side" is a click
    // on an inactive view.
    ASSERT_TRUE(EntityHandle(s.get(), first).isActive());
    SceneTreeSection* views = open("Views");
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->headerLabel, "Views (2)###Scene1Views");
    ASSERT_EQ(views->rowTexts.size(), 2u);
    // The recorder does not carry out the activation, so this checks the request the row raises
    // and not the switch of the view.
    click(rowOf(*views, "Side"));
    ASSERT_EQ(recorder.activations.size(), 1u);
    EXPECT_EQ(recorder.activations[0].camera, second);
    EXPECT_EQ(recorder.activations[0].showMessage, 1);
    EXPECT_EQ(recorder.activations[0].structure.lock(), s) << "the current structure";
    ASSERT_EQ(recorder.inspections.size(), 1u);
    EXPECT_EQ(recorder.inspections[0].entity, second);
    EXPECT_EQ(recorder.inspections[0].kind, 0u);
    EXPECT_TRUE(recorder.pushes.empty()) << "the row itself records nothing";
    // A middle or right click does nothing.
    click(rowOf(*views, "Front"), ImGuiMouseButton_Middle);
    click(rowOf(*views, "Front"), ImGuiMouseButton_Right);
    EXPECT_EQ(recorder.activations.size(), 1u);
    navigator->filterText = "Si";
    frame();
    EXPECT_EQ(views->rowTexts, (std::vector<std::string>{"Side"}));
}

// The Light Sources section switches lights instead of hiding them: each switch leaves an
// update request of 1 on the light and is one undo step that marks the document.
TEST_F(NavigatorTest, LightSwitchesTurnLightsOnAndOffAndAskForTheirRebuild) {
    std::shared_ptr<Structure> s = addStructure();
    const std::uint32_t lamp = s->lightManager.create().entity;
    const std::uint32_t spot = s->lightManager.create().entity;
    EntityHandle(s.get(), lamp).setName("Lamp");
    EntityHandle(s.get(), spot).setName("Spot");
    const auto on = [&](std::uint32_t light) {
        std::shared_lock lock(s->registryMutex);
        return s->registry.get<Scene::LightDataComponent>(toEntity(light)).enabled != 0;
    };
    {
        std::unique_lock lock(s->registryMutex);
        // One light starts off, so the header's first click meets a mixed state.
        s->registry.get<Scene::LightDataComponent>(toEntity(spot)).enabled = 0;
    }
    updateStructure(*s);
    runPushUndoSnapshotJob(*s, PushUndoSnapshotEvent{{s}, 0, 0, 1}, 0.0);
    SceneTreeSection* lights = open("Lights");
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights->headerLabel, "Light Sources (2)###Scene1Lights");
    ASSERT_EQ(lights->rowTexts.size(), 2u);

    // The cases run in order, each from the state the one before left. Lamp and spot go from
    // on/off to off/off, on/on, on/off and on/on. A header click leaves a request on both lights,
    // even on the spot that was already off; the row clicks leave one on the spot alone.
    struct Case {
        const char* name;
        std::function<void()> act;
        bool lampOn, spotOn;
        std::int32_t lampRequest, spotRequest;
    };
    const Case cases[] = {
        {"the header: one is on, so both go off", [&] { click(cellAt(lights->headerPoint, 3)); }, false, false, 1, 1},
        {"the header again: both on", [&] { click(cellAt(lights->headerPoint, 3)); }, true, true, 1, 1},
        {"a row's switch", [&] { click(cellAt(rowOf(*lights, "Spot"), 3)); }, true, false, 0, 1},
        {"a middle click on the row", [&] { click(rowOf(*lights, "Spot"), ImGuiMouseButton_Middle); }, true, true, 0,
         1},
    };
    const bool visibleBefore = EntityHandle(s.get(), spot).isVisible();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::unique_lock lock(s->registryMutex);
            // Requests left by the case before would pass for new ones, so they are removed first;
            // a light without one then reads as 0.
            for (std::uint32_t l : {lamp, spot}) s->registry.remove<Scene::UpdateRequestComponent>(toEntity(l));
        }
        s->sceneContext()->modified = 0;
        recorder.pushes.clear();
        c.act();
        EXPECT_EQ(on(lamp), c.lampOn);
        EXPECT_EQ(on(spot), c.spotOn);
        EXPECT_EQ(updateRequest(*s, lamp), c.lampRequest);
        EXPECT_EQ(updateRequest(*s, spot), c.spotRequest);
        EXPECT_EQ(recorder.pushes.size(), 1u) << "one undo step";
        EXPECT_EQ(s->sceneContext()->modified, 1);
        frame();
    }
    EXPECT_EQ(EntityHandle(s.get(), spot).isVisible(), visibleBefore) << "switching is not hiding";
}

// Notes lists every entity with a note, the newest first, by its note's first line cut to
// the column, with the whole note in a tooltip; a middle click hides a renderable entity.
TEST_F(NavigatorTest, NoteRowsShowTheirNoteCutWithTheWholeTextInATooltip) {
    std::shared_ptr<Structure> s = addStructure();
    const std::uint32_t atom = s->atomManager.create(6, {0, 0, 0}, "C1").entity;
    const std::uint32_t view = s->viewManager.create().entity;
    std::string longNote;
    while (longNote.size() < 300) longNote += "grown from flux at 1200 degrees, ";
    longNote.resize(300);
    EntityHandle(s.get(), atom).setNote(std::string_view(longNote));
    // The view's note is set after the atom's, which makes it the newer one: it gets row 0 and the
    // atom gets row 1 in the checks below.
    EntityHandle(s.get(), view).setNote(std::string_view("front view"));
    updateStructure(*s);
    SceneTreeSection* notes = open("Notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->headerLabel, "Notes (2)###Scene1Notes");
    ASSERT_EQ(notes->rowTexts, (std::vector<std::string>{"front view", longNote})) << "the newest note first";

    // The row text: the first line, cut where the room ends.
    const float room = 200.0f;
    const NoteRowText cut = noteRowText(longNote, room);
    EXPECT_TRUE(cut.cut);
    EXPECT_LT(ImGui::CalcTextSize(cut.text.c_str()).x, room + 1.0f);
    // The ellipsis takes three bytes in UTF-8, so the last three bytes of the text are compared.
    EXPECT_EQ(cut.text.substr(cut.text.size() - 3), "\u2026");
    EXPECT_EQ(noteRowText("front view", room).text, "front view");
    EXPECT_FALSE(noteRowText("front view", room).cut);
    // "two" would fit the room by itself; the ellipsis and the cut flag come from the second line.
    EXPECT_EQ(noteRowText("two\nlines", room).text, "two\u2026") << "more lines follow";
    EXPECT_TRUE(noteRowText("two\nlines", room).cut);

    // Hovering the cut note shows it whole; the short one needs no tooltip.
    const auto hoverFor = [&](ImVec2 at) {
        ui.mouseMove(at);
        ui.frames(0.6f, [this] { draw(); }, 0.05f);
        return ImGuiTestContext::tooltipShown();
    };
    EXPECT_TRUE(hoverFor(notes->rowPoints[1])) << "the 300-character note";
    EXPECT_FALSE(hoverFor(notes->rowPoints[0])) << "the short note";

    // A middle click hides the atom; the view is not renderable, so its click does nothing.
    click(notes->rowPoints[1], ImGuiMouseButton_Middle);
    EXPECT_FALSE(EntityHandle(s.get(), atom).isVisible());
    // Hiding the atom recorded a push of its own, which must not count for the click on the view's
    // row.
    recorder.pushes.clear();
    frame();
    click(notes->rowPoints[0], ImGuiMouseButton_Middle);
    EXPECT_TRUE(recorder.pushes.empty());
    // A left click inspects the row's entity; a right click opens nothing.
    click(notes->rowPoints[0]);
    ASSERT_FALSE(recorder.inspections.empty());
    EXPECT_EQ(recorder.inspections.back().entity, view);
}

} // namespace
