/*
 * Parses a text grid line by line into a VolumetricGrid: title, counts, origin and steps come from
 * the first four lines, and each later line gives one value. The counts line sizes the value
 * array, so it must be accepted before a value can be stored. A line that does not fit ends the
 * parse with a message, and the reader class passes the parser on to readGridFile.
 */
#include "io/readers/Orca3dReader.h"

#include <algorithm>

#include "io/readers/ReaderSupport.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::string_view kInvalid = "Error while parsing the volumetric data: the format appears to be invalid.";
constexpr std::string_view kMissing = "Error while parsing the volumetric data: data points are missing.";
constexpr std::uint64_t kMaxCount = 10000;

Orca3dParse failed(std::string_view message) {
    Orca3dParse parse;
    parse.error = message;
    return parse;
}

// Exactly three fields separated by single blanks: a doubled blank makes an empty field.
bool splitThree(std::string_view line, std::array<std::string_view, 3>& fields) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t blank = line.find(' ', start);
        // The first two fields need a blank after them and the third must have none, so both "1 2"
        // and "1 2 3 4" are refused.
        if ((blank == std::string_view::npos) != (k == 2)) return false;
        fields[k] = line.substr(start, k == 2 ? std::string_view::npos : blank - start);
        if (fields[k].empty()) return false;
        // After the third field blank is npos and this wraps to 0, but the loop ends before start
        // is used again.
        start = blank + 1;
    }
    return true;
}

// On failure out may already hold the leading numbers; the callers then drop the whole parse.
bool parseVector(std::string_view line, Scene::Vec3d& out) {
    std::array<std::string_view, 3> fields;
    if (!splitThree(line, fields)) return false;
    for (std::size_t k = 0; k < 3; ++k) {
        if (!parseGridNumber(fields[k], out[k])) return false;
    }
    return true;
}

}  // namespace

Orca3dParse parseOrca3dText(std::string_view text) {
    Orca3dParse parse;
    LineCursor cursor(text);
    std::string_view raw;
    std::string line;
    std::uint64_t points = 0;
    std::uint64_t stored = 0;
    std::size_t lineNumber = 0;
    double* values = nullptr;
    // The four header lines are read in any case, then values until the count is reached; text
    // after the last value is not looked at.
    while (lineNumber < 4 || stored < points) {
        if (!cursor.next(raw)) break;
        ++lineNumber;
        const std::string_view trimmed = trimmedView(raw);
        if (lineNumber == 1) {
            parse.grid.title = std::string(trimmed);
            std::replace(parse.grid.title.begin(), parse.grid.title.end(), '\t', ' ');
            continue;
        }
        if (lineNumber >= 5) {
            // A value line is one number as a whole; a tab inside it cannot convert either.
            if (!parseGridNumber(trimmed, values[stored])) return failed(kInvalid);
            ++stored;
            continue;
        }
        // The view cannot be edited, so tabs are replaced in a copy, which the split fields then
        // point into.
        line.assign(trimmed);
        std::replace(line.begin(), line.end(), '\t', ' ');
        if (lineNumber == 2) {
            std::array<std::string_view, 3> fields;
            std::array<std::uint64_t, 3> counts{};
            if (!splitThree(line, fields)) return failed(kInvalid);
            for (std::size_t k = 0; k < 3; ++k) {
                if (!parseUnsignedStrict(fields[k], counts[k]) || counts[k] < 2 || counts[k] > kMaxCount) {
                    return failed(kInvalid);
                }
            }
            // The file gives z first, the grid wants x first: "10 20 30" becomes the size {30, 20,
            // 10}.
            parse.grid.size = {static_cast<std::uint32_t>(counts[2]), static_cast<std::uint32_t>(counts[1]),
                               static_cast<std::uint32_t>(counts[0])};
            points = cappedGridPointCount(counts[2], counts[1], counts[0]);
            if (points == 0) return failed(kInvalid);
            // Checked before allocating, so that a short file with huge counts fails here instead
            // of claiming memory for them.
            if (points > maxTextValues(text.size() - cursor.position())) return failed(kMissing);
            if (!allocateGridValues(parse.grid.values, points)) return failed(kOutOfMemoryMessage);
            values = parse.grid.values.data();
        } else if (lineNumber == 3) {
            if (!parseVector(line, parse.grid.origin)) return failed(kInvalid);
        } else {
            Scene::Vec3d step{};
            if (!parseVector(line, step)) return failed(kInvalid);
            parse.grid.steps = {Scene::Vec3d{step[0], 0.0, 0.0}, Scene::Vec3d{0.0, step[1], 0.0},
                                Scene::Vec3d{0.0, 0.0, step[2]}};
        }
    }
    // Input without a single line returns ok as false with an empty error, unlike a file that
    // breaks off later.
    if (lineNumber == 0) return Orca3dParse{};
    if (lineNumber < 2 || points == 0 || stored != points) return failed(kMissing);
    parse.ok = true;
    return parse;
}

void Orca3dReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                  const std::filesystem::path&, const void*) {
    clearMessages();
    readGridFile(*this, out, stream, structures, &parseOrca3dText);
}
