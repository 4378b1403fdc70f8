#include "io/readers/CifText.h"

#include <array>
#include <utility>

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
                if (afterSeparator) {
                    inQuote = true;
                    openQuote = c;
                    tokenStart = i + 1;
                }
            } else if (c == openQuote) {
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
    if (line.size() > tokenStart) {
        out.push_back(line.substr(tokenStart));
    }
}

std::vector<std::string_view> tokenizeCifLine(std::string_view line, std::size_t expectedCount) {
    std::vector<std::string_view> tokens;
    tokens.reserve(expectedCount);
    appendCifTokens(line, tokens);
    return tokens;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return;
    }
    std::size_t pos = text.find(from);
    while (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos = text.find(from, pos + to.size());
    }
}

namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

constexpr std::array<Replacement, 97> kMarkup{{
    {"\\\\db ", "="}, {"\\\\db", "="},
    {"\\\\tb ", "≡"}, {"\\\\tb", "≡"},
    {"\\\\ddb ", "="}, {"\\\\ddb", "="},
    {"\\\\simeq ", "≃"}, {"\\\\simeq", "≃"},
    {"\\\\sim ", "∼"}, {"\\\\sim", "∼"},
    {"\\\\infty ", "∞"}, {"\\\\infty", "∞"},
    {"\\\\times ", "×"}, {"\\\\times", "×"},
    {"\\\\square ", "◻"}, {"\\\\square", "◻"},
    {"\\\\neq ", "≠"}, {"\\\\neq", "≠"},
    {"\\\\langle ", "⟨"}, {"\\\\langle", "⟨"},
    {"\\\\rangle ", "⟩"}, {"\\\\rangle", "⟩"},
    {"\\\\rightarrow ", "→"}, {"\\\\rightarrow", "→"},
    {"\\\\leftarrow ", "←"}, {"\\\\leftarrow", "←"},
    {"\\a", "α"}, {"\\A", "Α"}, {"\\b", "β"}, {"\\B", "Β"}, {"\\c", "χ"}, {"\\C", "Χ"},
    {"\\d", "δ"}, {"\\D", "Δ"}, {"\\e", "ε"}, {"\\E", "Ε"}, {"\\f", "φ"}, {"\\F", "Φ"},
    {"\\g", "γ"}, {"\\G", "Γ"}, {"\\h", "η"}, {"\\H", "Η"}, {"\\i", "ι"}, {"\\I", "Ι"},
    {"\\k", "κ"}, {"\\K", "Κ"}, {"\\l", "λ"}, {"\\L", "Λ"}, {"\\m", "μ"}, {"\\M", "Μ"},
    {"\\n", "ν"}, {"\\N", "Ν"}, {"\\o", "ο"}, {"\\O", "Ο"}, {"\\p", "π"}, {"\\P", "Π"},
    {"\\q", "θ"}, {"\\Q", "Θ"}, {"\\r", "ρ"}, {"\\R", "Ρ"}, {"\\s", "σ"}, {"\\S", "Σ"},
    {"\\t", "τ"}, {"\\T", "Τ"}, {"\\u", "υ"}, {"\\U", "Υ"}, {"\\w", "ω"}, {"\\W", "Ω"},
    {"\\x", "ξ"}, {"\\X", "Ξ"}, {"\\y", "ψ"}, {"\\Y", "Ψ"}, {"\\z", "ζ"}, {"\\Z", "Ζ"},
    {"\\%a", "å"}, {"\\%A", "Å"}, {"\\%u", "ů"}, {"\\%U", "Ů"}, {"\\/o", "ø"}, {"\\/O", "Ø"},
    {"\\?i", "ı"}, {"\\?I", "I"}, {"\\/l", "ł"}, {"\\/L", "Ł"}, {"\\&s", "ß"}, {"\\&S", "ẞ"},
    {"\\/d", "đ"}, {"\\/D", "Đ"}, {"\\/h", "ħ"}, {"\\/H", "Ħ"},
    {"^2^", "²"}, {"^3^", "³"}, {"\\%", "°"}, {"---", "–"}, {"--", "–"}, {"+-", "±"}, {"-+", "∓"},
}};

}  // namespace

std::string convertCifMarkup(std::string text) {
    if (text.find_first_of("\\^-+") == std::string::npos) {
        return text;
    }
    for (const auto& [from, to] : kMarkup) {
        replaceAll(text, from, to);
    }
    return text;
}
