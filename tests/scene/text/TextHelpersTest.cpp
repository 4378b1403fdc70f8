/*
 * Checks the helpers for reading text line by line, trimming it, matching keywords and taking what
 * is left of a stream. readAllLines and cursorLines gather lines through the stream reader and
 * through the cursor over a string, so that one expected list can be held against both. Trimming,
 * case changes and prefix matching share a rule: bytes outside ASCII are neither white space nor
 * letters.
 */
#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <streambuf>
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
    // One carriage return belongs to the line end: of the two after "third" the first stays in the
    // text. A closing newline adds no empty line after "last".
    const std::vector<std::string> expected{"first", "", "third\r", "last"};
    EXPECT_EQ(readAllLines("first\n\nthird\r\r\nlast"), expected);
    EXPECT_EQ(readAllLines("first\r\n\r\nthird\r\r\nlast\n"), expected);
    EXPECT_EQ(cursorLines("first\r\n\r\nthird\r\r\nlast\n"), expected);
    EXPECT_EQ(cursorLines("first\n\nthird\r\r\nlast"), expected);
    EXPECT_TRUE(cursorLines("").empty());
}

TEST(TextHelpersTest, TrimRemovesOnlyAsciiWhitespace) {
    // The trailing blank and carriage return go, but 0xA0 stops the trimming, so the blank before
    // it stays too.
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
    // Past the end the call returns an empty view, which is also what trimming makes of a blank
    // line, so a caller has to look at the rest to know that the text is used up.
    EXPECT_EQ(nextLineView(rest), "");
    EXPECT_TRUE(rest.empty());
}

TEST(TextHelpersTest, KeywordArgumentTakesTheTextAsWritten) {
    const auto argument = [](std::string_view line, std::string_view keyword) {
        // The keyword is looked up in the upper-case copy and the argument is taken from the line
        // itself, which is why "Value" keeps its small letters. A blank must end the keyword, so
        // NAMES does not match NAME.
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
    // expected is an index into the text, not a count: from index 1 the six white-space bytes run
    // to 7, the size of the text.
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

namespace {

// A stream that cannot tell its size: it reads through a buffer that refuses to seek.
class UnseekableBuffer : public std::stringbuf {
public:
    using std::stringbuf::stringbuf;

protected:
    // Minus one is how a stream buffer reports a failed seek, so tellg on a stream over this
    // buffer gives -1 as well.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(off_type(-1)); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }
};

}  // namespace

// The rest of the stream from where it stands, whether or not the stream can seek, across
// the reader's chunk size.
TEST(TextHelpersTest, RemainingBytesAreTheRestFromWhereTheStreamStands) {
    // The large text mixes blanks with carriage returns and newlines, all of which must come
    // through unchanged, because this part is not read by lines.
    std::string large;
    for (std::size_t i = 0; large.size() < 200000; ++i) large += std::to_string(i) + (i % 7 == 0 ? "\r\n" : " ");
    for (const std::string& text : {std::string(), std::string("head\nrest of it\n"), "head\n" + large}) {
        const std::string rest = text.empty() ? std::string() : text.substr(text.find('\n') + 1);
        for (const bool seekable : {true, false}) {
            std::stringbuf plain(text);
            UnseekableBuffer unseekable(text);
            std::istream stream(seekable ? static_cast<std::streambuf*>(&plain) : &unseekable);
            std::string head;
            if (!text.empty()) {
                ASSERT_TRUE(readLineStripCR(stream, head));
            }
            // The preset text must be replaced even when nothing is left to read.
            std::string out = "left over";
            ASSERT_TRUE(readRemainingBytes(stream, out)) << seekable;
            EXPECT_EQ(out.size(), rest.size()) << seekable;
            // Comparing to a bool keeps a mismatch from printing some 200000 bytes.
            EXPECT_TRUE(out == rest) << seekable;
        }
    }
}
