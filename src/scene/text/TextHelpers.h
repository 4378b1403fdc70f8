#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>

// The white space of every text reader: space, tab, LF, VT, FF and CR. Bytes of 128 and
// above are never white space, so UTF-8 text survives trimming.
constexpr bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char toUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// A character that may stand in a plain decimal field: digit, sign or point.
constexpr bool isNumberChar(char c) { return isDigit(c) || c == '+' || c == '-' || c == '.'; }

// The first position at or after `pos` that is not white space (the size at the end).
std::size_t skipWhitespace(std::string_view text, std::size_t pos);

// One line up to '\n' with one trailing CR removed; fails (like getline) when no
// character at all could be read.
std::istream& readLineStripCR(std::istream& stream, std::string& line);

void trimWhitespace(std::string& text);
std::string_view trimmedView(std::string_view text);

// The next line of `rest`, trimmed; `rest` moves past its line feed. An empty result with
// an empty `rest` is the end of the text.
std::string_view nextLineView(std::string_view& rest);

std::string toUpperCopy(std::string_view text);
std::string toLowerCopy(std::string_view text);
void toUpperInPlace(std::string& text);

// The argument of a keyword line: `upper` (the upper-cased copy of `line`) must start with
// the keyword followed by white space; the argument is taken from `line` at the same
// offset after that white space.
std::optional<std::string_view> keywordArgument(std::string_view line, std::string_view upper,
                                                std::string_view keyword);

bool startsWith(std::string_view text, std::string_view prefix);
// ASCII letters compare without case on both sides; other bytes must be equal.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// Walks a text buffer line by line exactly as readLineStripCR walks a stream over it, but
// hands out views and can be set back to an earlier line.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    // False at the end of the text.
    bool next(std::string_view& line);
    bool atEnd() const { return pos_ >= text_.size(); }
    std::size_t position() const { return pos_; }
    void setPosition(std::size_t pos) { pos_ = pos < text_.size() ? pos : text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Every byte the stream still holds. Allocation failure gives false (and an empty text)
// instead of an exception.
bool readRemainingBytes(std::istream& stream, std::string& out);
