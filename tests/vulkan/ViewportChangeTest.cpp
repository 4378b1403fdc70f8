#include "VulkanTestEnvironment.h"

#include "io/native/StyleObjects.h"
#include "scene/RegistryIds.h"
#include "scene/SceneChange.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/Tags.h"
#include "scene/EntityHandle.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/renderdata/RenderListKind.h"
#include "scene/undo/EntityRemoval.h"
#include "scene/undo/HistorySnapshot.h"
#include "scene/undo/SnapshotReader.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <shared_mutex>
#include <mutex>
#include <vector>

namespace {

template <typename T> std::shared_ptr<T> standIn() {
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// A frame's restart of a shown structure's render lists follows what its document change
// touched: lists that do not read it keep their records, a change of some entities' flags
// rewrites just those records, and a change whose entity lists still wait for their rebuild
// stays for the frame after it.
class ViewportChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = makeOffscreenDevice();
        VX_REQUIRE_DEVICE(device);
        device.context->updateRenderExtent(400, 300);
        manager = std::make_unique<ViewportManager>(*device.context);
        manager->createWindow = [this](ViewBinding&) {
            windows.push_back(standIn<ImGuiLayer>());
            return std::weak_ptr<ImGuiLayer>(windows.back());
        };
        manager->closeWindow = [](ImGuiLayer&) {};
        manager->activeCamera = [](Structure&) { return 7u; };

        structure = std::make_shared<Structure>(&callbacks, kNoDefaultView | kNoDefaultLights);
        for (int i = 0; i < 3; ++i) atoms.push_back(structure->atomManager.create(6, {1.4f * i, 0, 0}, "C").entity);
        box = structure->boxManager.create().entity;
        updateStructure(*structure);
        const std::shared_ptr<ViewBinding> binding =
            manager->createViewport({}, structure, ViewBinding::kNoCamera).lock();
        viewport = binding->viewport.lock();
        registry().update();
        data = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
        ASSERT_NE(data, nullptr);
        frame();
    }
    void TearDown() override {
        manager.reset();
        if (device.context) device.context->viewports().releaseAll();
    }
    ViewportRegistry& registry() { return device.context->viewports(); }

    // The frame loop's part: apply the document's pending update, restart what it reached,
    // and commit what the jobs built.
    void frame() {
        registry().waitAllIdle();
        updateStructureFrame(*structure);
        registry().updateRenderData();
        registry().waitAllIdle();
        viewport->commitRenderData();
    }
    // After a commit: whether the list's job has built since (the next commit would upload it).
    bool rebuilt(std::uint16_t id) { return data->preparation().job(id)->hasNewData(); }
    std::vector<InstanceRecord> records(std::uint16_t id) { return data->preparation().job(id)->records(); }
    // Every list as the edits left it equals a rebuild of it from scratch; then commits.
    void expectWholeRebuild(const char* step);
    SceneChange pendingChange() {
        std::lock_guard lock(structure->entityLists.updateMutex);
        return structure->entityLists.change;
    }

    TestDevice device;
    std::unique_ptr<ViewportManager> manager;
    std::vector<std::shared_ptr<ImGuiLayer>> windows;
    StructureCallbacks callbacks;
    std::shared_ptr<Structure> structure;
    std::vector<std::uint32_t> atoms;
    std::uint32_t box = kNullEntity;
    std::shared_ptr<Viewport> viewport;
    ViewportRenderDataImpl* data = nullptr;
};

const InstanceRecord* recordOf(const std::vector<InstanceRecord>& list, std::uint32_t entity) {
    for (const InstanceRecord& r : list)
        if (r.entityId == entity) return &r;
    return nullptr;
}

bool sameBytes(const std::vector<InstanceRecord>& a, const std::vector<InstanceRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(InstanceRecord)) == 0;
}

void ViewportChangeTest::expectWholeRebuild(const char* step) {
    SCOPED_TRACE(step);
    std::vector<std::vector<InstanceRecord>> followed;
    for (const std::uint16_t id : RenderListGroups::kAll) followed.push_back(records(id));
    for (const std::uint16_t id : RenderListGroups::kAll) data->startJob(id);
    registry().waitAllIdle();
    for (std::size_t k = 0; k < RenderListGroups::kAll.size(); ++k)
        EXPECT_TRUE(sameBytes(records(RenderListGroups::kAll[k]), followed[k])) << "list " << RenderListGroups::kAll[k];
    viewport->commitRenderData();
}

TEST_F(ViewportChangeTest, AnAtomsLightingRewritesItsRecordAsARebuildWouldAndLeavesTheOtherLists) {
    ASSERT_EQ(records(0).size(), atoms.size());
    ASSERT_NE(recordOf(records(0), atoms[1]), nullptr);
    ASSERT_NE(recordOf(records(0), atoms[1])->flags & InstanceLighting, 0) << "atoms are made lit";
    ASSERT_FALSE(records(24).empty()) << "the box is drawn";
    const std::vector<InstanceRecord> boxEdges = records(24);

    {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.remove<Scene::EnableLightingComponent>(toEntity(atoms[1]));
    }
    SceneChange what;
    what.add(ChangedKind::Atoms, ChangedAspect::Lighting, std::vector<std::uint32_t>{atoms[1]});
    markDrawnValuesChanged(*structure, what);
    registry().waitAllIdle();
    registry().updateRenderData();
    registry().waitAllIdle();
    EXPECT_TRUE(rebuilt(0)) << "the atom's record was rewritten";
    for (const std::uint16_t other : {16, 24, 32, 40})
        EXPECT_FALSE(rebuilt(other)) << "list " << other << " reads nothing of an atom's lighting";
    EXPECT_TRUE(pendingChange().empty()) << "the change was taken";
    const std::vector<InstanceRecord> patched = records(0);
    ASSERT_NE(recordOf(patched, atoms[1]), nullptr);
    EXPECT_EQ(recordOf(patched, atoms[1])->flags & InstanceLighting, 0);
    EXPECT_NE(recordOf(patched, atoms[0])->flags & InstanceLighting, 0) << "the other atoms keep theirs";

    // The same list built from scratch holds the same bytes.
    ASSERT_TRUE(data->startJob(0));
    registry().waitAllIdle();
    EXPECT_TRUE(sameBytes(records(0), patched));
    viewport->commitRenderData();
    EXPECT_TRUE(sameBytes(records(24), boxEdges));
}

TEST_F(ViewportChangeTest, ABoxChangeRestartsOnlyTheBoxListsAndAnUnnamedOneEveryList) {
    SceneChange what;
    what.add(ChangedKind::Boxes, ChangedAspect::Appearance, std::vector<std::uint32_t>{box});
    markDrawnValuesChanged(*structure, what);
    registry().waitAllIdle();
    registry().updateRenderData();
    registry().waitAllIdle();
    for (const std::uint16_t id : RenderListGroups::kAll) {
        const bool boxList = id == 24 || id == 25 || id == 32 || id == 33;
        EXPECT_EQ(rebuilt(id), boxList) << "list " << id;
    }
    viewport->commitRenderData();

    markDrawnValuesChanged(*structure);
    registry().waitAllIdle();
    registry().updateRenderData();
    registry().waitAllIdle();
    for (const std::uint16_t id : RenderListGroups::kAll) EXPECT_TRUE(rebuilt(id)) << "list " << id;
}

TEST_F(ViewportChangeTest, AChangeWhoseListsWaitForTheirRebuildStaysForIt) {
    // The lists count as changed while a selection waits for its rebuild.
    markDrawnValuesChanged(*structure, [] {
        SceneChange c;
        c.add(ChangedKind::Boxes, ChangedAspect::Appearance);
        return c;
    }());
    {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.emplace<Scene::SelectedComponent>(toEntity(atoms[0]));
    }
    SceneChange selected;
    selected.add(ChangedKind::Atoms, ChangedAspect::Selection, std::vector<std::uint32_t>{atoms[0]});
    structure->entityLists.raiseLevel(1, selected);
    registry().waitAllIdle();
    registry().updateRenderData();
    const SceneChange kept = pendingChange();
    EXPECT_TRUE(kept.reaches(ChangedKind::Atoms, ChangedAspect::Selection));

    frame();
    EXPECT_TRUE(pendingChange().empty()) << "taken once the lists were rebuilt";
    ASSERT_NE(recordOf(records(0), atoms[0]), nullptr);
    EXPECT_NE(recordOf(records(0), atoms[0])->flags & InstanceSelected, 0) << "the selection is drawn";
}

// Each edit a user makes often on a large crystal, and its Undo, reaches the view as the
// document described it (selections rewrite flags, visibility keeps the records of the
// entities that stay, more entities than a description names count by kind), and every list
// ends with the bytes a whole rebuild gives.
TEST_F(ViewportChangeTest, EachSelectionAndVisibilityEditAndItsUndoLeaveWhatAWholeRebuildGives) {
    // Beyond the entities a description names, with bonds between neighbours.
    for (std::size_t i = 0; i <= SceneChange::kFewEntities; ++i) {
        const float x = 1.4f * static_cast<float>(i % 64), y = 1.4f * static_cast<float>(i / 64 % 64);
        const std::uint32_t a = structure->atomManager.create(i % 5 == 0 ? 8 : 6, {x, y, 6.0f}, "C").entity;
        if (i % 64 != 0) structure->bondManager.create(atoms.back(), a, i % 7 == 0 ? 2 : 1, BondCreateMode::Plain);
        atoms.push_back(a);
    }
    frame();
    ASSERT_TRUE(structure->undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, false, true));
    const auto all = [this](const EntityList EntityListCache::* list) { return structure->entityLists.copy(list); };
    const auto invert = [this, all] {
        std::vector<std::uint32_t> on, off;
        for (const std::uint32_t e : all(&EntityListCache::visibleRenderables))
            (structure->selection.isSelected(e) ? off : on).push_back(e);
        structure->selection.setSelectedMany(off, false);
        structure->selection.setSelectedMany(on, true);
    };
    // Each step drawn before the next, the atoms' radii recorded as the Inspector's edit does.
    const auto resizeWhileHidden = [&](float radius) {
        const std::vector<std::uint32_t> every = all(&EntityListCache::atoms);
        setVisibility(*structure, every, false);
        frame();
        {
            std::unique_lock lock(structure->registryMutex);
            for (const std::uint32_t atom : every)
                AtomHandle(structure.get(), atom).setAtomRadius(radius).updateAtomModelMatrix();
        }
        SceneChange grown;
        grown.add(ChangedKind::Atoms, ChangedAspect::Appearance);
        markDrawnValuesChanged(*structure, grown);
        frame();
        setVisibility(*structure, every, true);
    };
    struct Case {
        const char* name;
        std::function<void()> edit;
        SnapshotKind kind;
    };
    const std::vector<Case> cases = {
        {"select all", [&] { structure->selection.setSelectedMany(all(&EntityListCache::selectableRenderables), true); },
         SnapshotKind::Selection},
        {"invert", invert, SnapshotKind::Selection},
        {"select one", [&] { EntityHandle(structure.get(), atoms[7]).toggleSelected(); }, SnapshotKind::Selection},
        {"hide all atoms", [&] { setVisibility(*structure, all(&EntityListCache::atoms), false); },
         SnapshotKind::Visibility},
        // The bonds' enclosure by their atoms changes while the atoms are hidden: what the
        // bond lists knew of it from before must not come back with the atoms.
        {"hide all atoms, grow them, show them", [&] { resizeWhileHidden(1.0f); }, SnapshotKind::Visibility},
        {"hide all atoms, shrink them, show them", [&] { resizeWhileHidden(0.3f); }, SnapshotKind::Visibility},
        {"hide one atom", [&] { EntityHandle(structure.get(), atoms[9]).setVisible(false); }, SnapshotKind::Visibility},
        {"hide every bond and one atom",
         [&] {
             setVisibility(*structure, all(&EntityListCache::bonds), false);
             setVisibility(*structure, {&atoms[4], 1}, false);
         },
         SnapshotKind::Visibility},
    };
    std::map<std::string, std::size_t> bondRecords;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        ASSERT_TRUE(structure->undoHistory.push(static_cast<std::uint16_t>(c.kind), 0.0, true, false));
        EXPECT_FALSE(pendingChange().reaches(ChangedKind::Other, ChangedAspect::All))
            << "the edit names its kinds, not the scene-wide values";
        frame();
        expectWholeRebuild("edit");
        bondRecords[c.name] = records(renderListId(RenderListKind::Bonds, 0)).size();
        ASSERT_TRUE(structure->undoHistory.undo());
        EXPECT_FALSE(pendingChange().reaches(ChangedKind::Other, ChangedAspect::All)) << "so does its Undo";
        frame();
        expectWholeRebuild("undo");
    }
    EXPECT_LT(bondRecords["hide all atoms, grow them, show them"],
              bondRecords["hide all atoms, shrink them, show them"])
        << "grown atoms enclose bonds that shrunk ones leave out";
    // Every Undo gave back the document as it was first drawn.
    EXPECT_EQ(all(&EntityListCache::visibleAtoms).size(), atoms.size());
    EXPECT_TRUE(all(&EntityListCache::selectedRenderables).empty());
}

// An atom style applied to every drawn atom of a crystal (copies of the cell's atoms), and
// its Undo and Redo, restart the lists that read what atoms are drawn with and leave the
// others, and every list then holds what a whole rebuild gives. An entry that gave other
// kinds' values back too restarts their lists as well.
TEST_F(ViewportChangeTest, AnAtomStyleAndItsUndoAndRedoRestartWhatTheyChangedAndLeaveWhatAWholeRebuildGives) {
    // Cell atoms drawn as copies a cell apart, bonded in chains, one with a displacement (an
    // ellipsoid keeps a matrix); beside them a polyhedron, a line, a vector and a label.
    std::vector<std::uint32_t> sites, drawn;
    for (int i = 0; i < 6; ++i)
        sites.push_back(
            structure->atomManager.create(i % 2 == 0 ? 26 : 8, {0.0, 1.5 * i, 3.0}, "X", AtomKind::UnitCell).entity);
    for (int cell = 0; cell < 2; ++cell) {
        const std::vector<std::uint32_t> copies = structure->atomManager.createCopies(sites, AtomKind::Atom);
        std::unique_lock lock(structure->registryMutex);
        for (std::size_t i = 0; i < copies.size(); ++i) {
            const Scene::Vec3d at{4.0 * cell, 1.5 * static_cast<double>(i), 3.0};
            structure->registry.emplaceOrReplace<Scene::CoordinateComponent>(toEntity(copies[i]), at);
            drawn.push_back(copies[i]);
        }
    }
    {
        std::unique_lock lock(structure->registryMutex);
        AtomHandle(structure.get(), sites[0]).setIsotropicDisplacement(0.02);
    }
    for (std::size_t i = 1; i < drawn.size(); ++i)
        if (i % sites.size() != 0) structure->bondManager.create(drawn[i - 1], drawn[i], 1, BondCreateMode::Plain);
    const std::uint32_t polyhedron = structure->polyhedronManager.create().entity;
    const std::uint32_t line = structure->lineManager.create({0, 0, 0}, {0, 0, 5}, {1, 0, 0, 1}, 0.1f).entity;
    structure->vectorManager.create({1, 1, 1}, {0, 0, 2});
    const std::uint32_t label = structure->labelManager.create(1).entity;
    {
        std::unique_lock lock(structure->registryMutex);
        ecs::Registry& r = structure->registry;
        Scene::PolyhedronHullComponent hull;
        hull.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        hull.faces = {Scene::PolyhedronFace{{0, 1, 2}, {0, 0, -1}}, Scene::PolyhedronFace{{0, 1, 3}, {0, -1, 0}},
                      Scene::PolyhedronFace{{0, 2, 3}, {-1, 0, 0}}, Scene::PolyhedronFace{{1, 2, 3}, {1, 1, 1}}};
        hull.edges = {0, 1, 1, 2, 2, 0, 0, 3, 1, 3, 2, 3};
        hull.status = 1;
        r.emplaceOrReplace<Scene::PolyhedronHullComponent>(toEntity(polyhedron), hull);
        r.emplaceOrReplace<Scene::ColorComponent>(toEntity(polyhedron), Scene::Color{1, 0.5f, 0, 1});
        r.emplaceOrReplace<Scene::CoordinateComponent>(toEntity(polyhedron), Scene::Vec3d{-3, 0, 0});
        r.emplaceOrReplace<Scene::ColorComponent>(toEntity(label), Scene::Color{1, 1, 1, 1});
        r.emplaceOrReplace<Scene::CoordinateComponent>(toEntity(label), Scene::Vec3d{0, -2, 0});
    }
    updateStructure(*structure);
    frame();
    ASSERT_FALSE(records(renderListId(RenderListKind::PolyhedronEdges, 0)).empty() &&
                 records(renderListId(RenderListKind::PolyhedronEdges, 1)).empty())
        << "the polyhedron's edges are drawn";
    ASSERT_TRUE(structure->undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, false, true));

    // The lists of these kinds, and only those, restart for the change the step told.
    const auto expectRestarted = [this](const char* step, const std::vector<RenderListKind>& kinds) {
        SCOPED_TRACE(step);
        registry().waitAllIdle();
        updateStructureFrame(*structure);
        registry().updateRenderData();
        registry().waitAllIdle();
        for (std::uint16_t k = 0; k < kRenderListKindCount; ++k) {
            const bool expected = std::find(kinds.begin(), kinds.end(), static_cast<RenderListKind>(k)) != kinds.end();
            for (const std::uint16_t slot : {0, 1})
                EXPECT_EQ(rebuilt(renderListId(static_cast<RenderListKind>(k), slot)), expected) << "list kind " << k;
        }
        viewport->commitRenderData();
    };
    using K = RenderListKind;
    const std::vector<K> atomLists = {K::Atoms, K::DisplacementEllipses, K::Bonds};
    struct Case {
        const char* name;
        std::string style;
        bool recolourOthers;  // the entry gives the polyhedron and the line their colours back too
        std::vector<K> restarted;
    };
    const std::vector<Case> cases = {
        {"colour, ellipsoid, radius, unlit",
         R"({"atomStyle": {"color": [0.2, 0.4, 0.6, 1.0], "style": 1, "radius": 0.7, "lighting": false}})", false,
         atomLists},
        {"the drawn style only", R"({"atomStyle": {"style": 4}})", false, atomLists},
        {"a colour, with a polyhedron and a line recoloured in the same entry", R"({"atomStyle": {"color": [0, 1, 0, 1]}})",
         true, {K::Atoms, K::DisplacementEllipses, K::Bonds, K::Lines, K::PolyhedronEdges, K::PolyhedronVertices}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(applyAtomStyleTextToEach(*structure, drawn, c.style));
        SceneChange what;
        what.add(ChangedKind::Atoms, ChangedAspect::Appearance | ChangedAspect::Lighting);
        if (c.recolourOthers) {
            std::unique_lock lock(structure->registryMutex);
            for (const std::uint32_t e : {polyhedron, line})
                structure->registry.emplaceOrReplace<Scene::ColorComponent>(toEntity(e), Scene::Color{0, 0, 1, 0.5f});
            what.add(ChangedKind::Polyhedra | ChangedKind::Lines, ChangedAspect::Appearance);
        }
        markDrawnValuesChanged(*structure, what);
        ASSERT_TRUE(structure->undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::AtomStyles), 0.0, true, false));
        frame();
        expectWholeRebuild("edit");
        ASSERT_TRUE(structure->undoHistory.undo());
        expectRestarted("undo", c.restarted);
        expectWholeRebuild("undo");
        ASSERT_TRUE(structure->undoHistory.redo());
        expectRestarted("redo", c.restarted);
        expectWholeRebuild("redo");
        ASSERT_TRUE(structure->undoHistory.undo());
        frame();
        expectWholeRebuild("undo again");
    }
}

// Bytes of a host-visible buffer (the software device's), through its mapping.
std::vector<std::uint8_t> gpuBytes(GpuBuffer& buffer) {
    std::vector<std::uint8_t> bytes;
    const bool wasMapped = buffer.mapped != nullptr;
    if (!buffer.buffer || (!wasMapped && !buffer.map())) return bytes;
    buffer.invalidate();
    const auto* p = static_cast<const std::uint8_t*>(buffer.mapped);
    bytes.assign(p, p + buffer.size());
    if (!wasMapped) buffer.unmap();
    return bytes;
}

// Each edit's commit writes only the records its lists changed into the buffers they keep:
// after each, every list's buffer holds the bytes a whole upload of its records writes, and
// a change of one atom's flags, visibility or presence names only the records from it on. A
// list emptied and filled again names only the records that differ from those its buffer kept.
TEST_F(ViewportChangeTest, EachEditsCommitLeavesTheBuffersAsAWholeUploadDoes) {
    // Far enough apart that their bonds are drawn between them; more records than a list
    // filled again compares at once with those its buffer kept.
    for (std::size_t i = 0; i < 600; ++i) {
        const float x = 2.8f * static_cast<float>(i % 16), y = 2.8f * static_cast<float>(i / 16);
        const std::uint32_t a = structure->atomManager.create(i % 5 == 0 ? 8 : 6, {x, y, 6.0f}, "C").entity;
        if (i % 16 != 0) structure->bondManager.create(atoms.back(), a, i % 7 == 0 ? 2 : 1, BondCreateMode::Plain);
        atoms.push_back(a);
    }
    frame();
    const std::uint16_t atomList = renderListId(RenderListKind::Atoms, 0);
    const auto indexOf = [this](std::uint16_t list, std::uint32_t entity) {
        const std::vector<InstanceRecord> r = records(list);
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i].entityId == entity) return i;
        return r.size();
    };
    const std::uint32_t middle = atoms[60];
    const std::size_t middleAt = indexOf(atomList, middle);
    ASSERT_LT(middleAt, records(atomList).size());
    ASSERT_GT(middleAt, 0u);
    const std::uint32_t late = atoms[500];
    const std::size_t lateAt = indexOf(atomList, late);
    ASSERT_LT(lateAt, records(atomList).size());
    ASSERT_GT(records(renderListId(RenderListKind::Bonds, 0)).size(), 50u) << "the bonds are drawn";
    std::vector<std::uint8_t> removal;
    const auto remove = [&] {
        {
            std::lock_guard lock(structure->deletionQueue.mutex);
            structure->deletionQueue.markDeleted(std::vector<std::uint32_t>{middle});
        }
        ASSERT_TRUE(structure->deletionQueue.purgeRecorded(removal));
    };
    const auto bringBack = [&] {
        SceneChange what;
        {
            std::unique_lock lock(structure->registryMutex);
            SnapshotReader reader({removal.data(), removal.size()});
            undoRemoval(*structure, reader);
            what = removalChange(structure->registry, removedIds(SnapshotReader({removal.data(), removal.size()})));
        }
        structure->entityLists.raiseLevel(3, what);
    };
    const auto every = [this] { return structure->entityLists.copy(&EntityListCache::atoms); };
    struct Step {
        const char* name;
        std::function<void()> edit;
        // The atom list's records the commit writes: [first, end of the list) when
        // toTheEnd, else [first, through] (the one record at first when through is npos);
        // none when first is npos.
        std::size_t first;
        bool toTheEnd;
        std::size_t through = static_cast<std::size_t>(-1);
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::vector<Step> steps = {
        {"select one", [&] { EntityHandle(structure.get(), middle).toggleSelected(); }, middleAt, false},
        {"its Undo", [&] { EntityHandle(structure.get(), middle).toggleSelected(); }, middleAt, false},
        {"hide one", [&] { EntityHandle(structure.get(), middle).setVisible(false); }, middleAt, true},
        {"show it", [&] { EntityHandle(structure.get(), middle).setVisible(true); }, middleAt, true},
        {"delete one with its bonds", remove, middleAt, true},
        {"its Undo", bringBack, middleAt, true},
        {"select all", [&] { structure->selection.setSelectedMany(every(), true); }, 0, true},
        {"hide all", [&] { setVisibility(*structure, every(), false); }, kNone, false},
        // The buffer still holds the records from before the hide: none differs from them.
        {"show all", [&] { setVisibility(*structure, every(), true); }, kNone, false},
        {"hide all again", [&] { setVisibility(*structure, every(), false); }, kNone, false},
        {"deselect two while hidden",
         [&] {
             EntityHandle(structure.get(), middle).toggleSelected();
             EntityHandle(structure.get(), late).toggleSelected();
         },
         kNone, false},
        {"show all again", [&] { setVisibility(*structure, every(), true); }, middleAt, false, lateAt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        registry().waitAllIdle();
        updateStructureFrame(*structure);
        registry().updateRenderData();
        registry().waitAllIdle();
        const std::size_t count = records(atomList).size();
        const RecordSpan span = data->preparation().job(atomList)->changedRecords().within(count);
        if (step.first == kNone) {
            EXPECT_TRUE(span.empty());
        } else {
            EXPECT_EQ(span.begin, step.first);
            EXPECT_EQ(span.end, step.toTheEnd ? count : (step.through != kNone ? step.through : step.first) + 1);
        }
        viewport->commitRenderData();
        for (const std::uint16_t id : RenderListGroups::kAll) {
            const std::size_t n = data->elementCount(id);
            ASSERT_EQ(n, records(id).size()) << "list " << id;
            if (n == 0) continue;
            const std::vector<std::uint8_t> bytes = gpuBytes(*data->instanceBuffers().buffer(id));
            ASSERT_GE(bytes.size(), n * sizeof(InstanceRecord)) << "list " << id;
            EXPECT_EQ(std::memcmp(bytes.data(), records(id).data(), n * sizeof(InstanceRecord)), 0) << "list " << id;
        }
    }
}

} // namespace
