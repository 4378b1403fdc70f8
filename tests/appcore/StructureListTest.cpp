/*
 * Exercises the list of open files, the structures each file owns, and the document information
 * written for a file. StructureList hands out weak pointers and keeps the files alive itself, so a
 * test can see a file or structure die by its pointer expiring. The current structure is found in
 * two steps: the list knows the current file, and that file knows its active structure. Most of
 * the tests build their own StructureList or StructureFile, so no state passes between them.
 */
#include "appcore/StructureCallbacksImpl.h"
#include "appcore/StructureList.h"
#include "scene/Structure.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <thread>

namespace {

// Gives a readable text for a dead pointer as well, so a failed comparison prints "<gone>" instead
// of dereferencing null.
std::string tagOf(const std::weak_ptr<Structure>& s) {
    auto locked = s.lock();
    return locked ? locked->sceneContext()->tag : std::string("<gone>");
}

TEST(StructureList, EachNewDocumentNumbersItsOwnStructures) {
    StructureList list;
    auto a = list.addFile().lock();
    auto b = list.addFile().lock();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(b->id, 1u);
    const auto a1 = a->openStructures->create(kNoDefaultView | kNoDefaultLights);
    const auto a2 = a->openStructures->create(kNoDefaultView | kNoDefaultLights);
    const auto b1 = b->openStructures->create(kNoDefaultView | kNoDefaultLights);
    // Tags count from 1 within each file, while file ids count from 0 across the list. Hence the
    // first structure of b is again "Structure 1".
    EXPECT_EQ(tagOf(a1), "Structure 1");
    EXPECT_EQ(tagOf(a2), "Structure 2");
    EXPECT_EQ(tagOf(b1), "Structure 1");
    EXPECT_TRUE(list.hasStructures());
    EXPECT_EQ(list.allStructures().size(), 3u);
}

TEST(StructureList, CurrentStructureFollowsTheCurrentFile) {
    // Only weak pointers are kept in this test. A shared pointer held here would keep the file
    // alive after removeFile and defeat the expiry checks at the end.
    StructureList list;
    EXPECT_TRUE(list.currentStructure().expired()) << "no file is open";
    auto a = list.addFile();
    auto b = list.addFile();
    const auto a1 = a.lock()->openStructures->create(kNoDefaultView | kNoDefaultLights);
    const auto b1 = b.lock()->openStructures->create(kNoDefaultView | kNoDefaultLights);

    EXPECT_TRUE(list.setActive(a, a1));
    EXPECT_EQ(list.currentStructure().lock(), a1.lock());
    // A structure of another file: the file becomes current, its active structure stays.
    EXPECT_FALSE(list.setActive(b, a1));
    EXPECT_TRUE(list.currentStructure().expired()) << "b never had an active structure";
    EXPECT_FALSE(list.setActive(a, b1));
    EXPECT_EQ(list.currentStructure().lock(), a1.lock());

    EXPECT_EQ(list.findFile(b1).lock(), b.lock());
    EXPECT_TRUE(list.findFile(std::weak_ptr<Structure>()).expired());

    // Removing the current file leaves no current structure once the file is gone.
    EXPECT_TRUE(list.removeFile(a));
    // A file that is no longer in the list is reported with false, so removing it twice does no
    // harm.
    EXPECT_FALSE(list.removeFile(a));
    EXPECT_TRUE(a.expired());
    EXPECT_TRUE(a1.expired()) << "the file's structures die with it";
    EXPECT_TRUE(list.currentStructure().expired());
}

TEST(StructureList, AddRemoveAndModifiedFlags) {
    StructureList list;
    auto file = list.addFile().lock();
    OpenStructures& structures = *file->openStructures;
    const auto s = structures.create(kNoDefaultView | kNoDefaultLights).lock();
    ASSERT_TRUE(s);
    EXPECT_TRUE(structures.add(s).expired()) << "a structure already in the list is not added twice";
    EXPECT_EQ(structures.size(), 1u);

    auto infos = list.fileInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_FALSE(infos[0].modified);
    file->modified = true;
    EXPECT_TRUE(list.fileInfos()[0].modified) << "the file's own flag counts";
    // The file's flag is cleared first, so the next expectation can be met only by the structure's
    // own flag.
    file->modified = false;
    s->sceneContext()->modified = 1;
    EXPECT_TRUE(list.fileInfos()[0].modified) << "so does a modified structure";

    // The removed structure is handed back to the caller; a second removal finds nothing and
    // returns null.
    EXPECT_EQ(structures.remove(s), s);
    EXPECT_EQ(structures.remove(s), nullptr);
    EXPECT_FALSE(list.hasStructures());
}

TEST(StructureList, FileIdsAreUniqueAcrossThreads) {
    StructureList list;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<std::uint32_t> ids;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Files are created outside the test's mutex, so the eight threads really compete
                // for ids. The lock below covers the shared set and the append. Eight threads with
                // 50 files each must give 400 different ids.
                auto file = list.createFile("x.cif", 0);
                std::lock_guard lock(mutex);
                // The id is read before the file is moved into the list, since the pointer is
                // empty after the move.
                ids.insert(file->id);
                list.appendFile(std::move(file));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ids.size(), 400u);
    EXPECT_EQ(list.fileCount(), 400u);
}

TEST(StructureFile, PathTextsAndIdentity) {
    auto file = StructureFile::create(7, std::filesystem::path("/data/run 1/quartz.cif"), 3);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pathText, "/data/run 1/quartz.cif");
    EXPECT_EQ(file->fileName, "quartz.cif");
    EXPECT_EQ(file->formatId, 3);
    EXPECT_FALSE(file->modified);
    const OpenStructures& list = *file->openStructures;
    // A new file starts at revision 0, with a creation time that carries a fraction of a second
    // and an explicit offset from UTC.
    EXPECT_EQ(list.revision, 0u);
    EXPECT_TRUE(list.lastSaved.empty());
    EXPECT_TRUE(std::regex_match(list.created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+[+-]\d\d:\d\d)")))
        << list.created;
}

TEST(NewUuidText, IsARandomVersionFourUuid) {
    // The third group must start with 4, the version, and the fourth with 8, 9, a or b, which are
    // the hex digits whose top two bits are 10. Upper-case digits are refused.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string u = newUuidText();
        ASSERT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(WriteDocumentInfo, ActiveStructureIsWrittenOnlyWhenNotTheFirst) {
    auto file = StructureFile::create(0, {}, 0);
    OpenStructures& list = *file->openStructures;
    const auto s0 = list.create(kNoDefaultView | kNoDefaultLights);
    const auto s1 = list.create(kNoDefaultView | kNoDefaultLights);
    list.create(kNoDefaultView | kNoDefaultLights);

    nlohmann::json doc = nlohmann::json::object();
    // The index written is zero-based, so the second of the three structures gives 1.
    list.setActive(s1);
    writeDocumentInfo(list, doc);
    EXPECT_EQ(doc["activeStructure"], 1);
    EXPECT_EQ(doc["Vexoral"]["program"], "Vexoral");
    EXPECT_EQ(doc["file"]["uuid"], list.uuid);
    EXPECT_EQ(doc["file"]["revision"], 0u);
    EXPECT_EQ(doc["file"]["created"], list.created);
    EXPECT_EQ(doc["file"]["lastSaved"], "");

    // A second, empty object is needed, because the first one already holds an "activeStructure"
    // member.
    nlohmann::json first = nlohmann::json::object();
    list.setActive(s0);
    writeDocumentInfo(list, first);
    // Absence is asked with contains(), since operator[] on a non-const object would insert the
    // missing member as null.
    EXPECT_FALSE(first.contains("activeStructure"));
    EXPECT_TRUE(first.contains("file"));
}

} // namespace
