#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The line structure of a CIF text, before any interpretation: data-block lines, tag
// lines with their captured values and loops with their header names and data lines, in
// file order. Views point into the text given to parseCifDocument, which must outlive
// the document.

struct CifDataBlockLine {
    std::string_view line;  // trimmed, as read
};

struct CifTagLine {
    std::string_view line;  // trimmed, as read
    std::string_view tag;   // "_" and the name, as written
    // The tag is followed by white space and further text on its own line; the handlers
    // that interpret tags only look at such lines.
    bool valueOnLine = false;
    std::size_t valueOffset = 0;  // offset in `line` of the text after that white space
    bool hasValue = false;        // a value was captured for the metadata
    std::string value;            // unconverted; may be empty, "." or "?"
    // The value is a text field: the bytes between its delimiting lines, exactly as the
    // file holds them (embedded files such as reflection lists keep their columns).
    bool textField = false;
};

struct CifLoop {
    std::vector<std::string> headers;         // each header line in upper case
    std::vector<std::string_view> dataLines;  // trimmed, as read
};

using CifItem = std::variant<CifDataBlockLine, CifTagLine, CifLoop>;

struct CifDocument {
    std::vector<CifItem> items;
};

// Never fails: lines that are nothing of the above are left out. Text fields (";" lines
// up to the next ";" line) are never read as CIF lines: inside loops they become data
// lines, elsewhere they only serve as the value of the tag before them.
CifDocument parseCifDocument(std::string_view text);

// The value text of a tag line from `offset` on: the text between enclosing quotes
// (double, single or ';') when the line ends with the opening one, else the rest.
std::string_view cifInlineValue(std::string_view line, std::size_t offset);
