#include "commands/UndoJobs.h"
#include "commands/VolumetricImport.h"

#include "commands/EntityDeletion.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/EntityListCache.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/CellFilling.h"
#include "scene/operations/OperationsTestSupport.h"
#include "scene/undo/HistorySnapshot.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

// The jobs run headless: without a main window their messages go nowhere.
namespace {

constexpr std::uint32_t kBare = kNoDefaultView | kNoDefaultLights;

class UndoJobsTest : public ::testing::Test {
protected:
    UndoJobsTest() {
        file = list.addFile().lock();
        structure = file->openStructures->create(kBare).lock();
        structure->atomManager.create(8, {0.0, 0.0, 0.0}, {});
        ApplyPendingUpdate{}.execute(*structure);
        // The base, unmodified, as a load stores it.
        structure->sceneContext()->modified = 0;
        structure->undoHistory.push(0, 0.0, false, true);
    }
    std::size_t atoms() {
        ApplyPendingUpdate{}.execute(*structure);
        return structure->entityLists.copy(&EntityListCache::atoms).size();
    }
    std::size_t surfaces() {
        ApplyPendingUpdate{}.execute(*structure);
        return structure->entityLists.copy(&EntityListCache::surfaces).size();
    }

    StructureList list;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    StructureEvent head{structure};
    UndoJobContext context{head, nullptr, {}};
};

// Whoever edits the document ends with a snapshot, so the snapshot marks it modified.
TEST_F(UndoJobsTest, AnEditSnapshotMarksTheDocumentModifiedABaseOrASelectionDoesNot) {
    struct Case {
        const char* name;
        std::uint8_t advance;
        SnapshotKind kind;
        std::uint8_t storeAsBase;
        bool modified;
    };
    const Case cases[] = {
        {"a whole-scene edit", 1, SnapshotKind::WholeScene, 0, true},
        {"a style or background change", 1, SnapshotKind::SceneSettings, 0, true},
        {"a change of the cell", 1, SnapshotKind::UnitCell, 0, true},
        {"hidden atoms", 1, SnapshotKind::Visibility, 0, true},
        {"bond styles", 1, SnapshotKind::Bonds, 0, true},
        {"lighting switched", 1, SnapshotKind::Lighting, 0, true},
        {"an atom style applied", 1, SnapshotKind::AtomStyles, 0, true},
        {"a turn of the view", 1, SnapshotKind::Cameras, 0, true},
        {"a selection", 1, SnapshotKind::Selection, 0, false},
        {"the base of a load or a first view", 0, SnapshotKind::WholeScene, 1, false},
        {"the stored view of Reset View", 1, SnapshotKind::Cameras, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        structure->sceneContext()->modified = 0;
        const PushUndoSnapshotEvent event{{structure}, c.advance, static_cast<std::uint16_t>(c.kind), c.storeAsBase};
        EXPECT_EQ(recordsAnEdit(event), c.modified);
        EXPECT_TRUE(runPushUndoSnapshotJob(*structure, event, 1.0));
        EXPECT_EQ(structure->sceneContext()->modified, c.modified ? 1 : 0);
    }
}

TEST_F(UndoJobsTest, UndoAfterAnEditReturnsToTheUnmodifiedBaseAndASaveMovesWhatCountsAsSaved) {
    structure->atomManager.create(1, {0.96, 0.0, 0.0}, {});
    runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 1, 0, 0}, 1.0);
    ASSERT_EQ(structure->sceneContext()->modified, 1);
    ASSERT_TRUE(runUndoJob(*structure, context));
    EXPECT_EQ(atoms(), 1u);
    EXPECT_EQ(structure->sceneContext()->modified, 0) << "back at the state as loaded";
    ASSERT_TRUE(runRedoJob(*structure, context));
    EXPECT_EQ(atoms(), 2u);
    EXPECT_EQ(structure->sceneContext()->modified, 1);

    // Saved with two atoms: that state is now the clean one and the loaded one differs.
    structure->sceneContext()->modified = 0;
    structure->undoHistory.markSaved();
    ASSERT_TRUE(runUndoJob(*structure, context));
    EXPECT_EQ(structure->sceneContext()->modified, 1) << "the file holds two atoms";
    ASSERT_TRUE(runRedoJob(*structure, context));
    EXPECT_EQ(structure->sceneContext()->modified, 0);
    ASSERT_TRUE(runResetStructureJob(*structure, context));
    EXPECT_EQ(structure->sceneContext()->modified, 1) << "the reset state is not what was saved";
}

// A load on a pool thread pushes its snapshot while the GUI thread undoes, redoes and asks
// the menu's questions of the same history (run under ThreadSanitizer in CI).
TEST_F(UndoJobsTest, PushesFromAnotherThreadBesideUndoAndRedo) {
    for (int i = 0; i < 5; ++i) runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 1, 0, 0}, 1.0);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 150; ++i)
            runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 1, static_cast<std::uint16_t>(i % 3), 0},
                                   2.0);
        done = true;
    });
    int steps = 0;
    while (!done || steps < 50) {
        structure->undoHistory.canUndo();
        structure->undoHistory.canRedo();
        if (steps % 2 == 0) runUndoJob(*structure, context);
        else runRedoJob(*structure, context);
        ++steps;
    }
    loader.join();
    UndoHistory& history = structure->undoHistory;
    EXPECT_LE(history.entryCount(), history.maxEntries);
    EXPECT_LE(history.currentPosition(), history.entryCount());
}

// The grid is read on a pool thread while the user undoes and redoes; its surfaces go into
// the structure on the GUI thread, in one undoable step.
TEST_F(UndoJobsTest, AGridImportBesideUndoAndRedoLandsInOneUndoableStep) {
    structure->atomManager.create(1, {0.96, 0.0, 0.0}, {});
    runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 1, 0, 0}, 1.0);

    QTemporaryDir folder;
    const std::string path = folder.filePath("density.cube").toStdString();
    std::ofstream grid(path, std::ios::binary);
    grid << "t\nc\n1 0 0 0\n3 0.5 0 0\n3 0 0.5 0\n3 0 0 0.5\n8 8 0 0 0\n";
    for (int i = 0; i < 27; ++i) grid << (i == 13 ? "1.0 " : "0.0 ");
    grid << "\n";
    grid.close();

    std::unique_ptr<StructureFile> loaded = StructureFile::create(0, path, 0);
    LoadResult result;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        FormatRegistry registry(false);
        loadStructureFile(result, registry, *loaded->openStructures, path, {}, 0, true);
        done = true;
    });
    int steps = 0;
    while (!done || steps < 20) {
        if (steps % 2 == 0) runUndoJob(*structure, context);
        else runRedoJob(*structure, context);
        ++steps;
    }
    loader.join();
    ASSERT_EQ(result.status, LoadStatus::Ok) << result.errorText;
    runRedoJob(*structure, context);
    ASSERT_EQ(atoms(), 2u);

    std::size_t empty = 0;
    EXPECT_EQ(copyImportedSurfaces(*structure, result.structures, [&empty] { ++empty; }), 1u);
    EXPECT_EQ(empty, 0u);
    runPushUndoSnapshotJob(*structure, PushUndoSnapshotEvent{{structure}, 1, 0, 0}, 3.0);
    EXPECT_EQ(surfaces(), 1u);
    ASSERT_TRUE(runUndoJob(*structure, context));
    EXPECT_EQ(surfaces(), 0u);
    EXPECT_EQ(atoms(), 2u) << "one undo takes back the import and nothing before it";
}


// The neighbour pairs and the molecules after each Undo and Redo of a delete, as a rebuild
// from nothing gives them: a delete leaves both caches as they were, and its Undo may keep
// them only where the scene it gives back is the one they were built for.
TEST(UndoJobsCachesTest, PairsAndMoleculesAfterUndoAndRedoOfADeleteEqualARebuild) {
    struct Caches {
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::array<std::int8_t, 3>>> pairs;
        std::vector<std::tuple<std::vector<std::uint64_t>, std::string, double, std::int32_t>> molecules;
        std::int32_t dimensionality = 0;
        bool operator==(const Caches&) const = default;
    };
    const auto cachesOf = [](Structure& s) {
        Caches c;
        for (const NeighbourPair& p : s.neighbourPairCache.allPairs())
            c.pairs.emplace_back(p.firstAtom, p.secondAtom, p.type, p.shift);
        std::lock_guard lock(s.moleculeTable.mutex);
        for (const MoleculeRecord& r : s.moleculeTable.records)
            c.molecules.emplace_back(r.members, r.formula, r.mass, r.dimensionality);
        c.dimensionality = s.moleculeTable.maxDimensionality;
        return c;
    };
    const auto rebuilt = [&](Structure& s) {
        s.neighbourPairCache.clear();
        s.neighbourPairCache.rebuild();
        s.moleculeTable.rebuild();
        return cachesOf(s);
    };
    struct Case {
        const char* name;
        bool atom;  // an atom (with its bonds) or a bond alone
        std::size_t index;
        bool movedBetween;  // the caches built for another scene between the delete and its Undo
    };
    const std::vector<Case> cases = {
        {"the oxygen of the first water", true, 0, false},
        {"a hydrogen of the second water", true, 5, false},
        {"a bond alone", false, 0, false},
        {"an atom, the caches built for a moved atom since", true, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two waters in a 12 Å cell, one cut by the a face.
        std::unique_ptr<Structure> owned = optest::periodicStructure(
            12, 12, 12, 90, 90, 90,
            {{8, {0.99, 0.5, 0.5}, "O1"}, {1, {0.07, 0.5, 0.5}, "H1"}, {1, {0.97, 0.5775, 0.5}, "H2"},
             {8, {0.5, 0.2, 0.2}, "O2"}, {1, {0.58, 0.2, 0.2}, "H3"}, {1, {0.48, 0.2775, 0.2}, "H4"}});
        Structure& s = *owned;
        // As a load does: the cell filled, then the bonds, the pairs and the molecules.
        FillCellRange fill;
        ASSERT_TRUE(fill.execute(s));
        determineStructureBonds(s, *s.bondDeterminationSettings(), 1, 1);
        ApplyPendingUpdate{}.execute(s);
        ASSERT_TRUE(s.undoHistory.push(0, 0.0, false, true));
        const Caches before = cachesOf(s);
        ASSERT_EQ(before.molecules.size(), 2u);
        StructureEvent head{};
        const UndoJobContext context{head, nullptr, {}};
        const std::vector<std::uint32_t> list =
            s.entityLists.copy(c.atom ? &EntityListCache::atoms : &EntityListCache::bonds);
        ASSERT_LT(c.index, list.size());
        const std::uint16_t kind = deleteEntities(s, {list[c.index]}, JobFollowUps(head, nullptr));
        EXPECT_EQ(kind, static_cast<std::uint16_t>(SnapshotKind::Removal));
        ASSERT_TRUE(s.undoHistory.push(kind, 0.0, true, false));
        if (c.movedBetween) {
            // The caches built for a scene whose atom moved away, then the atom back without
            // a rebuild: the pairs that the Undo finds differ from those the caches were built for.
            const std::uint32_t moved = s.entityLists.copy(&EntityListCache::unitCellAtoms).front();
            Scene::Vec3d was{};
            {
                std::unique_lock lock(s.registryMutex);
                was = AtomHandle(&s, moved).fractionalCoordinate();
                AtomHandle(&s, moved).setFractionalCoordinate({0.25, 0.25, 0.25});
            }
            s.neighbourPairCache.rebuild();
            s.moleculeTable.rebuild();
            ASSERT_FALSE(cachesOf(s) == before);
            std::unique_lock lock(s.registryMutex);
            AtomHandle(&s, moved).setFractionalCoordinate(was);
        }
        ASSERT_TRUE(runUndoJob(s, context));
        const Caches undone = cachesOf(s);
        EXPECT_TRUE(undone == before);
        EXPECT_TRUE(undone == rebuilt(s));
        ASSERT_TRUE(runRedoJob(s, context));
        const Caches redone = cachesOf(s);
        EXPECT_TRUE(redone == rebuilt(s));
        ASSERT_TRUE(runUndoJob(s, context));
        EXPECT_TRUE(cachesOf(s) == before);
    }
}

} // namespace
