/*
 * Tests the Inspector window from choosing a page down to the single property rows, their edits,
 * the toolbar and undo. Window tests inspect an entity, run frames, and then read the layer's last
 * page, its tabs and the recorded undo pushes, while row tests drive a row's callbacks directly.
 * An edit marks its row modified and dirty, a commit passes it on and clears dirty, and a frame in
 * the window turns it into an undo step. Tests that call undo() push a base history entry first,
 * so that there is a state to go back to. Registry and change-list accesses made by the tests
 * themselves take the matching mutex in a short scope.
 */
#include "../DevicelessVulkanContext.h"
#include "../ImGuiTestContext.h"
#include "../ProgramLook.h"
#include "../RecordingMainWindow.h"
#include "SceneFixtures.h"
#include "TabFixture.h"

#include "appcore/StructureList.h"
#include "commands/UndoJobs.h"
#include "scene/components/Tags.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/inspector/InspectorToolbar.h"
#include "ui/inspector/InspectorWindow.h"
#include "ui/shell/DocumentEdits.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "ui/shell/ExitConfirmation.h"
#include "ui/shell/LayerStack.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>

using uitest::ImGuiTestContext;

namespace {

// The window fixture is a base class, so the structure, the layer and the undo recorder it
// supplies exist before the constructor body below uses them.
class InspectorTest : public ::testing::Test, public tabtest::InspectorWindowFixture {
protected:
    InspectorTest() { crystal = uitest::buildSmallCrystal(*structure); }

    template <class Row = PropertyRow>
    Row& row(EntityTab& tab, const std::string& id) {
        return tabtest::rowOf<Row>(tab, id);
    }

    // Two sites, Fe at index 0 and O at index 1 of au. Each has two unit-cell atoms and two atoms:
    // uc[0], uc[1], atoms[0] and atoms[1] belong to au[0], the entries from index 2 on to au[1].
    // The expected lists and counts in the tests rest on this order.
    uitest::SmallCrystal crystal;
};

TEST_F(InspectorTest, EachTargetGetsItsPageAndKindsNotBuiltYetSayTheirFallback) {
    const std::uint32_t bond = structure->bondManager.create(crystal.atoms[0], crystal.atoms[1], 1, BondCreateMode::Plain).entity;
    // An id taken straight from the pool is alive but belongs to no manager, which is what the
    // unknown-kind case needs.
    const std::uint32_t orphan = structure->entityPool.create();
    struct Case {
        const char* name;
        Structure* structure;
        std::uint32_t entity, target;
        InspectorPage page;
    };
    // With target 0 the entity decides the page; any other target decides it alone. Entity 0
    // therefore gives Styles with target 1 and UnknownTarget with target 7, and for target 4 the
    // entity field carries an atomic number, 8 for oxygen.
    const Case cases[] = {
        {"no structure", nullptr, kNullEntity, 0, InspectorPage::NoStructure},
        {"the null entity is the structure", structure.get(), kNullEntity, 0, InspectorPage::Structure},
        {"an atom", structure.get(), crystal.atoms[0], 0, InspectorPage::Atom},
        {"an asymmetric-unit atom", structure.get(), crystal.au[0], 0, InspectorPage::AsymmetricUnitAtom},
        {"a unit-cell atom", structure.get(), crystal.uc[0], 0, InspectorPage::UnitCellAtom},
        {"a bond (its tab not built yet)", structure.get(), bond, 0, InspectorPage::Bond},
        {"a live entity of no kind", structure.get(), orphan, 0, InspectorPage::UnknownKind},
        {"an atom type", structure.get(), 8, 4, InspectorPage::AtomType},
        {"the styles", structure.get(), 0, 1, InspectorPage::Styles},
        {"target 7", structure.get(), 0, 7, InspectorPage::UnknownTarget},
    };
    for (const Case& c : cases) EXPECT_EQ(inspectorPageFor(c.structure, c.entity, c.target), c.page) << c.name;

    // In the window: no structure says so, an atom draws its tab, a deleted one falls back.
    frame();
    EXPECT_EQ(layer->lastPage, InspectorPage::Structure) << "follows the current structure";
    layer->inspect(structure, crystal.atoms[2], 0);
    frame();
    EXPECT_EQ(layer->lastPage, InspectorPage::Atom);
    EXPECT_EQ(layer->atomTab.entity, crystal.atoms[2]) << "the tab was loaded for the atom";
    {
        // The atom is destroyed directly in the registry, without telling the layer, so the next
        // frame has to notice by itself. The block releases the exclusive lock before that frame
        // runs.
        std::unique_lock lock(structure->registryMutex);
        structure->registry.destroy(toEntity(crystal.atoms[2]));
    }
    frame();
    EXPECT_EQ(layer->lastPage, InspectorPage::Structure);
    EXPECT_EQ(layer->entity, kNullEntity) << "a dead entity is not kept";
}

TEST_F(InspectorTest, TheEntityListNamesTheInspectedEntryAndTheRestOnlyWhenShown) {
    // The list is made again after every inspect and history move: with 10^5 atoms, naming
    // every entry each time held up the frame, so the closed list names the shown one alone.
    const EntityList listed = structure->entityLists.copy(&EntityListCache::atoms);
    ASSERT_EQ(listed.size(), 4u);
    // The order 2, 0, 3 moves both back and forward, so a label left over from the previous
    // inspection would show up. The braces give all three values one type, which the initializer
    // list needs.
    for (const std::size_t at : {std::size_t{2}, std::size_t{0}, std::size_t{3}}) {
        layer->inspect(structure, listed[at], 0);
        frame();
        const AtomEntityTab& tab = layer->atomTab;
        ASSERT_EQ(tab.entries.size(), listed.size());
        // The number in the label is the list position plus one, so index 2 ends in "##Entry3".
        // ImGui hides what follows "##" but still uses it for the widget's id.
        EXPECT_EQ(tab.selectedEntryLabel,
                  EntityHandle(structure.get(), listed[at]).name() + "##Entry" + std::to_string(at + 1))
            << "atom " << at;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(tab.entries[i].entity, listed[i]);
            // Exactly one entry has a label, the inspected one; the others keep their entity id
            // and an empty text.
            EXPECT_EQ(tab.entries[i].label.empty(), i != at) << "entry " << i << ", atom " << at << " inspected";
        }
    }
    // A name changed meanwhile shows once the atom is inspected again.
    EntityHandle(structure.get(), listed[0]).setName("Fe9");
    // Inspecting the same atom again must renew the label too, although neither the entity nor the
    // list has changed.
    layer->inspect(structure, listed[0], 0);
    frame();
    EXPECT_EQ(layer->atomTab.selectedEntryLabel, "Fe9##Entry1");
}

TEST_F(InspectorTest, WithoutAStructureOnlyTheEmptyMessageShows) {
    StructureList empty;
    // A second layer with its own empty list leaves the fixture's layer and structure out of this
    // test. It shares the stack, whose tiled layout has to be drawn before the layer in the same
    // frame.
    ImGuiLayerInspector lonely(&stack, &empty);
    ui.frame([&] {
        stack.tiledLayout.drawHost(ImVec2(0, 0), ImVec2(1280, 800), 1.0f);
        lonely.onImGuiRender();
    });
    EXPECT_EQ(lonely.lastPage, InspectorPage::NoStructure);
}

TEST(PropertyRowTest, FlagsFollowLoadEditCommitAndUndo) {
    Structure s(nullptr, kNoDefaultView | kNoDefaultLights);
    int loads = 0, commits = 0, reverts = 0;
    bool edit = false;
    using Row = ValuePropertyRow<float>;
    // The four callbacks are load, draw, commit and revert, in this order. They capture the
    // counters and the edit switch by reference, so the test can turn on an edit later without
    // building another row.
    Row row(
        "Radius", "objRadius", [&](Row& r, Structure&, std::uint32_t) { r.savedValue = 1.5f, ++loads; },
        [&](Row& r, Structure&, std::uint32_t) {
            // Stands in for a widget the user has changed: a draw with edit set leaves both flags
            // on, a draw without it touches nothing.
            if (edit) r.modified = r.dirty = true;
        },
        [&](Row&, Structure&, std::uint32_t) { ++commits; },
        [&](Row& r, Structure&, std::uint32_t) {
            // The callback sets only dirty. That modified is off after a revert is therefore the
            // work of the row's own revert().
            ++reverts;
            r.dirty = true;
        },
        "The displayed radius of the atom.", "inputRadius", true, true, false);
    // Both flags are raised by hand, so that the load has something to clear.
    row.modified = row.dirty = true;
    row.load(s, 0);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(row.modified);
    EXPECT_FALSE(row.dirty) << "a load drops a pending commit";
    // With dirty off, commit() returns false and does not call the callback, so the counter stays
    // at 0.
    EXPECT_FALSE(row.commit(s, 0));
    EXPECT_EQ(commits, 0);

    ImGuiTestContext ui;
    edit = true;
    ui.frame([&] { ImGuiTestContext::inWindow("Tab", ImVec2(0, 0), ImVec2(400, 200), [&] { row.draw(s, 0); }); });
    EXPECT_TRUE(row.modified);
    EXPECT_TRUE(row.dirty);
    // A commit clears dirty but leaves modified. The two flags answer different questions: whether
    // a value still has to be passed on, and whether there is something to undo.
    EXPECT_TRUE(row.commit(s, 0));
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(row.dirty);
    EXPECT_TRUE(row.modified) << "the undo button stays";

    // Undo: the loaded value back, and the commit of the same frame passes it on.
    row.revert(s, 0);
    EXPECT_EQ(reverts, 1);
    EXPECT_FALSE(row.modified);
    EXPECT_TRUE(row.dirty);
    // The revert made the row dirty again, so the restored value is passed on like any edit and
    // the count goes from 1 to 2.
    EXPECT_TRUE(row.commit(s, 0));
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(row.savedValue, 1.5f) << "only a load changes the saved value";
}

TEST(PropertyRowTest, ValuesStartAfterTheWidestLabelOfTheWindow) {
    Structure s(nullptr, kNoDefaultView | kNoDefaultLights);
    using Row = ValuePropertyRow<float>;
    // Each row's draw callback stores here the x position at which its value would start. The
    // index is captured by value because it is a parameter that is gone once makeRow returns.
    std::vector<float> valueX(2, 0.0f);
    const auto makeRow = [&](const char* label, std::size_t index) {
        return Row(
            label, label, [](Row&, Structure&, std::uint32_t) {},
            [&valueX, index](Row&, Structure&, std::uint32_t) { valueX[index] = ImGui::GetCursorPosX(); },
            [](Row&, Structure&, std::uint32_t) {}, [](Row&, Structure&, std::uint32_t) {}, "", label, true, true,
            false);
    };
    Row shortRow = makeRow("X", 0);
    Row longRow = makeRow("Hybridization of the atom", 1);
    ImGuiTestContext ui;
    // The two widths aim at both branches below: 0.35 of the width is 315 at 900 and 119 at 340.
    // Which branch runs is decided by the measured label width, so the test does not depend on one
    // font.
    for (const float width : {900.0f, 340.0f}) {
        float labelWidth = 0.0f;
        // The short row is drawn before the long one, so in a first frame it can't yet know the
        // widest label. The positions and the label width keep what the last frame wrote.
        ui.frames(0.05f, [&] {
            labelWidth = ImGui::CalcTextSize("Hybridization of the atom").x;
            ImGuiTestContext::inWindow("Tab", ImVec2(0, 0), ImVec2(width, 200), [&] {
                shortRow.draw(s, 0);
                longRow.draw(s, 0);
            });
        });
        EXPECT_EQ(valueX[0], valueX[1]) << "one value column at width " << width;
        if (labelWidth < 0.35f * width) {
            // A label that fits leaves the column at 35 % of the width inside the window padding.
            // With a padding of 8, a width of 900 gives 0.35 * 884 = 309.4; the tolerance is two
            // item spacings.
            EXPECT_NEAR(valueX[0], 0.35f * (width - 2.0f * ImGui::GetStyle().WindowPadding.x),
                        2.0f * ImGui::GetStyle().ItemSpacing.x);
        } else {
            // A label wider than that share pushes the column to the right, and the short row
            // moves with it, as the equality above demands.
            EXPECT_GT(valueX[1], ImGui::GetStyle().WindowPadding.x + labelWidth) << "the long label is not covered";
        }
    }
}

// The style row's three buttons in the Inspector's tile at 100, 125 and 150 %: Apply… is
// never narrower than its word, and the three stay inside the tile.
TEST(PropertyRowTest, TheStyleRowsApplyButtonHoldsItsWordAtEveryScale) {
    Structure structure(nullptr, kNoDefaultView | kNoDefaultLights);
    // Each scale gets a new ImGui context, so no style or window state carries over from the scale
    // before.
    for (const float scale : {1.0f, 1.25f, 1.5f}) {
        SCOPED_TRACE(scale);
        uitest::ImGuiTestContext ui;
        // GTEST_SKIP returns from the whole test, so the remaining scales are not tried either.
        if (!uitest::useProgramLook(scale)) GTEST_SKIP() << "the program's fonts are not staged";
        const auto none = [](StylePropertyRow&, Structure&, std::uint32_t) {};
        StylePropertyRow row("Style", "objStyle", none, none, none, none, "##apply", "", "", true, true);
        const float tile = 270.0f;
        ImGuiID applyId = 0;
        float top = 0.0f;
        auto body = [&] {
            uitest::ImGuiTestContext::inWindow("Inspector", ImVec2(0, 0), ImVec2(tile, 300), [&] {
                top = ImGui::GetCursorScreenPos().y;
                row.draw(structure, 0);
                // An ImGui id depends on the window's id stack, so it has to be computed inside
                // the window. It is kept to recognise the button later by what is hovered.
                applyId = ImGui::GetID("Apply\u2026");
            });
        };
        // Some frames go by before measuring, so that sizes which depend on the previous frame
        // have settled.
        for (int i = 0; i < 3; ++i) ui.frame(body);
        // An end below the start means "not found". The loop stops at the first line that yields a
        // real span, and the assertion after it fails if none does.
        std::pair<float, float> span{0.0f, -1.0f};
        // The button may stand on the row's first line or be wrapped onto a second, so both are
        // probed.
        for (int line = 0; line < 2 && span.second < span.first; ++line) {
            const float y = top + (static_cast<float>(line) + 0.5f) * ImGui::GetFrameHeight() +
                            static_cast<float>(line) * ImGui::GetStyle().ItemSpacing.y;
            span = uitest::hoveredSpan(ui, body, applyId, y, tile);
        }
        ASSERT_LE(span.first, span.second) << "Apply… is drawn";
        // Both ends of the span are hovered pixels, hence the + 1: from 100 to 149 the button is
        // 50 wide. It has to hold the word and the frame padding on both sides.
        EXPECT_GE(span.second - span.first + 1.0f,
                  ImGui::CalcTextSize("Apply\u2026").x + 2.0f * ImGui::GetStyle().FramePadding.x);
        EXPECT_LT(span.second, tile) << "inside the tile";
    }
}

TEST(PropertyRowTest, SectionsAreUpperCasedAndEntriesFollowTheIds) {
    Structure s(nullptr, kNoDefaultView | kNoDefaultLights);
    EXPECT_EQ(upperCasedSectionName("d-Spacing Calculator"), "D-SPACING CALCULATOR");
    AtomEntityTab tab;
    const std::uint32_t a = s.atomManager.create(6, {0, 0, 0}, "C1").entity;
    const std::uint32_t b = s.atomManager.create(6, {1, 0, 0}, "C1").entity;
    // The entries are built from the ids passed in, in their order, and the position number in the
    // label keeps the two atoms named "C1" apart as ImGui widgets.
    tab.rebuildEntries(s, {a, b});
    ASSERT_EQ(tab.entries.size(), 2u);
    EXPECT_EQ(tab.entries[0].label, "C1##Entry1");
    EXPECT_EQ(tab.entries[1].label, "C1##Entry2") << "equal names stay apart";
    // A delete and a create keep the count: the ids differ, so the list is rebuilt.
    const std::uint32_t c = s.atomManager.create(8, {2, 0, 0}, "O1").entity;
    // The structure holds three atoms by now, but only the ids passed in are compared with the
    // entries. {a, c} has the same length as {a, b}, so a check of the count alone would miss the
    // change.
    EXPECT_TRUE(tab.entriesMatch({a, b}));
    EXPECT_FALSE(tab.entriesMatch({a, c}));
}

TEST_F(InspectorTest, TheNameRowClearedToNothingRemovesTheName) {
    AtomEntityTab& tab = layer->atomTab;
    const std::uint32_t atom = crystal.atoms[0];
    // Loading the atom fills savedText, which the revert further down writes back.
    tab.setEntity(*structure, atom);
    auto& name = row<TextPropertyRow>(tab, "objName");
    EXPECT_EQ(name.savedText, "Fe1");
    // An empty text removes the name from the atom instead of storing "". The row still holds
    // "Fe1" as its saved text, so undo can bring the name back.
    applyNameEdit(name, *structure, atom, "");
    EXPECT_FALSE(EntityHandle(structure.get(), atom).hasName()) << "no empty name is stored";
    name.revert(*structure, atom);
    EXPECT_EQ(EntityHandle(structure.get(), atom).name(), "Fe1");
    EXPECT_FALSE(name.modified);
}

TEST(AtomTabTest, EditsAreClampedAsTheyAreWritten) {
    StructureCallbacks callbacks;
    // Supplies the element masses behind the mass checks below, 15.999 for oxygen.
    callbacks.elementMass = uitest::testElementMass;
    Structure s(&callbacks, kNoDefaultView | kNoDefaultLights);
    const std::uint32_t atom = s.atomManager.create(8, {0, 0, 0}, "O1").entity;
    AtomEntityTab tab;
    tab.setEntity(s, atom);
    // The change functions need a row only to set its flags, so one row serves for all properties
    // here.
    PropertyRow& any = *tab.sectionRows[1][0];
    // The argument is a default-made component that only names the type to read. The shared lock
    // ends with each call, before the next change function runs.
    auto read = [&](auto member) {
        std::shared_lock lock(s.registryMutex);
        return s.registry.get<decltype(member)>(toEntity(atom)).value;
    };
    // The limits are those of a signed 8-bit number. The value has to be clamped before it is
    // narrowed: 200 would otherwise wrap to -56 and -200 to 56.
    changeOxidationState(any, s, atom, 200, nullptr);
    EXPECT_EQ(read(Scene::OxidationStateComponent{}), 127);
    changeOxidationState(any, s, atom, -200, nullptr);
    EXPECT_EQ(read(Scene::OxidationStateComponent{}), -128);
    changeOccupancy(any, s, atom, 1.5f);
    EXPECT_EQ(read(Scene::OccupancyComponent{}), 1.0f);
    changeOccupancy(any, s, atom, -0.2f);
    EXPECT_EQ(read(Scene::OccupancyComponent{}), 0.0f);
    // 12 is cut to 8, and the mass uses the clamped count: 15.999 + 8 * 1.008 = 24.063.
    changeHydrogens(any, s, atom, 12);
    EXPECT_EQ(read(Scene::AttachedHydrogenComponent{}), 8);
    EXPECT_NEAR(read(Scene::MassComponent{}), 15.999 + 8 * 1.008, 1e-4) << "the mass follows the hydrogens";
    // Switching the hydrogens off takes their share out of the mass again.
    enableProperty(any, s, atom, AtomProperty::Hydrogens, false);
    EXPECT_NEAR(read(Scene::MassComponent{}), 15.999, 1e-4);
    changeAtomRadius(any, s, atom, 20000.0f);
    EXPECT_EQ(read(Scene::AtomRadiusComponent{}), 10000.0);
    // The list position and the stored code differ: item 3 is written as 5. In the other direction
    // a code without an item of its own, such as 4, falls back to item 9.
    changeHybridization(any, s, atom, 3);
    EXPECT_EQ(read(Scene::AtomHybridizationComponent{}), 5) << "sp3 is stored as 5";
    EXPECT_EQ(hybridizationItemOfCode(4), 9) << "code 4 shows Unspecified";
    EXPECT_TRUE(any.modified);
    EXPECT_TRUE(any.dirty);
}

TEST_F(InspectorTest, AColourOnAnAsymmetricUnitAtomReachesItsCopiesAndUndoRestoresThem) {
    // The base entry a load pushes.
    runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 0, 0, 1}, 0.0);
    // Read from atoms[2], but also compared with uc[0] and atoms[1] after the undo, so both sites
    // have to start with the same colour.
    const Scene::Color before = uitest::colorOf(*structure, crystal.atoms[2]);
    const Scene::Color red{1.0f, 0.0f, 0.0f, 1.0f};

    layer->inspect(structure, crystal.au[0], 0);
    frame();
    ASSERT_EQ(layer->lastPage, InspectorPage::AsymmetricUnitAtom);
    auto& color = row<ValuePropertyRow<Scene::Color>>(layer->auAtomTab, "objColor");
    changeAtomColor(color, *structure, crystal.au[0], red);
    // Called directly, the commit hands the colour to the copies but asks for no undo step; the
    // single push counted further down comes from the frame.
    EXPECT_TRUE(layer->auAtomTab.commitAll(*structure, crystal.au[0]));
    for (std::uint32_t e : {crystal.uc[0], crystal.uc[1], crystal.atoms[0], crystal.atoms[1]})
        EXPECT_EQ(uitest::colorOf(*structure, e), red) << "every copy with the serial follows";
    for (std::uint32_t e : {crystal.uc[2], crystal.atoms[2]})
        EXPECT_EQ(uitest::colorOf(*structure, e), before) << "another serial's copies stay";

    // The same edit through the window: one whole-scene entry, the file marked modified.
    changeAtomColor(color, *structure, crystal.au[0], red);
    // The edit above made the row dirty again, so the next frame commits it and the history grows
    // by exactly one entry.
    const std::size_t entries = structure->undoHistory.entryCount();
    frame();
    ASSERT_EQ(undo.pushes.size(), 1u);
    EXPECT_EQ(undo.pushes[0].kind, static_cast<std::uint16_t>(SnapshotKind::WholeScene));
    EXPECT_EQ(structure->undoHistory.entryCount(), entries + 1);
    EXPECT_EQ(structure->sceneContext()->modified, 1) << "an Inspector edit marks the document modified";
    EXPECT_TRUE(anyFileUnsaved(list)) << "closing now asks to save";

    // The base entry was pushed before either edit, so this one undo goes back past both of them
    // to the first colour.
    ASSERT_TRUE(structure->undoHistory.undo());
    updateStructure(*structure);
    for (std::uint32_t e : {crystal.uc[0], crystal.atoms[1]}) EXPECT_EQ(uitest::colorOf(*structure, e), before);
}

// "Apply… All Atoms" is recorded as the atoms' styles alone, and one Undo brings back the
// whole document as it was, copies reading their sites' values again.
TEST_F(InspectorTest, AnAppliedAtomStyleIsOneAtomStyleEntryThatUndoTakesBackWhole) {
    const std::uint32_t source = crystal.atoms[2];
    {
        // The source turns green before the base entry is pushed, so its colour belongs to the
        // state that undo must restore; only the other atoms change when the style is applied.
        std::unique_lock lock(structure->registryMutex);
        structure->registry.patch<Scene::ColorComponent>(toEntity(source), [](auto& c) { c.value = {0, 1, 0, 1}; });
    }
    // Writes the whole scene into bytes, so that two states can be compared completely. The redraw
    // request is cleared first, because it may differ between two moments without the document
    // having changed.
    const auto dump = [this] {
        structure->sceneContext()->redrawRequested = 0;
        std::vector<std::uint8_t> out;
        std::shared_lock lock(structure->registryMutex);
        structure->undoHistory.writeSnapshot(static_cast<std::uint16_t>(SnapshotKind::WholeScene), out);
        return out;
    };
    // Counts the entities that hold a colour of their own. Equal colours would not be enough after
    // the undo: an atom that took its colour from its site must have lost the component it was
    // given.
    const auto ownColours = [this] {
        std::shared_lock lock(structure->registryMutex);
        return structure->registry.find<Scene::ColorComponent>()->size();
    };
    runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 0, 0, 1}, 0.0);
    const std::vector<std::uint8_t> before = dump();
    const std::size_t coloursBefore = ownColours();

    layer->inspect(structure, source, 0);
    frame();
    auto& style = row<StylePropertyRow>(layer->atomTab, "objAtomStyle");
    // Applies the style without the popup, so the row knows nothing of it until dirty is set by
    // hand and the next frame commits.
    ASSERT_TRUE(applyAtomStyleTo(*structure, source, atomStyleTargets(AtomTabKind::Atom, ApplyTarget::AllAtoms, *structure, source)));
    style.dirty = true;  // as the popup leaves it
    frame();
    ASSERT_EQ(undo.pushes.size(), 1u);
    EXPECT_EQ(undo.pushes[0].kind, static_cast<std::uint16_t>(SnapshotKind::AtomStyles));
    for (std::uint32_t e : crystal.atoms) EXPECT_EQ(uitest::colorOf(*structure, e), (Scene::Color{0, 1, 0, 1}));
    EXPECT_EQ(structure->sceneContext()->modified, 1);

    ASSERT_TRUE(structure->undoHistory.undo());
    EXPECT_EQ(structure->undoHistory.lastAppliedKind, static_cast<std::uint16_t>(SnapshotKind::AtomStyles));
    // Compares the two states byte by byte, so anything the style entry failed to restore would
    // show here.
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(ownColours(), coloursBefore) << "the copies share their sites' colours again";
    ASSERT_TRUE(structure->undoHistory.redo());
    for (std::uint32_t e : crystal.atoms) EXPECT_EQ(uitest::colorOf(*structure, e), (Scene::Color{0, 1, 0, 1}));
}

TEST_F(InspectorTest, AUnitCellAtomPassesItsValueToItsAtomsOnly) {
    auto& color = row<ValuePropertyRow<Scene::Color>>(layer->ucAtomTab, "objColor");
    const Scene::Color blue{0.0f, 0.0f, 1.0f, 1.0f};
    const Scene::Color before = uitest::colorOf(*structure, crystal.atoms[0]);
    layer->ucAtomTab.setEntity(*structure, crystal.uc[1]);
    changeAtomColor(color, *structure, crystal.uc[1], blue);
    {
        // Drops what loading and editing have reported so far, leaving only the changes of the
        // commit to be checked. The scope matters: the same mutex is locked again below, and a
        // thread must not lock a mutex it already holds.
        std::lock_guard lock(structure->entityLists.updateMutex);
        structure->entityLists.change.clear();
    }
    layer->ucAtomTab.commitAll(*structure, crystal.uc[1]);
    // The value goes from uc[1] down to its own atom alone; atoms[0] and uc[0] share the site but
    // keep their colour.
    EXPECT_EQ(uitest::colorOf(*structure, crystal.atoms[1]), blue);
    EXPECT_EQ(uitest::colorOf(*structure, crystal.atoms[0]), before);
    EXPECT_EQ(uitest::colorOf(*structure, crystal.uc[0]), before);

    // The views learn that only what those atoms are drawn with changed.
    std::lock_guard lock(structure->entityLists.updateMutex);
    // A reference into the shared change record, so the lock taken above is held until the test
    // ends.
    const SceneChange& change = structure->entityLists.change;
    EXPECT_EQ(change.kinds, ChangedKind::Atoms);
    EXPECT_EQ(change.aspects, ChangedAspect::Appearance);
    const std::vector<std::uint32_t> named(change.namedEntities().begin(), change.namedEntities().end());
    EXPECT_NE(std::find(named.begin(), named.end(), crystal.atoms[1]), named.end());
    EXPECT_EQ(std::find(named.begin(), named.end(), crystal.atoms[0]), named.end());
}

TEST_F(InspectorTest, AStylePasteOfWrongTypesOrTooLongChangesNothing) {
    // The clipboard used further down needs a running QGuiApplication.
    uitest::offscreenApplication();
    const std::uint32_t atom = crystal.atoms[0];
    const Scene::Color before = uitest::colorOf(*structure, atom);
    // Valid JSON with a valid colour, so only its length can be the reason to refuse it: the
    // padding alone has 1024 characters.
    const std::string tooLong = R"({"atomStyle":{"color":[0,1,0,1]},"pad":")" + std::string(1024, 'x') + "\"}";
    // Several texts hold a good green before a field of the wrong type. The atom must keep its
    // colour even then, so everything has to be checked before anything is written.
    const char* wrong[] = {
        R"({"atomStyle":{"color":"red"}})",
        R"({"atomStyle":{"color":[0,1,0,1],"radius":"big"}})",
        R"({"atomStyle":{"color":[0,1,0,1],"lighting":1}})",
        R"({"atomStyle":{"color":[0,1,0,1],"style":[2]}})",
        R"({"atomStyle":[1,2,3]})",
        R"({"bondStyle":{}})",
        "not json",
    };
    for (const char* text : wrong) {
        EXPECT_FALSE(pasteAtomStyleText(AtomTabKind::Atom, *structure, atom, text)) << text;
        EXPECT_EQ(uitest::colorOf(*structure, atom), before) << text;
    }
    EXPECT_FALSE(pasteAtomStyleText(AtomTabKind::Atom, *structure, atom, tooLong)) << "1025 units and more";
    EXPECT_FALSE(pasteAtomStyleText(AtomTabKind::UnitCell, *structure, atom, R"({"atomStyle":{"color":[0,1,0,1]}})"))
        << "an atom of another kind";

    // Through the clipboard: a copy pastes onto another atom, its commit records the edit.
    layer->inspect(structure, crystal.atoms[2], 0);
    frame();
    auto& style = row<StylePropertyRow>(layer->atomTab, "objAtomStyle");
    {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.patch<Scene::ColorComponent>(toEntity(crystal.atoms[2]),
                                                         [](auto& c) { c.value = {0, 1, 0, 1}; });
    }
    // The copy and paste callbacks are called as the buttons would call them, with the clipboard
    // between them as the only link.
    style.onCopy(style, *structure, crystal.atoms[2]);
    EXPECT_NE(QGuiApplication::clipboard()->text().indexOf("atomStyle"), -1);
    style.onPaste(style, *structure, atom);
    EXPECT_EQ(uitest::colorOf(*structure, atom), (Scene::Color{0, 1, 0, 1}));
    EXPECT_TRUE(style.dirty);
    QGuiApplication::clipboard()->setText(QString::fromStdString(tooLong));
    // The earlier paste left dirty on; it is cleared so that the flag tells whether this paste did
    // anything.
    style.dirty = false;
    style.onPaste(style, *structure, crystal.atoms[1]);
    EXPECT_FALSE(style.dirty) << "a text over 1024 UTF-16 units is ignored";
}

TEST_F(InspectorTest, ApplyTargetsFollowTheTabKind) {
    // The source itself is left out: one of two asymmetric-unit atoms remains, plus four unit-cell
    // atoms and four atoms, 9 in all.
    const auto all = atomStyleTargets(AtomTabKind::AsymmetricUnit, ApplyTarget::AllAtoms, *structure, crystal.au[0]);
    EXPECT_EQ(all.size(), 1u + 4u + 4u) << "the other asymmetric-unit atom, every unit-cell atom and atom";
    // From a unit-cell atom the targets are its own level and the atoms below it. The
    // asymmetric-unit atom au[0] is iron as well but is not among them.
    const auto sameElement = atomStyleTargets(AtomTabKind::UnitCell, ApplyTarget::SameElement, *structure, crystal.uc[0]);
    EXPECT_EQ(sameElement, (std::vector<std::uint32_t>{crystal.uc[1], crystal.atoms[0], crystal.atoms[1]}));
    const auto copies = atomStyleTargets(AtomTabKind::Atom, ApplyTarget::SymmetryEquivalent, *structure, crystal.atoms[2]);
    EXPECT_EQ(copies, (std::vector<std::uint32_t>{crystal.atoms[3]}));
    // Nothing is selected in the fixture, so the list is empty and does not fall back to the
    // source atom.
    EXPECT_TRUE(atomStyleTargets(AtomTabKind::Atom, ApplyTarget::Selected, *structure, crystal.atoms[0]).empty());
}

TEST_F(InspectorTest, TheAtomTypeTabShowsTheElementAndItsCounts) {
    // For this target the entity argument is an atomic number, not an entity id.
    layer->inspect(structure, 8, InspectTarget::AtomType);
    frame();
    ASSERT_EQ(layer->lastPage, InspectorPage::AtomType);
    AtomTypeEntityTab& tab = layer->atomTypeTab;
    EXPECT_EQ(tab.valueText(*structure, "objEl"), "O (Oxygen, Z = 8)");
    EXPECT_EQ(tab.valueText(*structure, "objMass"), "15.999 u");
    // Oxygen is one site with two unit-cell atoms and two atoms, hence 1, 2 and 2.
    EXPECT_EQ(tab.valueText(*structure, "objInstAU"), "1");
    EXPECT_EQ(tab.valueText(*structure, "objInstUC"), "2");
    EXPECT_EQ(tab.valueText(*structure, "objInst"), "2");
    ASSERT_EQ(tab.entries.size(), 2u);
    EXPECT_EQ(tab.entries[0].label, "O##Entry1");
    EXPECT_EQ(tab.entries[1].label, "Fe##Entry2");
    // The texts are worked out from the tab's atomic number at each call, so setting it is enough;
    // 0 is shown as the dummy element.
    tab.atomicNumber = 0;
    EXPECT_EQ(tab.valueText(*structure, "objEl"), "Q (Dummy, Z = 0)");
}

// Looking at a view, the active one included, is no change of the document.
TEST_F(InspectorTest, InspectingTheActiveViewChangesNothing) {
    const std::uint32_t view = structure->viewManager.create().entity;
    structure->cameraManager.setActiveCamera(view);
    updateStructure(*structure);
    // Creating and activating the view is preparation, so its mark is cleared and only the
    // inspection can set it again.
    structure->sceneContext()->modified = 0;
    layer->inspect(structure, view, 0);
    // Several frames, because a row that wrongly became dirty while being drawn might commit only
    // in a later one.
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_EQ(layer->lastPage, InspectorPage::View);
    EXPECT_TRUE(undo.pushes.empty()) << "no undo step";
    EXPECT_EQ(structure->sceneContext()->modified, 0);
}

// What each toolbar button does to its entity, and the undo step it asks for: a change
// Save writes (visibility, lighting, a light's switch) or a selection.
TEST_F(InspectorTest, ToolbarButtonsChangeTheirEntityAndNameTheirUndoStep) {
    const std::uint32_t box = structure->boxManager.create().entity;
    const std::uint32_t surface = structure->surfaceManager.create().entity;
    const std::uint32_t light = structure->lightManager.create().entity;
    const std::uint32_t atom = crystal.atoms[0];
    updateStructure(*structure);
    // The second argument only carries the component type to look for; its value is not used.
    const auto has = [this](std::uint32_t e, auto tag) {
        std::shared_lock lock(structure->registryMutex);
        return structure->registry.contains<decltype(tag)>(toEntity(e));
    };
    const auto updateRequest = [this](std::uint32_t e) {
        std::shared_lock lock(structure->registryMutex);
        const auto* r = structure->registry.tryGet<Scene::UpdateRequestComponent>(toEntity(e));
        return r ? r->value : 0;
    };
    // A click returns the undo kind it asks for, changed tells whether the entity really shows the
    // effect, and an empty kind means that no undo step is wanted.
    struct Case {
        const char* name;
        std::function<ToolbarChange()> click;
        std::function<bool()> changed;
        std::optional<SnapshotKind> kind;
    };
    // The lambdas run only in the loop below, in table order and on the same structure. They hold
    // the ids by reference, which works because those outlive the table.
    const Case cases[] = {
        {"atom visibility", [&] { return toggleToolbarVisibility(ToolbarKind::Atom, *structure, atom); },
         [&] { return !has(atom, Scene::VisibleComponent{}); }, SnapshotKind::Visibility},
        {"atom lighting", [&] { return toggleToolbarLighting(ToolbarKind::Atom, *structure, atom); },
         [&] { return !has(atom, Scene::EnableLightingComponent{}); }, SnapshotKind::Lighting},
        {"atom selection", [&] { return toggleToolbarSelection(ToolbarKind::Atom, *structure, atom); },
         [&] { return has(atom, Scene::SelectedComponent{}); }, SnapshotKind::Selection},
        {"box visibility", [&] { return toggleToolbarVisibility(ToolbarKind::Box, *structure, box); },
         [&] { return !has(box, Scene::VisibleComponent{}); }, SnapshotKind::Visibility},
        {"surface visibility asks its buffers for an update",
         [&] { return toggleToolbarVisibility(ToolbarKind::Surface, *structure, surface); },
         [&] { return !has(surface, Scene::VisibleComponent{}) && (updateRequest(surface) & 2) != 0; },
         SnapshotKind::Visibility},
        {"light switch", [&] { return toggleLightEnabled(*structure, light); },
         [&] {
             std::shared_lock lock(structure->registryMutex);
             return structure->registry.get<Scene::LightDataComponent>(toEntity(light)).enabled == 0;
         },
         SnapshotKind::WholeScene},
        {"a dead entity changes nothing", [&] { return toggleToolbarVisibility(ToolbarKind::Box, *structure, kNullEntity); },
         [] { return true; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The click has to come before changed(), which reads the state it leaves behind.
        const ToolbarChange change = c.click();
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(change.kind, c.kind);
    }
}

// A toolbar click on the light page goes through the one path of saved changes: one undo
// step, the document marked modified; a second click puts the light back.
TEST_F(InspectorTest, TheLightPageSwitchesItsLightAsOneUndoStep) {
    const std::uint32_t light = structure->lightManager.create().entity;
    updateStructure(*structure);
    // The base entry is pushed with the light on and past the recorder, so the recorder later
    // lists the click alone.
    runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 0, 0, 1}, 0.0);
    structure->sceneContext()->modified = 0;
    layer->inspect(structure, light, 0);
    frame();
    ASSERT_EQ(layer->lastPage, InspectorPage::Light);
    const ParentButton none = parentButtonFor(*structure, light);
    EXPECT_EQ(none.letter, 0) << "a light has no parent";
    // The toggle changes the light and names the undo kind, but records nothing. Marking the
    // document and pushing the step are left to recordDocumentEdit, which has to follow.
    EXPECT_EQ(toggleLightEnabled(*structure, light).kind, SnapshotKind::WholeScene);
    recordDocumentEdit(&mainWindow, structure, SnapshotKind::WholeScene);
    EXPECT_EQ(structure->sceneContext()->modified, 1);
    EXPECT_EQ(undo.kinds(), (std::vector<std::uint16_t>{0}));
    EXPECT_TRUE(structure->undoHistory.undo());
    std::shared_lock lock(structure->registryMutex);
    EXPECT_EQ(structure->registry.get<Scene::LightDataComponent>(toEntity(light)).enabled, 1u) << "undo lights it again";
}

// The go-to-parent letters by the parent's kind.
TEST_F(InspectorTest, TheParentButtonNamesTheParentsKind) {
    const std::uint32_t box = structure->boxManager.create().entity;
    const std::uint32_t view = structure->viewManager.create().entity;
    // A letter of 0 means that no button is drawn; the view and the null entity below both get it.
    EXPECT_EQ(parentButtonFor(*structure, crystal.atoms[0]).letter, 'A');
    EXPECT_STREQ(parentButtonFor(*structure, box).tooltip, "Go to parent box.");
    EXPECT_EQ(parentButtonFor(*structure, view).letter, 0) << "a view gets no button";
    EXPECT_EQ(parentButtonFor(*structure, kNullEntity).letter, 0);
}

// After Undo the rows read the document again: a value that is back shows no undo button.
TEST_F(InspectorTest, UndoLeavesNoStaleUndoButton) {
    const std::uint32_t atom = crystal.atoms[0];
    runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 0, 0, 1}, 0.0);
    layer->inspect(structure, atom, 0);
    frame();
    PropertyRow& name = row(layer->atomTab, "objName");
    // The name is set past the row, so the row's flag has to be raised by hand and the edit
    // recorded separately.
    EntityHandle(structure.get(), atom).setName("Renamed");
    name.modified = true;  // as the row's own edit leaves it
    recordDocumentEdit(&mainWindow, structure);
    // This frame comes after a recorded edit, not after an undo: the rows must not be loaded again
    // here, or the undo button would vanish right after the edit.
    frame();
    EXPECT_TRUE(name.modified) << "an edit keeps its undo button";
    ASSERT_TRUE(structure->undoHistory.undo());
    updateStructure(*structure);
    // The layer learns of the undo while drawing this frame and reloads its rows, which clears
    // modified.
    frame();
    EXPECT_EQ(EntityHandle(structure.get(), atom).name(), "Fe1");
    EXPECT_FALSE(row(layer->atomTab, "objName").modified) << "the value is back";
}

} // namespace
