/*
 * Checks the CIF text helpers on their own: splitting a line into tokens, replacing substrings in
 * place, and turning CIF markup into UTF-8 characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/readers/CifText.h"

namespace {

// Copies each view into a string so that the result compares directly with the expected vector.
std::vector<std::string> tokens(std::string_view line) {
    std::vector<std::string> out;
    for (std::string_view token : tokenizeCifLine(line)) {
        out.emplace_back(token);
    }
    return out;
}

using Tokens = std::vector<std::string>;

}  // namespace

TEST(CifTextTest, Tokenizer) {
    struct Case {
        const char* line;
        Tokens expected;
    };
    // A quote opens a token only at its start, so "O'Brien" stays whole.
    const Case cases[] = {
        {"'a b' c", {"a b", "c"}},
        {"O'Brien x", {"O'Brien", "x"}},
        {"'ab'cd", {"ab", "cd"}},
        {"''", {""}},
        {"x;y", {"x;y"}},
        {"C1 C 0.1 'a b'", {"C1", "C", "0.1", "a b"}},
        {"x 'y", {"x", "'y"}},
        {"x 'y z", {"x", "'y", "z"}},
        {"x \"y z\"", {"x", "y z"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"'x, y, z' \"it's\"", {"'x,", "y,", "z'", "\"it's\""}},  // odd quote count: no quoting
        {"'x, y, z' \"a b\"", {"x, y, z", "a b"}},
        {"", {}},
        {"\"unclosed text", {"unclosed text"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokens(c.line), c.expected) << c.line;
    }
}

TEST(CifTextTest, ReplaceAllResumesAfterTheReplacement) {
    std::string text = "aaa";
    // The search must continue behind the inserted text, or "a" to "aa" would find its own output
    // for ever. An empty pattern changes nothing.
    replaceAll(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");
    std::string unchanged = "abc";
    replaceAll(unchanged, "", "x");
    EXPECT_EQ(unchanged, "abc");
}

TEST(CifTextTest, MarkupConversion) {
    EXPECT_EQ(convertCifMarkup("\\a-quartz \\\\db O"), "α-quartz =O");
    EXPECT_EQ(convertCifMarkup("Cu K\\a radiation, 90\\%"), "Cu Kα radiation, 90°");
    // The longer code has to win: \%A is Å, although \% alone is the degree sign.
    EXPECT_EQ(convertCifMarkup("U^2^ 1---2 3+-4 \\%A"), "U² 1–2 3±4 Å");
    EXPECT_EQ(convertCifMarkup("M\\\\times N"), "M×N");
    EXPECT_EQ(convertCifMarkup("plain text"), "plain text");
}
