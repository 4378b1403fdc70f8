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
#include "ui/analysis/BondAngleListWindow.h"
#include "ui/analysis/BvsWindow.h"
#include "ui/analysis/CShMWindow.h"
#include "ui/analysis/PowderPatternWindow.h"
#include "ui/analysis/VsaWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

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
    qputenv("VEXORAL_NONINTERACTIVE", "1");
    static char arg0[] = "ui_tests";
    static char* argv[] = {arg0, nullptr};
    AppContext app(1, argv);
    AnalysisWindowHarness h;
    std::shared_ptr<StructureFile> file =
        app.structures.appendFile(app.structures.createFile(std::filesystem::path("/data/chain.xyz"), 0)).lock();
    std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    file->openStructures->setActive(s);
    app.structures.setActive(file, s);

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

}  // namespace
