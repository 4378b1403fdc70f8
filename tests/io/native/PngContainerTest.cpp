/*
 * Builds PNG byte streams, some through Qt and some chunk by chunk, and checks how the document
 * carried inside an image is found, read, replaced and refused. The helpers that append chunks
 * make sequences an image encoder would not write, such as a broken CRC or a missing end, and scan
 * hands those bytes to scanPngChunks as a stream. The round trips go from one OpenStructures
 * through encodePngDocument into a byte vector and then into a second OpenStructures, so the bytes
 * are the link between what was saved and what is compared.
 */
#include "io/native/PngContainer.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/StructureList.h"
#include "io/native/DocumentReaders.h"
#include "io/native/StructureJson.h"
#include "scene/Structure.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace {

// Most significant byte first, the order PNG uses for lengths and CRCs: 13 is appended as 00 00 00
// 0D.
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// The length field counts the data alone, while the CRC covers the type and the data, so both are
// first joined in typed. With breakCrc the lowest bit of the CRC is flipped, which leaves the
// layout intact and spoils nothing but the check.
void appendChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data,
                 bool breakCrc = false) {
    appendU32(png, static_cast<std::uint32_t>(data.size()));
    // Copies exactly four characters, so type must hold at least that many; the string's
    // terminator stays out of the chunk.
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendU32(png, pngCrc32(typed) ^ (breakCrc ? 1u : 0u));
}

std::vector<std::uint8_t> signature() { return {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}; }

std::vector<std::uint8_t> documentBytes() {
    const std::string text = R"({"structures": [{"scene": {"tag": "inside"}}]})";
    return nlohmann::json::to_ubjson(nlohmann::json::parse(text));
}

// One flat colour, and PNG is lossless, so a pixel read after decoding can be compared exactly
// wherever it is taken.
QImage testImage() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    return image;
}

std::vector<std::uint8_t> plainPng() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    testImage().save(&buffer, "png");
    return {bytes.begin(), bytes.end()};
}

// The string is built from iterators rather than a C string because PNG bytes contain zeros, which
// would cut it short.
PngChunkScan scan(const std::vector<std::uint8_t>& bytes) {
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    return scanPngChunks(stream);
}

// The CRC of the type name alone is the CRC of an IEND chunk, since that chunk has no data. The
// explicit length 4 keeps the terminator out of the sum.
TEST(PngContainerTest, Crc32OfKnownInput) {
    const char* text = "IEND";
    EXPECT_EQ(pngCrc32({reinterpret_cast<const std::uint8_t*>(text), 4}), 0xAE426082u);
}

TEST(PngContainerTest, SavedImageStaysAnImageAndReopensAsTheDocument) {
    OpenStructures source;
    std::shared_ptr<Structure> s = source.create(kNoDefaultView | kNoDefaultLights).lock();
    s->sceneContext()->tag = "picture";
    s->atomManager.create(26, {1, 2, 3}, "Fe1");
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(encodePngDocument(source, testImage(), png));

    QImage decoded;
    // Qt reads the complete file here, document chunk included, so this shows that an ordinary
    // image decoder steps over the extra chunk.
    ASSERT_TRUE(decoded.loadFromData(png.data(), static_cast<int>(png.size()), "png"));
    EXPECT_EQ(decoded.size(), QSize(8, 6));
    EXPECT_EQ(decoded.pixel(3, 3), qRgb(10, 200, 30));

    const PngChunkScan found = scan(png);
    EXPECT_TRUE(found.valid);
    EXPECT_TRUE(found.hasDocument);
    // The two positions must be in this order: ChunkLayouts below expects a document placed after
    // IEND not to be found.
    EXPECT_LT(found.document, found.iend);

    OpenStructures target;
    PngDocumentReader reader;
    std::istringstream stream(std::string(png.begin(), png.end()));
    ReadResult out;
    reader.read(out, stream, target, "x.png", {});
    ASSERT_TRUE(out.has_value()) << reader.errorSummary();
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ((*out)[0]->sceneContext()->tag, "picture");
    EXPECT_EQ(reader.postLoadFlags, kDocumentPostLoadFlags);
    // The uuid of the file is expected to travel in the chunk along with the structures.
    EXPECT_EQ(target.uuid, source.uuid);

    // Saving again replaces the chunk rather than adding a second one.
    std::vector<std::uint8_t> again = png;
    // The vector already holds the chunk written by encodePngDocument, and a different payload is
    // embedded, so an append instead of a replacement would leave two.
    ASSERT_TRUE(embedDocumentChunk(again, documentBytes()));
    std::size_t chunks = 0;
    // Looks at each byte offset instead of walking the chunks, so a leftover is counted wherever
    // it lies. The bound i + 4 keeps the comparison inside the vector.
    for (std::size_t i = 0; i + 4 <= again.size(); ++i)
        if (std::memcmp(again.data() + i, kDocumentChunkType, 4) == 0) ++chunks;
    EXPECT_EQ(chunks, 1u);
}

TEST(PngContainerTest, EveryKindSurvivesTheImage) {
    std::ifstream in(std::string(VX_TEST_DATA_DIR) + "/io/native/every-kind.json");
    ASSERT_TRUE(in.good());
    const nlohmann::json object = nlohmann::json::parse(in);
    OpenStructures source;
    std::shared_ptr<Structure> s = createStructure(source.callbacksHolder, "", kNoDefaultView | kNoDefaultLights);
    ASSERT_TRUE(StructureFromJson(&object).execute(*s));
    source.add(s);
    // Structures are compared through their serialised text. The JSON object type keeps its keys
    // sorted, so equal content gives equal text whatever order the members were set in.
    auto text = [](Structure& structure) {
        nlohmann::json out;
        StructureToJson(&out).execute(structure);
        return out.dump();
    };
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(encodePngDocument(source, testImage(), png));
    OpenStructures target;
    const NativeReadResult r = readPngDocument(png, target, true);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.structures.size(), 1u);
    EXPECT_EQ(text(*r.structures[0]), text(*s));
}

// Two refusals with different messages: a proper image that has no document chunk, and bytes that
// do not begin as a PNG at all.
TEST(PngContainerTest, PlainPngIsRefusedWithItsOwnMessage) {
    OpenStructures file;
    const NativeReadResult r = readPngDocument(plainPng(), file, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kNoEmbeddedDataError);
    const NativeReadResult text = readPngDocument(std::vector<std::uint8_t>{'h', 'i'}, file, true);
    EXPECT_EQ(text.error, kNotPngError);
}

// valid and hasDocument are checked separately because they can disagree both ways: a good image
// may lack a usable document, and a document may be found in a file that is not a complete image.
TEST(PngContainerTest, ChunkLayouts) {
    const std::vector<std::uint8_t> doc = documentBytes();
    // Thirteen bytes is the right length for IHDR but the contents are zero. The first case still
    // expects a valid scan, so the scan judges the chunk layout and not the image fields.
    const std::vector<std::uint8_t> ihdr(13, 0);
    const std::vector<std::uint8_t> idat(5, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool valid;
        bool hasDocument;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> b = signature();
        appendChunk(b, "IHDR", ihdr);
        appendChunk(b, "IDAT", idat);
        appendChunk(b, "IEND", {});
        appendChunk(b, "bvXr", doc);
        cases.push_back({"document after IEND", b, true, false});
    }
    {
        std::vector<std::uint8_t> b = signature();
        // The first chunk fails its check, and the intact document chunk further on must then not
        // be reported either.
        appendChunk(b, "IHDR", ihdr, true);
        appendChunk(b, "IDAT", idat);
        appendChunk(b, "bvXr", doc);
        appendChunk(b, "IEND", {});
        cases.push_back({"IHDR with a wrong CRC", b, false, false});
    }
    {
        std::vector<std::uint8_t> b = signature();
        appendChunk(b, "IHDR", ihdr);
        appendChunk(b, "bvXr", doc);
        appendChunk(b, "IEND", {});
        cases.push_back({"no IDAT", b, false, true});
    }
    {
        std::vector<std::uint8_t> b = signature();
        appendChunk(b, "IHDR", ihdr);
        appendChunk(b, "IDAT", idat);
        // Declares 4,294,967,280 bytes of data, yet three follow the type. The scan has to refuse
        // the length and report no document although the type matches.
        appendU32(b, 0xFFFFFFF0u);
        b.insert(b.end(), {'b', 'v', 'X', 'r', 1, 2, 3});
        cases.push_back({"huge declared length", b, false, false});
    }
    {
        std::vector<std::uint8_t> b = signature();
        appendChunk(b, "IHDR", ihdr);
        appendChunk(b, "IDAT", idat);
        // The document chunk is complete before the bytes run out, so it is found while the
        // missing IEND makes the image invalid.
        appendChunk(b, "bvXr", doc);
        cases.push_back({"no IEND", b, false, true});
    }
    for (const Case& c : cases) {
        const PngChunkScan s = scan(c.bytes);
        EXPECT_EQ(s.valid, c.valid) << c.name;
        EXPECT_EQ(s.hasDocument, c.hasDocument) << c.name;
    }
}

TEST(PngContainerTest, LaterDocumentChunkWinsAndShortChunkFails) {
    const std::vector<std::uint8_t> ihdr(13, 0);
    std::vector<std::uint8_t> b = signature();
    appendChunk(b, "IHDR", ihdr);
    appendChunk(b, "IDAT", {1});
    // The payload is a bare structure object without a "structures" array, which the reader takes
    // as a single structure. With two such chunks the result must still hold one, the later.
    appendChunk(b, "bvXr", nlohmann::json::to_ubjson(nlohmann::json::parse(R"({"scene": {"tag": "first"}})")));
    appendChunk(b, "bvXr", nlohmann::json::to_ubjson(nlohmann::json::parse(R"({"scene": {"tag": "second"}})")));
    appendChunk(b, "IEND", {});
    OpenStructures file;
    NativeReadResult r = readPngDocument(b, file, true);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.structures.size(), 1u);
    EXPECT_EQ(r.structures[0]->sceneContext()->tag, "second");

    std::vector<std::uint8_t> shortChunk = signature();
    appendChunk(shortChunk, "IHDR", ihdr);
    appendChunk(shortChunk, "IDAT", {1});
    // The chunk has a correct length and CRC, but its three bytes are no document. The expected
    // error is therefore the UBJSON one and not the one for missing embedded data.
    appendChunk(shortChunk, "bvXr", {'i', 5, 'N'});
    appendChunk(shortChunk, "IEND", {});
    r = readPngDocument(shortChunk, file, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kUbjsonSyntaxError);
}

TEST(PngContainerTest, ReadExactlyEdges) {
    std::istringstream stream("abc");
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(readExactly(stream, nullptr, 1));
    EXPECT_TRUE(readExactly(stream, buffer, 0));
    // Four bytes are asked of a three-byte stream. The short read puts the stream in a failed
    // state, so this check must come after the successful zero-length one above.
    EXPECT_FALSE(readExactly(stream, buffer, 4));
    EXPECT_FALSE(readExactly(stream, buffer, 0));  // the stream is no longer good
}

}  // namespace
