/*
 * Turns the $coord group of a text into atoms in Å, in two stages. parseTurbomoleText walks the
 * lines once, with the last $ keyword deciding whether a line is an atom, and returns plain data
 * without touching a Structure. readWithOption runs it on the rest of the stream and creates the
 * structure only after the parse succeeded, so a bad coordinate leaves nothing half built.
 */
#include "io/readers/TurbomoleReader.h"

#include "io/readers/ReaderSupport.h"
#include "scene/Structure.h"
#include "scene/reference/ElementTables.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

TurbomoleParse parseTurbomoleText(std::string_view text) {
    enum class Section { Outside, Coord, Redundant, UserDefined };
    TurbomoleParse parse;
    Section section = Section::Outside;
    bool coordSeen = false;
    LineCursor cursor(text);
    std::string_view raw;
    while (cursor.next(raw)) {
        const std::string_view line = trimmedView(raw);
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> fields = splitFieldsLimited(line, 10);
        const std::string first = toLowerCopy(fields.front());
        // Only the first field, in lower case, is compared, so "$COORD natoms=3" still opens the
        // group. A keyword not listed here closes it.
        if (first.front() == '$') {
            if (first == "$end") {
                break;
            }
            if (first == "$coord") {
                section = Section::Coord;
                coordSeen = true;
            } else if (first == "$redundant") {
                section = Section::Redundant;
            } else if (first == "$user-defined") {
                section = Section::UserDefined;
            } else {
                section = Section::Outside;
            }
            continue;
        }
        if (first.front() == '#' || section != Section::Coord) {
            continue;
        }
        TurbomoleAtomRecord atom;
        // An atom line needs x, y, z and a symbol; later fields are ignored. The loop stops at the
        // first bad number, and one bad line fails the whole text, dropping the atoms already
        // read.
        bool readable = fields.size() >= 4;
        for (std::size_t k = 0; readable && k < 3; ++k) {
            readable = parseDouble(fields[k], atom.position[k]);
            atom.position[k] *= kBohrToAngstrom;
        }
        if (!readable) {
            parse.error = "Error while reading the atom coordinates.";
            parse.atoms.clear();
            return parse;
        }
        atom.element = elementFromSymbol(fields[3]);
        if (atom.element == 0) {
            atom.element = elementFromLabel(fields[3]);  // a label such as "c1" in the symbol column
        }
        parse.atoms.push_back(atom);
    }
    // A $coord group without atom lines passes this test and gives a successful, empty parse.
    if (!coordSeen) {
        parse.error = "No data group found.";
        parse.atoms.clear();
        return parse;
    }
    parse.ok = true;
    return parse;
}

void TurbomoleReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                     const std::filesystem::path&, const void*) {
    clearMessages();
    std::string text;
    if (!readRemainingBytes(stream, text)) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    const TurbomoleParse parse = parseTurbomoleText(text);
    if (!parse.ok) {
        fail(out, parse.error);
        return;
    }
    std::shared_ptr<Structure> structure = createReaderStructure(structures);
    if (!structure) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    for (const TurbomoleAtomRecord& atom : parse.atoms) {
        structure->atomManager.create(atom.element, atom.position, {});
    }
    // An empty group still yields a structure, but with this flag at 0.
    postLoadFlags[PostLoad::EllipsoidStyle] = parse.atoms.empty() ? 0 : 1;
    out = std::vector<std::shared_ptr<Structure>>{std::move(structure)};
}
