/*
 * Splits, trims and matches text by ASCII rules, and reads lines or whole streams. The functions
 * returning views copy nothing, so their results last only as long as the caller's buffer. Those
 * taking a std::string reference change it in place.
 */
#include "scene/text/TextHelpers.h"

#include <new>

std::istream& readLineStripCR(std::istream& stream, std::string& line) {
    std::getline(stream, line);
    // The empty check must come first, since back() on an empty string is undefined.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return stream;
}

void trimWhitespace(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && isWhitespace(text[end - 1])) {
        --end;
    }
    // The tail is cut before the front is erased, so the erase has fewer characters to move.
    text.resize(end);
    std::size_t begin = 0;
    while (begin < text.size() && isWhitespace(text[begin])) {
        ++begin;
    }
    text.erase(0, begin);
}

std::string_view trimmedView(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isWhitespace(text[end - 1])) {
        --end;
    }
    std::size_t begin = 0;
    // Bounded by `end`, not the full size: text of white space alone stops at once and gives an
    // empty view.
    while (begin < end && isWhitespace(text[begin])) {
        ++begin;
    }
    return text.substr(begin, end - begin);
}

std::string_view nextLineView(std::string_view& rest) {
    const std::size_t lf = rest.find('\n');
    std::string_view line;
    if (lf == std::string_view::npos) {
        line = rest;
        rest = {};
    } else {
        line = rest.substr(0, lf);
        // Skips the line feed too; without the + 1 the next call would find the same one again.
        rest.remove_prefix(lf + 1);
    }
    return trimmedView(line);
}

std::string toUpperCopy(std::string_view text) {
    std::string out(text);
    toUpperInPlace(out);
    return out;
}

std::string toLowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = toLowerAscii(c);
    }
    return out;
}

void toUpperInPlace(std::string& text) {
    for (char& c : text) {
        c = toUpperAscii(c);
    }
}

std::optional<std::string_view> keywordArgument(std::string_view line, std::string_view upper,
                                                std::string_view keyword) {
    // The size test guards the index after it. With keyword "CELL", "CELL 5" passes, while "CELLS
    // 5" and a bare "CELL" give nullopt.
    if (!startsWith(upper, keyword) || upper.size() <= keyword.size() || !isWhitespace(upper[keyword.size()])) {
        return std::nullopt;
    }
    std::size_t pos = keyword.size();
    while (pos < upper.size() && isWhitespace(upper[pos])) {
        ++pos;
    }
    if (pos > line.size()) {
        return std::nullopt;
    }
    // White space alone after the keyword gives an empty argument, not nullopt.
    return line.substr(pos);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (toLowerAscii(text[i]) != toLowerAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::size_t skipWhitespace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isWhitespace(text[pos])) {
        ++pos;
    }
    return pos;
}

bool LineCursor::next(std::string_view& line) {
    if (pos_ >= text_.size()) {
        return false;
    }
    const std::size_t lf = text_.find('\n', pos_);
    // The last line may lack its line feed. "a\nb" and "a\nb\n" both give "a", "b" and then false,
    // as a final line feed opens no further line.
    if (lf == std::string_view::npos) {
        line = text_.substr(pos_);
        pos_ = text_.size();
    } else {
        line = text_.substr(pos_, lf - pos_);
        pos_ = lf + 1;
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return true;
}

bool readRemainingBytes(std::istream& stream, std::string& out) {
    out.clear();
    try {
        // A file says how much is left: the text then lands in one buffer instead of being
        // copied into each larger one as it grows.
        if (std::streambuf* buffer = stream.rdbuf(); buffer != nullptr && stream) {
            const std::streampos here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
            // A stream that cannot tell its position skips the reservation and is still read by
            // the loop below.
            if (here != std::streampos(std::streamoff(-1))) {
                const std::streampos end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
                // Finding the end moved the read position. If it cannot be put back, reading on
                // would miss bytes, so the call fails.
                if (buffer->pubseekpos(here, std::ios_base::in) != here) {
                    return false;
                }
                if (end != std::streampos(std::streamoff(-1)) && end > here) {
                    out.reserve(static_cast<std::size_t>(end - here));
                }
            }
        }
        char chunk[65536];
        while (stream) {
            stream.read(chunk, sizeof(chunk));
            // A short last read sets the fail state but still delivers bytes, so the count
            // decides, not the stream: 70000 bytes arrive as 65536 and then 4464.
            const std::streamsize got = stream.gcount();
            if (got <= 0) {
                break;
            }
            out.append(chunk, static_cast<std::size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    return true;
}
