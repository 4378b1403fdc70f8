/*
 * Splits CIF lines into tokens and turns CIF markup codes into UTF-8. The splitting is done by
 * appendCifTokens. convertCifMarkup makes one replaceAll pass over the whole text for each row of
 * kMarkup, so a row works on what the rows before it left.
 */
#include "io/readers/CifText.h"

#include <array>
#include <utility>

// `expectedCount` only reserves room; it does not limit how many tokens come back.
std::vector<std::string_view> tokenizeCifLine(std::string_view line, std::size_t expectedCount) {
    std::vector<std::string_view> tokens;
    tokens.reserve(expectedCount);
    appendCifTokens(line, tokens);
    return tokens;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty `from` would be found at every position and the loop below would never end.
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

// The order matters: a longer code stands before any code it contains, "\\db" before "\d", "\%a"
// before "\%", "---" before "--". The form with a trailing blank comes first, so "C\\db C" gives
// "C=C" and not "C= C".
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
    // Every code in kMarkup starts with one of these four characters, so a text without them has
    // nothing to replace.
    if (text.find_first_of("\\^-+") == std::string::npos) {
        return text;
    }
    for (const auto& [from, to] : kMarkup) {
        replaceAll(text, from, to);
    }
    return text;
}
