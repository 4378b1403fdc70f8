#include "io/readers/CifDocument.h"

#include "scene/text/TextHelpers.h"

namespace {

bool isTagChar(char c) { return c == '-' || c == '_' || isDigit(c) || isAsciiLetter(c); }

// Reads the lines of a text field whose opening line was just read; the cursor ends after
// the closing line (or at the end of the text when the field is not closed).
void skipTextField(LineCursor& cursor, std::vector<std::string_view>* lines) {
    std::string_view raw;
    while (cursor.next(raw)) {
        const std::string_view line = trimmedView(raw);
        if (lines != nullptr) {
            lines->push_back(line);
        }
        if (!line.empty() && line.front() == ';') {
            return;
        }
    }
}

// The end of a header line's tag: its first white space, or the line's end.
std::size_t headerEnd(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !isWhitespace(line[end])) {
        ++end;
    }
    return end;
}

// Once a loop has this many data lines, its list takes room for as many more as the rest of
// the text would hold at the bytes per line seen so far, instead of growing step by step.
constexpr std::size_t kLinesBeforeEstimate = 1024;

CifLoop readLoop(LineCursor& cursor, std::size_t textSize) {
    CifLoop loop;
    std::string_view raw;
    std::string_view line;
    std::size_t dataStart = 0;
    bool estimated = false;
    bool haveDataLine = false;
    bool inlineValue = false;  // the data line is the rest of a header line
    while (true) {
        const std::size_t start = cursor.position();
        if (!cursor.next(raw)) {
            return loop;
        }
        line = trimmedView(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '_') {
            // A header that carries a value on its line ends the header: a one-tag loop
            // written on one line, whose following tag lines are tags again.
            const std::size_t tagEnd = headerEnd(line);
            const std::size_t valueStart = skipWhitespace(line, tagEnd);
            loop.headers.push_back(toUpperCopy(line.substr(0, tagEnd)));
            if (valueStart < line.size() && line[valueStart] != '#') {
                line = line.substr(valueStart);
                dataStart = start;
                haveDataLine = true;
                inlineValue = true;
                break;
            }
            continue;
        }
        if (startsWithNoCase(line, "LOOP_") || startsWithNoCase(line, "DATA_")) {
            cursor.setPosition(start);
            return loop;
        }
        dataStart = start;
        haveDataLine = true;
        break;
    }
    while (haveDataLine) {
        loop.dataLines.push_back(line);
        if (line.front() == ';' && !inlineValue) {
            skipTextField(cursor, &loop.dataLines);
        }
        if (!estimated && loop.dataLines.size() >= kLinesBeforeEstimate && cursor.position() > dataStart) {
            estimated = true;
            const std::size_t lines = loop.dataLines.size();
            const std::size_t left = textSize - cursor.position();
            loop.dataLines.reserve(lines + lines * left / (cursor.position() - dataStart) + 1);
        }
        inlineValue = false;
        while (true) {
            const std::size_t start = cursor.position();
            if (!cursor.next(raw)) {
                return loop;
            }
            line = trimmedView(raw);
            if (line.empty()) {
                return loop;
            }
            if (line.front() == '#') {
                continue;
            }
            if (line.front() == '_' || startsWithNoCase(line, "LOOP_") || startsWithNoCase(line, "DATA_")) {
                cursor.setPosition(start);
                return loop;
            }
            break;
        }
    }
    return loop;
}

CifTagLine readTag(std::string_view line, LineCursor& cursor, std::string_view text) {
    CifTagLine item;
    item.line = line;
    std::size_t end = 1;
    while (end < line.size() && isTagChar(line[end])) {
        ++end;
    }
    item.tag = line.substr(0, end);
    if (end == 1) {
        return item;  // "_" alone is no tag
    }
    if (end < line.size()) {
        if (!isWhitespace(line[end])) {
            return item;
        }
        std::size_t pos = end;
        while (pos < line.size() && isWhitespace(line[pos])) {
            ++pos;
        }
        if (pos >= line.size()) {
            return item;
        }
        item.valueOnLine = true;
        item.valueOffset = pos;
        item.hasValue = true;
        item.value = std::string(cifInlineValue(line, pos));
        return item;
    }
    // The value stands on the following line(s); afterwards the main loop goes on with
    // the line after the tag, so a value line that is itself a tag is read as one too.
    const std::size_t resume = cursor.position();
    std::string_view raw;
    if (!cursor.next(raw)) {
        return item;
    }
    const std::string_view next = trimmedView(raw);
    item.hasValue = true;
    if (!next.empty() && next.front() == ';') {
        item.textField = true;
        const std::size_t start = cursor.position();
        std::size_t stop = text.size();  // a field never closed runs to the end
        while (true) {
            const std::size_t lineStart = cursor.position();
            if (!cursor.next(raw)) {
                break;
            }
            const std::string_view inside = trimmedView(raw);
            if (!inside.empty() && inside.front() == ';') {
                stop = lineStart;
                break;
            }
        }
        item.value.assign(text.substr(start, stop - start));
    } else {
        std::string_view value = next;
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            value = trimmedView(value.substr(1, value.size() - 2));
        }
        item.value = std::string(value);
    }
    cursor.setPosition(resume);
    return item;
}

}  // namespace

std::string_view cifInlineValue(std::string_view line, std::size_t offset) {
    const std::string_view rest = offset < line.size() ? line.substr(offset) : std::string_view{};
    if (rest.size() >= 2) {
        const char first = rest.front();
        if ((first == '"' || first == '\'' || first == ';') && rest.back() == first) {
            return rest.substr(1, rest.size() - 2);
        }
    }
    return rest;
}

CifDocument parseCifDocument(std::string_view text) {
    CifDocument document;
    LineCursor cursor(text);
    std::string_view raw;
    bool inBlock = false;
    while (cursor.next(raw)) {
        const std::string_view line = trimmedView(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (startsWithNoCase(line, "DATA_")) {
            inBlock = true;
            document.items.emplace_back(CifDataBlockLine{line});
            continue;
        }
        if (!inBlock) {
            continue;
        }
        if (startsWithNoCase(line, "LOOP_")) {
            document.items.emplace_back(readLoop(cursor, text.size()));
        } else if (line.front() == '_') {
            document.items.emplace_back(readTag(line, cursor, text));
        } else if (line.front() == ';') {
            skipTextField(cursor, nullptr);
        }
    }
    return document;
}
