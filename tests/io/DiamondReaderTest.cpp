/*
 * Builds Diamond files in memory from byte blocks and checks what the reader makes of them, for
 * structure files (kind 2) and documents (kind 3). The usual path joins blocks into a string,
 * sends it through readWith and inspects the resulting Structure along with the reader's errors,
 * warnings and flags. Two tests write a file to disk and use the full load path instead, and some
 * call the block parser or the text and setting helpers directly. Lists in the files refer to each
 * other by position: a site names its atom by index, and bonds and polyhedron faces name sites.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "DiamondFixtures.h"
#include "IoTestSupport.h"
#include "io/readers/DiamondBlocks.h"
#include "io/readers/DiamondReader.h"
#include "io/readers/DiamondScene.h"
#include "scene/EntityListCache.h"
#include "scene/components/ObjectComponents.h"
#include "scene/reference/UnitCell.h"

using namespace diamondfix;

namespace {

// Keeps the reader and the structure list together with the result, so a test can still look at
// errors, warnings, post-load flags and the active index after the read has returned. error()
// gives the first message, or an empty string when there is none, which makes it usable in
// assertion output for successful reads too.
struct Read {
    std::shared_ptr<OpenStructures> list = std::make_shared<OpenStructures>();
    std::unique_ptr<DiamondReader> reader;
    ReadResult result;
    std::string error() const { return reader->errors.empty() ? std::string() : reader->errors.front(); }
};

// Uses a new reader and a new list for each call, so nothing carries over between cases. Kind 2
// reads structure files and kind 3 reads documents; the bytes are passed as given, which lets
// callers hand in truncated or damaged content.
Read readWith(std::uint8_t kind, const std::string& bytes) {
    Read r;
    r.reader = std::make_unique<DiamondReader>(kind);
    std::istringstream stream(bytes);
    r.reader->read(r.result, stream, *r.list, "file", {});
    return r;
}

const Site plain{};

// Rock salt in Fm-3m: Na and Cl, six drawn atoms, three bonds.
std::string rockSalt(const std::string& extra = {}) {
    const auto ops = settingOperations(22500);
    std::vector<std::string> sites;
    // Each pair is an atom index and a whole-cell shift. Index 0 is Na and 1 is Cl, so {0, {1, 0,
    // 0}} draws the sodium one cell further along a. The order counts, because the bonds below
    // name these sites by position.
    for (const auto& [atom, shift] : std::vector<std::pair<int, std::array<std::int8_t, 3>>>{
             {0, {0, 0, 0}}, {1, {0, 0, 0}}, {0, {1, 0, 0}}, {0, {0, 1, 0}}, {0, {0, 0, 1}}, {1, {-1, 0, 0}}}) {
        Site s;
        s.atom = atom;
        s.shift = shift;
        sites.push_back(site(s));
    }
    // Bond ends are positions in the site list, not atom indices: bond(1, 2) joins the Cl at site
    // 1 to the Na shifted along a at site 2. Sites 4 and 5 stay without bonds, so drawn atoms must
    // not depend on having one.
    return structureFile(cellBlock({5.64f, 5.64f, 5.64f, 90, 90, 90}) + spaceGroupBlock(22500) +
                         operationsBlock(ops, false) +
                         countedBlock(288, {atomSite({11, "Na1", {0, 0, 0}}), atomSite({17, "Cl1", {0.5f, 0.5f, 0.5f}})}) +
                         countedBlock(306, sites) + countedBlock(307, {bond(0, 1), bond(1, 2), bond(1, 3)}) + extra);
}

// The list is chosen by pointer to member, so one helper counts atoms, bonds, labels or any other
// list of the cache.
std::size_t countOf(Structure& s, const EntityList EntityListCache::* list) { return iotest::listOf(s, list).size(); }

}  // namespace

// Goes through a file on disk and the general loader rather than readWith, so choosing the reader
// for the .dsf file is covered as well.
TEST(DiamondReaderTest, RockSaltOpensWithItsDrawnAtomsAndBonds) {
    iotest::TempFolder folder;
    const iotest::Loaded loaded = iotest::load(folder.write("nacl.dsf", rockSalt()));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    ASSERT_EQ(loaded.result.structures.size(), 1u);
    auto s = loaded.structure();
    EXPECT_EQ(s->unitCellContext()->settingCode, 22500);
    EXPECT_NEAR(s->unitCellContext()->dimensions[0], 5.64, 1e-5);
    EXPECT_EQ(countOf(*s, &EntityListCache::asymmetricUnitAtoms), 2u);
    // The face-centred cell holds four Na and four Cl. This differs from the six drawn atoms
    // below, which come from the site list and not from filling the cell.
    EXPECT_EQ(countOf(*s, &EntityListCache::unitCellAtoms), 8u);
    EXPECT_EQ(countOf(*s, &EntityListCache::atoms), 6u);
    EXPECT_EQ(countOf(*s, &EntityListCache::bonds), 3u);
    // The shifted Na sits one cell along a.
    const auto atoms = iotest::listOf(*s, &EntityListCache::atoms);
    bool shifted = false;
    // Looks through the whole list instead of taking a fixed index, so the test does not depend on
    // the order in which drawn atoms are created.
    for (std::uint32_t id : atoms) {
        const AtomHandle atom(s.get(), id);
        const auto f = atom.fractionalCoordinate();
        shifted = shifted || (std::abs(f[0] - 1.0) < 1e-6 && std::abs(f[1]) < 1e-6 && std::abs(f[2]) < 1e-6);
    }
    EXPECT_TRUE(shifted);
}

// Checks the conversion from B to U values: U = B / (8π²), so B = 1 becomes 1 / 78.957 = 0.012665.
TEST(DiamondReaderTest, MonoclinicBecomesAnisotropicUFromB) {
    const auto ops = settingOperations(1400);
    Atom fe{26, "Fe1", {0.1f, 0.2f, 0.3f}, 2};
    const std::string file = structureFile(
        cellBlock({5, 6, 7, 90, 100, 90}) + spaceGroupBlock(1400) + operationsBlock(ops, false) +
        countedBlock(288, {atomSite(fe)}) + countedBlock(289, {anisotropic(0, {1, 1, 1, 0, 0, 0})}) +
        countedBlock(306, {site(plain)}));
    Read r = readWith(2, file);
    ASSERT_TRUE(r.result.has_value()) << r.error();
    Structure& s = *r.result->front();
    const auto asym = iotest::listOf(s, &EntityListCache::asymmetricUnitAtoms);
    ASSERT_EQ(asym.size(), 1u);
    // Held while displacement data is read through the handle; the id list was fetched before the
    // lock was taken.
    std::shared_lock lock(s.registryMutex);
    const auto d = AtomHandle(&s, asym.front()).atomDisplacement();
    EXPECT_NEAR(d.crystal.tensor[0], 0.012665147, 1e-9);
    // The fourth input value is 0 and has to remain 0 in the crystal tensor, although the 100
    // degree angle makes the cell axes oblique.
    EXPECT_NEAR(d.crystal.tensor[3], 0.0, 1e-12);
}

TEST(DiamondReaderTest, SiteJustBelowOneFindsItsCellAtom) {
    // The unit-cell atom is kept at 0; the drawn site at 0.99995 must still be found.
    const auto ops = settingOperations(22500);
    const std::string file = structureFile(cellBlock({4, 4, 4, 90, 90, 90}) + spaceGroupBlock(22500) +
                                           operationsBlock(ops, false) +
                                           countedBlock(288, {atomSite({29, "Cu1", {0.99995f, 0.0f, 0.0f}})}) +
                                           countedBlock(306, {site(plain)}));
    Read r = readWith(2, file);
    ASSERT_TRUE(r.result.has_value()) << r.error();
    // A site that is not matched to a cell atom would leave this count at 0. Compared directly,
    // 0.99995 and 0 are almost a whole cell apart, so the match has to work modulo one cell, where
    // the gap is only 0.00005.
    EXPECT_EQ(countOf(*r.result->front(), &EntityListCache::atoms), 1u);
}

// Each reader instance accepts only its own kind of file. Anything else, including input too short
// to hold a signature, must end in the same "no file" message and not in a syntax error.
TEST(DiamondReaderTest, SignaturesAndKinds) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::string bytes;
        bool ok;
    };
    // The explicit length of 20 keeps the embedded zero byte, at which a plain C string conversion
    // would stop. With seven more bytes the input is 27 bytes long.
    const std::string shortDocument = std::string("Diamond 3 Document\x1a\0", 20) + std::string(7, '\0');
    std::string wrongMagic = structureFile("");
    // Changes a single bit of byte 8, so the file is rejected for its magic alone while its length
    // and the other bytes stay valid.
    wrongMagic[8] ^= 1;
    const std::vector<Case> cases = {
        {"27-byte document signature", 3, shortDocument, false},
        {"DSF2 with a wrong magic", 2, wrongMagic, false},
        {"structure file on the document instance", 3, structureFile(""), false},
        {"structure file on the structure instance", 2, structureFile(""), true},
        {"fewer than 12 bytes", 2, "DSF2", false},
        {"Diamond 1 file on the structure instance", 2, std::string("Diamond Structure File\x1a\0", 24) + "xx", false},
    };
    for (const Case& c : cases) {
        Read r = readWith(c.kind, c.bytes);
        EXPECT_EQ(r.result.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.error(), kDiamondNoFileMessage) << c.name;
        }
    }
    EXPECT_EQ(DiamondReader(2).formatId(), 14);
    EXPECT_EQ(DiamondReader(3).formatId(), 15);
    // Errors of a failed call do not outlive the next one.
    Read r = readWith(2, "DSF2");
    // The same reader and result object are used again on purpose: the second read has to replace
    // the failed result and clear the old error.
    std::istringstream again(structureFile(""));
    r.reader->read(r.result, again, *r.list, "file", {});
    EXPECT_TRUE(r.result.has_value());
    EXPECT_TRUE(r.reader->errors.empty());
}

// Covers how far the parser moves after each block. In the cases with cellRead, a cell block
// follows the block under test, so it is only found if the advance was exact.
TEST(DiamondReaderTest, BlockSyntaxAndAdvances) {
    struct Case {
        const char* name;
        std::string blocks;
        bool ok;
        bool cellRead;
    };
    const std::string cell = cellBlock({3, 4, 5, 90, 90, 90});
    // A 290 block whose size field lies: the next block starts at 16 + L.
    const std::string note = le(290u) + le(999u) + le(0) + le(4u) + std::string("abc\0", 4);
    // The 92-byte payload plus the 4-byte tag and 4-byte size make the 100 bytes named in the case
    // below.
    const std::string noFaces = block(308, Record(92).set<std::uint16_t>(10, 0).bytes());
    // The counts in the 288 cases promise more atoms than the bytes contain: 0xFFFFFFFF entries
    // against 70 bytes, and two entries against one. Both must end in a syntax error, so a count
    // has to be checked against the remaining data before it is used.
    const std::vector<Case> cases = {
        {"tag 255 first", block(255, ""), false, false},
        {"tag 547 first", block(547, ""), false, false},
        {"290 advances 16 + L", note + cell, true, true},
        {"308 without faces advances 100", noFaces + cell, true, true},
        {"288 with n = 0xFFFFFFFF", le(288u) + le(8u) + le(0u) + le(0xFFFFFFFFu) + std::string(70, '\0'), false, false},
        {"atom list shorter than its count", le(288u) + le(8u) + le(0u) + le(2u) + atomSite({8, "O1"}), false, false},
        {"truncated operations", operationsBlock(settingOperations(200), false).substr(0, 70), false, false},
        {"truncated display block", block(336, std::string(100, '\0')), false, false},
    };
    for (const Case& c : cases) {
        Read r = readWith(2, structureFile(c.blocks));
        EXPECT_EQ(r.result.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.error(), kDiamondSyntaxMessage) << c.name;
        }
        if (c.cellRead) {
            ASSERT_TRUE(r.result.has_value()) << c.name;
            // The second cell length is 4 only in the trailing cell block, which proves that the
            // parser landed on its first byte.
            EXPECT_NEAR(r.result->front()->unitCellContext()->dimensions[1], 4.0, 1e-6) << c.name;
        }
    }
}

// Runs the block parser alone, without a reader, to see the raw records. For codes in the regular
// groups the range is the code divided by 100, so 1401 gives 14 to 14.
TEST(DiamondReaderTest, SpaceGroupCodesAndSettings) {
    struct Case {
        const char* name;
        std::uint32_t code;
        std::uint16_t min, max;
        bool hasSetting;
        std::uint16_t setting;
    };
    // 23100 lies beyond the last group, 230, so it cannot narrow the range and 1 to 230 remains.
    // 1499 still yields group 14 but no setting. Code 0 counts as having a setting, with value 0,
    // even though diamondSettingCode does not list it.
    const std::vector<Case> cases = {
        {"standard code", 1401, 14, 14, true, 1401},
        {"renumbered setting", 6806, 68, 68, true, 6803},
        {"additional setting keeps the range", 23100, 1, 230, true, 201},
        {"code outside the table", 1499, 14, 14, false, 0},
        {"code 0 names no setting", 0, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        DiamondRecords records;
        PostLoadFlags flags{};
        const std::string bytes = spaceGroupBlock(c.code);
        // The span only views the bytes, so the string must live until the block has been read.
        const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ASSERT_FALSE(Diamond::readInnerBlock(records, flags, Diamond::BlockView(data, 0), false).syntaxError);
        EXPECT_EQ(records.spaceGroupCode, c.code) << c.name;
        EXPECT_EQ(records.spaceGroupMin, c.min) << c.name;
        EXPECT_EQ(records.spaceGroupMax, c.max) << c.name;
        EXPECT_EQ(records.hasSettingCode != 0, c.hasSetting) << c.name;
        EXPECT_EQ(records.settingCode, c.setting) << c.name;
        EXPECT_EQ(flags[PostLoad::SpaceGroupRead], 1) << c.name;
    }
}

// Most texts are converted from Windows-1252 to UTF-8, but line names keep their raw bytes. Code
// that shows or compares line names therefore cannot assume UTF-8.
TEST(DiamondReaderTest, TextsAreConvertedExceptLineNames) {
    EXPECT_EQ(windows1252ToUtf8("\xE9"), "\u00e9");
    EXPECT_EQ(windows1252ToUtf8("\x80"), "\u20ac");
    // Byte 0x81 has no character in Windows-1252; it is passed through as the control code with
    // the same number instead of being dropped or replaced.
    EXPECT_EQ(windows1252ToUtf8("\x81"), "\u0081");
    DiamondRecords records;
    PostLoadFlags flags{};
    Record head(74);
    head.set(70, 0u);
    Record line(110);
    // A 74-byte head, a length word of 4, the name with its terminating zero, and one 110-byte
    // line record. The stored name is expected without the terminator, three bytes long.
    const std::string payload = head.bytes() + le(4u) + std::string("ab\xE9\0", 4) + line.bytes();
    std::string bytes = block(416, payload) + atomLabelBlock(1, 0, "x\xE9");
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto step = Diamond::readInnerBlock(records, flags, Diamond::BlockView(data, 0), false);
    // Starts where the first block said it ends, so a wrong advance for block 416 would leave the
    // label text unread.
    Diamond::readInnerBlock(records, flags, Diamond::BlockView(data, step.advance), false);
    ASSERT_EQ(records.lineNames.size(), 1u);
    EXPECT_EQ(records.lineNames.front(), "ab\xE9");
    ASSERT_EQ(records.atomLabelTexts.size(), 1u);
    EXPECT_EQ(records.atomLabelTexts.front(), "x\u00e9");
}

// The number passed to diamondSplitName selects the format: 0 puts a blank between letters and
// digits, 1 joins them, 2 raises the digits and 3 lowers them. Carets enclose superscript and
// tildes subscript.
TEST(DiamondReaderTest, LabelTextFormats) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A name is split only if it consists of letters followed by a number to the end, so "12O" and
    // "O1a" come back unchanged. A blank already in the name is dropped first. Raised charges put
    // the sign after the number and use the true minus sign U+2212, not a hyphen; the plain form
    // puts the sign in front.
    const std::vector<Case> cases = {
        {"superscript number", diamondSplitName("O12", 2), "O^12^"},
        {"subscript number", diamondSplitName("O12", 3), "O~12~"},
        {"joined", diamondSplitName("O12", 1), "O12"},
        {"blank between", diamondSplitName("O12", 0), "O 12"},
        {"blank in the name", diamondSplitName("O 12", 2), "O^12^"},
        {"leading digit stays", diamondSplitName("12O", 2), "12O"},
        {"trailing letter stays", diamondSplitName("O1a", 2), "O1a"},
        {"negative charge after the number", diamondChargeText("Fe", 6, -3, -3.0f), "Fe^3\u2212^"},
        {"positive charge", diamondChargeText("Fe", 6, 2, 2.0f), "Fe^2+^"},
        {"no charge", diamondChargeText("Fe", 6, 0, 0.0f), "Fe^0^"},
        {"plain signed", diamondChargeText("Fe", 0, 2, 2.0f), "Fe+2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(DiamondReaderTest, AtomLabelOnADrawnSite) {
    const auto ops = settingOperations(100);
    Site s;
    // Points the site at the first label block; the index counts from 0.
    s.label = 0;
    const std::string file = structureFile(cellBlock({3, 3, 3, 90, 90, 90}) + spaceGroupBlock(100) +
                                           operationsBlock(ops, false) + countedBlock(288, {atomSite({8, "O12"})}) +
                                           countedBlock(306, {site(s)}) + atomLabelBlock(1, 2, ""));
    Read r = readWith(2, file);
    ASSERT_TRUE(r.result.has_value()) << r.error();
    Structure& st = *r.result->front();
    const auto labels = iotest::listOf(st, &EntityListCache::labels);
    ASSERT_EQ(labels.size(), 1u);
    std::shared_lock lock(st.registryMutex);
    // The expected text is what diamondSplitName returns for the atom name O12 with format 2.
    EXPECT_EQ(st.registry.get<Scene::LabelDataComponent>(toEntity(labels.front())).text, "O^12^");
}

// Sites of kind 129 mark cell corners instead of drawn atoms. The box spanned by their shifts is
// filled with unit cells, and the view block places the camera.
TEST(DiamondReaderTest, CellCornersGiveBoxesAndTheCameraFollowsTheView) {
    std::vector<std::string> corners;
    for (const auto& shift : std::vector<std::array<std::int8_t, 3>>{{0, 0, 0}, {2, 2, 1}}) {
        Site s;
        s.shift = shift;
        s.kind = 129;
        corners.push_back(site(s));
    }
    View view;
    view.centre = {1, 2, 3};
    view.distance = 40;
    view.scale = 2;
    const std::string file = structureFile(cellBlock({3, 3, 3, 90, 90, 90}) + spaceGroupBlock(100) +
                                           operationsBlock(settingOperations(100), false) +
                                           countedBlock(288, {atomSite({8, "O1"})}) + countedBlock(306, corners) +
                                           displayBlock(view, false));
    Read r = readWith(2, file);
    ASSERT_TRUE(r.result.has_value()) << r.error();
    Structure& s = *r.result->front();
    const std::vector<std::string> boxes = iotest::names(s, &EntityListCache::boxes);
    // The shifts run from (0, 0, 0) to (2, 2, 1), which spans 2 × 2 × 1 = 4 cells, each with its
    // own box.
    EXPECT_EQ(boxes, std::vector<std::string>(4, "Unit Cell"));
    const CameraHandle camera(&s, s.cameraManager.activeCamera());
    const Scene::Vec3f pos = camera.position();
    EXPECT_NEAR(pos[0], 1.0f, 1e-5f);
    EXPECT_NEAR(pos[1], 2.0f, 1e-5f);
    // The camera sits in front of the centre along z at distance divided by scale: 3 + 40 / 2 =
    // 23. A scale of 0 would make this undefined, which is why the second part expects a different
    // path.
    EXPECT_NEAR(pos[2], 23.0f, 1e-5f);
    EXPECT_EQ(r.reader->postLoadFlags[PostLoad::CameraReset], 1);

    // Without a positive scale the reset camera stays; shifts up to 127 are capped.
    view.scale = 0;
    std::vector<std::string> far = corners;
    Site wide;
    wide.shift = {127, 127, 127};
    wide.kind = 129;
    // The extra corner stretches the range to 127 cells on every axis, 127³ = 2,048,383 boxes. The
    // reader then draws none at all and leaves one warning, and the read still succeeds.
    far.push_back(site(wide));
    Read r2 = readWith(2, structureFile(cellBlock({3, 3, 3, 90, 90, 90}) + spaceGroupBlock(100) +
                                        operationsBlock(settingOperations(100), false) +
                                        countedBlock(288, {atomSite({8, "O1"})}) + countedBlock(306, far) +
                                        displayBlock(view, false)));
    ASSERT_TRUE(r2.result.has_value()) << r2.error();
    EXPECT_EQ(r2.reader->postLoadFlags[PostLoad::CameraReset], 0);
    EXPECT_TRUE(iotest::listOf(*r2.result->front(), &EntityListCache::boxes).empty());
    EXPECT_EQ(r2.reader->warnings.size(), 1u);
}

// Each picture of a document becomes a structure of its own, titled after the picture. Both
// pictures here draw from the one structure section, so its cell and atoms have to reach both
// results.
TEST(DiamondReaderTest, DocumentPicturesBecomeStructures) {
    const auto ops = settingOperations(100);
    Site s;
    const std::string structure = structureSection(1) + cellBlock({3, 3, 3, 90, 90, 90}) + spaceGroupBlock(100) +
                                  operationsBlock(ops, true) + countedBlock(288, {atomSite({8, "O1"})}) + sectionEnd();
    const std::string pictures = pictureSection(1, "First") + countedBlock(306, {site(s)}) + sectionEnd() +
                                 pictureSettings(1) + pictureSection(2, "Second") +
                                 countedBlock(306, {site(s), site(s)}) + sectionEnd() + pictureSettings(2);
    Read r = readWith(3, documentFile(header(1, 1, 2) + structure + pictures + sectionEnd()));
    ASSERT_TRUE(r.result.has_value()) << r.error();
    ASSERT_EQ(r.result->size(), 2u);
    EXPECT_EQ(iotest::title(*r.result->at(0)), "First");
    EXPECT_EQ(iotest::title(*r.result->at(1)), "Second");
    // The second picture lists the same site twice, and both entries become drawn atoms; equal
    // sites are not merged.
    EXPECT_EQ(countOf(*r.result->at(1), &EntityListCache::atoms), 2u);
    // The index counts from 0, so the second picture is the active one.
    EXPECT_EQ(r.list->activeIndex, 1u);
}

// Separates the two messages: a header with the wrong length or version, or a second header, means
// "no file", while an inner block outside a section is a syntax error.
TEST(DiamondReaderTest, DocumentHeaders) {
    struct Case {
        const char* name;
        std::string blocks;
        bool ok;
        std::size_t structures;
        std::string_view message;
    };
    // The header's declared count decides how many structures come back: with three declared and
    // only two sections given, the result still holds three.
    const std::vector<Case> cases = {
        {"no structures", header(0, 1, 1), true, 0, {}},
        {"header of 25 bytes", header(1, 1, 1, 25), false, 0, kDiamondNoFileMessage},
        {"header of 27 bytes", header(1, 1, 1, 27), false, 0, kDiamondNoFileMessage},
        {"version 769", header(1, 1, 1, 26, 769), false, 0, kDiamondNoFileMessage},
        {"second header", header(1, 1, 1) + header(1, 1, 1), false, 0, kDiamondNoFileMessage},
        {"inner block outside a section", cellBlock({3, 3, 3, 90, 90, 90}), false, 0, kDiamondSyntaxMessage},
        {"three declared, two given", header(3, 1, 1) + structureSection(1) + sectionEnd() + structureSection(2) +
                                          sectionEnd() + std::string(40, '\0'),
         true, 3, {}},
    };
    for (const Case& c : cases) {
        Read r = readWith(3, documentFile(c.blocks));
        EXPECT_EQ(r.result.has_value(), c.ok) << c.name << ": " << r.error();
        // EXPECT does not stop the test, so the result is checked again before it is dereferenced.
        if (c.ok && r.result) {
            EXPECT_EQ(r.result->size(), c.structures) << c.name;
        }
        if (!c.ok) {
            EXPECT_EQ(r.error(), c.message) << c.name;
        }
    }
}

// Two polyhedra use some of the same vertices, one around site 0 and one with no central site
// (-1). The faces also hold the indices -1 and 7, which match none of the four sites, and the read
// has to succeed regardless.
TEST(DiamondReaderTest, PolyhedraShareTheirLigandsOnce) {
    std::vector<std::string> atoms, sites;
    for (int k = 0; k < 4; ++k) {
        atoms.push_back(atomSite({8, "O" + std::to_string(k + 1), {0.1f * static_cast<float>(k), 0.2f, 0.3f}}));
        Site s;
        s.atom = k;
        sites.push_back(site(s));
    }
    View view;
    view.ligandScale = 2.0f;
    const std::string file = structureFile(
        cellBlock({5, 5, 5, 90, 90, 90}) + spaceGroupBlock(100) + operationsBlock(settingOperations(100), false) +
        countedBlock(288, atoms) + countedBlock(306, sites) + polyhedronBlock(0, {{1, 2, 3}, {1, 2, -1, 7}}) +
        polyhedronBlock(-1, {{1, 2}}) + displayBlock(view, false));
    Read r = readWith(2, file);
    ASSERT_TRUE(r.result.has_value()) << r.error();
    Structure& s = *r.result->front();
    const auto polyhedra = iotest::listOf(s, &EntityListCache::polyhedra);
    ASSERT_EQ(polyhedra.size(), 2u);
    // Tells the two apart by their parent instead of relying on list order: only the polyhedron
    // with a centre hangs below an atom.
    const bool firstCentred = EntityHandle(&s, polyhedra[0]).hasParent();
    const std::uint32_t centred = polyhedra[firstCentred ? 0 : 1];
    const std::uint32_t free = polyhedra[firstCentred ? 1 : 0];
    EXPECT_EQ(EntityHandle(&s, centred).name(), "Polyhedron O1");
    EXPECT_EQ(EntityHandle(&s, free).parent(), kNullEntity);
    EXPECT_NE(EntityHandle(&s, free).name(), "Polyhedron O1");
    std::vector<std::uint32_t> drawn = iotest::listOf(s, &EntityListCache::atoms);
    // Sorting by name puts O1 to O4 at positions 0 to 3, so drawn[k] is the atom of site k in the
    // checks below.
    std::sort(drawn.begin(), drawn.end(), [&](std::uint32_t x, std::uint32_t y) {
        return EntityHandle(&s, x).name() < EntityHandle(&s, y).name();
    });
    EXPECT_EQ(EntityHandle(&s, centred).parent(), drawn[0]);
    // Taken here because the lines below read components straight from the registry.
    std::shared_lock lock(s.registryMutex);
    auto radius = [&](std::uint32_t id) { return s.registry.get<Scene::AtomRadiusComponent>(toEntity(id)).value; };
    // Vertices of both polyhedra are scaled once; the central atom is no ligand.
    EXPECT_NEAR(radius(drawn[1]), 2.0 * radius(drawn[0]), 1e-5);
    EXPECT_NEAR(radius(drawn[3]), 2.0 * radius(drawn[0]), 1e-5);
    // The second polyhedron without a centre sits at the mean of its two vertices.
    const Scene::Vec3d mid = s.registry.get<Scene::CoordinateComponent>(toEntity(free)).value;
    const Scene::Vec3d a = s.registry.get<Scene::CoordinateComponent>(toEntity(drawn[1])).value;
    const Scene::Vec3d b = s.registry.get<Scene::CoordinateComponent>(toEntity(drawn[2])).value;
    // The two vertices differ only in their fractional x, 0.1 and 0.2, so the first component is
    // the one that shows whether both were averaged.
    EXPECT_NEAR(mid[0], 0.5 * (a[0] + b[0]), 1e-5);
}

// Every prefix and a spread of bit flips of both kinds of file: a read succeeds or fails
// with one of the reader's messages, and a failed read returns nothing.
TEST(DiamondReaderTest, TruncatedAndBitFlippedFilesReadCleanly) {
    const auto ops = settingOperations(100);
    Site s;
    s.label = 0;
    const std::string document = documentFile(
        header(1, 1, 1) + structureSection(1) + cellBlock({3, 3, 3, 90, 90, 90}) + spaceGroupBlock(100) +
        operationsBlock(ops, true) + countedBlock(288, {atomSite({8, "O1"})}) + sectionEnd() + pictureSection(1, "P") +
        countedBlock(306, {site(s)}) + atomLabelBlock(0, 1, "") + displayBlock({}, true) + sectionEnd() +
        pictureSettings(1) + sectionEnd());
    // The structure file holds a wider range of blocks than the document, among them anisotropic
    // values, bonds, bond styles and a polyhedron, so that damage reaches their parsers too.
    View view;
    view.scale = 2;
    std::vector<std::string> atoms, sites;
    for (int k = 0; k < 4; ++k) {
        atoms.push_back(atomSite({8, "O" + std::to_string(k + 1), {0.1f * static_cast<float>(k), 0.2f, 0.3f}}));
        Site drawn;
        drawn.atom = k;
        // Only the first site refers to the single label block; 0xFFFFFFFF is far outside the
        // label list.
        drawn.label = k == 0 ? 0u : 0xFFFFFFFFu;
        sites.push_back(site(drawn));
    }
    const std::string structure = structureFile(
        cellBlock({5, 5, 5, 90, 90, 90}) + spaceGroupBlock(100) + operationsBlock(settingOperations(100), false) +
        countedBlock(288, atoms) + countedBlock(289, {anisotropic(1, {1, 2, 3, 0, 0, 0})}) + countedBlock(306, sites) +
        countedBlock(307, {bond(0, 1), bond(1, 2, 0)}) + countedBlock(321, {bondStyle(0.1f, 0xFF, 0)}) +
        polyhedronBlock(0, {{1, 2, 3}}) + atomLabelBlock(3, 6, "") + displayBlock(view, false));
    for (const auto& [kind, bytes] : {std::pair<std::uint8_t, std::string>{3, document}, {2, structure}}) {
        std::vector<std::string> variants;
        // Cuts at lengths 0, 3, 6 and so on, always short of the complete file.
        for (std::size_t cut = 0; cut < bytes.size(); cut += 3) variants.push_back(bytes.substr(0, cut));
        // A step of 7 bits is smaller than a byte, so every byte is hit at least once, and the
        // position within the byte moves on each time: bit 0 of byte 0, bit 7 of byte 0, bit 6 of
        // byte 1, bit 5 of byte 2.
        for (std::size_t bit = 0; bit < bytes.size() * 8; bit += 7) {
            std::string flipped = bytes;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            variants.push_back(std::move(flipped));
        }
        for (const std::string& variant : variants) {
            Read r = readWith(kind, variant);
            if (!r.result.has_value()) {
                // Each variant has its own reader, so this also proves that one failed read
                // reports exactly one error and not a chain of them.
                ASSERT_EQ(r.reader->errors.size(), 1u);
                const std::string& e = r.reader->errors.front();
                EXPECT_TRUE(e == kDiamondNoFileMessage || e == kDiamondSyntaxMessage) << e;
            }
        }
    }
}

namespace {

// The Diamond code table as it is listed: per group the setting indices it holds, then
// the renumbered rows and the five codes beyond the groups.
constexpr const char* kCodeListing =
    "1:0 2:0 3:0-2 4:0-2 5:0-8 6:0-2 7:0-8 8:0-8 9:0-17 10:0-2 11:0-2 12:0-8 13:0-8 14:0-8 15:0-17 16:0 17:0-2 "
    "18:0-2 19:0 20:0-2 21:0-2 22:0 23:0 24:0 25:0-2 26:0-5 27:0-2 28:0-5 29:0-5 30:0-5 31:0-5 32:0-2 33:0-5 34:0-2 "
    "35:0-2 36:0-5 37:0-2 38:0-5 39:0-5 40:0-5 41:0-5 42:0-2 43:0-2 44:0-2 45:0-2 46:0-5 47:0 48:0-1 49:0-2 50:0-5 "
    "51:0-5 52:0-5 53:0-5 54:0-5 55:0-2 56:0-2 57:0-5 58:0-2 59:0-5 60:0-5 61:0-1 62:0-5 63:0-5 64:0-5 65:0-2 66:0-2 "
    "67:0-5 68:0-11 69:0 70:0-1 71:0 72:0-2 73:0-1 74:0-5 75-124:0 125:0-1 126:0-1 127:0 128:0 129:0-1 130:0-1 "
    "131:0 132:0 133:0-1 134:0-1 135:0 136:0 137:0-1 138:0-1 139:0 140:0 141:0-1 142:0-1 143:0 144:0 145:0 146:0-1 "
    "147:0 148:0-1 149:0 150:0 151:0 152:0 153:0 154:0 155:0-1 156-159:0 160:0-1 161:0-1 162-165:0 166:0-1 167:0-1 "
    "168-200:0 201:0-1 202:0 203:0-1 204-221:0 222:0-1 223:0 224:0-1 225:0 226:0 227:0-1 228:0-1 229:0 230:0";

// Every Diamond code of the listing with its setting code.
std::map<std::uint16_t, std::uint16_t> listedCodes() {
    std::map<std::uint16_t, std::uint16_t> codes;
    std::istringstream words(kCodeListing);
    std::string word;
    while (words >> word) {
        // A word is "groups:settings", where either side may be a range. "75-124:0" stands for
        // fifty groups with setting 0, and "125:0-1" gives the codes 12500 and 12501.
        const std::size_t colon = word.find(':');
        const std::string groups = word.substr(0, colon), settings = word.substr(colon + 1);
        const std::size_t g = groups.find('-'), s = settings.find('-');
        const int firstGroup = std::stoi(groups.substr(0, g));
        const int lastGroup = g == std::string::npos ? firstGroup : std::stoi(groups.substr(g + 1));
        // Only the upper end is read, since the settings in the listing start at 0 throughout.
        const int lastSetting = s == std::string::npos ? std::stoi(settings) : std::stoi(settings.substr(s + 1));
        for (int group = firstGroup; group <= lastGroup; ++group)
            for (int setting = 0; setting <= lastSetting; ++setting) {
                const auto code = static_cast<std::uint16_t>(group * 100 + setting);
                codes[code] = code;
            }
    }
    const std::pair<std::uint16_t, std::uint16_t> renumbered[] = {
        {6802, 6800}, {6803, 6802}, {6804, 6803}, {6805, 6804}, {6806, 6803},  {6807, 6805},  {6808, 6806}, {6809, 6807},
        {6810, 6806}, {6811, 6808}, {23100, 201}, {23700, 202}, {25300, 203}, {26600, 204}, {28600, 205}};
    // Has to run after the loop above: ten rows overwrite codes of group 68 that were first mapped
    // to themselves, and five add codes past group 230. Several codes may share a setting, as 6804
    // and 6806 both give 6803, so the table cannot be inverted.
    for (const auto& [code, setting] : renumbered) codes[code] = setting;
    return codes;
}

}  // namespace

// Every code the table holds, and no other, maps to its setting.
TEST(DiamondReaderTest, SettingCodeTableHoldsEveryListedCode) {
    const std::map<std::uint16_t, std::uint16_t> listed = listedCodes();
    // 527 codes from the groups plus the five beyond them. A slip in the listing or its parsing
    // shows up here before the table is blamed.
    EXPECT_EQ(listed.size(), 532u);
    // The counter is wider than the code; a 16-bit one would wrap from 0xFFFF to 0 and never end
    // the loop.
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        // Starts with a value that is no setting in the listing, so a lookup that reports success
        // without writing its output fails the comparison.
        std::uint16_t setting = 0xFFFF;
        const bool found = diamondSettingCode(static_cast<std::uint16_t>(code), setting);
        const auto it = listed.find(static_cast<std::uint16_t>(code));
        ASSERT_EQ(found, it != listed.end()) << code;
        if (found) {
            ASSERT_EQ(setting, it->second) << code;
        }
    }
}

// Codes of the higher groups open with their setting even without an operation block:
// body-centred iron gets its two cell atoms, diamond its eight.
TEST(DiamondReaderTest, HighGroupCodesOpenWithoutOperations) {
    struct Case {
        std::uint32_t code;
        std::array<float, 6> cell;
        Atom atom;
        std::size_t cellAtoms;
    };
    // The atom counts depend on the right setting, not just the right group. Carbon at 1/8 gives 8
    // atoms in 22701, where the origin lies on the inversion centre, but 16 with the other origin.
    // 16601 and 14801 use rhombohedral cells, and hexagonal axes would hold three times as many
    // atoms.
    const Case cases[] = {
        {22900, {2.87f, 2.87f, 2.87f, 90, 90, 90}, {26, "Fe1", {0, 0, 0}}, 2},
        {23000, {12.0f, 12.0f, 12.0f, 90, 90, 90}, {14, "Si1", {0.375f, 0, 0.25f}}, 24},
        {22701, {3.57f, 3.57f, 3.57f, 90, 90, 90}, {6, "C1", {0.125f, 0.125f, 0.125f}}, 8},
        {16601, {4.13f, 4.13f, 4.13f, 54.1f, 54.1f, 54.1f}, {33, "As1", {0.227f, 0.227f, 0.227f}}, 2},
        {14801, {5.0f, 5.0f, 5.0f, 80, 80, 80}, {8, "O1", {0.1f, 0.2f, 0.3f}}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Read r = readWith(2, structureFile(cellBlock(c.cell) + spaceGroupBlock(c.code) + countedBlock(288, {atomSite(c.atom)})));
        ASSERT_TRUE(r.result.has_value()) << r.error();
        Structure& s = *r.result->front();
        // The setting code is stored as a signed 16-bit number; the codes used here stay below its
        // limit of 32767.
        EXPECT_EQ(s.unitCellContext()->settingCode, static_cast<std::int16_t>(c.code));
        // The file has no operations block, so these atoms can only come from symmetry looked up
        // by the setting code.
        EXPECT_EQ(countOf(s, &EntityListCache::unitCellAtoms), c.cellAtoms);
    }
}

// A background of -1 means black in a document and white in a structure file, unless the
// white-background flag is set.
TEST(DiamondReaderTest, AnUnsetBackgroundIsBlackInDocumentsAndWhiteInStructureFiles) {
    const auto ops = settingOperations(100);
    const std::string document = documentFile(
        header(1, 1, 1) + structureSection(1) + cellBlock({3, 3, 3, 90, 90, 90}) + spaceGroupBlock(100) +
        operationsBlock(ops, true) + countedBlock(288, {atomSite({8, "O1"})}) + sectionEnd() + pictureSection(1, "P") +
        countedBlock(306, {site(plain)}) + displayBlock({}, true) + sectionEnd() + pictureSettings(1) + sectionEnd());
    const std::string structureFileBytes = structureFile(cellBlock({3, 3, 3, 90, 90, 90}) + spaceGroupBlock(100) +
                                                         operationsBlock(ops, false) + countedBlock(288, {atomSite({8, "O1"})}) +
                                                         countedBlock(306, {site(plain)}) + displayBlock({}, false));
    struct Case {
        const char* name;
        std::uint8_t kind;
        const std::string* bytes;
        float channel;
    };
    // The two files describe the same crystal, so the difference in colour comes from the kind of
    // file. The cases hold pointers to the strings declared above instead of copies.
    for (const Case& c : {Case{"document", 3, &document, 0.0f}, Case{"structure file", 2, &structureFileBytes, 1.0f}}) {
        SCOPED_TRACE(c.name);
        Read r = readWith(c.kind, *c.bytes);
        ASSERT_TRUE(r.result.has_value()) << r.error();
        Structure& s = *r.result->front();
        std::shared_lock lock(s.registryMutex);
        const Scene::SceneContext& scene = *s.sceneContext();
        // Both background colours must be equal, leaving no gradient, and fully opaque.
        for (const Scene::Color& color : {scene.backgroundColorA, scene.backgroundColorB}) {
            EXPECT_EQ(color[0], c.channel);
            EXPECT_EQ(color[1], c.channel);
            EXPECT_EQ(color[2], c.channel);
            EXPECT_EQ(color[3], 1.0f);
        }
    }
}

// A file as it was opened is no change: neither the file nor any of its structures is
// marked modified.
TEST(DiamondReaderTest, AnOpenedFileIsNotModified) {
    // Includes a label and a display block, so the steps that create labels and apply the view
    // during loading are also covered; none of them may leave the modified mark set.
    Site s;
    s.label = 0;
    const std::string document = documentFile(
        header(1, 1, 1) + structureSection(1) + cellBlock({3, 3, 3, 90, 90, 90}) + spaceGroupBlock(100) +
        operationsBlock(settingOperations(100), true) + countedBlock(288, {atomSite({8, "O1"})}) + sectionEnd() +
        pictureSection(1, "P") + countedBlock(306, {site(s)}) + atomLabelBlock(0, 1, "") + displayBlock({}, true) +
        sectionEnd() + pictureSettings(1) + sectionEnd());
    iotest::TempFolder folder;
    for (const char* name : {"rock.dsf", "one.diamdoc"}) {
        SCOPED_TRACE(name);
        const iotest::Loaded loaded =
            iotest::load(folder.write(name, std::string(name) == "rock.dsf" ? rockSalt() : document));
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        ASSERT_FALSE(loaded.result.structures.empty());
        // The result refers to its structures weakly, so loaded has to stay in scope while they
        // are checked.
        for (const auto& weak : loaded.result.structures) EXPECT_EQ(weak.lock()->sceneContext()->modified, 0);
        EXPECT_FALSE(loaded.list->anyModified());
    }
}
