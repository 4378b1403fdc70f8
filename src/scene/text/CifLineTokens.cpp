/*
 * Splits a line in one pass, remembering where the current token starts and whether a quote is
 * open. The result depends on the line alone, which CifLoopValues relies on when it counts tokens
 * first and fills them in a second run.
 */
#include "scene/text/CifLineTokens.h"

namespace {

bool isQuote(char c) { return c == '"' || c == '\'' || c == ';'; }

}  // namespace

void appendCifTokens(std::string_view line, std::vector<std::string_view>& out) {
    if (line.empty()) {
        return;
    }
    std::size_t singleQuotes = 0;
    for (char c : line) {
        singleQuotes += c == '\'' ? 1 : 0;
    }
    const bool quoting = singleQuotes % 2 == 0;

    std::size_t tokenStart = 0;
    bool inQuote = false;
    char openQuote = 0;
    bool afterSeparator = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoting && isQuote(c)) {
            if (!inQuote) {
                // A quote inside a word is ordinary text, so a"b" stays one token with its quotes.
                if (afterSeparator) {
                    inQuote = true;
                    openQuote = c;
                    tokenStart = i + 1;
                }
            } else if (c == openQuote) {
                // Pushed even when empty, so '' still fills its column.
                out.push_back(line.substr(tokenStart, i - tokenStart));
                inQuote = false;
                tokenStart = i + 1;
            }
            afterSeparator = false;
            continue;
        }
        if (!inQuote && (c == ' ' || c == '\t')) {
            if (i > tokenStart) {
                out.push_back(line.substr(tokenStart, i - tokenStart));
            }
            tokenStart = i + 1;
            afterSeparator = true;
            continue;
        }
        afterSeparator = false;
    }
    // Also takes an unclosed quote: "a b without its end gives a b as one token.
    if (line.size() > tokenStart) {
        out.push_back(line.substr(tokenStart));
    }
}
