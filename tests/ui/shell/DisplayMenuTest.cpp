/*
 * Checks the Display menu: visibility switches, camera rows, view alignment, atom styles and
 * design rules. A shared table ties each visibility label to its scene bit and to a counter for
 * its event type, so one loop can cover them all. The other tests change the structure, build the
 * entries again, click a row and read the payload from the event log. The log keeps growing within
 * a test unless it is cleared, which is why some payloads are read at index 1 or from the back.
 */
#include "MenuFixture.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/components/CommonComponents.h"

#include <functional>
#include <mutex>

namespace {

using uitest::childrenOf;
using uitest::findEntry;
using uitest::MenuFixture;

class DisplayMenuTest : public MenuFixture {};

// One switch of the menu: the text to find it by, the bit that drives its check mark, and a
// function that counts the events of its type in a log.
struct VisibilityRow {
    const char* label;
    std::uint32_t bit;
    std::function<std::size_t(const uitest::EventLog&)> sent;
};

// Hides the event type behind a common function signature, so that rows for different events fit
// into one vector.
template <class E>
std::function<std::size_t(const uitest::EventLog&)> counted() {
    return [](const uitest::EventLog& log) { return log.count<E>(); };
}

const std::vector<VisibilityRow>& visibilityRows() {
    // Built on first use and shared by the tests that walk the switches.
    static const std::vector<VisibilityRow> rows{
        {"Show Hydrogen Atoms", Scene::ShowHydrogen, counted<ToggleHydrogenAtomsVisibilityEvent>()},
        {"Show Atoms", Scene::ShowAtoms, counted<ToggleAtomsVisibilityEvent>()},
        {"Show Bonds", Scene::ShowBonds, counted<ToggleBondsVisibilityEvent>()},
        {"Show Boxes", Scene::ShowBoxes, counted<ToggleBoxesVisibilityEvent>()},
        {"Show Labels", Scene::ShowLabels, counted<ToggleLabelsVisibilityEvent>()},
        {"Show Lines", Scene::ShowLines, counted<ToggleLinesVisibilityEvent>()},
        {"Show Multiple Bonds", Scene::ShowMultipleBonds, counted<ToggleMultipleBondsVisibilityEvent>()},
        {"Show On-Screen Drawings", Scene::ShowDrawing, counted<ToggleOnScreenDrawingsVisibilityEvent>()},
        {"Show Polyhedra", Scene::ShowPolyhedra, counted<TogglePolyhedraVisibilityEvent>()},
        {"Show Reference Axes", Scene::ShowAxes, counted<ToggleReferenceAxesVisibilityEvent>()},
        {"Show Surfaces", Scene::ShowSurfaces, counted<ToggleSurfacesVisibilityEvent>()},
        {"Show Vectors", Scene::ShowVectors, counted<ToggleVectorsVisibilityEvent>()},
    };
    return rows;
}

TEST_F(DisplayMenuTest, WithoutAStructureEverythingIsShownAndDisabled) {
    const std::vector<MenuEntry> menu = displayMenuEntries(context);
    for (const VisibilityRow& row : visibilityRows()) {
        const MenuEntry* entry = findEntry(menu, row.label);
        ASSERT_NE(entry, nullptr) << row.label;
        // With no structure there are no visibility bits to read, and the switches then appear
        // checked while staying disabled.
        EXPECT_TRUE(entry->checked) << row.label;
        EXPECT_FALSE(entry->enabled) << row.label;
    }
    for (const char* label : {"Align View…", "Create View…", "Set View Direction…", "Set Center of Rotation…",
                              "Set Atom Style…", "Background Presets…", "Background Gradient…", "Cycle Alignment",
                              "Perspective", "Reset View", "Cycle View", "Set View…", "Apply Atom Design Rules",
                              "Apply Bond Design Rules"})
        EXPECT_FALSE(findEntry(menu, label)->enabled) << label;
    // The one row in this test that works with nothing open.
    EXPECT_TRUE(findEntry(menu, "Reset to Default Styles")->enabled);
}

TEST_F(DisplayMenuTest, EachVisibilityItemSendsItsToggleAndShowsItsBit) {
    const std::shared_ptr<Structure> s = openStructure();
    for (const VisibilityRow& row : visibilityRows()) {
        SCOPED_TRACE(row.label);
        // Turns on all bits except the one under test, so a row wired to the wrong bit would still
        // appear checked. For a bit of 0x4 the mask would be 0xFFFFFFFB.
        s->sceneContext()->visibility = 0xFFFFFFFFu & ~row.bit;
        const std::vector<MenuEntry> menu = displayMenuEntries(context);
        EXPECT_FALSE(findEntry(menu, row.label)->checked);
        EXPECT_TRUE(findEntry(menu, row.label)->enabled);
        // Cleared for each row, so that the counts below belong to this click alone.
        log.clear();
        click(menu, row.label);
        EXPECT_EQ(row.sent(log), 1u);
        // With the count above, this proves that the click raised its own event and nothing else;
        // a row sending a neighbour's event would fail one of the two.
        EXPECT_EQ(log.total(), 1u) << "one event, of this item's type";
    }
    // Makes the row checked this time: hiding sends the same kind of event as showing.
    s->sceneContext()->visibility = 0xFFFFFFFFu;
    ToggleVectorsVisibilityEvent sent;
    click(displayMenuEntries(context), "Show Vectors");
    // The loop's last pass also clicked this row and left its event in the log, so the newest one
    // is taken.
    sent = log.of<ToggleVectorsVisibilityEvent>().back();
    EXPECT_EQ(sent.structure.lock(), s);
}

TEST_F(DisplayMenuTest, CameraRowsNeedAValidActiveView) {
    // The default flags suppress the initial view, so there is no active camera and the camera
    // rows stay disabled, while a view can still be created.
    openStructure(); // no view
    std::vector<MenuEntry> menu = displayMenuEntries(context);
    for (const char* label : {"Cycle Alignment", "Perspective", "Reset View", "Cycle View", "Set View…"})
        EXPECT_FALSE(findEntry(menu, label)->enabled) << label;
    EXPECT_TRUE(findEntry(menu, "Create View…")->enabled);

    // Passing just the lights flag drops the one that suppresses the view, so this structure
    // starts with an active camera.
    const std::shared_ptr<Structure> s = openStructure(kNoDefaultLights);
    const std::uint32_t camera = s->cameraManager.activeCamera();
    ASSERT_FALSE(isNullEntity(camera));
    // Set explicitly so the test does not depend on the default projection; type 0 leaves
    // Perspective unchecked.
    CameraHandle(s.get(), camera).setProjectionType(0);
    menu = displayMenuEntries(context);
    for (const char* label : {"Cycle Alignment", "Perspective", "Reset View", "Cycle View", "Set View…"})
        EXPECT_TRUE(findEntry(menu, label)->enabled) << label;
    EXPECT_FALSE(findEntry(menu, "Perspective")->checked);
    click(menu, "Perspective");
    ASSERT_EQ(log.count<SetProjectionEvent>(), 1u);
    EXPECT_EQ(log.of<SetProjectionEvent>()[0].orthographic, 1u) << "an orthographic view asks for perspective";
    EXPECT_EQ(log.of<SetProjectionEvent>()[0].camera, camera);

    updateStructure(*s);
    const std::vector<MenuEntry> views = childrenOf(displayMenuEntries(context), "Set View…");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0].checked);
    // The label ends in a suffix of seven characters. ImGui does not display text from "##"
    // onwards but does use it for the ID, so views with equal names stay distinct.
    EXPECT_EQ(views[0].label.substr(views[0].label.size() - 7), "##view1");
    // Run directly because the visible part of the label is not fixed here; the flush then
    // delivers the queued event, as click() does.
    views[0].action();
    mainWindow.flush();
    ASSERT_EQ(log.count<ActivateViewEvent>(), 1u);
    EXPECT_EQ(log.of<ActivateViewEvent>()[0].camera, camera);
    EXPECT_EQ(log.of<ActivateViewEvent>()[0].showMessage, 1);
}

TEST_F(DisplayMenuTest, AlignViewCellRowsNeedACellAndCartesianRowsDoNot) {
    const std::shared_ptr<Structure> s = openStructure();
    std::vector<MenuEntry> align = childrenOf(displayMenuEntries(context), "Align View…");
    // Rows along cell axes need a cell, which this structure does not have yet.
    for (const char* label : {"… along a", "… along −c"}) EXPECT_FALSE(findEntry(align, label)->enabled) << label;
    for (const char* label : {"… along x", "… along −z"}) EXPECT_TRUE(findEntry(align, label)->enabled) << label;

    click(align, "… along −y");
    ASSERT_EQ(log.count<SetViewDirectionEvent>(), 1u);
    const Scene::Mat3f expected = Scene::viewRotationFromDirection({0.0f, -1.0f, 0.0f});
    const std::array<float, 9> rows = log.of<SetViewDirectionEvent>()[0].rotation;
    // The event carries rows x, y and d; the matrix stores them column-major.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(rows[r * 3 + c], expected[c * 3 + r]) << r << c;
    // Row d starts at index 6, so the direction (0, -1, 0) puts 0 at index 6 and -1 at index 7.
    EXPECT_EQ(rows[6], 0.0f);
    EXPECT_EQ(rows[7], -1.0f) << "d is the direction";

    makePeriodic(*s);
    // The rows were built before the cell existed, so they are built again to pick up their new
    // enabled state.
    align = childrenOf(displayMenuEntries(context), "Align View…");
    EXPECT_TRUE(findEntry(align, "… along a")->enabled);
    click(align, "… along c");
    // Index 1, because the click along −y is still in the log.
    const std::array<float, 9> cellRows = log.of<SetViewDirectionEvent>()[1].rotation;
    // The direction is given in cell axes, so (0, 0, 1) means along c whatever the cell's shape.
    const Scene::Mat3f cell = Scene::alignmentRotation(*s->unitCellContext(), {0.0f, 0.0f, 1.0f});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(cellRows[r * 3 + c], cell[c * 3 + r]);
}

TEST_F(DisplayMenuTest, AtomStyleIsCheckedOnlyWhenEveryNonHydrogenAtomShares) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint8_t, std::int32_t>> atoms; // element, style
        const char* checked;                                      // null: none
    };
    // Hydrogen's style 0 does not spoil the match between carbon and oxygen, both of style 1.
    // Styles 1 and 3 have nothing in common, and a structure with just hydrogen has no atom that
    // counts, so neither case checks a row.
    const Case cases[] = {
        {"one style, hydrogen ignored", {{6, 1}, {1, 0}, {8, 1}}, "Ellipsoids"},
        {"mixed styles", {{6, 1}, {8, 3}}, nullptr},
        {"only hydrogen", {{1, 2}, {1, 2}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Structure> s = openStructure();
        // The atoms share one position and label, as the check mark depends on element and style
        // alone.
        for (const auto& [element, style] : c.atoms) s->atomManager.create(element, {0, 0, 0}, "X").setAtomStyle(style);
        updateStructure(*s);
        const std::vector<MenuEntry> styles = childrenOf(displayMenuEntries(context), "Set Atom Style…");
        for (const MenuEntry& entry : styles) {
            // Separators carry no style and are skipped.
            if (entry.kind != MenuEntry::Kind::Item) continue;
            // The null test comes first, because comparing a string with a null pointer is
            // undefined.
            EXPECT_EQ(entry.checked, c.checked != nullptr && entry.label == c.checked) << entry.label;
            EXPECT_TRUE(entry.enabled);
        }
    }
    // The structure of the last case is still current. Choosing a style works there although no
    // row is checked.
    click(childrenOf(displayMenuEntries(context), "Set Atom Style…"), "Normalized");
    ASSERT_EQ(log.count<SetAtomStyleEvent>(), 1u);
    EXPECT_EQ(log.of<SetAtomStyleEvent>()[0].style, 5);
}

TEST_F(DisplayMenuTest, DesignRulesAreFollowedByARefresh) {
    const std::shared_ptr<Structure> s = openStructure();
    s->atomManager.create(6, {0, 0, 0}, "C1");
    updateStructure(*s);
    const std::vector<MenuEntry> menu = displayMenuEntries(context);
    // A single atom has no bonds, so the bond rules have nothing to act on while the atom rules
    // do.
    EXPECT_FALSE(findEntry(menu, "Apply Bond Design Rules")->enabled);
    click(menu, "Apply Atom Design Rules");
    EXPECT_EQ(log.count<ApplyAtomDesignRulesEvent>(), 1u);
    // One click queues two events, the rules and then a refresh, and both arrive in the same
    // flush.
    EXPECT_EQ(log.count<RefreshRenderDataEvent>(), 1u);
}

} // namespace
