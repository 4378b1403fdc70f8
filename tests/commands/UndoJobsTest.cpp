#include "commands/UndoJobs.h"
#include "commands/VolumetricImport.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/EntityListCache.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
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

} // namespace
