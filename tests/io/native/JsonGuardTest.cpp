#include "io/native/JsonGuard.h"

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/StructureList.h"
#include "io/native/NativeDocument.h"
#include "io/native/PngContainer.h"
#include "scene/Structure.h"

using nlohmann::json;

namespace {

TEST(JsonGuardTest, RefusesHostileUbjson) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        // An optimised array of nulls declaring 2^31 - 1 elements without payload.
        {'[', '$', 'Z', '#', 'l', 0x7f, 0xff, 0xff, 0xff},
        // The same for an object, and with a 64-bit count.
        {'{', '$', 'Z', '#', 'l', 0x7f, 0xff, 0xff, 0xff},
        {'[', '$', 'T', '#', 'L', 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
        // A small count repeated: each 8-byte array asks for 1000 nulls.
        {'[', '[', '$', 'Z', '#', 'I', 0x03, 0xe8, '[', '$', 'Z', '#', 'I', 0x03, 0xe8, ']'},
        // A string claiming 2^31 bytes.
        {'S', 'l', 0x7f, 0xff, 0xff, 0xff, 'a'},
        // Trailing garbage after a value.
        {'i', 0x05, 'Z'},
        {},
    };
    for (const auto& bytes : cases) {
        json out = 5;
        EXPECT_FALSE(decodeUbjsonGuarded(bytes, out));
        EXPECT_TRUE(out.is_null());
    }
}

TEST(JsonGuardTest, RefusesDeepNesting) {
    const std::vector<std::uint8_t> ubjson(100000, '[');
    json out;
    EXPECT_FALSE(decodeUbjsonGuarded(ubjson, out));
    const std::string text = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(decodeJsonGuarded(text, out));
    // Nesting within the limit reads.
    const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(decodeJsonGuarded(ok, out));
}

TEST(JsonGuardTest, AcceptsSoundInputAndTrailingNoOps) {
    const json value = {{"a", json::array({1, -2, 3.5, "x", nullptr, true})}, {"b", json::object()}};
    std::vector<std::uint8_t> bytes = json::to_ubjson(value);
    json out;
    ASSERT_TRUE(decodeUbjsonGuarded(bytes, out));
    EXPECT_EQ(out, value);
    bytes.push_back('N');
    bytes.push_back('N');
    ASSERT_TRUE(decodeUbjsonGuarded(bytes, out));
    EXPECT_EQ(out, value);
    // Sized containers as other writers make them.
    const std::vector<std::uint8_t> sized = json::to_ubjson(value, true, true);
    ASSERT_TRUE(decodeUbjsonGuarded(sized, out));
    EXPECT_EQ(out, value);
    ASSERT_TRUE(decodeJsonGuarded(value.dump(), out));
    EXPECT_EQ(out, value);
    EXPECT_FALSE(decodeJsonGuarded("{\"a\": 1} // note", out));
    EXPECT_FALSE(decodeJsonGuarded("{\"a\": 1} x", out));
    EXPECT_FALSE(decodeJsonGuarded("", out));
}

// A document's record lists are packed where a structure object holds them (the root or
// an element of "structures"); lists of the same names elsewhere stay trees, and every
// record unpacks to the value it was, in both encodings.
TEST(JsonGuardTest, DocumentsKeepTheirRecordListsPacked) {
    const json atoms = json::array({json{{"abc", {0.25, 0.5, 0.75}}, {"tag", "C1"}, {"type", 6}},
                                    json{{"type", 8}, {"ellipsoid", {0.01, 0.02, 0.03, 0.0, -0.001, 0.0}}}, 7,
                                    "text", json::array({1, 2})});
    const json bonds = json::array({json{{"atoms", {0, 1}}, {"radius", 0.07}}});
    const json structure = {{"atoms", atoms},
                            {"auAtoms", json::array()},
                            {"bonds", bonds},
                            {"polyhedra", json::array({json{{"atoms", {0, 1}}}})},
                            {"scene", {{"atoms", json::array({1.5})}}}};
    const json document = {{"atoms", atoms}, {"file", {{"bonds", bonds}}}, {"structures", json::array({structure, 3})}};
    for (const bool ubjson : {true, false}) {
        SCOPED_TRACE(ubjson ? "ubjson" : "json");
        const std::string text = document.dump();
        const std::vector<std::uint8_t> bytes =
            ubjson ? json::to_ubjson(document) : std::vector<std::uint8_t>(text.begin(), text.end());
        json out;
        bool nonFinite = true;
        ASSERT_TRUE(decodeDocumentGuarded(bytes, ubjson, out, nonFinite));
        EXPECT_FALSE(nonFinite);
        const auto expectPacked = [](const json& packed, const json& original) {
            ASSERT_TRUE(isPackedRecords(packed));
            ASSERT_EQ(packedRecordCount(packed), original.size());
            json record;
            for (std::size_t i = 0; i < original.size(); ++i) {
                ASSERT_TRUE(unpackRecord(packed, i, record));
                EXPECT_EQ(record, original[i]) << i;
            }
            EXPECT_FALSE(unpackRecord(packed, original.size(), record));
            EXPECT_TRUE(record.is_null());
        };
        expectPacked(out["atoms"], atoms);
        const json& first = out["structures"][0];
        expectPacked(first["atoms"], atoms);
        expectPacked(first["auAtoms"], json::array());
        expectPacked(first["bonds"], bonds);
        EXPECT_EQ(out["file"], document["file"]);
        EXPECT_EQ(first["polyhedra"], structure["polyhedra"]);
        EXPECT_EQ(first["scene"], structure["scene"]);
        EXPECT_EQ(out["structures"][1], 3);
        EXPECT_FALSE(isPackedRecords(json::binary({1, 2, 3})));
    }
    // A number that is not finite inside a record is reported, and fails the document.
    json hostile = document;
    hostile["structures"][0]["atoms"][0]["radius"] = std::numeric_limits<double>::quiet_NaN();
    json out;
    bool nonFinite = false;
    ASSERT_TRUE(decodeDocumentGuarded(json::to_ubjson(hostile), true, out, nonFinite));
    EXPECT_TRUE(nonFinite);
    OpenStructures target;
    const NativeReadResult read = readNativeDocument(json::to_ubjson(hostile), NativeEncoding::Ubjson, target, true);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, kDocumentFormatError);
    // Hostile bytes are refused by the packing decoder as by the others.
    const std::vector<std::uint8_t> deep(100000, '[');
    EXPECT_FALSE(decodeDocumentGuarded(deep, true, out, nonFinite));
    EXPECT_TRUE(out.is_null());
    const std::vector<std::uint8_t> claim = {'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', '$', 'Z', '#', 'l', 0x7f, 0xff, 0xff, 0xff};
    EXPECT_FALSE(decodeDocumentGuarded(claim, true, out, nonFinite));
}

// Whether two trees hold the same values with the same kind of value everywhere (an
// unsigned and a signed integer of one value compare equal otherwise).
bool sameKinds(const json& a, const json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !sameKinds(it.value(), b[it.key()])) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameKinds(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// A packed record decodes to the tree that the library's own encoding of the record gives
// back, in both encodings of the document: every kind of number at each edge of its
// markers, strings and keys of every length marker, nesting, scalar records and the last
// of a repeated key.
TEST(JsonGuardTest, PackedRecordsDecodeAsTheLibraryEncodesThem) {
    const std::vector<std::string> records = {
        R"({"a":0,"b":127,"c":128,"d":255,"e":256,"f":32767,"g":32768,"h":2147483647,"i":2147483648,)"
        R"("j":9223372036854775807,"k":18446744073709551615})",
        R"({"a":-1,"b":-128,"c":-129,"d":-32768,"e":-32769,"f":-2147483648,"g":-2147483649,"h":-9223372036854775808})",
        R"({"x":1.5,"y":-0.0,"z":1e300,"w":5e-324,"t":true,"f":false,"n":null,"s":"","u":"é中"})",
        R"({"type":6,"type":7,"nested":{"k":[1,[2,{"q":[]}],{}]}})",
        R"([1,"two",3.0,[]])",
        "42",
        "200",
        "-7",
        R"("text")",
        "18446744073709551615",
        "null",
        "{\"" + std::string(200, 'k') + "\":\"" + std::string(300, 'v') + "\",\"long\":\"" +
            std::string(40000, 'w') + "\"}",
    };
    std::string text = "{\"atoms\":[";
    for (std::size_t i = 0; i < records.size(); ++i) text += (i == 0 ? "" : ",") + records[i];
    text += "]}";
    const json document = json::parse(text);
    for (const bool ubjson : {true, false}) {
        SCOPED_TRACE(ubjson ? "ubjson" : "json");
        const std::vector<std::uint8_t> bytes =
            ubjson ? json::to_ubjson(document) : std::vector<std::uint8_t>(text.begin(), text.end());
        json out;
        bool nonFinite = true;
        ASSERT_TRUE(decodeDocumentGuarded(bytes, ubjson, out, nonFinite));
        EXPECT_FALSE(nonFinite);
        ASSERT_EQ(packedRecordCount(out["atoms"]), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            json read = json::parse(records[i]);
            if (ubjson) read = json::from_ubjson(json::to_ubjson(read));
            const json expected = json::from_ubjson(json::to_ubjson(read));
            json record;
            ASSERT_TRUE(unpackRecord(out["atoms"], i, record)) << i;
            EXPECT_TRUE(sameKinds(record, expected)) << i << ": " << record.dump().substr(0, 200);
        }
    }
}

// Truncated, bit-flipped and grown copies of real documents in every container. The
// readers must refuse or read them, never crash or throw.
// Decoding bytes that are given up hands their pages back behind the decoder: a document
// of some megabytes (several steps of it) decodes to the same tree, record lists and all,
// as from bytes that are kept.
TEST(JsonGuardTest, DisposableBytesDecodeAsKeptOnes) {
    json atoms = json::array();
    for (int i = 0; i < 60000; ++i)
        atoms.push_back({{"abc", {i * 1e-5, 0.5, 0.25}},
                         {"ellipsoid", {0.02, 0.03, 0.025, 0.001 * (i % 7), 0.002, -0.003}},
                         {"tag", "C" + std::to_string(i)},
                         {"type", 6 + i % 3}});
    const json document = {{"structures", json::array({{{"atoms", atoms}, {"name", "large"}}})}, {"version", 3}};
    for (const bool ubjson : {true, false}) {
        SCOPED_TRACE(ubjson ? "ubjson" : "json");
        const std::string text = document.dump();
        const std::vector<std::uint8_t> bytes =
            ubjson ? json::to_ubjson(document) : std::vector<std::uint8_t>(text.begin(), text.end());
        ASSERT_GT(bytes.size(), std::size_t{5} << 20);
        json kept;
        bool nonFinite = true;
        ASSERT_TRUE(decodeDocumentGuarded(bytes, ubjson, kept, nonFinite));
        std::vector<std::uint8_t> disposable = bytes;
        json decoded;
        ASSERT_TRUE(decodeDisposableDocumentGuarded(disposable, ubjson, decoded, nonFinite));
        EXPECT_FALSE(nonFinite);
        EXPECT_EQ(decoded, kept);
        json record;
        ASSERT_TRUE(unpackRecord(decoded["structures"][0]["atoms"], 59999, record));
        EXPECT_EQ(record, atoms[59999]);
    }
    // A broken document fails as it does from kept bytes.
    std::vector<std::uint8_t> broken = json::to_ubjson(document);
    broken.resize(broken.size() - 3);
    json out;
    bool nonFinite = false;
    EXPECT_FALSE(decodeDisposableDocumentGuarded(broken, true, out, nonFinite));
    EXPECT_TRUE(out.is_null());
}

// The same decode, both ways: the record lists in pieces of `pieceBytes` and on every
// core, and the whole document on one thread. They must agree on every input.
void expectSameDecode(const std::vector<std::uint8_t>& bytes, bool ubjson, std::size_t pieceBytes) {
    json split = 1;
    json whole = 2;
    bool splitNonFinite = false;
    bool wholeNonFinite = true;
    const bool splitRead = decodeDocumentGuarded(bytes, ubjson, pieceBytes, split, splitNonFinite);
    const bool wholeRead = decodeDocumentGuarded(bytes, ubjson, 0, whole, wholeNonFinite);
    ASSERT_EQ(splitRead, wholeRead);
    EXPECT_EQ(splitNonFinite, wholeNonFinite);
    EXPECT_EQ(split, whole);
    if (!splitRead) {
        EXPECT_TRUE(split.is_null());
    }
}

// The guards hold in records decoded in pieces as in one pass over the document: the
// containers around a record count toward the nesting limit, a declared size counts
// against the whole input, a number that is not finite is reported from any piece, and a
// broken record fails the document wherever it lies.
TEST(JsonGuardTest, RecordsInPiecesKeepEveryGuard) {
    const auto ubjsonOf = [](const std::string& text) { return json::to_ubjson(json::parse(text)); };
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Root object and list take two levels, so a record may nest kMaxJsonDepth - 2 deep.
    const std::string deepest = "{\"atoms\":[1," + nested(kMaxJsonDepth - 2) + "]}";
    const std::string tooDeep = "{\"atoms\":[1," + nested(kMaxJsonDepth - 1) + "]}";
    const std::string inStructures = "{\"structures\":[{\"atoms\":[" + nested(kMaxJsonDepth - 3) + "," +
                                     nested(kMaxJsonDepth - 2) + "]}]}";
    // The second record becomes an array declaring more elements than the input holds.
    std::vector<std::uint8_t> claim = {'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', 'i', 1, '[', '#', 'l', 0x00, 0x01, 0x00, 0x00, ']', '}'};
    std::vector<std::uint8_t> lateNaN = ubjsonOf(R"({"atoms":[{"r":1.5},{"r":2.5},{"r":3.5},{"r":4.5}]})");
    // The last record's float becomes a NaN.
    for (std::size_t i = lateNaN.size(); i-- > 0;)
        if (lateNaN[i] == 'D') {
            const std::uint8_t nan[] = {0x7f, 0xf8, 0, 0, 0, 0, 0, 0};
            std::copy(std::begin(nan), std::end(nan), lateNaN.begin() + static_cast<std::ptrdiff_t>(i + 1));
            break;
        }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ubjson;
        bool reads;
        bool nonFinite;
    };
    const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    const std::vector<Case> cases = {
        {"deepest record, json", text(deepest), false, true, false},
        {"deepest record, ubjson", ubjsonOf(deepest), true, true, false},
        {"record too deep, json", text(tooDeep), false, false, false},
        {"record too deep in structures, json", text(inStructures), false, false, false},
        {"declared size beyond the input", claim, true, false, false},
        {"a NaN in the last piece", lateNaN, true, true, true},
        {"a number beyond a double, json", text(R"({"atoms":[{"r":1},{"r":1e999}]})"), false, false, false},
        {"a broken record", text(R"({"atoms":[{"a":1},{"b":tru},{"c":3}],"z":1})"), false, false, false},
        {"a bad escape in a record", text(R"({"atoms":[{"s":"ok"},{"s":"\q"}]})"), false, false, false},
        {"a control character in a record", text("{\"atoms\":[\"a\tb\"]}"), false, false, false},
        {"no-ops around records", {'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', 'N', 'i', 1, 'N', 'N', 'i', 2, 'N', ']', 'N', '}', 'N'}, true, true, false},
    };
    for (const Case& c : cases) {
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceBytes));
            json out;
            bool nonFinite = !c.nonFinite;
            EXPECT_EQ(decodeDocumentGuarded(c.bytes, c.ubjson, pieceBytes, out, nonFinite), c.reads);
            if (c.reads) {
                EXPECT_EQ(nonFinite, c.nonFinite);
            }
            expectSameDecode(c.bytes, c.ubjson, pieceBytes);
        }
    }
}

// Damaged copies of a real document decode in pieces exactly as on one thread: the same
// answer, the same tree, in both encodings.
TEST(JsonGuardTest, DamagedDocumentsDecodeInPiecesAsOnOneThread) {
    OpenStructures source;
    {
        std::shared_ptr<Structure> s = source.create(0).lock();
        ASSERT_NE(s, nullptr);
        std::vector<std::uint32_t> atoms;
        for (int i = 0; i < 24; ++i)
            atoms.push_back(s->atomManager.create(6 + i % 3, {1.4 * i, 0.1 * (i % 5), 0}, "C" + std::to_string(i)).entity);
        for (int i = 0; i + 1 < 24; ++i) s->bondManager.create(atoms[i], atoms[i + 1], 1, BondCreateMode::Plain);
    }
    std::mt19937 random(4711);
    for (const NativeEncoding encoding : {NativeEncoding::Ubjson, NativeEncoding::Json}) {
        const bool ubjson = encoding == NativeEncoding::Ubjson;
        SCOPED_TRACE(ubjson ? "ubjson" : "json");
        std::vector<std::uint8_t> document;
        ASSERT_TRUE(encodeNativeDocument(source, encoding, document));
        json out;
        bool nonFinite = true;
        ASSERT_TRUE(decodeDocumentGuarded(document, ubjson, 64, out, nonFinite));
        ASSERT_EQ(packedRecordCount(out["structures"][0]["atoms"]), 24u);
        expectSameDecode(document, ubjson, 64);
        const char filler = ubjson ? 'N' : ' ';
        for (int round = 0; round < 1200; ++round) {
            std::vector<std::uint8_t> bytes = document;
            const std::size_t at = random() % bytes.size();
            switch (round % 6) {
                case 0: bytes.resize(at); break;
                case 1: bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                case 2: bytes[at] = static_cast<std::uint8_t>(random()); break;
                case 3: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), filler); break;
                case 4: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default: {
                    const std::uint8_t big[] = {'#', 'l', 0x00, 0x00, 0x10, 0x00};
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::begin(big), std::end(big));
                    break;
                }
            }
            SCOPED_TRACE(round);
            expectSameDecode(bytes, ubjson, 1 + round % 97);
        }
    }
}

TEST(JsonGuardTest, FuzzedDocumentsNeverCrash) {
    OpenStructures source;
    {
        std::shared_ptr<Structure> s = source.create(0).lock();
        ASSERT_NE(s, nullptr);
        AtomHandle a = s->atomManager.create(8, {0, 0, 0}, "O1");
        AtomHandle b = s->atomManager.create(1, {0.96, 0, 0}, "H1");
        s->bondManager.create(a.entity, b.entity, 1, BondCreateMode::Plain);
    }
    std::vector<std::uint8_t> ubjson;
    std::vector<std::uint8_t> text;
    ASSERT_TRUE(encodeNativeDocument(source, NativeEncoding::Ubjson, ubjson));
    ASSERT_TRUE(encodeNativeDocument(source, NativeEncoding::Json, text));
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // A minimal chunk skeleton; the scanner checks chunks, not pixels.
    auto chunk = [&png](const char* type, const std::vector<std::uint8_t>& data) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        png.insert(png.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        const std::uint32_t crc = pngCrc32(typed);
        png.insert(png.end(),
                   {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
    };
    chunk("IHDR", std::vector<std::uint8_t>(13, 1));
    chunk("IDAT", std::vector<std::uint8_t>(4, 2));
    chunk("bvXr", ubjson);
    chunk("IEND", {});

    std::mt19937 random(12345);
    auto mutate = [&random](std::vector<std::uint8_t> bytes, int round) {
        if (bytes.empty()) return bytes;
        switch (round % 4) {
            case 0:
                bytes.resize(random() % bytes.size());
                break;
            case 1:
                for (int i = 0; i < 4; ++i) bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 2:
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
                break;
            default: {
                // A large count where a byte was.
                const std::size_t at = random() % bytes.size();
                const std::uint8_t big[] = {'#', 'l', 0x7f, 0xff, 0xff, 0xf0};
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::begin(big), std::end(big));
                break;
            }
        }
        return bytes;
    };
    for (int round = 0; round < 1500; ++round) {
        OpenStructures target;
        const auto u = mutate(ubjson, round);
        const auto t = mutate(text, round);
        const auto p = mutate(png, round);
        NativeReadResult r1 = readNativeDocument(u, NativeEncoding::Ubjson, target, true);
        NativeReadResult r2 = readNativeDocument(t, NativeEncoding::Json, target, true);
        NativeReadResult r3 = readPngDocument(p, target, true);
        for (const NativeReadResult* r : {&r1, &r2, &r3}) {
            if (!r->ok) {
                EXPECT_FALSE(r->error.empty());
                EXPECT_TRUE(r->structures.empty());
            }
        }
    }
}

}  // namespace
