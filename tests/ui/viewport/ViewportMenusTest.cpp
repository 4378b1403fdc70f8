/*
 * Exercises the viewport's context menus and toolbar lists by calling the functions that build
 * their entries, finding an entry by its label and running its action. Effects on the structure,
 * camera or tool slot are read back directly, while events are read from the recording window
 * after flush() has delivered them. The fixture supplies the targets that the builders take and
 * can turn its molecule into a crystal by writing a unit cell context. Lists built before such a
 * change have to be built again to show it. A few tests call helper functions directly, without
 * any menu.
 */
#include "ToolFixture.h"

#include "commands/Events.h"
#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/viewport/EditTools.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "ui/viewport/ViewportContextMenu.h"
#include "ui/export/ImageSequenceDialog.h"
#include "ui/viewport/ViewportToolbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Records what the viewport menus and the toolbar raise, as the bus delivers it.
class MenuRecordingWindow final : public uitest::TestMainWindow {
public:
    // Each listen call ties one event type to the handler that takes it. An event type without a
    // line here leaves no trace in this window, so a test for a new event needs a field, a handler
    // and a registration.
    MenuRecordingWindow() {
        listen<PushUndoSnapshotEvent, &MenuRecordingWindow::onSnapshot>(*this);
        listen<SetViewDirectionEvent, &MenuRecordingWindow::onDirection>(*this);
        listen<SetProjectionEvent, &MenuRecordingWindow::onProjection>(*this);
        listen<FillAsymmetricUnitEvent, &MenuRecordingWindow::onFillAsymmetric>(*this);
        listen<FillUnitCellEvent, &MenuRecordingWindow::onFillCell>(*this);
        listen<RefreshRenderDataEvent, &MenuRecordingWindow::onRefresh>(*this);
        listen<InspectEntityInBvsWindowEvent, &MenuRecordingWindow::onBvs>(*this);
    }
    // A count is enough because the handler ignores the event's content. The tests do not reset
    // it, so it adds up over all cases of a table-driven test.
    std::size_t bvsInspections = 0;
    // Events are copied in the order of delivery, so index 0 is the earliest since the last clear.
    // A test that measures one action among several has to clear this vector first.
    std::vector<PushUndoSnapshotEvent> snapshots;
    std::vector<SetViewDirectionEvent> directions;
    std::vector<SetProjectionEvent> projections;
    std::vector<FillAsymmetricUnitEvent> asymmetricFills;
    std::vector<FillUnitCellEvent> cellFills;
    std::vector<RefreshRenderDataEvent> refreshes;

private:
    void onSnapshot(PushUndoSnapshotEvent& e) { snapshots.push_back(e); }
    void onDirection(SetViewDirectionEvent& e) { directions.push_back(e); }
    void onProjection(SetProjectionEvent& e) { projections.push_back(e); }
    void onFillAsymmetric(FillAsymmetricUnitEvent& e) { asymmetricFills.push_back(e); }
    void onFillCell(FillUnitCellEvent& e) { cellFills.push_back(e); }
    void onRefresh(RefreshRenderDataEvent& e) { refreshes.push_back(e); }
    void onBvs(InspectEntityInBvsWindowEvent&) { ++bvsInspections; }
};

// Returns the first entry with exactly this label, as a reference into the given vector. The
// reference is valid only while that vector lives: a temporary list may be passed within one
// expression, but a reference kept in a variable needs a named list behind it.
const MenuEntry& entry(const std::vector<MenuEntry>& entries, std::string_view label) {
    for (const MenuEntry& e : entries)
        if (e.label == label) return e;
    // The fallback is static so that the returned reference stays valid after the call.
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with a
    // default entry.
    static const MenuEntry missing;
    ADD_FAILURE() << "no entry " << label;
    return missing;
}

// Leaves separators out, so positions here can differ from those in the entry list. Tests that
// care where a separator sits index the original list instead.
std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const MenuEntry& e : entries)
        if (e.kind != MenuEntry::Kind::Separator) out.push_back(e.label);
    return out;
}

// Runs the action without looking at the enabled flag, so a test has to check that flag itself.
// The assertion guards the call on an empty action, but it returns only from this helper: the
// calling test carries on after the failure.
void click(const MenuEntry& e) {
    ASSERT_TRUE(e.action) << e.label << " does something";
    e.action();
}

class ViewportMenusTest : public ::testing::Test {
protected:
    // The fixture gets a factory for viewport windows, which hands each new window the layer stack
    // and structure list passed to the factory.
    ViewportMenusTest()
        : f([](LayerStack& stack, StructureList& list) { return std::make_shared<SceneViewportWindow>(&stack, &list); }) {}

    // Overwrites the context in place, so the same structure changes from molecule to crystal in
    // the middle of a test. Setting 1401 belongs to space group 14, and the angle of 100 between
    // two of 90 fits its monoclinic cell.
    void makeCrystal() { *f.structure->unitCellContext() = Scene::UnitCellContext(1401, 5, 6, 7, 90, 100, 90); }
    // The label text is "Fe1" and the position is the same whatever element is asked for. Menu
    // texts that name the element, such as "(C)" for atom(6), therefore cannot have come from this
    // label.
    std::uint32_t atom(std::uint8_t element = 26) {
        return f.structure->atomManager.create(element, {1.0, 2.0, 3.0}, "Fe1").entity;
    }
    // Describes a menu opened in the first viewport slot. Tests pass 0xFFFFFFFF as the entity when
    // the menu belongs to no object; the anchor keeps its default unless a test sets it.
    ContextMenuTarget target(std::uint32_t entity) {
        ContextMenuTarget t;
        t.mainWindow = &f.window;
        t.structure = f.structure;
        t.toolSlot = f.slots[0].get();
        t.entity = entity;
        return t;
    }
    // Takes the structure as an argument because the toolbar has to act on the one it is given,
    // whichever is active. The layer stack is left unset; a test that opens a dialog adds it.
    ToolbarTarget toolbar(const std::shared_ptr<Structure>& structure) {
        ToolbarTarget t;
        t.mainWindow = &f.window;
        t.structure = structure;
        return t;
    }
    bool modified() { return f.structure->sceneContext()->modified != 0; }

    uitest::ToolFixture<MenuRecordingWindow, SceneViewportWindow> f;
};

TEST_F(ViewportMenusTest, MouseActionListsEightToolsForAMoleculeAndTenForACrystal) {
    // The tool is installed first so that the slot has it when the click at the end switches to
    // it.
    f.slots[0]->installTool(std::make_unique<DrawOnScreenTool>(f.slots[0].get()));
    f.slots[0]->setTool(ToolId::RotateCamera);
    std::vector<MenuEntry> molecule = mouseActionEntries(target(0xFFFFFFFFu));
    EXPECT_EQ(molecule.size(), 8u);
    EXPECT_TRUE(entry(molecule, "Rotate Camera").checked);
    EXPECT_FALSE(entry(molecule, "Pan Camera").checked);
    makeCrystal();
    const std::vector<MenuEntry> crystal = mouseActionEntries(target(0xFFFFFFFFu));
    // This has to be an ASSERT, since the next lines index entries 8 and 9. The crystal's two
    // extra tools come after the eight of the molecule, so the earlier positions do not move.
    ASSERT_EQ(crystal.size(), 10u);
    EXPECT_EQ(crystal[8].label, "Expand Atoms");
    EXPECT_EQ(crystal[9].label, "Delete Objects");
    click(entry(crystal, "Draw On-Screen"));
    EXPECT_EQ(f.slots[0]->current(), ToolId::DrawOnScreen);
}

// Runs each edit as its own case with the modified flag and the snapshots reset, so one case
// cannot pass on the effects of another. The final values, redraws and bond-valence events are
// checked after the loop, as totals over all five cases.
TEST_F(ViewportMenusTest, DirectEditsMarkTheDocumentAndPushOneWholeSceneSnapshot) {
    const std::uint32_t iron = atom();
    const std::uint32_t vector = f.structure->vectorManager.create({0, 0, 0}, {1, 0, 0}).entity;
    struct Case {
        const char* name;
        std::uint32_t entity;
        std::function<void(const ContextMenuTarget&)> choose;
    };
    // The order matters for the two oxidation cases: "+3" is chosen first and "Unspecified" after
    // it, so the missing component at the end proves a removal rather than an edit that never
    // happened.
    const Case cases[] = {
        {"hybridization sp3", iron,
         [](const ContextMenuTarget& t) {
             const std::vector<MenuEntry> atomItems = contextAtomEntries(t);
             click(entry(entry(atomItems, "Set Hybridization\xe2\x80\xa6").children(), "sp\xc2\xb3"));
         }},
        {"vector style double-headed", vector,
         [](const ContextMenuTarget& t) {
             const std::vector<MenuEntry> items = contextVectorEntries(t);
             click(entry(entry(items, "Set Vector Style\xe2\x80\xa6").children(), "Double-Headed"));
         }},
        {"oxidation state +3", iron,
         [](const ContextMenuTarget& t) {
             const std::vector<MenuEntry> atomItems = contextAtomEntries(t);
             click(entry(entry(atomItems, "Set Oxidation State\xe2\x80\xa6").children(), "+3"));
         }},
        {"oxidation state unspecified", iron,
         [](const ContextMenuTarget& t) {
             const std::vector<MenuEntry> atomItems = contextAtomEntries(t);
             click(entry(entry(atomItems, "Set Oxidation State\xe2\x80\xa6").children(), "Unspecified"));
         }},
        {"on-screen label", 0xFFFFFFFFu, [](const ContextMenuTarget& t) { click(addOnScreenLabelEntry(t)); }},
    };
    for (const Case& c : cases) {
        // The flag is shared by all cases and would stay set after the first one, which would make
        // the later checks on it meaningless.
        f.structure->sceneContext()->modified = 0;
        f.window.snapshots.clear();
        c.choose(target(c.entity));
        // Snapshot events are queued, so they have to be delivered before they are counted. The
        // size is then asserted because the following lines read element 0.
        f.window.flush();
        EXPECT_TRUE(modified()) << c.name;
        ASSERT_EQ(f.window.snapshots.size(), 1u) << c.name;
        EXPECT_EQ(f.window.snapshots[0].kind, static_cast<std::uint16_t>(SnapshotKind::WholeScene)) << c.name;
        EXPECT_EQ(f.window.snapshots[0].structure.lock(), f.structure) << c.name;
    }
    // The component stores a number rather than the menu text: "sp³" is kept as 5, just as
    // "Double-Headed" is kept as 2 in the style component below.
    EXPECT_EQ(f.structure->registry.get<Scene::AtomHybridizationComponent>(toEntity(iron)).value, 5);
    EXPECT_FALSE(f.structure->registry.contains<Scene::OxidationStateComponent>(toEntity(iron))) << "unspecified again";
    EXPECT_EQ(f.window.bvsInspections, 2u) << "both oxidation choices point the bond-valence window at the atom";
    EXPECT_EQ(f.structure->registry.get<Scene::UnionStyleComponent>(toEntity(vector)).value, 2);
    EXPECT_EQ(f.window.refreshes.size(), 2u) << "the vector style and the label redraw";
}

TEST_F(ViewportMenusTest, TheOnScreenLabelSitsWhereTheMenuOpenedWithYUpwards) {
    ContextMenuTarget t = target(0xFFFFFFFFu);
    // The anchor is a fraction with y counted downwards, while the label's y counts upwards. So y
    // becomes 1 - 0.75 = 0.25 and x stays 0.25; without the flip y would be 0.75.
    t.anchor = {0.25f, 0.75f};
    click(addOnScreenLabelEntry(t));
    // The pending update is applied before the structure's label list is read, since that list is
    // what the next lines use to find the new label.
    ApplyPendingUpdate{}.execute(*f.structure);
    ASSERT_EQ(f.structure->entityLists.labels.size(), 1u);
    const Scene::Vec3d at =
        f.structure->registry.get<Scene::CoordinateComponent>(toEntity(f.structure->entityLists.labels[0])).value;
    EXPECT_DOUBLE_EQ(at[0], 0.25);
    EXPECT_DOUBLE_EQ(at[1], 0.25);
    EXPECT_DOUBLE_EQ(at[2], 0.0);
}

TEST_F(ViewportMenusTest, AMoleculesAtomOffersNoCellOperationsAndCountsTheSelection) {
    const std::uint32_t a = atom(6);
    std::vector<std::uint32_t> selected;
    // Four carbon atoms exist but only these three are selected, and the menu is opened on the
    // fourth. That is one short of the four that a polyhedron from the selection needs, yet enough
    // for one drawn from the clicked atom to the selection.
    for (int i = 0; i < 3; ++i) selected.push_back(atom(6));
    for (std::uint32_t s : selected) f.structure->selection.setSelected(s, true);
    ApplyPendingUpdate{}.execute(*f.structure);
    const std::vector<MenuEntry> items = contextAtomEntries(target(a));
    for (const char* label : {"Complete Fragment", "Expand Coordination Sphere", "Expand All\xe2\x80\xa6"})
        EXPECT_FALSE(entry(items, label).enabled) << label;
    // The row inside the sub-menu is checked as well as its parent, so the expansion is off at
    // both levels. The element symbol in its text is that of the clicked atom.
    EXPECT_FALSE(entry(entry(items, "Expand All\xe2\x80\xa6").children(), "of the Same Element (C)").enabled)
        << "a molecule has no periodic structure to grow";
    const std::vector<MenuEntry> polyhedra = entry(items, "Create Polyhedron\xe2\x80\xa6").children();
    EXPECT_FALSE(entry(polyhedra, "from Selected Atoms").enabled) << "three atoms are not enough";
    EXPECT_EQ(entry(polyhedra, "from Selected Atoms").tooltip, "Requires at least 4 atoms to be selected.");
    EXPECT_TRUE(entry(polyhedra, "to Selected Atoms").enabled);
    EXPECT_FALSE(entry(polyhedra, "to All Symmetry-Equivalent Copies").enabled) << "not a periodic atom";
    const std::vector<MenuEntry> centroids = contextCentroidEntries(target(a));
    EXPECT_TRUE(entry(centroids, "Add Centroid to Selection").enabled);
    EXPECT_FALSE(entry(centroids, "Add Centroid to Selection (Periodic)").enabled) << "no cell";
    EXPECT_EQ(labels(entry(items, "Set Style\xe2\x80\xa6").children()),
              (std::vector<std::string>{"Sphere", "Space Filling", "Covalent", "Normalized"}))
        << "no ellipsoids without displacement data";
    EXPECT_EQ(labels(contextObjectEntries(target(a))), (std::vector<std::string>{"Inspect\xe2\x80\xa6", "Delete", "Selected", "Visible"}));
}

// The context menu's Delete removes the atom at once, with its bond, in one entry of what
// it removed.
TEST_F(ViewportMenusTest, DeleteRemovesTheObjectAtOnceInOneRemovalEntry) {
    const std::uint32_t a = atom(6);
    const std::uint32_t b = atom(8);
    const std::uint32_t bond = f.structure->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    ApplyPendingUpdate{}.execute(*f.structure);
    f.window.snapshots.clear();
    click(entry(contextObjectEntries(target(a)), "Delete"));
    f.window.flush();
    // No pending update is applied between the click and these checks, so the atom and its bond
    // have to be gone by the time the events are delivered. The other end of the bond must
    // survive.
    EXPECT_FALSE(f.structure->entityPool.isAlive(a));
    EXPECT_FALSE(f.structure->entityPool.isAlive(bond));
    EXPECT_TRUE(f.structure->entityPool.isAlive(b));
    ASSERT_EQ(f.window.snapshots.size(), 1u);
    EXPECT_EQ(f.window.snapshots[0].kind, static_cast<std::uint16_t>(SnapshotKind::Removal));
}

// The three expansions of a crystal's site sit together under "Expand All…".
TEST_F(ViewportMenusTest, ExpandAllHoldsTheSameElementExpansionOfAPeriodicAtom) {
    makeCrystal();
    const std::uint32_t iron = atom(26);
    // The cell alone is not all that this test sets up: the atom also gets an identifier.
    // emplaceOrReplace works whether or not creating the atom has already attached one.
    f.structure->registry.emplaceOrReplace<Scene::AtomIDComponent>(toEntity(iron), Scene::AtomIDComponent{1, 1});
    const std::vector<MenuEntry> items = contextAtomEntries(target(iron));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. It
    // finds the row whatever element symbol follows in brackets.
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const MenuEntry& e) { return e.label.rfind("of the Same Element", 0) == 0; }),
              0)
        << "not beside the sub-menu";
    const MenuEntry& expandAll = entry(items, "Expand All\xe2\x80\xa6");
    EXPECT_TRUE(expandAll.enabled);
    const std::vector<MenuEntry> rows = expandAll.children();
    // Three choices and one separator make four rows, with the separator at index 2, just before
    // the same-element row. labels() then returns three texts, because it drops the separator.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].kind, MenuEntry::Kind::Separator);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Symmetry-Equivalent Copies", "Symmetry-Identical Copies",
                                                      "of the Same Element (Fe)"}));
    for (const MenuEntry& row : rows)
        EXPECT_TRUE(row.kind == MenuEntry::Kind::Separator || row.enabled) << row.label;
}

TEST_F(ViewportMenusTest, IronsOxidationStatesRunFromTheHighestDownWithTheCurrentChecked) {
    const std::uint32_t iron = atom(26);
    f.structure->registry.emplace<Scene::OxidationStateComponent>(toEntity(iron), std::int8_t{-2});
    const std::vector<MenuEntry> states =
        entry(contextAtomEntries(target(iron)), "Set Oxidation State\xe2\x80\xa6").children();
    // The minus sign is a three-byte UTF-8 character, not a hyphen. Its literal is split from the
    // digit because a hex escape takes in every hex digit that follows, so "\x92" and "1" must not
    // be joined. The list has gaps: -3 is not offered.
    EXPECT_EQ(labels(states), (std::vector<std::string>{"+7", "+6", "+5", "+4", "+3", "+2", "+1", "0",
                                                        "\xe2\x88\x92" "1", "\xe2\x88\x92" "2", "\xe2\x88\x92" "4",
                                                        "Unspecified"}));
    // Twelve labels and one separator make 13 entries, with the separator at index 11 just above
    // "Unspecified". The loop below also proves that no entry besides -2 is checked.
    ASSERT_EQ(states.size(), 13u);
    EXPECT_EQ(states[11].kind, MenuEntry::Kind::Separator);
    for (const MenuEntry& e : states) EXPECT_EQ(e.checked, e.label == "\xe2\x88\x92" "2") << e.label;
}

TEST_F(ViewportMenusTest, FillSphereRadiiStayWithinZeroAndTwenty) {
    struct Case {
        const char* name;
        float min, max, wantMin, wantMax;
    };
    const Case cases[] = {
        {"typed maximum of 25", 0.0f, 25.0f, 0.0f, 20.0f},
        {"typed minimum of -1", -1.0f, 3.0f, 0.0f, 3.0f},
        {"no ordering enforced", 5.0f, 2.0f, 5.0f, 2.0f},
    };
    for (const Case& c : cases) {
        float min = c.min, max = c.max;
        clampFillRadii(min, max);
        EXPECT_EQ(min, c.wantMin) << c.name;
        EXPECT_EQ(max, c.wantMax) << c.name;
    }
}

TEST_F(ViewportMenusTest, ToolbarItemsActOnTheViewportsStructureNotTheCurrentOne) {
    makeCrystal();
    const std::shared_ptr<Structure> other = f.file.lock()->openStructures->create(kNoDefaultLights).lock();
    // Another structure becomes the active one before any list is built. An action that looked up
    // the active structure instead of using its target would then send events for the wrong one.
    f.structures.setActive(f.file, other);
    const std::vector<MenuEntry> view = viewAlignmentEntries(toolbar(f.structure));
    click(entry(view, "\xe2\x80\xa6 along x"));
    click(entry(view, "\xe2\x80\xa6 along a"));
    click(entry(fillPopupEntries(toolbar(f.structure)), "Fill Asymmetric Unit"));
    f.window.flush();
    ASSERT_EQ(f.window.directions.size(), 2u);
    const Scene::Mat3f alongX = Scene::viewRotationFromDirection({1, 0, 0});
    // The event holds the transpose of the computed matrix, so row and column swap between the two
    // indices. For r = 2 and c = 0, rotation[6] is compared with alongX[2].
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(f.window.directions[0].rotation[3 * r + c], alongX[3 * c + r]) << "row " << r;
    EXPECT_FLOAT_EQ(f.window.directions[0].rotation[6], 1.0f) << "the view direction is +x";
    for (const SetViewDirectionEvent& e : f.window.directions) EXPECT_EQ(e.structure.lock(), f.structure);
    ASSERT_EQ(f.window.asymmetricFills.size(), 1u);
    EXPECT_EQ(f.window.asymmetricFills[0].structure.lock(), f.structure);
    EXPECT_EQ(f.window.asymmetricFills[0].addBonds, 1);

    ToolbarTarget withStack = toolbar(f.structure);
    // Opening the dialog needs a layer stack, which the toolbar() helper does not set.
    withStack.stack = &f.ui->layerStack();
    const std::shared_ptr<ImGuiLayerRenderImageSequence> sequence = openImageSequence(withStack);
    ASSERT_TRUE(sequence);
    EXPECT_EQ(sequence->structure.lock(), f.structure) << "the image sequence of the toolbar's view";
}

TEST_F(ViewportMenusTest, CellItemsNeedACellAndSupercellsFillTheirFactors) {
    const std::vector<MenuEntry> molecule = viewAlignmentEntries(toolbar(f.structure));
    // The direction along b depends on a cell, so a molecule cannot use it. Directions along the
    // Cartesian axes, such as -z, work without one.
    EXPECT_FALSE(entry(molecule, "\xe2\x80\xa6 along b").enabled);
    EXPECT_TRUE(entry(molecule, "\xe2\x80\xa6 along \xe2\x88\x92z").enabled);
    makeCrystal();
    const std::vector<MenuEntry> fill = fillPopupEntries(toolbar(f.structure));
    click(entry(entry(fill, "N \xc3\x97 1 \xc3\x97 N Supercell").children(), "3 \xc3\x97 1 \xc3\x97 3 Supercell"));
    f.window.flush();
    ASSERT_EQ(f.window.cellFills.size(), 1u);
    // The factors in the label become the upper limits of the fill, one per axis: "3 × 1 × 3"
    // gives {3, 1, 3}. The view is reset along with it.
    EXPECT_EQ(f.window.cellFills[0].max, (std::array<float, 3>{3, 1, 3}));
    EXPECT_EQ(f.window.cellFills[0].resetView, 1);
}

TEST_F(ViewportMenusTest, ColorFilterSnapshotsOnlyForAChangeWhileNegativeColorsToggles) {
    // The two numbers passed to colorFilterEntries limit which filters are listed, both ends
    // included: 8 to 10 gives three rows, and the filter with value 3 is found in 0 to 7. The list
    // is built again before each click so that it reflects the camera's current filter.
    const ToolbarTarget t = toolbar(f.structure);
    CameraHandle camera(f.structure.get(), f.structure->cameraManager.activeCamera());
    click(entry(colorFilterEntries(t, 0, 7), "Normal Vision"));
    f.window.flush();
    EXPECT_TRUE(f.window.snapshots.empty()) << "the filter already active";
    click(entry(colorFilterEntries(t, 0, 7), "Protanopia Simulation"));
    EXPECT_EQ(camera.colorFilter(), 3u);
    EXPECT_TRUE(entry(colorFilterEntries(t, 0, 7), "Protanopia Simulation").checked);
    click(entry(colorFilterEntries(t, 16, 100), "Negative Colors"));
    EXPECT_EQ(camera.colorFilter(), 16u);
    click(entry(colorFilterEntries(t, 16, 100), "Negative Colors"));
    // Turning the negative colors off leaves 0, not the simulation with value 3 that was active
    // before them: choosing 16 replaced it.
    EXPECT_EQ(camera.colorFilter(), 0u) << "the second choice turns it off";
    f.window.flush();
    // Four clicks were made, but the first chose the filter that was already active and recorded
    // nothing.
    ASSERT_EQ(f.window.snapshots.size(), 3u);
    for (const PushUndoSnapshotEvent& e : f.window.snapshots)
        EXPECT_EQ(e.kind, static_cast<std::uint16_t>(SnapshotKind::Cameras));
    EXPECT_EQ(labels(colorFilterEntries(t, 8, 10)).size(), 3u);
}

TEST_F(ViewportMenusTest, PerspectiveSendsTheOtherProjection) {
    CameraHandle camera(f.structure.get(), f.structure->cameraManager.activeCamera());
    for (const std::uint32_t type : {1u, 0u}) {
        // The type is set directly in each pass, so the second pass does not depend on the first
        // event having changed the camera. Both events wait in the queue until the flush after the
        // loop.
        camera.setProjectionType(type);
        const std::vector<MenuEntry> reset = viewResetEntries(toolbar(f.structure));
        EXPECT_EQ(entry(reset, "Perspective").checked, type == 1);
        click(entry(reset, "Perspective"));
    }
    f.window.flush();
    ASSERT_EQ(f.window.projections.size(), 2u);
    // The field carries the opposite of the type the camera had: a camera at 1 sends 0, and one at
    // 0 sends 1.
    EXPECT_EQ(f.window.projections[0].orthographic, 0u) << "perspective goes orthographic";
    EXPECT_EQ(f.window.projections[1].orthographic, 1u);
}

TEST_F(ViewportMenusTest, StopRotationAndTheSpaceGroupText) {
    Scene::SceneRotationComponent rotation;
    rotation.speed = {10.0f, -5.0f, 120.0f};
    rotation.axisEnabled = {1, 0, 1};
    rotation.reference = 2;
    rotation.paused = 1;
    stopRotation(rotation);
    EXPECT_EQ(rotation.speed, (Scene::Vec3f{0, 0, 0}));
    // Stopping enables all three axes rather than disabling them; the rotation stands still
    // because the speeds are zero. It also clears the pause.
    EXPECT_EQ(rotation.axisEnabled, (std::array<std::uint8_t, 3>{1, 1, 1}));
    EXPECT_EQ(rotation.reference, 0);
    EXPECT_EQ(rotation.paused, 0);
    // The symbol is taken from the same table, so this pins down the layout and the number rather
    // than the symbol's spelling. A setting of 0 gives an empty text.
    EXPECT_EQ(spaceGroupText(1401), std::string(findSpaceGroupSetting(1401).hermannMauguin) + " (No. 14)");
    EXPECT_EQ(spaceGroupText(0), "");
}

}  // namespace
