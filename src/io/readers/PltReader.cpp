/*
 * Reads volumetric grids from two PLT forms, binary with a fixed header and text taken line by
 * line. Both parsers check rank, counts and ranges, turn the z, y, x order of the header into x,
 * y, z, derive origin and steps from the ranges, and fill the value array. The sizes must be set
 * before the geometry, which divides by them. The two reader classes differ in the parser they
 * hand to readGridFile.
 */
#include "io/readers/PltReader.h"

#include <cmath>
#include <cstring>

#include "io/readers/ReaderSupport.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::string_view kBinaryInvalid = "Error while parsing the binary PLT file: the format appears to be invalid.";
constexpr std::string_view kBinaryMissing = "Error while parsing the binary PLT file: data points are missing.";
constexpr std::string_view kTextInvalid = "Error while parsing the PLT file: the format appears to be invalid.";
constexpr std::string_view kTextMissing = "Error while parsing the PLT file: data points are missing.";
// Five 4-byte integers, then six 4-byte floats: 20 + 24 bytes.
constexpr std::size_t kBinaryHeaderBytes = 44;
constexpr std::uint32_t kMaxCount = 10000;

PltParse failed(std::string_view message) {
    PltParse parse;
    parse.error = message;
    return parse;
}

// Assembles the value from its bytes, lowest first, so neither the byte order of the machine nor
// the alignment of offset matters. There is no bounds check: offset + 4 must not exceed the size
// of bytes.
std::uint32_t readU32(std::string_view bytes, std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float readF32(std::string_view bytes, std::size_t offset) {
    const std::uint32_t raw = readU32(bytes, offset);
    float value = 0.0f;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// Origin and steps of an axis-aligned grid from its ranges (x, y, z order). With a
// single point along an axis the step spans the whole range, so that the grid's
// matrix stays invertible.
void setAxisAlignedGeometry(VolumetricGrid& grid, const std::array<double, 6>& ranges) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double lo = ranges[2 * axis];
        const double hi = ranges[2 * axis + 1];
        // A row of n points spans n − 1 steps: 5 points from 0 to 2 lie 0.5 apart.
        const double divisor = grid.size[axis] > 1 ? static_cast<double>(grid.size[axis] - 1) : 1.0;
        grid.origin[axis] = lo;
        grid.steps[axis] = Scene::Vec3d{};
        grid.steps[axis][axis] = (hi - lo) / divisor;
    }
}

}  // namespace

PltParse parseBinaryPlt(std::string_view bytes) {
    // Covers the fixed-offset header reads below, the last of which ends at byte 44.
    if (bytes.size() < kBinaryHeaderBytes) return failed(kBinaryInvalid);
    const std::uint32_t rank = readU32(bytes, 0);
    const std::uint32_t type = readU32(bytes, 4);
    const std::uint32_t nz = readU32(bytes, 8);
    const std::uint32_t ny = readU32(bytes, 12);
    const std::uint32_t nx = readU32(bytes, 16);
    // The type is checked for its range and not used further. Unlike in the text form, a count of
    // 1 passes this test.
    if (rank != 3 || type < 1 || type > 999 || nz > kMaxCount || ny > kMaxCount || nx > kMaxCount) {
        return failed(kBinaryInvalid);
    }
    // The header holds the z range at 20, y at 28 and x at 36, so the pairs are picked from the
    // back.
    const std::array<double, 6> ranges{readF32(bytes, 36), readF32(bytes, 40), readF32(bytes, 28),
                                       readF32(bytes, 32), readF32(bytes, 20), readF32(bytes, 24)};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // The negated comparison also refuses equal ends, which would give a step of zero.
        if (!std::isfinite(ranges[2 * axis]) || !std::isfinite(ranges[2 * axis + 1]) ||
            !(ranges[2 * axis] < ranges[2 * axis + 1])) {
            return failed(kBinaryInvalid);
        }
    }
    const std::uint64_t points = cappedGridPointCount(nx, ny, nz);
    if (points == 0) return failed(kBinaryInvalid);
    // Dividing the remaining bytes, rather than multiplying points, avoids an overflow. A 2 × 2 ×
    // 2 grid needs 32 bytes after the header; further bytes are ignored.
    if (points > (bytes.size() - kBinaryHeaderBytes) / 4) return failed(kBinaryMissing);

    PltParse parse;
    parse.grid.size = {nx, ny, nz};
    setAxisAlignedGeometry(parse.grid, ranges);
    if (!finiteGridGeometry(parse.grid)) return failed(kBinaryInvalid);
    // A value that is no finite number makes no surface: the file is as invalid as a text
    // file holding "nan".
    const char* values = bytes.data() + kBinaryHeaderBytes;
    // The scan runs before the allocation, and the size check above keeps its reads within bytes.
    for (std::uint64_t n = 0; n < points; ++n) {
        if (!std::isfinite(readF32(bytes, kBinaryHeaderBytes + 4 * n))) return failed(kBinaryInvalid);
    }
    if (!allocateGridValues(parse.grid.values, points)) return failed(kOutOfMemoryMessage);
    storeZyxFloats(values, parse.grid.values.data(), nx, ny, nz);
    parse.ok = true;
    return parse;
}

PltParse parsePltText(std::string_view text) {
    PltParse parse;
    LineCursor cursor(text);
    std::string_view raw;
    std::uint64_t points = 0;
    std::uint64_t stored = 0;
    std::size_t lineNumber = 0;
    ZyxGridWriter writer;
    // Three header lines are read in any case, then values until all points are stored; what
    // follows is not read.
    while (stored < points || lineNumber < 3) {
        if (!cursor.next(raw)) break;
        const std::string_view line = trimmedView(raw);
        ++lineNumber;
        if (lineNumber == 1) {
            const FieldList<kHeaderFieldCount> fields = splitFields<kHeaderFieldCount>(line);
            std::int32_t rank = 0;
            if (fields.size() != 2 || !parseIntStrict(fields[0], rank) || rank != 3) return failed(kTextInvalid);
        } else if (lineNumber == 2) {
            const FieldList<kHeaderFieldCount> fields = splitFields<kHeaderFieldCount>(line);
            if (fields.size() != 3) return failed(kTextInvalid);
            std::array<std::uint64_t, 3> counts{};
            for (std::size_t k = 0; k < 3; ++k) {
                if (!parseUnsignedStrict(fields[k], counts[k]) || counts[k] < 2 || counts[k] > kMaxCount) {
                    return failed(kTextInvalid);
                }
            }
            parse.grid.size = {static_cast<std::uint32_t>(counts[2]), static_cast<std::uint32_t>(counts[1]),
                               static_cast<std::uint32_t>(counts[0])};
            points = cappedGridPointCount(counts[2], counts[1], counts[0]);
            if (points == 0) return failed(kTextInvalid);
            // Refuses counts that the rest of the text is too short to hold, before memory is
            // taken for them.
            if (points > maxTextValues(text.size() - cursor.position())) return failed(kTextMissing);
            if (!allocateGridValues(parse.grid.values, points)) return failed(kOutOfMemoryMessage);
            // The writer is given the buffer of grid.values, which must therefore not be resized
            // until flush has run. The last two arguments are ny · nz and nz, the distances
            // between x and y neighbours when z runs fastest.
            writer = ZyxGridWriter(parse.grid.values.data(), counts[2], counts[1], counts[0], counts[1] * counts[0],
                                   counts[0]);
            if (!writer.ready()) return failed(kOutOfMemoryMessage);
        } else if (lineNumber == 3) {
            const FieldList<kHeaderFieldCount> fields = splitFields<kHeaderFieldCount>(line);
            if (fields.size() != 6) return failed(kTextInvalid);
            std::array<double, 6> zyx{};
            for (std::size_t k = 0; k < 6; ++k) {
                if (!parseGridNumber(fields[k], zyx[k])) return failed(kTextInvalid);
            }
            const std::array<double, 6> ranges{zyx[4], zyx[5], zyx[2], zyx[3], zyx[0], zyx[1]};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (!(ranges[2 * axis] < ranges[2 * axis + 1])) return failed(kTextInvalid);
            }
            setAxisAlignedGeometry(parse.grid, ranges);
            // Finite ends can still give an infinite step: from -1e308 to 1e308 the difference
            // overflows a double.
            if (!finiteGridGeometry(parse.grid)) return failed(kTextInvalid);
        } else {
            const FieldList<kValueFieldCount> fields = splitFields<kValueFieldCount>(line);
            // A line may carry several values, and those beyond the last point are ignored without
            // being parsed.
            for (std::size_t k = 0; k < fields.size() && stored < points; ++k) {
                double value = 0.0;
                if (!parseGridNumber(fields[k], value)) return failed(kTextInvalid);
                writer.push(value);
                ++stored;
            }
        }
    }
    if (lineNumber == 0) return PltParse{};
    // With only the first line present, points and stored are both 0 and would compare equal,
    // hence the test of lineNumber.
    if (lineNumber < 2 || stored != points) return failed(kTextMissing);
    writer.flush();
    parse.ok = true;
    return parse;
}

void BinaryPltReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                     const std::filesystem::path&, const void*) {
    clearMessages();
    readGridFile(*this, out, stream, structures, &parseBinaryPlt);
}

void PltReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                               const std::filesystem::path&, const void*) {
    clearMessages();
    readGridFile(*this, out, stream, structures, &parsePltText);
}
