/*
 * Raises view, selection and clipboard events on the bus, or calls a job function directly, and
 * checks both the change in the structure and the follow-up events. FollowUps listens on the same
 * bus and writes messages, refreshes and undo snapshots into one vector, so a test can compare
 * their order across event types. The fixture builds a bare Structure outside the StructureList,
 * with its camera updated and its modified flag cleared. Since jobs read cached lists, tests call
 * refresh() after creating or selecting entities and before the next job.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "commands/DisplayJobs.h"
#include "commands/SelectionJobs.h"
#include "environment/BackgroundPresets.h"
#include "io/native/StructureJson.h"
#include "scene/EntityHandle.h"
#include "scene/EntityListCache.h"
#include "scene/KindManagers.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/reference/UnitCell.h"
#include "scene/undo/HistorySnapshot.h"

#include <QClipboard>
#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every follow-up the listeners raise, in order.
struct FollowUps {
    void message(ShowViewportMessageEvent& event) { seen.push_back("message " + event.message); }
    // A selection job's refresh follows what the document described; others restart the lists.
    void refresh(RefreshRenderDataEvent& e) { seen.push_back(e.followsDocument ? "follow" : "refresh"); }
    // Only the snapshot kind is kept, as a number; the expected strings below are built in the
    // same form.
    void push(PushUndoSnapshotEvent& event) { seen.push_back("push " + std::to_string(event.kind)); }
    // Kept apart from seen, because the test needs the camera id and not a place in the order of
    // follow-ups.
    void activate(ActivateViewEvent& event) { activated.push_back(event.camera); }
    std::vector<std::string> seen;
    std::vector<std::uint32_t> activated;
};

// Built from the enum values, so a renumbering of SnapshotKind does not break the comparisons with
// what push() records.
const std::string kSceneSettings = "push " + std::to_string(static_cast<int>(SnapshotKind::SceneSettings));
const std::string kCameras = "push " + std::to_string(static_cast<int>(SnapshotKind::Cameras));
const std::string kSelection = "push " + std::to_string(static_cast<int>(SnapshotKind::Selection));
const std::string kWholeScene = "push 0";
const std::string kRemoval = "push " + std::to_string(static_cast<int>(SnapshotKind::Removal));

class ViewJobListenersTest : public ::testing::Test {
public:
    void SetUp() override {
        ensureOffscreenApplication();
        auto& bus = services.bus;
        // These three sinks feed one vector. ActivateViewEvent is left out here and connected only
        // by the test that cycles the views.
        bus.sink<ShowViewportMessageEvent>().connect<&FollowUps::message>(followUps);
        bus.sink<RefreshRenderDataEvent>().connect<&FollowUps::refresh>(followUps);
        bus.sink<PushUndoSnapshotEvent>().connect<&FollowUps::push>(followUps);
        structure = std::make_shared<Structure>(&callbacks, 0);
        // The camera is brought up to date before the flag is cleared, so a modified flag of 1
        // seen later comes from the job under test.
        CameraHandle(structure.get(), structure->cameraManager.activeCamera()).update();
        structure->sceneContext()->modified = 0;
    }
    void TearDown() override {
        auto& bus = services.bus;
        // The bus keeps the address of followUps, which is destroyed before services, so the
        // connections are cut here first.
        bus.sink<ShowViewportMessageEvent>().disconnect(followUps);
        bus.sink<RefreshRenderDataEvent>().disconnect(followUps);
        bus.sink<PushUndoSnapshotEvent>().disconnect(followUps);
    }
    template <class E>
    void raise(E event) {
        // Fills in the target structure, which is why tests pass an empty first field, as in
        // SetBackgroundGradientEvent{{}, 7}.
        event.structure = structure;
        services.bus.trigger(std::move(event));
    }
    std::uint32_t atom(std::uint8_t z, Scene::Vec3d at, const char* name) {
        return structure->atomManager.create(z, at, name).entity;
    }
    std::uint32_t bond(std::uint32_t a, std::uint32_t b) {
        return structure->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    }
    bool selected(std::uint32_t e) { return structure->selection.isSelected(e); }
    // Applies the pending changes, so that the entity lists match what was created, selected or
    // removed.
    void refresh() { updateStructure(*structure); }
    // Looks up the active camera on each call, so the handle is right even after a test has
    // switched views.
    CameraHandle view() { return CameraHandle(structure.get(), structure->cameraManager.activeCamera()); }

    // Declaration order matters: services refers to structures, and structure was given the
    // address of callbacks, so each is declared after what it uses and destroyed before it.
    StructureList structures;
    ListenerTestServices services{structures};
    FollowUps followUps;
    StructureCallbacks callbacks;
    std::shared_ptr<Structure> structure;
};

TEST_F(ViewJobListenersTest, ATogglePairHidesThenShowsWithTwoSceneSettingsSnapshots) {
    // The whole mask is kept, so the comparison after two toggles also shows that no other
    // visibility bit was touched.
    const std::uint32_t before = structure->sceneContext()->visibility;
    raise(ToggleAtomsVisibilityEvent{});
    raise(ToggleAtomsVisibilityEvent{});
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{"message Hide Atoms", kSceneSettings, "refresh",
                                                        "message Show Atoms", kSceneSettings, "refresh"}));
    EXPECT_EQ(structure->sceneContext()->visibility, before);
    EXPECT_EQ(structure->sceneContext()->modified, 1);
}

TEST_F(ViewJobListenersTest, HiddenHydrogensAreSavedAndSurfacesAreNot) {
    // Serializes the structure and returns the value stored under "visibility" at whatever depth
    // of nested objects it sits, or null if the key is absent.
    auto visibilityOf = [&] {
        nlohmann::json document;
        EXPECT_TRUE(StructureToJson(&document).execute(*structure));
        nlohmann::json found;
        // A lambda cannot name itself, so it recurses through the std::function it is stored in.
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
            // Only objects are descended into; a key inside an array would not be found.
            if (!j.is_object()) return;
            for (const auto& [key, value] : j.items()) {
                if (key == "visibility") found = value;
                else walk(value);
            }
        };
        walk(document);
        return found;
    };
    raise(ToggleSurfacesVisibilityEvent{});
    EXPECT_TRUE(visibilityOf().is_null()) << visibilityOf().dump();
    // Surfaces are shown again first, so hidden hydrogens are the one difference left to be
    // written.
    raise(ToggleSurfacesVisibilityEvent{});
    raise(ToggleHydrogenAtomsVisibilityEvent{});
    EXPECT_EQ(visibilityOf(), nlohmann::json::parse(R"({"hydrogen": false})"));
}

TEST_F(ViewJobListenersTest, AClosedStructureStillGetsItsRefreshAndNothingElse) {
    std::weak_ptr<Structure> closed = structure;
    // The fixture owns the structure, so this reset makes the weak pointer expire before the event
    // arrives.
    structure.reset();
    ToggleLabelsVisibilityEvent toggle;
    toggle.structure = closed;
    // Triggered directly, because raise() would replace the expired pointer with the fixture's
    // own, now empty, one.
    services.bus.trigger(toggle);
    EXPECT_EQ(followUps.seen, std::vector<std::string>{"refresh"});
}

TEST_F(ViewJobListenersTest, BackgroundsCycleAndAGradientBeyondTheNamesIsSilent) {
    std::vector<BackgroundPreset> presets(4);
    for (int i = 0; i < 4; ++i) {
        presets[i].name = "P" + std::to_string(i);
        presets[i].firstColor = {0.1f * i, 0.0f, 0.0f, 1.0f};
        presets[i].gradient = static_cast<std::uint8_t>(i);
    }
    // The job is called directly, so the test can hand it four presets of its own.
    const JobFollowUps then(StructureEvent{structure});
    // False steps backwards and lands on the last preset, index 3; true then steps forwards from 3
    // and wraps to 0.
    runCycleBackgroundJob(*structure, false, presets, then);
    EXPECT_EQ(structure->sceneContext()->backgroundPreset, 3);
    EXPECT_EQ(structure->sceneContext()->backgroundType, 3);
    // Preset 3 has 0.1 * 3 = 0.3 as its first colour component, so the colour was taken over along
    // with the gradient.
    EXPECT_FLOAT_EQ(structure->sceneContext()->backgroundColorA[0], 0.3f);
    runCycleBackgroundJob(*structure, true, presets, then);
    EXPECT_EQ(structure->sceneContext()->backgroundPreset, 0);
    EXPECT_EQ(followUps.seen,
              (std::vector<std::string>{"message Background: P3", kSceneSettings, "message Background: P0",
                                        kSceneSettings}));

    followUps.seen.clear();
    // Type 7 has no name to report, so no message appears, yet the value is stored and a snapshot
    // is recorded.
    raise(SetBackgroundGradientEvent{{}, 7});
    EXPECT_EQ(followUps.seen, std::vector<std::string>{kSceneSettings});
    EXPECT_EQ(structure->sceneContext()->backgroundType, 7);
    raise(SetBackgroundGradientEvent{{}, 5});
    EXPECT_EQ(followUps.seen.back(), kSceneSettings);
    // Entry 0 is the snapshot left by type 7, so the message for type 5 is entry 1 and its
    // snapshot comes last.
    EXPECT_EQ(followUps.seen[1], "message Background Gradient: Spherical Gradient");
}

TEST_F(ViewJobListenersTest, ModesAndFiltersCycle) {
    struct Case {
        const char* name;
        std::function<void(ViewJobListenersTest&)> raise;
        // The value set before the event and the one expected after it; filter tells whether they
        // belong to kindFilter or to mode.
        std::uint8_t from, to;
        bool filter;
    };
    const Case cases[] = {
        {"filter 2 goes to 0", [](ViewJobListenersTest& t) { t.raise(CycleSelectionFilterEvent{}); }, 2, 0, true},
        {"filter 3 goes to 1", [](ViewJobListenersTest& t) { t.raise(CycleSelectionFilterEvent{}); }, 3, 1, true},
        {"mode 3 goes to 0", [](ViewJobListenersTest& t) { t.raise(CycleSelectionModeEvent{}); }, 3, 0, false},
        {"mode 1 goes to 2", [](ViewJobListenersTest& t) { t.raise(CycleSelectionModeEvent{}); }, 1, 2, false},
        {"subtract sets 3", [](ViewJobListenersTest& t) { t.raise(SetSelectionModeSubtractEvent{}); }, 1, 3, false},
    };
    for (const Case& c : cases) {
        auto& value = c.filter ? structure->selection.kindFilter : structure->selection.mode;
        // Written straight into the selection, so each case starts from its own value whatever the
        // case before it left behind.
        value = c.from;
        c.raise(*this);
        EXPECT_EQ(value.load(), c.to) << c.name;
    }
}

TEST_F(ViewJobListenersTest, SelectAllInModeZeroSelectsNothingButIsRecorded) {
    const std::uint32_t a = atom(6, {0, 0, 0}, "C1");
    refresh();
    structure->selection.mode = 0;
    raise(SelectAllEvent{});
    EXPECT_FALSE(selected(a));
    // The snapshot and the message come although no atom was selected.
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{kSelection, "message Select All", "follow"}));

    followUps.seen.clear();
    raise(DeleteSelectionEvent{});
    // Deleting with an empty selection records no snapshot, and its refresh restarts the lists
    // instead of following the document.
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{"message Delete Selection: nothing selected", "refresh"}));
}

TEST_F(ViewJobListenersTest, SelectAllThenDeleteRecordsWhatItRemoved) {
    const std::uint32_t a = atom(6, {0, 0, 0}, "C1");
    refresh();
    raise(SelectAllEvent{});
    EXPECT_TRUE(selected(a));
    // Brings the cached selection up to date before the delete job reads it.
    refresh();
    followUps.seen.clear();
    raise(DeleteSelectionEvent{});
    // Removed at once: the entry holds them alone, and the views follow what went.
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{kRemoval, "message Delete Selection", "follow"}));
    // Checked before refresh() on purpose: the atoms are gone from the lists as soon as the event
    // returns. The second check shows that the update does not bring them back.
    EXPECT_TRUE(structure->entityLists.copy(&EntityListCache::atoms).empty());
    refresh();
    EXPECT_TRUE(structure->entityLists.copy(&EntityListCache::atoms).empty());
}

TEST_F(ViewJobListenersTest, UnitCellSelectionTakesTheClosedCellOnly) {
    *structure->unitCellContext() = Scene::UnitCellContext(22101, 4, 4, 4, 90, 90, 90);
    // With cell edges of 4, x = 4.0 is the fraction 4.0 / 4 = 1.0, exactly on the upper face,
    // which still belongs to the closed cell.
    const std::uint32_t on = atom(8, {4.0, 2.0, 0.0}, "O1");
    // Here 4.0004 / 4 = 1.0001, just past the face, so this atom must stay unselected.
    const std::uint32_t off = atom(8, {4.0004, 2.0, 0.0}, "O2");
    const std::uint32_t inside = atom(1, {3.0, 2.0, 0.0}, "H1");
    const std::uint32_t inner = bond(on, inside);
    const std::uint32_t outer = bond(on, off);
    // The fractions are set by hand to match the positions above, for example 2.0 / 4 = 0.5 for y.
    AtomHandle(structure.get(), on).setFractionalCoordinate({1.0, 0.5, 0.0});
    AtomHandle(structure.get(), off).setFractionalCoordinate({1.0001, 0.5, 0.0});
    AtomHandle(structure.get(), inside).setFractionalCoordinate({0.75, 0.5, 0.0});
    refresh();
    raise(SelectAtomsInUnitCellEvent{});
    EXPECT_TRUE(selected(on));
    EXPECT_FALSE(selected(off));
    // A bond is taken when both of its atoms lie in the cell; the outer one has an end at 1.0001
    // and is left out.
    EXPECT_TRUE(selected(inner));
    EXPECT_FALSE(selected(outer));
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{kSelection, "follow"}));
}

TEST_F(ViewJobListenersTest, GrowAndReduceWorkAlongTheBonds) {
    // A chain A-B-C. From B, the first grow takes the two bonds, the second the atoms at their far
    // ends, and the third finds nothing to add.
    const std::uint32_t a = atom(6, {0, 0, 0}, "A"), b = atom(6, {1.5, 0, 0}, "B"), c = atom(6, {3, 0, 0}, "C");
    const std::uint32_t ab = bond(a, b), bc = bond(b, c);
    refresh();
    structure->selection.setSelected(b, true);
    // Each step starts from what the previous one selected, so the lists are refreshed between
    // them.
    refresh();
    raise(GrowSelectionEvent{});
    EXPECT_TRUE(selected(ab) && selected(bc));
    EXPECT_FALSE(selected(a) || selected(c));
    refresh();
    raise(GrowSelectionEvent{});
    EXPECT_TRUE(selected(a) && selected(c));
    refresh();
    followUps.seen.clear();
    raise(GrowSelectionEvent{});
    EXPECT_EQ(followUps.seen.front(), "message Grow Selection: all fragments completed");

    refresh();
    followUps.seen.clear();
    raise(ReduceSelectionEvent{});
    // A and C hang on one selected bond each and are dropped, while B with its two bonds stays;
    // one reduce takes back one grow.
    EXPECT_FALSE(selected(a));
    EXPECT_FALSE(selected(c));
    EXPECT_TRUE(selected(b) && selected(ab) && selected(bc));
    EXPECT_EQ(followUps.seen,
              (std::vector<std::string>{"follow", kSelection, "message Reduce Selection", "follow"}));
}

TEST_F(ViewJobListenersTest, SelectMoleculesClosesOverOneMoleculeOnly) {
    // Two separate molecules, A-B-C and D-E; selecting A must reach C through B but never cross to
    // D.
    const std::uint32_t a = atom(6, {0, 0, 0}, "A"), b = atom(6, {1.5, 0, 0}, "B"), c = atom(6, {3, 0, 0}, "C");
    const std::uint32_t ab = bond(a, b), bc = bond(b, c);
    const std::uint32_t d = atom(6, {10, 0, 0}, "D"), e = atom(6, {11.5, 0, 0}, "E");
    const std::uint32_t de = bond(d, e);
    refresh();
    raise(SelectMoleculesEvent{});
    // With nothing to start from, the job reports this and records no snapshot; the last call, on
    // a molecule already complete, behaves the same way.
    EXPECT_EQ(followUps.seen, std::vector<std::string>{"message Select Molecule(s): No atoms/bonds selected."});
    structure->selection.setSelected(a, true);
    refresh();
    followUps.seen.clear();
    raise(SelectMoleculesEvent{});
    for (std::uint32_t x : {a, b, c, ab, bc}) EXPECT_TRUE(selected(x)) << x;
    for (std::uint32_t x : {d, e, de}) EXPECT_FALSE(selected(x)) << x;
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{kSelection, "message Select Molecule(s)", "follow"}));
    refresh();
    followUps.seen.clear();
    raise(SelectMoleculesEvent{});
    EXPECT_EQ(followUps.seen, std::vector<std::string>{"message Select Molecule(s): No more atoms to select."});
}

// The default view looks at the origin from +z; 100 x 100 pixels.
TEST_F(ViewJobListenersTest, ARectanglePicksWhatIsDrawnInsideItTopDown) {
    // One atom on each side of the image centre, so a rectangle over one part of the picture holds
    // a single atom.
    const std::uint32_t left = atom(6, {-5, 0, 0}, "L"), right = atom(6, {5, 0, 0}, "R");
    const std::uint32_t up = atom(6, {0, 4, 0}, "U"), down = atom(6, {0, -4, 0}, "D");
    refresh();
    const std::uint32_t camera = structure->cameraManager.activeCamera();
    const JobFollowUps then(StructureEvent{structure});
    struct Case {
        const char* name;
        SelectionRectangle rectangle;
        std::vector<std::uint32_t> picked;
    };
    // Corners are given as x, y, x, y in pixels with y growing downwards. The rectangle from y = 0
    // to 40 therefore holds the atom at +4 and misses the left and right ones at mid-height.
    const Case cases[] = {
        {"the upper part of the image", {0, 0, 100, 40}, {up}},
        {"the lower part", {0, 60, 100, 100}, {down}},
        {"the right part", {60, 0, 100, 100}, {right}},
    };
    for (const Case& c : cases) {
        // In mode 1 each rectangle replaces the selection, so the pick of the previous case does
        // not leak into the next.
        structure->selection.mode = 1;
        ASSERT_TRUE(runRectangleSelectionJob(*structure, c.rectangle, 100, 100, camera, false, then)) << c.name;
        // Collected in the fixed order left, right, up, down, so the comparison does not depend on
        // the order in which the job picked them.
        std::vector<std::uint32_t> got;
        for (std::uint32_t x : {left, right, up, down})
            if (selected(x)) got.push_back(x);
        EXPECT_EQ(got, c.picked) << c.name;
    }

    // Shift in Replace mode adds to the selection, and Replace comes back.
    followUps.seen.clear();
    // The last case left the right atom selected; with shift set, the left one joins it.
    ASSERT_TRUE(runRectangleSelectionJob(*structure, {0, 0, 40, 100}, 100, 100, camera, true, then));
    EXPECT_TRUE(selected(right) && selected(left));
    EXPECT_EQ(structure->selection.mode.load(), 1);
    EXPECT_EQ(followUps.seen, std::vector<std::string>{kSelection});

    // A click without movement, or a rectangle beyond the image, records nothing.
    followUps.seen.clear();
    EXPECT_FALSE(runRectangleSelectionJob(*structure, {50, 10, 50, 90}, 100, 100, camera, false, then));
    EXPECT_FALSE(runRectangleSelectionJob(*structure, {0, 0, 120, 90}, 100, 100, camera, false, then));
    // An image of width 0 is refused too, even though the rectangle itself has an area.
    EXPECT_FALSE(runRectangleSelectionJob(*structure, {0, 0, 10, 10}, 0, 100, camera, false, then));
    EXPECT_TRUE(followUps.seen.empty());
}

TEST_F(ViewJobListenersTest, TheAlignmentAndViewCyclesReportAndRecord) {
    raise(CycleAlignmentEvent{});
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{"message Cycle Alignment", kCameras}));
    EXPECT_EQ(structure->sceneContext()->modified, 1);

    // Three views exist and the last is active, so the cycle has to wrap round to the first, v1.
    const std::uint32_t v1 = structure->cameraManager.activeCamera();
    structure->viewManager.createCopy(v1);
    const std::uint32_t v3 = structure->viewManager.createCopy(v1).entity;
    structure->cameraManager.setActiveCamera(v3);
    refresh();
    // TearDown does not cut this connection, so it is made just for one event and removed straight
    // after it.
    services.bus.sink<ActivateViewEvent>().connect<&FollowUps::activate>(followUps);
    followUps.seen.clear();
    raise(CycleViewEvent{});
    services.bus.sink<ActivateViewEvent>().disconnect(followUps);
    EXPECT_EQ(followUps.activated, std::vector<std::uint32_t>{v1});
    EXPECT_EQ(followUps.seen, std::vector<std::string>{"message Cycle View"});
}

TEST_F(ViewJobListenersTest, ViewsTravelThroughTheClipboard) {
    raise(CopyViewEvent{});
    EXPECT_EQ(followUps.seen, std::vector<std::string>{"message Copy View"});
    EXPECT_EQ(structure->sceneContext()->modified, 1) << "copying a view marks the document";
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(R"({"viewData":{)"));

    struct Case {
        const char* name;
        QString text;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"a text of 1025 characters", text + QString(1025 - text.size(), QChar(' ')),
         {"message Paste View: Format Error."}},
        {"viewData that is no object", R"({"viewData": 5})", {"message Paste View", kCameras}},
        {"the copied text", text, {"message Paste View", kCameras}},
    };
    // The copied text describes this same view, so the position must be unchanged in each case,
    // whether the paste is refused or accepted.
    const Scene::Vec3f position = view().position();
    for (const Case& c : cases) {
        followUps.seen.clear();
        QGuiApplication::clipboard()->setText(c.text);
        raise(PasteViewEvent{});
        EXPECT_EQ(followUps.seen, c.seen) << c.name;
        EXPECT_EQ(view().position(), position) << c.name;
    }
}

TEST_F(ViewJobListenersTest, SelectionsAndStructuresTravelThroughTheClipboard) {
    const std::uint32_t a = atom(6, {0, 0, 0}, "A"), b = atom(8, {1.2, 0, 0}, "B");
    bond(a, b);
    refresh();
    // Valid JSON without a selection in it, so the refusal comes from the content and not from the
    // parser.
    QGuiApplication::clipboard()->setText("{}");
    raise(PasteSelectionEvent{});
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{"message Paste Selection: Invalid Format", "refresh"}));

    raise(SelectAllEvent{});
    refresh();
    followUps.seen.clear();
    raise(CopySelectionEvent{});
    EXPECT_EQ(followUps.seen, std::vector<std::string>{"message Copy Selection"});
    raise(PasteSelectionEvent{});
    refresh();
    const EntityList atoms = structure->entityLists.copy(&EntityListCache::atoms);
    const EntityList selectedAtoms = structure->entityLists.copy(&EntityListCache::selectedAtoms);
    // The two originals plus two copies; the pasted bond likewise makes two bonds, and just the
    // two new atoms are selected.
    EXPECT_EQ(atoms.size(), 4u);
    EXPECT_EQ(selectedAtoms.size(), 2u);
    EXPECT_FALSE(selected(a) || selected(b)) << "the pasted copies are the selection";
    EXPECT_EQ(structure->entityLists.copy(&EntityListCache::bonds).size(), 2u);

    // A structure pastes as a new structure of the same file; plain text does nothing.
    std::shared_ptr<StructureFile> file = structures.addFile().lock();
    ASSERT_TRUE(file && file->openStructures);
    const std::shared_ptr<Structure> target = file->openStructures->create(0).lock();
    ASSERT_TRUE(target);
    // Filled and triggered by hand, because raise() would aim the event at the fixture's
    // structure.
    PasteStructureFromClipboardEvent paste;
    paste.structure = target;
    QGuiApplication::clipboard()->setText("not a structure");
    services.bus.trigger(paste);
    EXPECT_EQ(file->openStructures->size(), 1u);
    CopyStructureToClipboardEvent copy;
    copy.structure = structure;
    services.bus.trigger(copy);
    services.bus.trigger(paste);
    ASSERT_EQ(file->openStructures->size(), 2u);
    const std::shared_ptr<Structure> pasted = file->openStructures->at(1);
    refresh();
    updateStructure(*pasted);
    // Four atoms, because the source already holds the originals and the copies pasted above.
    EXPECT_EQ(pasted->entityLists.copy(&EntityListCache::atoms).size(), 4u);
    updateStructure(*target);
    // The target only names the file to paste into; its own contents stay empty.
    EXPECT_TRUE(target->entityLists.copy(&EntityListCache::atoms).empty());
}

} // namespace
