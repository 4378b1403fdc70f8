#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"
#include "../inspector/SceneFixtures.h"

#include "appcore/StructureList.h"
#include "commands/UndoJobs.h"
#include "scene/components/BondComponents.h"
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

struct Recorder {
    std::vector<PushUndoSnapshotEvent> pushes;
    std::vector<InspectEntityEvent> inspections;
    void onPush(PushUndoSnapshotEvent& event) {
        pushes.push_back(event);
        runStructureJob(event, [&](Structure* s) { runPushUndoSnapshotJob(*s, event, 0.0); });
    }
    void onInspect(InspectEntityEvent& event) { inspections.push_back(event); }
};

// Tall enough that no row of the small fixtures is clipped away.
const ImVec2 kArea(1280.0f, 3000.0f);

class NavigatorTest : public ::testing::Test {
protected:
    NavigatorTest() {
        mainWindow.bus.sink<PushUndoSnapshotEvent>().connect<&Recorder::onPush>(recorder);
        mainWindow.bus.sink<InspectEntityEvent>().connect<&Recorder::onInspect>(recorder);
        navigator = std::make_unique<ImGuiLayerNavigator>(&stack, &list);
    }

    std::shared_ptr<Structure> addStructure() {
        std::shared_ptr<StructureFile> file =
            list.appendFile(list.createFile(std::filesystem::path("/data/test.cif"), 0)).lock();
        std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        file->openStructures->setActive(s);
        list.setActive(file, s);
        return s;
    }

    void frame() {
        ui.frame([this] {
            stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
            navigator->onImGuiRender();
        });
        mainWindow.flush();
    }

    SceneTreeSection* section(const std::string& idSuffix) {
        for (auto& s : navigator->sections) {
            const std::string& label = s->headerLabel;
            if (label.size() >= idSuffix.size() && label.compare(label.size() - idSuffix.size(), idSuffix.size(), idSuffix) == 0)
                return s.get();
        }
        return nullptr;
    }
    // Opens the header as a click would, and draws it open.
    SceneTreeSection* open(const std::string& idSuffix) {
        frame();
        SceneTreeSection* found = section(idSuffix);
        if (found == nullptr) return nullptr;
        found->headerWindow->DC.StateStorage->SetInt(found->headerId, 1);
        frame();
        return found;
    }
    std::vector<std::string> allLabels() {
        std::vector<std::string> labels;
        for (auto& s : navigator->sections)
            if (!s->headerLabel.empty()) labels.push_back(s->headerLabel);
        return labels;
    }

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
    EXPECT_EQ(navigator->sections.size(), 18u);
}

TEST_F(NavigatorTest, TheAtomsHeaderCountsItsAtomsAndTheFilterIsCaseSensitive) {
    std::shared_ptr<Structure> s = addStructure();
    for (const char* name : {"Fe1", "Fe2a", "fe3"}) s->atomManager.create(26, {0, 0, 0}, name);
    updateStructure(*s);
    SceneTreeSection* atoms = open("Atoms");
    ASSERT_NE(atoms, nullptr);
    EXPECT_EQ(atoms->headerLabel, fmt::format("Atoms (3)###Scene{:d}Atoms", s->sceneContext()->number));
    EXPECT_EQ(s->sceneContext()->number, 1u);
    EXPECT_EQ(atoms->rowTexts, (std::vector<std::string>{"Fe1", "Fe2a", "fe3"}));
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

TEST_F(NavigatorTest, ARowClickInspectsAndTheDeleteItemTagsTheAtomWithItsBonds) {
    std::shared_ptr<Structure> s = addStructure();
    const std::uint32_t a = s->atomManager.create(6, {0, 0, 0}, "C1").entity;
    const std::uint32_t b = s->atomManager.create(8, {1.2, 0, 0}, "O2").entity;
    const std::uint32_t bond = s->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    updateStructure(*s);
    runPushUndoSnapshotJob(*s, PushUndoSnapshotEvent{{s}, 0, 0, 1}, 0.0);
    const std::size_t entries = s->undoHistory.entryCount();
    frame(); // the navigator follows the current structure
    popupDelete(*navigator, *s, a);
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_TRUE(s->registry.contains<Scene::DeletedComponent>(toEntity(a)));
        EXPECT_TRUE(s->registry.contains<Scene::DeletedComponent>(toEntity(bond))) << "its bond goes with it";
        EXPECT_FALSE(s->registry.contains<Scene::DeletedComponent>(toEntity(b)));
    }
    ASSERT_EQ(recorder.pushes.size(), 1u);
    EXPECT_EQ(recorder.pushes[0].kind, static_cast<std::uint16_t>(SnapshotKind::WholeScene));
    EXPECT_EQ(s->undoHistory.entryCount(), entries + 1) << "one undo entry";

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
    for (const InspectEntityEvent& e : recorder.inspections) inspected = inspected || (e.entity == a && e.kind == 0);
    EXPECT_TRUE(inspected) << "a click on the C1 row inspects it";
}

TEST_F(NavigatorTest, TheLastUnitCellAtomFollowsItsAtoms) {
    std::shared_ptr<Structure> s = addStructure();
    const uitest::SmallCrystal crystal = uitest::buildSmallCrystal(*s);
    SceneTreeSection* cell = open("UnitCellAtoms");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->rowTexts.size(), 4u);
    DerivedStatesView states = unitCellStatesOf(*cell);
    ASSERT_NE(states.present, nullptr);
    ASSERT_GT(states.present->size(), 4u) << "room for the id of the last unit-cell atom";
    EXPECT_TRUE((*states.present)[4]);
    EXPECT_TRUE((*states.allVisible)[4]);
    EntityHandle(s.get(), crystal.atoms[3]).setVisible(false);
    updateStructure(*s);
    frame();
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
    EntityHandle(s.get(), s->bondManager.create(c, n, 1, BondCreateMode::Plain).entity).setName("C1-O2");
    {
        Scene::UnitCellContext cell(1, 5.0, 5.0, 5.0, 90.0, 90.0, 90.0);
        SymmetryOperation mirror;
        mirror.rotation = {0, -1, 0, -1, 0, 0, 0, 0, 1};
        SymmetryOperation threefold;
        threefold.rotation = {0, -1, 0, 1, -1, 0, 0, 0, 1};
        cell.operators = {mirror, threefold};
        cell.operatorTexts = {"-y, -x, z"}; // stored with hyphens: never matched by a dash
        std::unique_lock lock(s->registryMutex);
        *s->unitCellContext() = cell;
    }
    updateStructure(*s);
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
    const auto cell = [&](int column) {
        ImGuiTable* table = nullptr;
        for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = GImGui->Tables.TryGetMapData(i); t != nullptr && t->ColumnsCount == 4) table = t;
        return ImVec2(0.5f * (table->Columns[column].MinX + table->Columns[column].MaxX), atoms->rowPoints[0].y);
    };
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
    bool visible = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        frame();
    }
}

} // namespace
