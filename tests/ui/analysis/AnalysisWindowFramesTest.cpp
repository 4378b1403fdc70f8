// The analysis windows drawn headless, frame by frame, as a user sees and presses them.
#include "AnalysisWindowHarness.h"
#include "../DevicelessVulkanContext.h"
#include "../PopupRows.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/DocumentJobs.h"
#include "commands/JobFrame.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/BondComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/CellFilling.h"
#include "scene/operations/CreatePolyhedra.h"
#include "ui/analysis/AtomListWindow.h"
#include "ui/analysis/BondAngleListWindow.h"
#include "ui/analysis/BondListWindow.h"
#include "ui/analysis/BvsWindow.h"
#include "ui/analysis/CShMWindow.h"
#include "ui/analysis/PowderPatternWindow.h"
#include "ui/analysis/VsaWindow.h"
#include "ui/shell/TableFit.h"
#include "ui/shell/UiKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using uitest::AnalysisWindowHarness;
using uitest::ImGuiTestContext;
using Scene::Vec3d;

namespace {

std::shared_ptr<Structure> emptyStructure() { return scenetest::emptyStructure(&scenetest::elementCallbacks()); }

std::uint32_t addAtom(Structure& s, std::uint8_t z, Vec3d position, const std::string& name) {
    return s.atomManager.create(z, position, name).entity;
}

void addBonds(Structure& s, const std::vector<BondRequest>& bonds) {
    s.bondManager.createPlain(bonds);
    s.entityLists.markStructureChanged();
    updateStructure(s);
}

bool popupOpen() { return GImGui->OpenPopupStack.Size > 0; }

// The application the list windows read their structure from, for one test.
struct NonInteractive {
    NonInteractive() { qputenv("VEXORAL_NONINTERACTIVE", "1"); }
};
struct TestApp : NonInteractive {
    static char** argv() {
        static char arg0[] = "ui_tests";
        static char* args[] = {arg0, nullptr};
        return args;
    }
    AppContext app{1, argv()};
};

// A new file of one structure, made the current one.
std::shared_ptr<Structure> openCurrentStructure(AppContext& app, const char* path) {
    std::shared_ptr<StructureFile> file =
        app.structures.appendFile(app.structures.createFile(std::filesystem::path(path), 0)).lock();
    std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    file->openStructures->setActive(s);
    app.structures.setActive(file, s);
    return s;
}

// A file read from the test data, its first structure made the current one.
std::shared_ptr<Structure> openCurrentFile(AppContext& app, const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(VX_TEST_DATA_DIR) / name;
    std::shared_ptr<StructureFile> file = app.structures.appendFile(app.structures.createFile(path, 0)).lock();
    LoadResult result;
    FormatRegistry registry(false);
    loadStructureFile(result, registry, *file->openStructures, path.string(), {}, 0, false);
    std::shared_ptr<Structure> s = result.structures.empty() ? nullptr : result.structures.front().lock();
    if (!s) return nullptr;
    file->openStructures->setActive(s);
    app.structures.setActive(file, s);
    updateStructure(*s);
    return s;
}

// An atom alone sees every direction; its table is copied to the clipboard and offered for
// saving as the same text, which names the atom and the settings.
TEST(AnalysisWindowFramesTest, VsaCopiesAndSavesItsTable) {
    uitest::offscreenApplication();
    AnalysisWindowHarness h;
    auto s = emptyStructure();
    const std::uint32_t na = addAtom(*s, 11, {0, 0, 0}, "Na1");
    updateStructure(*s);
    auto* vsa = dynamic_cast<ImGuiLayerVSA*>(h.stack.findByType(LayerTypeId::VSA).get());
    ASSERT_NE(vsa, nullptr);
    vsa->inspect(s, na);
    ASSERT_TRUE(h.frameUntil(*vsa, [&] { return !vsa->calculator.clusters.empty(); }));
    const std::string expected = ImGuiLayerVSA::resultText(vsa->calculator, vsa->vsaPercent, "Na1", vsa->settings);
    ASSERT_FALSE(expected.empty());

    QGuiApplication::clipboard()->clear();
    const ImVec2 copy = h.lastRowItem(*vsa, ImGuiLayerVSA::kWindowName, "###copyVSA");
    ASSERT_GE(copy.x, 0.0f);
    h.click(*vsa, copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);

    const ImVec2 save = h.lastRowItem(*vsa, ImGuiLayerVSA::kWindowName, "###saveVSA");
    ASSERT_GT(save.x, copy.x);
    h.click(*vsa, save);
    ASSERT_EQ(h.saves.size(), 1u);
    EXPECT_EQ(uitest::savedText(h.saves[0]), expected);
    EXPECT_EQ(h.saves[0].nameFilters.value(0).toStdString(), "Text File (*.txt)");
    EXPECT_EQ(h.saves[0].notify, 1);

    // Buried under six touching neighbours nothing is visible: both buttons do nothing.
    for (const Vec3d p : {Vec3d{2.4, 0, 0}, Vec3d{-2.4, 0, 0}, Vec3d{0, 2.4, 0}, Vec3d{0, -2.4, 0}, Vec3d{0, 0, 2.4},
                          Vec3d{0, 0, -2.4}})
        addAtom(*s, 11, p, "Na");
    updateStructure(*s);
    vsa->inspect(s, na);
    ASSERT_TRUE(h.frameUntil(*vsa, [&] { return vsa->calculator.totalRays > 0; }));
    ASSERT_TRUE(vsa->calculator.clusters.empty());
    QGuiApplication::clipboard()->clear();
    h.click(*vsa, copy);
    h.click(*vsa, save);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(h.saves.size(), 1u);
}

TEST(AnalysisWindowFramesTest, PowderWindowOfANonPeriodicStructureSaysSo) {
    AnalysisWindowHarness h;
    ImGuiLayerPXRD pxrd(&h.stack);
    auto molecule = emptyStructure();
    addAtom(*molecule, 6, {0, 0, 0}, "C1");
    updateStructure(*molecule);
    pxrd.structure = molecule;
    h.frame(pxrd);
    EXPECT_NE(h.shownText(pxrd).find("This structure is non-periodic."), std::string::npos);
    EXPECT_FALSE(pxrd.haveResult);
}

// Fe with six O at 2 Å: OC-6 fits exactly, and the row's context menu adds the idealized
// polyhedron under the name the user reads in the Navigator.
TEST(AnalysisWindowFramesTest, CShMAddsTheIdealizedOctahedronOfAnIron) {
    AnalysisWindowHarness h;
    auto s = emptyStructure();
    const std::uint32_t fe = addAtom(*s, 26, {1, 1, 1}, "Fe1");
    std::vector<BondRequest> bonds;
    for (const Vec3d d : {Vec3d{2, 0, 0}, Vec3d{-2, 0, 0}, Vec3d{0, 2, 0}, Vec3d{0, -2, 0}, Vec3d{0, 0, 2}, Vec3d{0, 0, -2}})
        bonds.push_back({fe, addAtom(*s, 8, {1 + d[0], 1 + d[1], 1 + d[2]}, "O"), 1});
    updateStructure(*s);
    addBonds(*s, bonds);
    auto* cshm = dynamic_cast<ImGuiLayerCShM*>(h.stack.findByType(LayerTypeId::CShM).get());
    ASSERT_NE(cshm, nullptr);
    cshm->inspect(s, fe);
    ASSERT_TRUE(h.frameUntil(*cshm, [&] { return !cshm->results.empty(); }));
    EXPECT_EQ(shapeLabel(cshm->results[0].shape), "OC-6");
    EXPECT_EQ(cshm->donorSetText, "Fe: O6 (Oh)");
    const std::string shown = h.shownText(*cshm);
    EXPECT_NE(shown.find("OC-6"), std::string::npos);
    EXPECT_NE(shown.find("0.000"), std::string::npos);

    // Right-click down the table until the first row takes it.
    const ImGuiWindow* w = ImGuiTestContext::window(ImGuiLayerCShM::kWindowName);
    ASSERT_NE(w, nullptr);
    for (float y = w->InnerRect.Min.y + 2.0f; y < w->InnerRect.Max.y && cshm->popupRow != 1; y += 3.0f)
        h.click(*cshm, ImVec2(w->InnerRect.Min.x + 30.0f, y), ImGuiMouseButton_Right);
    ASSERT_EQ(cshm->popupRow, 1);
    ASSERT_TRUE(popupOpen());
    const ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    h.click(*cshm, uitest::rowCentre(*popup, 1));  // "Add Idealized Polyhedron…"
    updateStructure(*s);
    const std::vector<std::uint32_t> polyhedra = s->entityLists.copy(&EntityListCache::polyhedra);
    ASSERT_EQ(polyhedra.size(), 1u);
    EXPECT_EQ(EntityHandle(s.get(), polyhedra[0]).name(), "Polyhedron Fe1 (idealized OC-6)");
}

// Rutile filled over three cells each way: bond determination bonds each titanium to its
// two titanium neighbours along c (2.959 Å) besides its six oxygens, but its coordination
// in the analyses is the TiO6 octahedron: a bond valence sum near 4.07, OC-6 as the best
// shape, and six vertices for a polyhedron of its coordination sphere.
TEST(AnalysisWindowFramesTest, RutileTitaniumCoordinatesItsSixOxygens) {
    AnalysisWindowHarness h;
    OpenStructures list;
    FormatRegistry registry(false);
    LoadResult loaded;
    loadStructureFile(loaded, registry, list, std::string(VX_TEST_DATA_DIR) + "/io/cif/rutile.cif", {}, 0, false);
    ASSERT_EQ(loaded.status, LoadStatus::Ok) << loaded.errorText;
    const std::shared_ptr<Structure> s = loaded.structures.front().lock();
    ASSERT_TRUE(s);
    FillCellRange fill;
    fill.aMin = fill.bMin = fill.cMin = -1.0f;
    fill.aMax = fill.bMax = fill.cMax = 2.0f;
    ASSERT_TRUE(fill.execute(*s));
    updateStructure(*s);
    determineStructureBonds(*s, *s->bondDeterminationSettings(), 1, 1);
    // A titanium with all eight of its bonds drawn.
    std::uint32_t ti = 0xFFFFFFFFu;
    for (const std::uint32_t atom : s->entityLists.copy(&EntityListCache::atoms)) {
        if (AtomHandle(s.get(), atom).atomicNumber() == 22 && s->bondManager.bondsOfAtom(atom).size() == 8) ti = atom;
    }
    ASSERT_NE(ti, 0xFFFFFFFFu);

    auto* bvs = dynamic_cast<ImGuiLayerBVS*>(h.stack.findByType(LayerTypeId::BVS).get());
    ASSERT_NE(bvs, nullptr);
    bvs->settings = BvsRules::Settings{};  // O'Keeffe's R0, B = 0.37
    bvs->inspect(s, ti);
    h.frame(*bvs);
    ASSERT_EQ(bvs->result.rows.size(), 7u) << "six Ti-O bonds and the sum";
    EXPECT_NEAR(bvs->result.rows.back().s, 4.07, 0.02);

    auto* cshm = dynamic_cast<ImGuiLayerCShM*>(h.stack.findByType(LayerTypeId::CShM).get());
    ASSERT_NE(cshm, nullptr);
    cshm->inspect(s, ti);
    ASSERT_TRUE(h.frameUntil(*cshm, [&] { return !cshm->results.empty(); }));
    EXPECT_EQ(cshm->resultsCN, 6);
    EXPECT_EQ(shapeLabel(cshm->results[0].shape), "OC-6");

    runAddPolyhedronJob(*s, AddPolyhedronEvent{{s}, ti, 0}, JobFollowUps(StructureEvent{s}));
    CreatePolyhedra metals;  // every other titanium whose coordination is drawn whole
    metals.mode = 0;
    metals.execute(*s);
    updateStructure(*s);
    const std::vector<std::uint32_t> polyhedra = s->entityLists.copy(&EntityListCache::polyhedra);
    ASSERT_GE(polyhedra.size(), 2u);
    std::shared_lock lock(s->registryMutex);
    for (const std::uint32_t polyhedron : polyhedra) {
        const auto* hull = s->registry.tryGet<Scene::PolyhedronHullComponent>(toEntity(polyhedron));
        ASSERT_NE(hull, nullptr);
        EXPECT_EQ(hull->vertices.size(), 6u) << EntityHandle(s.get(), polyhedron).name();
    }
}

// Past 20,000 bonds the structure keeps no bond angles: the table is empty and its copy
// button opens nothing, where a small chain lists its angles and copies them.
TEST(AnalysisWindowFramesTest, BondAnglesOfMoreThanTwentyThousandBondsAreNotListed) {
    TestApp test;
    AppContext& app = test.app;
    AnalysisWindowHarness h;
    const std::shared_ptr<Structure> s = openCurrentStructure(app, "/data/chain.xyz");

    const auto chain = [&](std::size_t bondCount) {
        std::vector<std::uint32_t> atoms;
        for (std::size_t i = 0; i <= bondCount; ++i)
            atoms.push_back(addAtom(*s, 6, {1.5 * double(i % 1000), 3.0 * double(i / 1000), 0}, "C" + std::to_string(i + 1)));
        updateStructure(*s);
        std::vector<BondRequest> bonds;
        for (std::size_t i = 0; i < bondCount; ++i) bonds.push_back({atoms[i], atoms[i + 1], 1});
        addBonds(*s, bonds);
        s->bondAngleTable.rebuild();
    };
    auto* angles = dynamic_cast<ImGuiLayerBondAngles*>(h.stack.findByType(LayerTypeId::BondAngles).get());
    ASSERT_NE(angles, nullptr);
    const char* name = angles->windowName().c_str();

    chain(3);
    h.frame(*angles);
    h.frame(*angles);
    EXPECT_EQ(angles->rows.size(), 2u);
    ImVec2 copy(-1, -1);
    for (int row = 0; row < 6 && copy.x < 0; ++row) copy = h.itemOnRow(*angles, name, "###copyBondAngles", row);
    ASSERT_GE(copy.x, 0.0f);
    h.click(*angles, copy);
    EXPECT_TRUE(popupOpen());
    h.click(*angles, ImVec2(AnalysisWindowHarness::kArea.x - 2, AnalysisWindowHarness::kArea.y - 2));
    ASSERT_FALSE(popupOpen());

    chain(20001);
    {
        std::lock_guard lock(s->bondAngleTable.mutex);
        EXPECT_TRUE(s->bondAngleTable.rows.empty());
    }
    h.frame(*angles);
    EXPECT_TRUE(angles->rows.empty());
    h.click(*angles, copy);
    EXPECT_FALSE(popupOpen());
}

// Escape clears the selection of the list window that has the keyboard; Enter, whose key
// index is the one ImGuiKey_Escape names in 1.86, keeps it.
TEST(AnalysisWindowFramesTest, EscapeClearsAndEnterKeepsTheSelectionInEachListWindow) {
    TestApp test;
    AppContext& app = test.app;
    AnalysisWindowHarness h;
    setUiKeyMap(ImGui::GetIO());
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as in the program
    const std::shared_ptr<Structure> s = openCurrentStructure(app, "/data/water.xyz");
    const std::vector<std::uint32_t> atoms{addAtom(*s, 1, {0.76, 0.59, 0}, "H1"), addAtom(*s, 8, {0, 0, 0}, "O1"),
                                           addAtom(*s, 1, {-0.76, 0.59, 0}, "H2")};
    updateStructure(*s);
    addBonds(*s, {{atoms[0], atoms[1], 1}, {atoms[1], atoms[2], 1}});
    s->bondAngleTable.rebuild();
    std::vector<std::uint32_t> entities = atoms;
    for (const std::uint32_t bond : s->entityLists.bonds) entities.push_back(bond);
    ASSERT_EQ(entities.size(), 5u);
    const auto selectedCount = [&] {
        int n = 0;
        for (const std::uint32_t e : entities) n += EntityHandle(s.get(), e).isSelected() ? 1 : 0;
        return n;
    };

    // What stays selected after Escape: what the list does not list (the angles' list holds
    // the O vertex and the two bonds).
    const struct {
        std::int32_t type;
        int keptByEscape;
    } lists[] = {{LayerTypeId::Atoms, 2}, {LayerTypeId::Bonds, 3}, {LayerTypeId::BondAngles, 2}};
    for (const auto& [type, keptByEscape] : lists) {
        const std::shared_ptr<ImGuiLayer> layer = h.stack.findByType(type);
        ASSERT_NE(layer, nullptr);
        const auto* persistent = dynamic_cast<const PersistentLayer*>(layer.get());
        ASSERT_NE(persistent, nullptr);
        SCOPED_TRACE(persistent->windowName());
        for (const std::uint32_t e : entities) EntityHandle(s.get(), e).setSelected(true);
        updateStructure(*s);
        h.frame(*layer);
        h.frame(*layer);
        // The keyboard is in the list's table, as after a click on one of its rows.
        ImGuiWindow* window = ImGuiTestContext::window(persistent->windowName().c_str());
        ASSERT_NE(window, nullptr);
        ImGuiWindow* table = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->RootWindow == window && w != window && w->Active) table = w;
        ASSERT_NE(table, nullptr);
        ImGui::FocusWindow(table);
        const auto draw = [&] {
            h.stack.tiledLayout.drawHost(ImVec2(0, 0), AnalysisWindowHarness::kArea, 1.0f);
            layer->onImGuiRender();
        };
        h.ui.pressKey(static_cast<int>(UiKey::Enter), draw);
        h.frame(*layer);
        EXPECT_EQ(selectedCount(), 5) << "Enter keeps the selection";
        ImGui::FocusWindow(table);
        h.ui.pressKey(static_cast<int>(UiKey::Escape), draw);
        h.frame(*layer);
        EXPECT_EQ(selectedCount(), keptByEscape) << "Escape clears it";
    }
}

// A filtered list follows its source: atoms added or bonds restored show without the
// filter being typed again.
TEST(AnalysisWindowFramesTest, FilteredListsRebuildWhenTheDocumentChanges) {
    AnalysisWindowHarness h;
    std::shared_ptr<Structure> s = emptyStructure();
    std::vector<std::uint32_t> atoms{addAtom(*s, 22, {0, 0, 0}, "Ti1"), addAtom(*s, 8, {1.9, 0, 0}, "O1"),
                                     addAtom(*s, 8, {-1.9, 0, 0}, "O2")};
    auto* list = dynamic_cast<ImGuiLayerAtoms*>(h.stack.findByType(LayerTypeId::Atoms).get());
    ASSERT_NE(list, nullptr);
    list->filter = "Ti";
    list->rebuildRows(*s, atoms);
    EXPECT_EQ(list->rows.size(), 1u);
    atoms.push_back(addAtom(*s, 22, {0, 3, 0}, "Ti2"));
    list->rebuildRows(*s, atoms);
    EXPECT_EQ(list->rows.size(), 2u) << "a new Ti atom shows under the same filter";

    auto* bonds = dynamic_cast<ImGuiLayerBonds*>(h.stack.findByType(LayerTypeId::Bonds).get());
    ASSERT_NE(bonds, nullptr);
    addBonds(*s, {{atoms[0], atoms[1], 1}, {atoms[0], atoms[2], 1}});
    const std::vector<std::uint32_t> made = s->entityLists.bonds;
    ASSERT_EQ(made.size(), 2u);
    EntityHandle(s.get(), made[0]).setName("Ti1-O1");
    EntityHandle(s.get(), made[1]).setName("Ti1-O2");
    bonds->rebuildRows(*s, made);
    ASSERT_EQ(bonds->rows.size(), 2u);
    bonds->filter = "Ti";
    bonds->rebuildRows(*s, {});
    EXPECT_TRUE(bonds->rows.empty()) << "the bonds gone";
    bonds->rebuildRows(*s, made);
    EXPECT_EQ(bonds->rows.size(), 2u) << "and back, as after an undo";
}

// Sorted rows follow atoms that go and come (a delete and its Undo) as one sort of the
// new source gives them, also when a kept atom's name changed since the last sort.
TEST(AnalysisWindowFramesTest, SortedAtomRowsFollowAtomsThatGoAndComeAsOneSortGivesThem) {
    AnalysisWindowHarness h;
    std::shared_ptr<Structure> s = emptyStructure();
    const std::vector<std::string> names{"O7", "Ti2", "O1", "C9", "O1", "Ti1", "H3", "C2", "O4", "H8"};
    std::vector<std::uint32_t> atoms;
    for (std::size_t i = 0; i < names.size(); ++i)
        atoms.push_back(addAtom(*s, 8, {double(i % 3), -double(i), 0}, names[i]));
    auto* list = dynamic_cast<ImGuiLayerAtoms*>(h.stack.findByType(LayerTypeId::Atoms).get());
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* name;
        std::vector<AtomListRules::SortColumn> columns;
        std::vector<std::size_t> removed;  // indices into `atoms`
        std::size_t added;                 // new atoms appended to the source
        bool renamedBefore;                // a kept atom renamed after the sort
    };
    const std::vector<Case> cases = {
        {"atoms go, by name", {{0, true}}, {1, 4, 9}, 0, false},
        {"atoms come, by name descending", {{0, false}}, {}, 3, false},
        {"some go and some come, by x then name", {{1, true}, {0, true}}, {0, 5}, 2, false},
        {"the source order alone changes", {{0, true}}, {}, 0, false},
        {"one goes after a rename", {{0, true}}, {2}, 1, true},
        {"every atom goes", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->rowsDirty = true;
        list->rebuildRows(*s, atoms);
        list->sortRows(*s, c.columns, true);
        list->resortPending = false;
        std::vector<std::uint32_t> source;
        for (std::size_t i = 0; i < atoms.size(); ++i)
            if (std::find(c.removed.begin(), c.removed.end(), i) == c.removed.end()) source.push_back(atoms[i]);
        for (std::size_t k = 0; k < c.added; ++k)
            source.push_back(addAtom(*s, 8, {0, double(k), 1}, k % 2 ? "A" + std::to_string(k) : "Z" + std::to_string(k)));
        if (c.added == 0 && c.removed.empty()) std::reverse(source.begin(), source.end());
        if (c.renamedBefore) EntityHandle(s.get(), atoms[3]).setName("Zz");
        list->rebuildRows(*s, source);
        if (list->resortPending) list->sortRows(*s, c.columns, true);
        const std::vector<std::uint32_t> followed = list->rows;
        list->rowsDirty = true;
        list->rebuildRows(*s, source);
        list->sortRows(*s, c.columns, true);
        EXPECT_EQ(followed, list->rows);
        EXPECT_EQ(followed.size(), source.size());
    }
}

// The Atoms list filtered to titanium shows rutile's one atom at the cell's origin; after
// Fill Unit Cell it shows the nine Ti atoms of the filled cell, the filter untouched.
TEST(AnalysisWindowFramesTest, AFilteredAtomsListFollowsAFillOfTheCell) {
    TestApp test;
    AppContext& app = test.app;
    AnalysisWindowHarness h;
    const std::shared_ptr<Structure> s = openCurrentFile(app, "io/cif/rutile.cif");
    ASSERT_NE(s, nullptr);
    auto* list = dynamic_cast<ImGuiLayerAtoms*>(h.stack.findByType(LayerTypeId::Atoms).get());
    ASSERT_NE(list, nullptr);
    {  // Delete All Atoms, then a fill of the cell's origin alone: one titanium
        std::lock_guard lock(s->deletionQueue.mutex);
        s->deletionQueue.markDeleted(s->entityLists.copy(&EntityListCache::atoms));
    }
    updateStructureFrame(*s);  // as the next frame purges them
    FillCellRange origin;
    origin.aMax = origin.bMax = origin.cMax = 0.0f;
    ASSERT_TRUE(origin.execute(*s));
    updateStructure(*s);
    ASSERT_EQ(s->entityLists.copy(&EntityListCache::atoms).size(), 1u);
    list->settings.mode = 0;
    h.frame(*list);  // the list takes the current structure
    list->filter = "Ti";
    for (int i = 0; i < 3; ++i) h.frame(*list);
    EXPECT_EQ(list->rows.size(), 1u);

    FillCellRange fill;  // the range Fill Unit Cell asks for
    ASSERT_TRUE(fill.execute(*s));
    updateStructure(*s);
    ASSERT_EQ(s->entityLists.copy(&EntityListCache::atoms).size(), 15u);
    for (int i = 0; i < 3; ++i) h.frame(*list);
    EXPECT_EQ(list->filter, "Ti");
    EXPECT_EQ(list->rows.size(), 9u) << "eight corners and the centre";
}

// Every column of the Atoms, BVS and CShM tables, in their tiles of the default layout, is
// at least as wide as its header and as the widest text its cells showed, at 100, 125 and
// 150 % text size: a number is never cut (the table scrolls sideways instead).
TEST(AnalysisWindowFramesTest, TableColumnsHoldTheirTextsAtEachScale) {
    TestApp test;
    AppContext& app = test.app;
    AnalysisWindowHarness h;
    const std::shared_ptr<Structure> s = openCurrentStructure(app, "/data/fe.xyz");
    const std::uint32_t fe = addAtom(*s, 26, {0.123456, -0.047, 1.0}, "Fe1");
    std::vector<BondRequest> bonds;
    int n = 0;
    for (const Vec3d d : {Vec3d{2.013, 0, 0}, Vec3d{-1.987, 0, 0}, Vec3d{0, 2.1, 0}, Vec3d{0, -2.05, 0},
                          Vec3d{0, 0, 1.95}, Vec3d{0, 0.1, -2.2}})
        bonds.push_back({fe, addAtom(*s, 8, {0.123456 + d[0], -0.047 + d[1], 1.0 + d[2]}, "O" + std::to_string(++n)), 1});
    updateStructure(*s);
    addBonds(*s, bonds);
    auto* bvs = dynamic_cast<ImGuiLayerBVS*>(h.stack.findByType(LayerTypeId::BVS).get());
    auto* cshm = dynamic_cast<ImGuiLayerCShM*>(h.stack.findByType(LayerTypeId::CShM).get());
    auto* atomList = dynamic_cast<ImGuiLayerAtoms*>(h.stack.findByType(LayerTypeId::Atoms).get());
    ASSERT_TRUE(bvs && cshm && atomList);
    bvs->inspect(s, fe);
    cshm->inspect(s, fe);
    ASSERT_TRUE(h.frameUntil(*cshm, [&] { return !cshm->results.empty(); }));

    const struct {
        ImGuiLayer* layer;
        const char* window;
    } windows[] = {{atomList, "Atoms"}, {bvs, ImGuiLayerBVS::kWindowName}, {cshm, ImGuiLayerCShM::kWindowName}};
    for (const float scale : {1.0f, 1.25f, 1.5f}) {
        ImGui::GetIO().FontGlobalScale = scale;
        for (const auto& [layer, name] : windows) {
            const auto* persistent = dynamic_cast<const PersistentLayer*>(layer);
            ASSERT_NE(persistent, nullptr);
            const std::string windowName = persistent->windowName();
            SCOPED_TRACE(windowName + " at " + std::to_string(int(scale * 100.0f + 0.5f)) + " %");
            for (int i = 0; i < 4; ++i) h.frame(*layer);
            const ImGuiWindow* window = ImGuiTestContext::window(windowName.c_str());
            ASSERT_NE(window, nullptr);
            int checked = 0;
            for (int t = 0; t < GImGui->Tables.GetMapSize(); ++t) {
                ImGuiTable* table = GImGui->Tables.TryGetMapData(t);
                if (table == nullptr || table->OuterWindow == nullptr || table->OuterWindow->RootWindow != window->RootWindow ||
                    table->LastFrameActive != ImGui::GetFrameCount())
                    continue;
                const std::vector<float> needs = fittedColumnNeeds(table->ID);
                ASSERT_EQ(needs.size(), std::size_t(table->ColumnsCount));
                for (int c = 0; c < table->ColumnsCount; ++c) {
                    const ImGuiTableColumn& column = table->Columns[c];
                    if (!column.IsEnabled) continue;
                    const char* header = ImGui::TableGetColumnName(table, c);
                    SCOPED_TRACE(header);
                    const float width = column.WorkMaxX - column.WorkMinX + 0.5f;
                    EXPECT_GT(needs[std::size_t(c)], 0.0f) << "the column reports its texts";
                    EXPECT_GE(width, needs[std::size_t(c)]);
                    // Measured here, apart from what the cells reported (one font in these frames).
                    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
                    const float headerWidth =
                        font->CalcTextSizeA(font->FontSize * scale, FLT_MAX, 0.0f, header, ImGui::FindRenderedTextEnd(header)).x;
                    EXPECT_GE(width, headerWidth) << "the header is whole";
                    ++checked;
                }
            }
            EXPECT_GE(checked, 3) << "the window's table was found";
        }
    }
    ImGui::GetIO().FontGlobalScale = 1.0f;
}

// A new setting refits the axes to the pattern it gives, not to the one still shown while
// the new one is computed.
TEST(AnalysisWindowFramesTest, PowderPlotFitsThePatternOfTheNewSettings) {
    AnalysisWindowHarness h;
    ImGuiLayerPXRD pxrd(&h.stack);
    std::shared_ptr<Structure> crystal = emptyStructure();
    *crystal->unitCellContext() = Scene::UnitCellContext(22500, 5.64, 5.64, 5.64, 90, 90, 90);
    const std::uint32_t na = addAtom(*crystal, 11, {0, 0, 0}, "Na1");
    const std::uint32_t cl = addAtom(*crystal, 17, {2.82, 0, 0}, "Cl1");
    updateStructure(*crystal);
    crystal->entityLists.unitCellAtoms = {na, cl};
    pxrd.structure = crystal;
    ASSERT_TRUE(h.frameUntil(pxrd, [&] { return pxrd.haveResult && !pxrd.needsUpdate; }));
    h.frame(pxrd);
    EXPECT_DOUBLE_EQ(pxrd.plot().xMin, 0.0);
    const double normalizedTop = pxrd.plot().yMax;

    pxrd.parameters.twoThetaMin = 50.0;
    pxrd.parameters.normalize = false;
    pxrd.needsUpdate = pxrd.fitX = pxrd.fitY = true;  // as a committed edit and the Normalize toggle do
    ASSERT_TRUE(h.frameUntil(pxrd, [&] { return pxrd.pattern.twoThetaMin == 50.0 && !pxrd.needsUpdate; }));
    h.frame(pxrd);
    EXPECT_DOUBLE_EQ(pxrd.plot().xMin, 50.0);
    const float top = *std::max_element(pxrd.pattern.profile.begin(), pxrd.pattern.profile.end());
    ASSERT_GT(top, 1.0f);
    EXPECT_NEAR(pxrd.plot().yMax, 1.1 * top, 1e-3 * top) << "fitted to the unnormalized intensities";
    EXPECT_NE(pxrd.plot().yMax, normalizedTop);
}

}  // namespace
