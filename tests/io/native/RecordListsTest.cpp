/*
 * Checks the scan that locates the record lists of a document by byte position, so that they can
 * be decoded in pieces. A found list is verified by decoding its slice, and its pieces by decoding
 * each record and joining the results, in text and in two forms of UBJSON. The second half feeds
 * the scan input it must decline and compares decodeDocumentGuarded with splitting against the
 * same call without, since declining may change how the bytes are decoded but not the outcome.
 */
#include "io/native/RecordLists.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "io/native/JsonGuard.h"

using nlohmann::json;

namespace {

// UBJSON containers either end with a closing marker or state their element count up front. The
// scan has to find the end of a list in both ways.
enum class Form { Text, Ubjson, SizedUbjson };

const char* formName(Form form) {
    switch (form) {
        case Form::Text: return "json";
        case Form::Ubjson: return "ubjson";
        default: return "sized ubjson";
    }
}

// Text passes through unparsed, so repeated keys survive. The UBJSON forms go through a json tree
// that keeps one value per key, hence textOnly in the cases. The last argument stays false because
// the scan gives up on typed containers.
std::vector<std::uint8_t> encode(const std::string& text, Form form) {
    if (form == Form::Text) return std::vector<std::uint8_t>(text.begin(), text.end());
    return json::to_ubjson(json::parse(text), form == Form::SizedUbjson, false);
}

// The range is half open. The slice must be one complete value, since a bound that is off by a
// byte makes the library throw or yield something else.
json decodeSlice(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end, bool ubjson) {
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(end);
    return ubjson ? json::from_ubjson(first, last) : json::parse(first, last);
}

// The lists found are the structure objects' record lists, in document order, and nothing
// else: each lies exactly where its bytes decode to the list, each record of each piece
// where its bytes decode to the record, whatever the pieces' size and in every encoding.
TEST(RecordListsTest, FindsExactlyTheStructureObjectsLists) {
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> lists;  // the lists expected, as JSON text
        bool textOnly = false;           // keys the library's tree cannot hold twice
    };
    // Lists count at the root object and in objects that are direct elements of the root's
    // "structures". In the "structures" case "file" is passed over, as are the bond's own "atoms",
    // the number 3 and the nested array, which leaves two lists. Several strings hold brackets,
    // quotes and key names that must not be taken for structure.
    const std::vector<Case> cases = {
        {"root lists", R"({"atoms":[{"a":1},{"b":[2,3]}],"auAtoms":[7,"x",null,[]],"bonds":[]})",
         {R"([{"a":1},{"b":[2,3]}])", R"([7,"x",null,[]])", "[]"}},
        {"structures", R"({"file":{"atoms":[1]},"structures":[{"bonds":[{"atoms":[0,1]}]},3,[{"atoms":[9]}],{"atoms":[{"t":"]}"}]}]})",
         {R"([{"atoms":[0,1]}])", R"([{"t":"]}"}])"}},
        {"not at a structure's level",
         R"({"scene":{"atoms":[1,2]},"polyhedra":[{"atoms":[0,1]}],"structures":[{"structures":[{"atoms":[5]}]}]})", {}},
        {"names inside strings",
         R"({"tag":"atoms","note":"\"atoms\":[1,2]","atoms":[{"s":"[\"{\\\\"},{"s":"a,b]"}],"x":"\"bonds\":[3]"})",
         {R"([{"s":"[\"{\\\\"},{"s":"a,b]"}])"}},
        {"lists that are not arrays", R"({"atoms":5,"bonds":{"0":[1]},"auAtoms":"[1]"})", {}},
        {"records nested deeply", R"({"atoms":[[[[[[{"k":[[],{}]}]]]]],{"q":{"r":{"s":[1,[2,[3]]]}}}]})",
         {R"([[[[[[{"k":[[],{}]}]]]]],{"q":{"r":{"s":[1,[2,[3]]]}}}])"}},
        {"a root that is not an object", R"([{"atoms":[1]}])", {}},
        {"repeated keys", R"({"atoms":[1],"atoms":[2,3],"structures":[{"bonds":[4]}],"structures":[{"bonds":[5,6]}]})",
         {"[1]", "[2,3]", "[4]", "[5,6]"}, true},
    };
    for (const Case& c : cases) {
        for (const Form form : {Form::Text, Form::Ubjson, Form::SizedUbjson}) {
            if (c.textOnly && form != Form::Text) continue;
            // One byte forces a split after each record, 2^20 exceeds these documents and so keeps
            // a list whole, and 12 falls in between with pieces of mixed sizes.
            for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{12}, std::size_t{1} << 20}) {
                SCOPED_TRACE(std::string(c.name) + ", " + formName(form) + ", pieces of " + std::to_string(pieceBytes));
                const bool ubjson = form != Form::Text;
                const std::vector<std::uint8_t> bytes = encode(c.document, form);
                std::vector<recordlists::List> lists;
                ASSERT_TRUE(recordlists::find(bytes, ubjson, pieceBytes, lists));
                ASSERT_EQ(lists.size(), c.lists.size());
                for (std::size_t l = 0; l < lists.size(); ++l) {
                    const json expected = json::parse(c.lists[l]);
                    EXPECT_EQ(decodeSlice(bytes, lists[l].begin, lists[l].end, ubjson), expected) << l;
                    std::vector<json> records;
                    // The pieces are walked in order into one vector, so a record lost, repeated
                    // or moved at a border shows up in the comparison with the whole list. An
                    // empty list is still reported, but no piece may be empty.
                    for (const recordlists::Piece& piece : lists[l].pieces) {
                        EXPECT_GT(piece.records, 0u);
                        const bool read = recordlists::forEachRecord(
                            bytes, ubjson, piece, lists[l].depth, [&](std::size_t begin, std::size_t end) {
                                records.push_back(decodeSlice(bytes, begin, end, ubjson));
                                return true;
                            });
                        EXPECT_TRUE(read);
                    }
                    EXPECT_EQ(json(records), expected) << l;
                    if (pieceBytes == 1) {
                        EXPECT_EQ(lists[l].pieces.size(), expected.size());
                    }
                    if (pieceBytes > 1000) {
                        // At most one rather than exactly one, because the empty "bonds" list has
                        // no pieces.
                        EXPECT_LE(lists[l].pieces.size(), 1u);
                    }
                }
            }
        }
    }
}

// Where the bytes hold what the scan does not follow, or are broken, it gives up; the
// decoder then reads them whole on one thread, with the same answer as that reader.
TEST(RecordListsTest, GivesUpWhereItDoesNotFollowTheBytes) {
    // The bytes are taken as they are and not parsed, since most of these inputs are not valid
    // JSON.
    const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    const auto bytes = [](std::initializer_list<int> list) {
        std::vector<std::uint8_t> out;
        for (const int b : list) out.push_back(static_cast<std::uint8_t>(b));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ubjson;
    };
    // Some inputs are legal and merely not followed: the escaped key spells atoms, and the typed
    // container is proper UBJSON. Others are broken. In the nesting case the object and the list
    // add two levels to the kMaxJsonDepth - 1 brackets, one more than kMaxJsonDepth. The string
    // length 0xff is -1 as a signed byte, and the declared size 0x7F000000 asks for over two
    // billion elements from a handful of bytes.
    const std::vector<Case> cases = {
        {"an escaped key", text(R"({"\u0061toms":[1,2]})"), false},
        {"a truncated list", text(R"({"atoms":[{"a":1},{"b":)"), false},
        {"a list left open", text(R"({"atoms":[1,2})"), false},
        {"brackets that do not match", text(R"({"atoms":[{"a":[1}]]})"), false},
        {"a missing colon", text(R"({"atoms" [1]})"), false},
        {"an empty record", text(R"({"atoms":[1,,2]})"), false},
        {"a trailing comma", text(R"({"atoms":[1,2,]})"), false},
        {"trailing text", text(R"({"atoms":[1]} x)"), false},
        {"an unterminated string", text(R"({"atoms":["abc]})"), false},
        {"nesting too deep in a record", text("{\"atoms\":[" + std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']') + "]}"), false},
        {"a typed container", bytes({'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', '$', 'i', '#', 'i', 2, 1, 2, '}'}), true},
        {"a high-precision number", bytes({'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', 'H', 'i', 1, '5', ']', '}'}), true},
        {"a negative string length", bytes({'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', 'S', 'i', 0xff, ']', '}'}), true},
        {"a declared size beyond the input", bytes({'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', '#', 'l', 0x7f, 0, 0, 0, 'Z', '}'}), true},
        {"a string longer than the input", bytes({'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', 'S', 'i', 100, 'a', ']', '}'}), true},
        {"a key length cut short", bytes({'{', 'i', 50, 'a', 't', 'o', 'm', 's', '[', ']', '}'}), true},
        {"a truncated number", bytes({'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', 'l', 0, 0}), true},
        {"an unknown marker", bytes({'{', 'i', 5, 'a', 't', 'o', 'm', 's', '[', 'Q', ']', '}'}), true},
        {"a sized object's key after a no-op", bytes({'{', '#', 'i', 2, 'i', 1, 'a', 'Z', 'N', 'i', 1, 'b', 'Z'}), true},
        {"nothing", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<recordlists::List> lists;
        EXPECT_FALSE(recordlists::find(c.bytes, c.ubjson, 1, lists));
        // Nothing found before the trouble may remain: the truncated list has a complete first
        // record, and a caller must not get that part.
        EXPECT_TRUE(lists.empty());
        // The two results, and the two flags, start out different, so the comparisons below would
        // fail if neither call wrote to them.
        json split = 1;
        json whole = 2;
        bool splitNonFinite = true;
        bool wholeNonFinite = false;
        // Piece size 1 asks for the split read and 0 for the whole one. The answers are compared
        // with each other and not with a fixed value, as some of the inputs decode and others do
        // not.
        const bool splitRead = decodeDocumentGuarded(c.bytes, c.ubjson, 1, split, splitNonFinite);
        const bool wholeRead = decodeDocumentGuarded(c.bytes, c.ubjson, 0, whole, wholeNonFinite);
        EXPECT_EQ(splitRead, wholeRead);
        EXPECT_EQ(splitNonFinite, wholeNonFinite);
        EXPECT_EQ(split, whole);
    }
}

}  // namespace
