#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "scene/text/TextHelpers.h"

namespace {

std::vector<std::string> readAllLines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> lines;
    std::string line;
    while (readLineStripCR(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> cursorLines(const std::string& text) {
    LineCursor cursor(text);
    std::vector<std::string> lines;
    std::string_view line;
    while (cursor.next(line)) {
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace

TEST(TextHelpersTest, LineEndingsReadAlikeAndTheLastLineNeedsNoEnd) {
    const std::vector<std::string> expected{"first", "", "third\r", "last"};
    EXPECT_EQ(readAllLines("first\n\nthird\r\r\nlast"), expected);
    EXPECT_EQ(readAllLines("first\r\n\r\nthird\r\r\nlast\n"), expected);
    EXPECT_EQ(cursorLines("first\r\n\r\nthird\r\r\nlast\n"), expected);
    EXPECT_EQ(cursorLines("first\n\nthird\r\r\nlast"), expected);
    EXPECT_TRUE(cursorLines("").empty());
}

TEST(TextHelpersTest, TrimRemovesOnlyAsciiWhitespace) {
    std::string text = " \t\v\f\r\n value \xA0 \r";
    trimWhitespace(text);
    EXPECT_EQ(text, "value \xA0");
    std::string blank = " \t \r\n";
    trimWhitespace(blank);
    EXPECT_TRUE(blank.empty());
    EXPECT_EQ(trimmedView("  a b  "), "a b");
}

TEST(TextHelpersTest, NextLineViewTrimsAndSignalsTheEnd) {
    std::string_view rest = "3\r\ncomment\n";
    EXPECT_EQ(nextLineView(rest), "3");
    EXPECT_EQ(nextLineView(rest), "comment");
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(nextLineView(rest), "");
    EXPECT_TRUE(rest.empty());
}

TEST(TextHelpersTest, KeywordArgumentTakesTheTextAsWritten) {
    const auto argument = [](std::string_view line, std::string_view keyword) {
        const std::string upper = toUpperCopy(line);
        return keywordArgument(line, upper, keyword);
    };
    EXPECT_EQ(argument("NAME   two words", "NAME").value_or("-"), "two words");
    EXPECT_FALSE(argument("NAMES x", "NAME").has_value());
    EXPECT_FALSE(argument("NAME", "NAME").has_value());
    EXPECT_EQ(argument("name\tValue", "NAME").value_or("-"), "Value");
}

TEST(TextHelpersTest, CaseChangesTouchOnlyAsciiLetters) {
    EXPECT_EQ(toUpperCopy("abc_Z9\xE4"), "ABC_Z9\xE4");
    EXPECT_EQ(toLowerCopy("ABC_z9\xC4"), "abc_z9\xC4");
}

TEST(TextHelpersTest, PrefixWithoutCaseFoldsOnlyAsciiLetters) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view prefix;
        bool expected;
    };
    const Case cases[] = {
        {"lower prefix, upper text", "LOOP_ x", "loop_", true},
        {"upper prefix, lower text", "data_block", "DATA_", true},
        {"mixed case", "LoOp_", "lOoP_", true},
        {"empty prefix", "anything", "", true},
        {"text shorter than prefix", "loo", "loop", false},
        {"different letter", "loap_", "loop_", false},
        // Pairs 32 apart that are not letters must not fold.
        {"at sign and backquote", "@x", "`x", false},
        {"Latin-1 capital and small", "\xC4x", "\xE4x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startsWithNoCase(c.text, c.prefix), c.expected) << c.name;
    }
}

TEST(TextHelpersTest, SkipWhitespaceStopsAtTheFirstOtherByte) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t from;
        std::size_t expected;
    };
    const Case cases[] = {
        {"leading blanks", "  x", 0, 2},
        {"no white space", "x ", 0, 0},
        {"every kind up to the end", "a \t\v\f\r\n", 1, 7},
        {"empty text", "", 0, 0},
        {"no-break space is text", " \xA0", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skipWhitespace(c.text, c.from), c.expected) << c.name;
    }
}
