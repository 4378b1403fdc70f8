/*
 * Imports small grid files into an open structure and checks the surfaces, the selection, the
 * message boxes and undo. SetUp opens water.xyz and keeps its structure as the target; each test
 * writes its grid into a temporary folder, raises the import and waits for it. surfaces() applies
 * the pending update before it copies the list, so results are read through it after each import,
 * undo or redo.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/MessageBoxes.h"
#include "environment/SettingsStore.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/SurfaceComponents.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kData = VX_TEST_DATA_DIR "/listeners/";

class VolumetricImport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
        setMessageBoxPresenter([this](MessageBoxKind, const std::string& title, const std::string& text, QWidget*) {
            boxes.push_back(title + ": " + text);
        });
        raiseAndWait(OpenFileEvent{kData + "water.xyz", 0});
        // Asserted before the index below, which would be out of range if the file had not opened.
        ASSERT_EQ(structures.allStructures().size(), 1u);
        target = structures.allStructures()[0].structure.lock();
    }
    void TearDown() override { setMessageBoxPresenter({}); }

    void raiseAndWait(auto event) { services.triggerAndWait(std::move(event)); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        // Binary mode keeps the line ends as written. The temporary stream closes at the end of
        // this statement, so the file is complete before its path is handed on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::vector<std::uint32_t> newSurfaces(const std::vector<std::uint32_t>& before,
                                                  const std::vector<std::uint32_t>& now) {
        std::vector<std::uint32_t> added;
        // Keeps the ids that were not there before, in the order of the new list.
        for (const std::uint32_t id : now) {
            if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
        }
        return added;
    }
    std::vector<std::uint32_t> surfaces() {
        ApplyPendingUpdate{}.execute(*target);
        return target->entityLists.copy(&EntityListCache::surfaces);
    }

    StructureList structures;
    ListenerTestServices services{structures};
    std::vector<std::string> boxes;
    std::shared_ptr<Structure> target;
    QTemporaryDir folder;
};

TEST_F(VolumetricImport, EachGridFormatAddsOneSelectedSurfaceToTheOpenStructure) {
    // The same 2 x 2 x 2 grid with the values 0 to 7, written in four formats.
    const std::string grids[] = {
        write("density.cube", "t\nc\n0 0 0 0\n2 1 0 0\n2 0 1 0\n2 0 0 1\n0 1 2 3 4 5 6 7\n"),
        write("density.plt", "3 2\n2 2 2\n0 1 0 1 0 1\n0 1 2 3 4 5 6 7\n"),
        write("density.3d", "t\n2 2 2\n0 0 0\n1 1 1\n0\n1\n2\n3\n4\n5\n6\n7\n"),
        write("CHGCAR", "t\n1\n2 0 0\n0 2 0\n0 0 2\nO\n1\nDirect\n0 0 0\n\n2 2 2\n0 1 2 3 4 5 6 7\n"),
    };
    // The CHGCAR text also holds an oxygen atom, so an unchanged count at the end shows that atoms
    // from a grid file are not brought in.
    const std::size_t atomsBefore = target->entityLists.copy(&EntityListCache::atoms).size();
    std::size_t expected = 0;
    std::vector<std::uint32_t> before;
    for (const std::string& path : grids) {
        raiseAndWait(ImportVolumetricDataEvent{target, path, 0});
        ++expected;
        const std::vector<std::uint32_t> now = surfaces();
        ASSERT_EQ(now.size(), expected) << path << (boxes.empty() ? "" : boxes.back());
        const std::vector<std::uint32_t> added = newSurfaces(before, now);
        ASSERT_EQ(added.size(), 1u) << path;
        for (const std::uint32_t id : now) {
            // Compares each surface and not just the new one, so it also fails if an earlier
            // import stayed selected.
            EXPECT_EQ(target->selection.isSelected(id), id == added[0]) << path << ": only the new surface is selected";
        }
        // Taken after surfaces() has applied the update, because the component is read straight
        // from the registry.
        std::shared_lock lock(target->registryMutex);
        // Eight is the 2 * 2 * 2 values of the file; a larger stored grid is accepted as well.
        EXPECT_GE(target->registry.get<Scene::SurfaceVolumetricDataComponent>(toEntity(added[0])).values.size(), 8u);
        before = now;
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(target->entityLists.copy(&EntityListCache::atoms).size(), atomsBefore) << "only the surfaces are copied";
    EXPECT_EQ(structures.allStructures().size(), 1u) << "an import opens no document";
}

TEST_F(VolumetricImport, AGridFileThatCannotBeReadSaysSoAndAddsNothing) {
    // The header announces 10000 points along each axis, 10^12 in all, and no values follow. The
    // import must end in a single message box and leave the structure without a surface.
    raiseAndWait(ImportVolumetricDataEvent{target, write("broken.plt", "3 2\n10000 10000 10000\n0 1 0 1 0 1\n"), 12});
    EXPECT_TRUE(surfaces().empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the format appears to be invalid"), std::string::npos) << boxes[0];
}

TEST_F(VolumetricImport, AnImportUndoesInOneStep) {
    services.bus.trigger(PushUndoSnapshotEvent{{target}, 0, 0, 1});
    raiseAndWait(ImportVolumetricDataEvent{target, write("density.cube", "t\nc\n0 0 0 0\n2 1 0 0\n2 0 1 0\n2 0 0 1\n0 1 2 3 4 5 6 7\n"), 0});
    ASSERT_EQ(surfaces().size(), 1u);

    // One undo takes the import back whole; redo brings it again.
    services.bus.trigger(UndoEvent{{target}});
    // Had the import left more than one history entry, a single undo might not have removed the
    // surface.
    EXPECT_TRUE(surfaces().empty());
    services.bus.trigger(RedoEvent{{target}});
    EXPECT_EQ(surfaces().size(), 1u);
}

}  // namespace
