/*
 * Tests that a set of open structures can be written as a native document, in UBJSON or JSON, and
 * read back unchanged. A typical test fills an OpenStructures, encodes or saves it, reads the
 * bytes into a second one, and compares the two through the JSON text of their structures. Other
 * tests compare the streamed bytes with a tree encoded in one piece, feed the reader odd or broken
 * input, and make saves fail to check that the old file survives. The fixture gives each of its
 * tests a temporary directory and removes it afterwards.
 */
#include "io/native/NativeDocument.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/StructureCallbacksImpl.h"
#include "appcore/StructureList.h"
#include "io/native/DocumentStream.h"
#include "io/native/DocumentReaders.h"
#include "io/native/StructureJson.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/EntityStyle.h"

using nlohmann::json;

namespace {

// Converts char by char, so a byte above 127 keeps its bit pattern: a char holding \xff becomes
// 255.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<std::uint8_t> ubjsonOf(const json& j) { return json::to_ubjson(j); }

// Only tests that save to disk need the directory, but the others share the fixture for fill() and
// objectText().
class NativeDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the path, so tests of this fixture do not write into
        // each other's directory.
        dir = std::filesystem::temp_directory_path() /
              ("vx_native_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Two structures, the second active, with atoms and a bond.
    void fill(OpenStructures& file) {
        // The second atom sits at x = 1.2 in the first structure and 2.2 in the second, and the
        // tags differ too, so swapping the two structures on the way through a document changes
        // the compared text.
        for (int i = 0; i < 2; ++i) {
            std::shared_ptr<Structure> s = file.create(kNoDefaultView | kNoDefaultLights).lock();
            AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "C1");
            AtomHandle b = s->atomManager.create(8, {1.2 + i, 0, 0}, "O1");
            s->bondManager.create(a.entity, b.entity, 2, BondCreateMode::Plain);
            s->sceneContext()->tag = "structure " + std::to_string(i);
        }
        // An active index of 1 and a revision of 7 differ from the 0 that a reader falls back to,
        // so a value lost in the document shows up in the tests.
        file.setActive(file.at(1));
        file.revision = 7;
        file.lastSaved = "2026-02-03T04:05:06+0000";
    }

    // Object keys are kept sorted by the library, so equal contents give equal strings whatever
    // order the members were added in. dump() is strict here and throws on invalid UTF-8, so a
    // structure with broken text must not be compared this way.
    static std::string objectText(Structure& s) {
        json out;
        StructureToJson(&out).execute(s);
        return out.dump();
    }

    std::filesystem::path dir;
};

TEST_F(NativeDocumentTest, BothEncodingsRoundTripStructuresAndIdentity) {
    for (NativeEncoding encoding : {NativeEncoding::Ubjson, NativeEncoding::Json}) {
        OpenStructures source;
        fill(source);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(encodeNativeDocument(source, encoding, bytes));
        OpenStructures target;
        NativeReadResult result = readNativeDocument(bytes, encoding, target, true);
        // This must stop the test on failure, because the lines below index into
        // result.structures.
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.structures.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(objectText(*result.structures[i]), objectText(*source.at(i)));
        EXPECT_EQ(target.activeIndex, 1u);
        EXPECT_EQ(target.uuid, source.uuid);
        EXPECT_EQ(target.created, source.created);
        EXPECT_EQ(target.lastSaved, source.lastSaved);
        // The binary form stores 7 with a signed marker; it is still our revision.
        EXPECT_EQ(target.revision, 7u);
    }
}

// Every entity kind through each container gives back the same structure object.
TEST_F(NativeDocumentTest, EveryKindSurvivesEachContainer) {
    std::ifstream in(std::string(VX_TEST_DATA_DIR) + "/io/native/every-kind.json");
    ASSERT_TRUE(in.good());
    const json object = json::parse(in);
    OpenStructures source;
    std::shared_ptr<Structure> s = createStructure(source.callbacksHolder, "", kNoDefaultView | kNoDefaultLights);
    ASSERT_TRUE(StructureFromJson(&object).execute(*s));
    source.add(s);
    // The reference is the text written from the loaded structure, not the input file, so a
    // default filled in or a number rounded while loading the test data does not count as a
    // difference.
    const std::string expected = objectText(*s);
    // Guards against an empty success: if loading dropped a kind, it would be absent both from the
    // expected text and from the reopened structure, and the comparisons below would still pass.
    for (const char* key : {"auAtoms", "atoms", "axes", "bonds", "boxes", "labels", "lights", "lines", "polyhedra",
                            "surfaces", "symOps", "unitCell", "vectors", "views"})
        EXPECT_TRUE(json::parse(expected).contains(key)) << key;
    for (NativeEncoding encoding : {NativeEncoding::Ubjson, NativeEncoding::Json}) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(encodeNativeDocument(source, encoding, bytes));
        OpenStructures target;
        NativeReadResult result = readNativeDocument(bytes, encoding, target, true);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.structures.size(), 1u);
        EXPECT_EQ(objectText(*result.structures[0]), expected);
    }
}

// The document built as one tree and encoded by the library, as saving did before it
// streamed: the streamed bytes must be these, byte for byte.
std::vector<std::uint8_t> wholeTreeEncoding(OpenStructures& file, NativeEncoding encoding) {
    json document = json::object();
    // Fills in the members that stand beside the structure list; the list itself is added last,
    // and the sorted keys decide where it lands in the output.
    writeDocumentInfo(file, document);
    json list = json::array();
    for (std::size_t i = 0; i < file.size(); ++i) {
        json object = json::object();
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(StructureToJson(&object).execute(*file.at(i)));
        list.push_back(std::move(object));
    }
    document["structures"] = std::move(list);
    // With its default arguments the library writes no element counts or shared types, so
    // containers end with a closing marker. A stream can match that without knowing a list's
    // length in advance.
    if (encoding == NativeEncoding::Ubjson) return json::to_ubjson(document);
    // Compact output with non-ASCII text left as it is. The replace handler turns invalid UTF-8
    // into U+FFFD instead of throwing, which the tag with the \xff byte needs.
    return bytesOf(document.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Streaming writes each list record by record between members written whole; a member out
// of key order, a missing comma or a list member written while empty changes the bytes.
TEST_F(NativeDocumentTest, StreamedDocumentsAreTheBytesOfTheWholeTree) {
    std::ifstream in(std::string(VX_TEST_DATA_DIR) + "/io/native/every-kind.json");
    ASSERT_TRUE(in.good());
    const json object = json::parse(in);
    OpenStructures everyKind;  // every block, the three record lists among them
    std::shared_ptr<Structure> s = createStructure(everyKind.callbacksHolder, "", kNoDefaultView | kNoDefaultLights);
    ASSERT_TRUE(StructureFromJson(&object).execute(*s));
    // The byte \xff is never valid UTF-8. JSON output has to replace it, while the library's
    // UBJSON writer copies string bytes unchecked, so the two encodings treat this tag differently
    // and the stream must follow each.
    s->sceneContext()->tag = "bad \xff text";
    everyKind.add(s);
    OpenStructures two;  // two structures, the second active: "activeStructure" before "file"
    fill(two);
    OpenStructures atomsOnly;  // no bonds and no asymmetric unit: those members are left out
    std::shared_ptr<Structure> bare = atomsOnly.create(kNoDefaultView | kNoDefaultLights).lock();
    bare->atomManager.create(1, {0, 0, 0}, "H1");
    OpenStructures empty;  // "structures" is an empty list
    // Lists long enough to be encoded in several chunks and rounds, whose blocks must join
    // in list order; a second bond between two bonded atoms is left out wherever it falls.
    OpenStructures many;
    {
        constexpr std::size_t kSites = 70000;  // past one round of 65536
        json crystal = json::object();
        crystal["unitCell"] = {{"dimensions", {400.0, 400.0, 700.0}}, {"angles", {90.0, 100.0, 90.0}}, {"spaceGroupID", 1}};
        json au = json::array();
        json atoms = json::array();
        json bonds = json::array();
        for (std::size_t i = 0; i < kSites; ++i) {
            // Lays the sites on a grid of 40 by 40 per layer, so no two share a position. Site 41
            // gets (0.025, 0.025, 0); the last one, 69999, is in layer 43 and gets (0.975, 0.725,
            // 43/44). All coordinates stay below 1, inside the cell.
            const json abc = {(i % 40) / 40.0, (i / 40 % 40) / 40.0, (i / 1600) / 44.0};
            au.push_back({{"abc", abc}, {"id", i + 1}, {"type", 1 + i % 9}, {"radius", 0.1 + (i % 7) * 0.05}});
            // "idAU" repeats the one-based "id" given to the matching asymmetric unit entry above,
            // whereas the "atoms" pair of a bond below counts list positions from zero.
            atoms.push_back({{"type", 1 + i % 9}, {"symOp", 0}, {"abc", abc}, {"idAU", i + 1}});
            // Chains each site to the one before it, which gives 69999 bonds, so this list also
            // runs past 65536 records. Style and type vary with i, so blocks joined in the wrong
            // order would change the bytes.
            if (i > 0) bonds.push_back({{"atoms", {i - 1, i}}, {"style", i % 2}, {"type", 1 + i % 3}});
        }
        crystal["auAtoms"] = std::move(au);
        crystal["atoms"] = std::move(atoms);
        crystal["bonds"] = std::move(bonds);
        std::shared_ptr<Structure> big = createStructure(many.callbacksHolder, "", kNoDefaultView | kNoDefaultLights);
        ASSERT_TRUE(StructureFromJson(&crystal).execute(*big));
        // The pending update runs before the list is copied, so that the list holds the atoms just
        // loaded.
        const EntityList drawn = [&] {
            ApplyPendingUpdate{}.execute(*big);
            return big->entityLists.copy(&EntityListCache::atoms);
        }();
        // The loop below indexes up to kSites - 1, so a shorter list must stop the test here.
        ASSERT_EQ(drawn.size(), kSites);
        // Adds repeats near the start, middle and end of the chain: positions 0 and 1, 34999 and
        // 35000, 69998 and 69999. The bond manager has to accept them, otherwise there would be no
        // duplicate for the writers to leave out.
        for (const std::size_t i : {std::size_t{1}, kSites / 2, kSites - 1})
            ASSERT_FALSE(big->bondManager.create(drawn[i - 1], drawn[i], 1, BondCreateMode::Plain).isNull());
        many.add(big);
    }
    // All ten saves go to the same path, so from the second on each one also has to replace an
    // existing file completely.
    for (OpenStructures* file : {&everyKind, &two, &atomsOnly, &empty, &many}) {
        for (NativeEncoding encoding : {NativeEncoding::Ubjson, NativeEncoding::Json}) {
            std::vector<std::uint8_t> streamed;
            ASSERT_TRUE(encodeNativeDocument(*file, encoding, streamed));
            EXPECT_EQ(streamed, wholeTreeEncoding(*file, encoding));
            const std::string path = (dir / "doc").string();
            std::string error;
            ASSERT_TRUE(saveNativeDocument(*file, path, encoding, error)) << error;
            std::ifstream saved(path, std::ios::binary);
            const std::string written((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
            // The bytes in memory were taken before the save, so this also holds the save to
            // writing the document as it stood, with no member changed on the way.
            EXPECT_EQ(bytesOf(written), streamed);
        }
    }
}

// A refusal has to stick: later writes and the final flush must not turn the stream good again.
TEST(DocumentStreamTest, ARefusingSinkFailsTheStream) {
    int calls = 0;
    // The sink refuses only its first call and would accept a second one. A stream that tried
    // again would therefore raise the count to 2 and could report success.
    DocumentStream stream(true, [&calls](const std::uint8_t*, std::size_t) { return ++calls > 1; });
    stream.beginArray();
    stream.value(json(std::string(3u << 20, 'x')));  // past the block size: handed on at once
    stream.endArray();
    EXPECT_FALSE(stream.flush());
    EXPECT_FALSE(stream.ok());
    EXPECT_EQ(calls, 1);  // nothing more reaches the sink once it refused
}

// Reading through the reader class is an import into a document already open: both structures come
// back in the result, but the uuid, creation time and revision of the open document stay. The
// source has revision 7, so the 0 expected below shows that it was not taken over.
TEST_F(NativeDocumentTest, ImportKeepsTheOpenFilesIdentity) {
    OpenStructures source;
    fill(source);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(encodeNativeDocument(source, NativeEncoding::Ubjson, bytes));
    OpenStructures open;
    open.create(0);
    const std::string uuid = open.uuid;
    const std::string created = open.created;
    UbjsonDocumentReader reader;
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    ReadResult out;
    reader.read(out, stream, open, "x.vxr", {});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), 2u);
    EXPECT_EQ(open.uuid, uuid);
    EXPECT_EQ(open.created, created);
    EXPECT_EQ(open.revision, 0u);
    EXPECT_EQ(reader.postLoadFlags, kDocumentPostLoadFlags);
}

TEST_F(NativeDocumentTest, DocumentShapes) {
    struct Case {
        std::string text;
        bool ok;
        std::size_t structures;
        std::uint64_t activeIndex;
    };
    // A root without a "structures" member counts as one structure, even if it is a number or a
    // string. With the member present, it must be a list of objects, and one bad entry fails the
    // whole read: [{}, {"atoms": 5}] yields no structures, not one. An active index that is too
    // large, negative or fractional falls back to 0, and wrongly typed "file" members are ignored.
    const Case cases[] = {
        {R"({"atoms": [{"type": 6, "xyz": [0, 0, 0]}]})", true, 1, 0},
        {R"([1, 2])", true, 1, 0},
        {R"(42)", true, 1, 0},
        {R"("text")", true, 1, 0},
        {R"({"structures": []})", true, 0, 0},
        {R"({"structures": [{}, {}, {}], "activeStructure": 2})", true, 3, 2},
        {R"({"structures": [{}, {}, {}], "activeStructure": 5})", true, 3, 0},
        {R"({"structures": [{}, {}, {}], "activeStructure": -1})", true, 3, 0},
        {R"({"structures": [{}, {}, {}], "activeStructure": 1.5})", true, 3, 0},
        {R"({"structures": {}})", false, 0, 0},
        {R"({"structures": [5]})", false, 0, 0},
        {R"({"structures": [{}, {"atoms": 5}]})", false, 0, 0},
        {R"({"file": {"uuid": 5, "revision": "x"}, "structures": []})", true, 0, 0},
    };
    for (const Case& c : cases) {
        for (NativeEncoding encoding : {NativeEncoding::Ubjson, NativeEncoding::Json}) {
            OpenStructures file;
            file.activeIndex = 9;  // a stale index from an earlier load
            // The JSON case passes the text untouched; the UBJSON case parses it first and encodes
            // the tree, so both readers see the same values.
            const std::vector<std::uint8_t> bytes =
                encoding == NativeEncoding::Json ? bytesOf(c.text) : ubjsonOf(json::parse(c.text));
            NativeReadResult result = readNativeDocument(bytes, encoding, file, true);
            EXPECT_EQ(result.ok, c.ok) << c.text;
            EXPECT_EQ(result.structures.size(), c.structures) << c.text;
            // This holds for failed reads as well: the cases that are not ok also expect the stale
            // 9 to be back at 0.
            EXPECT_EQ(file.activeIndex, c.activeIndex) << c.text;
            if (!c.ok) {
                EXPECT_EQ(result.error, kDocumentFormatError);
            }
        }
    }
}

TEST_F(NativeDocumentTest, RevisionIsTakenAsAnyNonNegativeInteger) {
    // Small numbers may come back from UBJSON as signed integers, so the sign of the stored type
    // cannot decide. 7 and 300 are accepted, while -3 is negative and 7.0 is a floating-point
    // value, and both leave the revision at 0.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {R"({"file": {"revision": 7}})", 7},
        {R"({"file": {"revision": 300}})", 300},
        {R"({"file": {"revision": -3}})", 0},
        {R"({"file": {"revision": 7.0}})", 0},
    };
    for (const auto& [text, revision] : cases) {
        OpenStructures file;
        ASSERT_TRUE(readNativeDocument(ubjsonOf(json::parse(text)), NativeEncoding::Ubjson, file, true).ok);
        EXPECT_EQ(file.revision, revision) << text;
    }
}

TEST_F(NativeDocumentTest, SyntaxErrorsNameTheEncoding) {
    OpenStructures file;
    NativeReadResult r = readNativeDocument(bytesOf("{\"a\": }"), NativeEncoding::Json, file, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kJsonSyntaxError);
    std::vector<std::uint8_t> bytes = ubjsonOf(json::parse(R"({"structures": []})"));
    // N is the no-op marker of UBJSON, so it may follow the finished document. The x added after
    // it is real trailing data and makes the same bytes a syntax error.
    bytes.push_back('N');
    EXPECT_TRUE(readNativeDocument(bytes, NativeEncoding::Ubjson, file, true).ok);
    bytes.push_back('x');
    r = readNativeDocument(bytes, NativeEncoding::Ubjson, file, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kUbjsonSyntaxError);

    JsonDocumentReader reader;
    std::istringstream stream("not json");
    ReadResult out;
    // At the reader level a syntax error leaves the result without a value and adds exactly one
    // message to the reader's errors.
    reader.read(out, stream, file, "x.jvxr", {});
    EXPECT_FALSE(out.has_value());
    ASSERT_EQ(reader.errors.size(), 1u);
    EXPECT_EQ(reader.errors[0], kJsonSyntaxError);
}

// The first save writes JSON and the failing ones below ask for UBJSON, so even a partial
// overwrite would make the kept bytes differ from those written.
TEST_F(NativeDocumentTest, SaveReplacesTheFileOnlyWhenComplete) {
    OpenStructures source;
    fill(source);
    const std::string path = (dir / "doc.jvxr").string();
    std::string error;
    ASSERT_TRUE(saveNativeDocument(source, path, NativeEncoding::Json, error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    OpenStructures target;
    EXPECT_TRUE(readNativeDocument(bytesOf(written), NativeEncoding::Json, target, true).ok);

    // A target whose folder is missing fails and creates nothing; an existing file in a
    // folder we may not write to stays as it was.
    EXPECT_FALSE(saveNativeDocument(source, (dir / "missing" / "x.vxr").string(), NativeEncoding::Ubjson, error));
    EXPECT_FALSE(error.empty());
    // Without write permission on the directory no new entry can be made in it, while the execute
    // bit still lets the existing document be opened and read back.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Tries whether the permissions really bind this process, as they do not for root. The result
    // picks which of the two ways to force a failure is used.
    const bool writable = std::ofstream((dir / "probe").string()).good();
    if (!writable) {
        EXPECT_FALSE(saveNativeDocument(source, path, NativeEncoding::Ubjson, error));
        std::ifstream again(path, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, written);
    }
    // Write permission has to return before TearDown, which could not delete the contents
    // otherwise. Only EXPECT checks stand between the two changes, so a failure there cannot leave
    // the test early and skip this line.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    if (writable) {
        // Root writes into read-only folders; a target whose temporary name would be too
        // long for the file system fails the save the same way.
        const std::filesystem::path longPath = dir / (std::string(250, 'd') + ".vxr");
        // The unnamed stream is closed at the end of this statement, so the contents are on file
        // before the save is tried.
        std::ofstream(longPath) << written;
        EXPECT_FALSE(saveNativeDocument(source, longPath.string(), NativeEncoding::Ubjson, error));
        std::ifstream again(longPath, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, written);
    }
}

// A document keeps a bond's atoms, type, fragments, style, colours and radius; the bond
// order and id are not part of it and must neither be written nor stop the reopen.
TEST_F(NativeDocumentTest, SavedBondsReopenWithTheirLookButWithoutOrderOrId) {
    OpenStructures source;
    std::shared_ptr<Structure> s = source.create(kNoDefaultView | kNoDefaultLights).lock();
    AtomHandle c = s->atomManager.create(6, {0, 0, 0}, "C1");
    AtomHandle o = s->atomManager.create(8, {1.25, 0, 0}, "O1");
    BondHandle bond = s->bondManager.create(c.entity, o.entity, 2, BondCreateMode::Plain);
    {
        // The registry is changed directly here, so the exclusive lock is held for the whole group
        // of edits and released at the end of the block, before the structure is written out.
        std::unique_lock lock(s->registryMutex);
        const ecs::Entity e = toEntity(bond.entity);
        s->registry.get<Scene::BondRecordComponent>(e).fragments = 3;
        Scene::setEntityStyle(s->registry, e, 2);
        // 0.125 has an exact binary form, as has the bond length of 1.25, so neither picks up a
        // rounding error on its way through the document.
        bond.setBondRadius(0.125f);
        bond.setBondColors({0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f});  // 8-bit exact in the file
        // Order and id are set on purpose, so that their absence from the written bond and from
        // the reopened registry means they were dropped, not that they never existed.
        s->registry.emplace<Scene::BondOrderComponent>(e, 1.5f);
        s->registry.emplace<Scene::BondIDComponent>(e, 42);
    }
    const std::string expected = objectText(*s);
    const json bondsWritten = json::parse(expected).at("bonds");
    ASSERT_EQ(bondsWritten.size(), 1u);
    EXPECT_FALSE(bondsWritten[0].contains("order"));
    EXPECT_FALSE(bondsWritten[0].contains("id"));

    for (const auto& [encoding, name] : {std::pair{NativeEncoding::Ubjson, "doc.vxr"}, std::pair{NativeEncoding::Json, "doc.jvxr"}}) {
        // Adds the file name to failure messages, which tells the two encodings apart.
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        std::string error;
        ASSERT_TRUE(saveNativeDocument(source, path, encoding, error)) << error;
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        OpenStructures target;
        NativeReadResult result = readNativeDocument(bytesOf(written), encoding, target, true);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.structures.size(), 1u);
        Structure& back = *result.structures[0];
        // Equal text alone cannot show a value that the writer omits or the reader puts in the
        // wrong component, so the checks below look at the components themselves.
        EXPECT_EQ(objectText(back), expected);
        const EntityList bonds = back.entityLists.copy(&EntityListCache::bonds);
        ASSERT_EQ(bonds.size(), 1u);
        std::shared_lock lock(back.registryMutex);
        const ecs::Entity e = toEntity(bonds[0]);
        EXPECT_EQ(back.registry.get<Scene::BondRecordComponent>(e).type, 2);
        EXPECT_EQ(back.registry.get<Scene::BondRecordComponent>(e).fragments, 3);
        EXPECT_EQ(back.registry.get<Scene::BondRecordComponent>(e).style, 2);
        EXPECT_FLOAT_EQ(back.registry.get<Scene::RadiusComponent>(e).value, 0.125f);
        EXPECT_EQ(back.registry.get<Scene::BondColorComponent>(e).second, (Scene::Color{1.0f, 0.0f, 1.0f, 1.0f}));
        EXPECT_FLOAT_EQ(BondHandle(&back, bonds[0]).bondLength(), 1.25f);
        // These look at the whole registry rather than the one bond, so no entity of the reopened
        // structure may hold an order or an id.
        EXPECT_TRUE(back.registry.find<Scene::BondOrderComponent>()->empty());
        EXPECT_TRUE(back.registry.find<Scene::BondIDComponent>()->empty());
    }
}

// Bonds of the default look hold no colours or radius of their own: the document still
// writes every bond's radius, and the colours of one drawn in its own colours, and reopens
// them holding nothing again.
TEST_F(NativeDocumentTest, BondsOfTheDefaultLookSaveTheirValuesAndReopenHoldingNone) {
    OpenStructures source;
    std::shared_ptr<Structure> s = source.create(kNoDefaultView | kNoDefaultLights).lock();
    AtomHandle c = s->atomManager.create(6, {0, 0, 0}, "C1");
    AtomHandle o = s->atomManager.create(6, {1.5, 0, 0}, "C2");
    AtomHandle n = s->atomManager.create(6, {0, 1.5, 0}, "C3");
    s->bondManager.create(c.entity, o.entity, 1, BondCreateMode::Plain);
    BondHandle coloured = s->bondManager.create(c.entity, n.entity, 1, BondCreateMode::Plain);
    // Counts the colour and radius components of the whole registry, atoms included, so a result
    // of 0 means that nothing in the structure stores a look of its own. It takes the lock itself
    // and must be called without it.
    const auto held = [](Structure& st) {
        std::shared_lock lock(st.registryMutex);
        return st.registry.find<Scene::BondColorComponent>()->size() + st.registry.find<Scene::RadiusComponent>()->size();
    };
    {
        std::unique_lock lock(s->registryMutex);
        // Only the second bond changes style, to 1, and that style is what makes its colours
        // appear in the document. Setting it must not store any colours, as the count below
        // confirms.
        Scene::setEntityStyle(s->registry, toEntity(coloured.entity), 1);
    }
    ASSERT_EQ(held(*s), 0u) << "the default look is not stored";
    const std::string expected = objectText(*s);
    const json bondsWritten = json::parse(expected).at("bonds");
    ASSERT_EQ(bondsWritten.size(), 2u);
    // The comparison is exact, so the radius has to be written as the decimal 0.07. The float
    // 0.07f merely widened to double would be about 0.0700000003 and fail.
    for (const json& bond : bondsWritten) EXPECT_EQ(bond.at("radius"), json(0.07));
    EXPECT_EQ(bondsWritten[1].at("colors"), json::parse("[[255,140,0,255],[255,140,0,255]]"));

    const std::string path = (dir / "defaults.jvxr").string();
    std::string error;
    ASSERT_TRUE(saveNativeDocument(source, path, NativeEncoding::Json, error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    OpenStructures target;
    NativeReadResult result = readNativeDocument(bytesOf(written), NativeEncoding::Json, target, true);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.structures.size(), 1u);
    EXPECT_EQ(objectText(*result.structures[0]), expected);
    // The document spelled out both radii and a colour pair, yet the reader must recognise them as
    // the default look and store none of them.
    EXPECT_EQ(held(*result.structures[0]), 0u);
}

TEST_F(NativeDocumentTest, InvalidUtf8IsReplacedInText) {
    OpenStructures file;
    std::shared_ptr<Structure> s = createStructure(file.callbacksHolder, "", kNoDefaultView);
    // The literal is split because a hex escape takes in all hex digits that follow, and b is one:
    // \xffb would be read as a single escape.
    s->sceneContext()->tag = std::string("a\xff") + "b";
    const std::string text = structureToJsonText(*s);
    // The bytes EF BF BD are U+FFFD in UTF-8, so the one bad byte becomes one replacement
    // character and its neighbours a and b stay.
    EXPECT_NE(text.find("a\xef\xbf\xbd" "b"), std::string::npos);
    EXPECT_NE(text.find("\"Vexoral\""), std::string::npos);
}

}  // namespace
