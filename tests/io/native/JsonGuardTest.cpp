#include "io/native/JsonGuard.h"

#include <cstdint>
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

// Truncated, bit-flipped and grown copies of real documents in every container. The
// readers must refuse or read them, never crash or throw.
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
