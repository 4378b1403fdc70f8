/*
 * Writes recovery copies for a list of open files and reads them back from disk. The fixture's
 * file method fills the shared list, writeRecoveryCopies turns its unsaved entries into files in a
 * temporary folder, and atomsIn opens a copy as a fresh document to show that it is complete. The
 * folder does not exist when a test starts, which both tests rely on.
 */
#include "io/native/RecoveryCopies.h"

#include "appcore/StructureList.h"
#include "io/native/NativeDocument.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RecoveryCopiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so the tests do not see each other's copies.
        folder = fs::temp_directory_path() /
                 ("vx_recovery_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left, which would upset the counts. The folder
        // is deliberately not created again.
        fs::remove_all(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A file named `name` holding one structure with `atoms` carbon atoms.
    std::shared_ptr<StructureFile> file(const std::string& name, int atoms, bool modified) {
        auto f = list.addFile().lock();
        f->fileName = name;
        f->pathText = name.empty() ? std::string() : "/somewhere/" + name;
        std::shared_ptr<Structure> s = f->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        for (int i = 0; i < atoms; ++i) s->atomManager.create(6, {1.5 * i, 0, 0}, "C");
        // Set explicitly in both cases and after the atoms are made, so the flag does not depend
        // on what creating atoms does to it.
        s->sceneContext()->modified = modified ? 1 : 0;
        return f;
    }
    // Gives 0 when the copy cannot be read or does not hold exactly one structure, which matches
    // none of the counts expected below.
    static std::size_t atomsIn(const fs::path& copy) {
        std::ifstream in(copy, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        OpenStructures read;
        const NativeReadResult result = readNativeDocument(bytes, NativeEncoding::Ubjson, read, true);
        if (!result.ok || result.structures.size() != 1) return 0;
        Structure& s = *result.structures[0];
        // The atom list is a cache filled by the update; without this step it would not reflect
        // the atoms just read.
        ApplyPendingUpdate{}.execute(s);
        return s.entityLists.copy(&EntityListCache::atoms).size();
    }

    StructureList list;
    fs::path folder;
};

// Only the unsaved files get a copy, each whole and named after its file.
TEST_F(RecoveryCopiesTest, EachUnsavedFileIsWrittenAndNamed) {
    file("rutile.cif", 3, true);
    file("kept.vxr", 2, false);
    file("", 5, true);
    const std::vector<fs::path> copies = writeRecoveryCopies(list, folder);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].parent_path(), folder) << "the folder is made when missing";
    // rfind with position 0 tests for a prefix. The part after "rutile " is left open, and the old
    // extension .cif gives way to .vxr.
    EXPECT_EQ(copies[0].filename().string().rfind("rutile ", 0), 0u) << copies[0];
    EXPECT_EQ(copies[0].extension(), ".vxr");
    EXPECT_EQ(copies[1].filename().string().rfind("Unnamed File ", 0), 0u) << copies[1];
    EXPECT_EQ(atomsIn(copies[0]), 3u);
    EXPECT_EQ(atomsIn(copies[1]), 5u);
    // The order is reversed because the upper case U of "Unnamed" sorts before the lower case r of
    // "rutile".
    EXPECT_EQ(listRecoveryCopies(folder), (std::vector<fs::path>{copies[1], copies[0]})) << "by name";

    // A second signal within the same second keeps the first copies.
    const std::vector<fs::path> again = writeRecoveryCopies(list, folder);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[0], copies[0]);
    // Two copies from each of the two calls: the second call must choose new names and leave the
    // first files in place.
    EXPECT_EQ(listRecoveryCopies(folder).size(), 4u);

    const std::string notice = recoveryCopiesNotice({copies[0]}, folder);
    EXPECT_EQ(notice, "Vexoral was ended with unsaved changes. They were kept in a recovery copy in the folder '" +
                          folder.string() + "': '" + copies[0].filename().string() + "'.");
    EXPECT_TRUE(recoveryCopiesNotice({}, folder).empty());
}

TEST_F(RecoveryCopiesTest, NothingUnsavedWritesNothing) {
    file("kept.vxr", 2, false);
    EXPECT_TRUE(writeRecoveryCopies(list, folder).empty());
    EXPECT_FALSE(fs::exists(folder)) << "no folder is made for nothing";
    EXPECT_TRUE(listRecoveryCopies(folder).empty());
}

} // namespace
