/*
 * Reads COSMOS text in two stages: parseCosmosText turns the lines into a CosmosParse without
 * touching the scene, and readWithOption then builds the structure, its cell, atoms and bonds from
 * that result. Atom coordinates are converted during parsing with the cell known at that moment,
 * so a CELL line affects only the atoms after it. The space group is looked up after the last
 * line, so SPGROUP and SPC_CHOICE may come in either order. A parse error ends the read before a
 * structure is created.
 */
#include "io/readers/CosmosReader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "io/readers/ReaderSupport.h"
#include "scene/Structure.h"
#include "scene/reference/UnitCell.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

// One symbol and origin choice with the setting code they stand for. The same symbol may appear in
// several rows, and cosmosSettingCode then depends on their order. Code 0 is its answer for an
// unknown symbol, so a row must not use it.
struct CosmosGroup {
    std::uint8_t number;
    std::uint8_t originChoice;
    std::int16_t code;
    std::string_view symbol;
};

constexpr CosmosGroup kCosmosGroups[] = {
#include "io/readers/CosmosSpaceGroups.inc"
};
static_assert(std::size(kCosmosGroups) == 289);

constexpr std::string_view kAtomError = "Error while parsing atom data.";

// Returns the first position at or after `pos` whose character is not accepted. A result equal to
// `pos` means an empty run, which the callers test for.
std::size_t skipRun(std::string_view s, std::size_t pos, bool (*accept)(char)) {
    while (pos < s.size() && accept(s[pos])) {
        ++pos;
    }
    return pos;
}


// Views into the matched line; they are valid only as long as its text is.
struct AtomLineFields {
    std::string_view label;
    std::string_view number;
    std::string_view x, y, z;
};

// The digits and the coordinates from `p` on: "digits ws x ws y ws z" followed by either
// "ws letters ws rest" (neighbours) or optional white space and the end.
bool matchTail(std::string_view line, std::size_t p, bool neighbours, AtomLineFields& out) {
    std::size_t pos = skipRun(line, p, isDigit);
    // Only the length is limited here, to 999 at most; parseCosmosText checks the range of the
    // atomic number.
    if (pos == p || pos - p > 3) {
        return false;
    }
    out.number = line.substr(p, pos - p);
    std::string_view* coordinates[3] = {&out.x, &out.y, &out.z};
    for (std::string_view* field : coordinates) {
        const std::size_t ws = skipWhitespace(line, pos);
        if (ws == pos) {
            return false;
        }
        // This only finds a run of characters that may occur in a number. Whether the run is a
        // number is decided later by parseDouble.
        const std::size_t end = skipRun(line, ws, isNumberChar);
        if (end == ws) {
            return false;
        }
        *field = line.substr(ws, end - ws);
        pos = end;
    }
    if (!neighbours) {
        return skipWhitespace(line, pos) == line.size();
    }
    std::size_t ws = skipWhitespace(line, pos);
    if (ws == pos) {
        return false;
    }
    // Any word of letters passes here, as long as white space and more text follow it;
    // readNeighbours is the one that insists on "B".
    const std::size_t letters = skipRun(line, ws, isAsciiLetter);
    if (letters == ws) {
        return false;
    }
    ws = skipWhitespace(line, letters);
    return ws > letters && ws < line.size();
}

// The longest label that lets the rest of the line take one of the two atom-line shapes;
// the shape with neighbours is tried first. The label loses trailing white space.
bool matchAtomLine(std::string_view line, AtomLineFields& out) {
    // The order of the shapes matters. In "C1 6 0.1 0.2 0.3 B 2 0 0 0 0 0 0 0" the shape without
    // neighbours would accept the last four integers as atomic number and coordinates, and
    // everything before them as the label.
    for (bool neighbours : {true, false}) {
        // `p` runs from the last character down to 2, which leaves room for a label character and
        // a separator. Going from the right gives the longest label: in "C 1 6 0.1 0.2 0.3" the
        // coordinates fail as a start, "6" fits, and the label is "C 1".
        for (std::size_t p = line.size(); p-- > 2;) {
            if (!isWhitespace(line[p - 1]) || !isDigit(line[p]) || isDigit(line[p - 1])) {
                continue;
            }
            if (matchTail(line, p, neighbours, out)) {
                out.label = trimmedView(line.substr(0, p - 1));
                return true;
            }
        }
    }
    return false;
}

// "B" and then exactly eight unsigned integers up to the end of the line.
bool readNeighbours(std::string_view line, std::uint32_t atomCount, std::array<std::uint32_t, 7>& out,
                    bool& badNumber) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < line.size()) {
        pos = skipWhitespace(line, pos);
        const std::size_t start = pos;
        while (pos < line.size() && !isWhitespace(line[pos])) {
            ++pos;
        }
        if (pos > start) {
            tokens.push_back(line.substr(start, pos - start));
        }
    }
    // Ten tokens are the marker, its eight integers and at least one token before them. With
    // fewer, the line has no neighbour list, which is not an error: `badNumber` stays as it was.
    if (tokens.size() < 10) {
        return false;
    }
    const std::string_view marker = tokens[tokens.size() - 9];
    if (marker != "B" && marker != "b") {
        return false;
    }
    for (std::size_t i = tokens.size() - 8; i < tokens.size(); ++i) {
        if (std::any_of(tokens[i].begin(), tokens[i].end(), [](char c) { return !isDigit(c); })) {
            return false;
        }
    }
    // The eighth integer has to consist of digits but its value is not used. The others are atom
    // numbers counted from 1, with 0 for an empty place; a number above `atomCount` is an error,
    // such as 5 in a block of 4 atoms.
    for (std::size_t i = 0; i < 7; ++i) {
        const std::string_view token = tokens[tokens.size() - 8 + i];
        std::uint32_t value = 0;
        const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec != std::errc() || value > static_cast<std::uint32_t>(INT_MAX) || value > atomCount) {
            badNumber = true;
            return false;
        }
        out[i] = value;
    }
    return true;
}

// The comparison with 0.0 also turns away NaN, which is not greater than anything.
bool positiveNumber(std::string_view field, double& value) {
    return field != "." && parseDouble(field, value) && value > 0.0;
}

// Takes the parse by value so that callers can move theirs in. The atoms read so far are dropped,
// while the other fields keep what they had.
CosmosParse failed(CosmosParse parse, std::string_view message) {
    parse.ok = false;
    parse.error = std::string(message);
    parse.atoms.clear();
    return parse;
}

// The general triclinic formula; with three right angles it reduces to a × b × c. Angles that
// cannot close a cell make the root's argument negative and the result NaN: 60°, 60° and 150° give
// about -0.68 under the root. The caller tests for that.
double cellVolume(const CosmosCell& cell) {
    const double ca = std::cos(cell.alpha * kDegrees);
    const double cb = std::cos(cell.beta * kDegrees);
    const double cg = std::cos(cell.gamma * kDegrees);
    return cell.a * cell.b * cell.c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

}  // namespace

// The symbol must match exactly, including case. The first pass wants the origin choice as well;
// the second takes the first row with the symbol, so a group without a row for that choice is
// still found. 0 means that no row has the symbol.
std::int16_t cosmosSettingCode(std::string_view symbol, int originChoice) {
    for (const CosmosGroup& row : kCosmosGroups) {
        if (row.originChoice == originChoice && row.symbol == symbol) {
            return row.code;
        }
    }
    for (const CosmosGroup& row : kCosmosGroups) {
        if (row.symbol == symbol) {
            return row.code;
        }
    }
    return 0;
}

CosmosParse parseCosmosText(std::string_view text) {
    CosmosParse parse;
    int originChoice = 0;
    bool atomsLineSeen = false;
    bool headerEverSeen = false;
    Scene::UnitCellContext conversionCell;  // the unit cube until a usable cell is read
    LineCursor cursor(text);
    std::string_view raw;
    while (cursor.next(raw)) {
        const std::string_view line = trimmedView(raw);
        // The code below relies on this: it reads line.front() and fields.front().
        if (line.empty()) {
            continue;
        }
        const std::string upper = toUpperCopy(line);
        if (line.front() == '$') {
            // The last header line decides `versionHeader`, and with it whether readWithOption
            // creates bonds. A header with more text behind it switches it off again, but
            // `headerEverSeen` stays set.
            if (upper == "$COO001" || upper == "$COO002" || upper == "$COO003") {
                parse.versionHeader = true;
                headerEverSeen = true;
            } else if (startsWith(upper, "$COO001") || startsWith(upper, "$COO002") || startsWith(upper, "$COO003")) {
                parse.versionHeader = false;
            }
            continue;
        }
        const std::vector<std::string_view> fields = splitFieldsLimited(line, 10);
        const std::string first = toUpperCopy(fields.front());
        if (const auto name = keywordArgument(line, upper, "NAME")) {
            parse.name = *name;
        } else if (first == "SPC_CHOICE") {
            std::int32_t choice = 0;
            if (fields.size() != 2 || !parseIntStrict(fields[1], choice) || choice >= 3) {
                return failed(std::move(parse), "Error while parsing the cell origin.");
            }
            originChoice = choice;
        } else if (first == "SPGROUP") {
            if (fields.size() != 2) {
                return failed(std::move(parse), "Error while parsing the space group.");
            }
            parse.spaceGroup = fields[1];
        } else if (first == "CELL") {
            CosmosCell cell;
            double* values[6] = {&cell.a, &cell.b, &cell.c, &cell.alpha, &cell.beta, &cell.gamma};
            // The keyword and six values are needed; further fields are ignored. The loop stops at
            // the first value that is not a positive number.
            bool readable = fields.size() >= 7;
            for (std::size_t k = 0; readable && k < 6; ++k) {
                readable = positiveNumber(fields[k + 1], *values[k]);
            }
            if (!readable) {
                return failed(std::move(parse), "Error while parsing the unit cell data.");
            }
            // Such a line leaves an earlier cell in force. If there was none, conversion goes on
            // with the unit cube, which leaves the coordinates as they are.
            if (cell.a == 1.0 || cell.b == 1.0 || cell.c == 1.0) {
                continue;  // the placeholder cell of a molecule
            }
            const float volume = static_cast<float>(cellVolume(cell));
            // Rejects the NaN of impossible angles as well as cells that are flat or nearly so,
            // before their parameters are used for conversion.
            if (!std::isfinite(volume) || volume < 1e-8f) {
                return failed(std::move(parse), "Invalid cell parameters found.");
            }
            parse.cell = cell;
            conversionCell.setParameters(cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma);
        } else if (const auto argument = keywordArgument(line, upper, "ATOMS")) {
            const std::size_t digits = skipRun(*argument, 0, isDigit);
            // Without a number this line does not open an atom block and is passed over.
            if (digits == 0) {
                continue;
            }
            std::uint32_t count = 0;
            const auto result = std::from_chars(argument->data(), argument->data() + digits, count);
            if (result.ec != std::errc() || count > static_cast<std::uint32_t>(INT_MAX)) {
                return failed(std::move(parse), kAtomError);
            }
            // Set for "ATOMS 0" too, so a file with no atoms still passes the check at the end.
            atomsLineSeen = true;
            // The atom lines are taken from the same cursor, so the outer loop goes on after the
            // block. Exactly `count` lines must follow; an empty line among them is an error.
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string_view atomRaw;
                if (!cursor.next(atomRaw)) {
                    return failed(std::move(parse), kAtomError);
                }
                const std::string_view atomLine = trimmedView(atomRaw);
                AtomLineFields matched;
                if (atomLine.empty() || !matchAtomLine(atomLine, matched)) {
                    return failed(std::move(parse), kAtomError);
                }
                std::uint32_t atomicNumber = 0;
                const auto z = std::from_chars(matched.number.data(), matched.number.data() + matched.number.size(),
                                               atomicNumber);
                CosmosAtomRecord atom;
                // The limit of 118 also makes the narrowing to eight bits below lossless.
                bool readable = z.ec == std::errc() && atomicNumber < 119;
                const std::string_view coordinates[3] = {matched.x, matched.y, matched.z};
                for (std::size_t k = 0; readable && k < 3; ++k) {
                    readable = parseDouble(coordinates[k], atom.fractional[k]);
                }
                if (!readable) {
                    return failed(std::move(parse), kAtomError);
                }
                bool badNeighbour = false;
                // The return value is not needed: a line without a neighbour list is valid, and
                // only a number out of range sets `badNeighbour`.
                readNeighbours(atomLine, count, atom.neighbours, badNeighbour);
                if (badNeighbour) {
                    return failed(std::move(parse), "Error while parsing bond data.");
                }
                atom.cartesian = conversionCell.fractionalToCartesian(atom.fractional);
                atom.label = matched.label;
                atom.element = static_cast<std::uint8_t>(atomicNumber);
                parse.atoms.push_back(atom);
            }
            parse.atomsRead = true;
        }
    }
    if (parse.spaceGroup) {
        parse.settingCode = cosmosSettingCode(*parse.spaceGroup, originChoice);
        if (parse.settingCode == 0) {
            return failed(std::move(parse), "Error while parsing the space group.");
        }
    }
    if (!atomsLineSeen && !headerEverSeen) {
        // Without either, any text would pass as an empty COSMOS file and the trial of
        // readers would never reach the right one.
        return failed(std::move(parse), "No atom data found.");
    }
    parse.ok = true;
    return parse;
}

void CosmosReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                  const std::filesystem::path&, const void*) {
    clearMessages();
    // Serial numbers start again at 1 with each read.
    serialCounter_ = 0;
    std::string text;
    if (!readRemainingBytes(stream, text)) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    const CosmosParse parse = parseCosmosText(text);
    if (!parse.ok) {
        fail(out, parse.error);
        return;
    }
    std::shared_ptr<Structure> structure = createReaderStructure(structures);
    if (!structure) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    if (parse.name) {
        setStructureTitle(*structure, std::string(*parse.name));
        postLoadFlags[PostLoad::StructureName] = 1;
    }
    if (parse.spaceGroup) {
        postLoadFlags[PostLoad::SpaceGroupRead] = 1;
    }
    // The setting code reaches the structure only together with a cell. With SPGROUP but no usable
    // CELL line, just the flag above is set.
    if (parse.cell) {
        const CosmosCell& c = *parse.cell;
        Scene::UnitCellContext cell(parse.settingCode, c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
        cell.formatCellParameters();
        std::unique_lock lock(structure->registryMutex);
        *structure->unitCellContext() = std::move(cell);
        postLoadFlags[PostLoad::CellRead] = 1;
    }
    // Keeps the order of parse.atoms, so neighbour number k of the file is atoms[k - 1]. The bond
    // loop depends on this.
    std::vector<std::uint32_t> atoms;
    atoms.reserve(parse.atoms.size());
    for (const CosmosAtomRecord& record : parse.atoms) {
        AtomHandle atom = structure->atomManager.create(record.element, record.cartesian, std::string(record.label));
        ++serialCounter_;
        // Taken after the atom is created and released at the end of each pass, so create runs
        // without this lock.
        std::unique_lock lock(structure->registryMutex);
        atom.setAtomSerial(static_cast<std::int32_t>(serialCounter_));
        atom.setFractionalCoordinate(record.fractional);
        atoms.push_back(atom.entity);
    }
    if (parse.atomsRead) {
        postLoadFlags[PostLoad::EllipsoidStyle] = 1;
        postLoadFlags[PostLoad::AtomNames] = 1;
    }
    if (parse.versionHeader) {
        // A bond listed at both of its atoms is created once.
        std::unordered_set<std::uint64_t> created;
        for (std::size_t i = 0; i < parse.atoms.size(); ++i) {
            for (std::uint32_t k : parse.atoms[i].neighbours) {
                // Skips empty places, numbers beyond the atoms created and an atom that names
                // itself.
                if (k == 0 || k > atoms.size() || k - 1 == i) {
                    continue;
                }
                // The smaller index goes into the upper 32 bits, so both directions give one key.
                // Atom 2 naming 5 (i = 1, k = 5) and atom 5 naming 2 (i = 4, k = 2) both give low
                // 1 and high 4, and the second insert fails.
                const std::uint64_t low = std::min<std::uint64_t>(i, k - 1);
                const std::uint64_t high = std::max<std::uint64_t>(i, k - 1);
                if (!created.insert(low << 32 | high).second) {
                    continue;
                }
                BondHandle bond = structure->bondManager.create(atoms[i], atoms[k - 1], 1, BondCreateMode::Plain);
                bond.setLighting(true);
            }
        }
    }
    out = std::vector<std::shared_ptr<Structure>>{std::move(structure)};
}
