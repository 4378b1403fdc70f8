#include "scene/text/CifLineTokens.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Lines with and without quotes: blanks (spaces and tabs, leading, trailing, repeated)
// separate tokens; a quote after a blank opens a quoted token that the same quote closes;
// an odd count of single quotes turns quoting off for the line.
TEST(CifLineTokensTest, SplitsLinesIntoTokens) {
    struct Case {
        std::string_view line;
        std::vector<std::string_view> tokens;
    };
    const std::vector<Case> cases{
        {"", {}},
        {" \t  ", {}},
        {"C1", {"C1"}},
        {"C1 C 0.015457 0.028636 0.025000", {"C1", "C", "0.015457", "0.028636", "0.025000"}},
        {"  \tC1\t\tC  0.5\t ", {"C1", "C", "0.5"}},
        {"_cell_length_a 175.0000", {"_cell_length_a", "175.0000"}},
        {"'P 1' x", {"P 1", "x"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"a 'b\"c' d", {"a", "b\"c", "d"}},
        {"O'Neil x", {"O'Neil", "x"}},           // one single quote: no quoting
        {"it's 'a b'", {"it's", "'a", "b'"}},    // three: no quoting either
        {"a;b ;c d;", {"a;b", "c d"}},
        {"x \"open", {"x", "open"}},             // a quote left open runs to the end
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> out{"before"};
        appendCifTokens(c.line, out);
        std::vector<std::string_view> expected{"before"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(out, expected) << '"' << std::string(c.line) << '"';
    }
}

}  // namespace
