/*
 * Turns the text of a PowderCell cell file into one structure. parsePowderCellText walks the lines
 * once and collects the cell, the atoms and the space group in a plain record; readWithOption then
 * checks the cell, creates the structure and copies the record into its registry. The space-group
 * line closes the data part, so atom lines have to come before it, and what follows is kept as
 * free text. The atom labels are views into the text, which therefore has to outlive the parse
 * result.
 */
#include "io/readers/PowderCellReader.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "io/readers/ReaderSupport.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/UnitCell.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::string_view kAtomError = "Error while parsing atom data.";
// This is 1/(8π²), because B = 8π²·U: a B of 1.0 becomes a U of about 0.01267.
constexpr float kBToU = 0.012665147f;

// "Label Element x y …" on the upper-cased copy: a run of non-white characters, an element
// field of capitals, digits and signs, two number fields and the start of a third.
bool hasAtomShape(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size() && !isWhitespace(s[pos])) {
        ++pos;
    }
    if (pos == 0) {
        return false;
    }
    std::size_t ws = skipWhitespace(s, pos);
    if (ws == pos) {
        return false;
    }
    pos = ws;
    while (pos < s.size() && ((s[pos] >= 'A' && s[pos] <= 'Z') || isDigit(s[pos]) || s[pos] == '+' || s[pos] == '-')) {
        ++pos;
    }
    if (pos == ws) {
        return false;
    }
    for (int field = 0; field < 2; ++field) {
        ws = skipWhitespace(s, pos);
        if (ws == pos) {
            return false;
        }
        pos = ws;
        while (pos < s.size() && isNumberChar(s[pos])) {
            ++pos;
        }
        if (pos == ws) {
            return false;
        }
    }
    ws = skipWhitespace(s, pos);
    // The start of the third number is enough here. A line that passes and then fails in
    // readAtomLine is reported as an error, while a line that fails here is skipped without a
    // message.
    return ws > pos && ws < s.size() && isNumberChar(s[ws]);
}

// "RGNR", one to three digits, optionally one more single digit (the setting); only NUL
// or end-of-file marks may follow.
bool matchRgnr(std::string_view upper, std::string_view& number, std::string_view& setting) {
    if (!startsWith(upper, "RGNR")) {
        return false;
    }
    std::size_t pos = skipWhitespace(upper, 4);
    if (pos == 4) {
        return false;
    }
    const std::size_t start = pos;
    // Up to four digits are taken so that a number that is too long shows itself: "RGNR 1234"
    // stops with a count of 4 and is refused below.
    while (pos < upper.size() && isDigit(upper[pos]) && pos - start < 4) {
        ++pos;
    }
    if (pos == start || pos - start > 3) {
        return false;
    }
    number = upper.substr(start, pos - start);
    setting = {};
    const std::size_t ws = skipWhitespace(upper, pos);
    if (ws > pos && ws < upper.size() && isDigit(upper[ws])) {
        // A second digit rules the line out: "RGNR 225 2" has setting 2, but "RGNR 225 12" is no
        // space-group line.
        if (ws + 1 < upper.size() && isDigit(upper[ws + 1])) {
            return false;
        }
        setting = upper.substr(ws, 1);
        pos = ws + 1;
    }
    // Here pos stands behind the last accepted digit, so other text fails: "RGNR 225 x" stops at
    // the blank, and the caller goes on to test the line as an atom.
    for (; pos < upper.size(); ++pos) {
        if (upper[pos] != '\0' && upper[pos] != '\x1a') {
            return false;
        }
    }
    return true;
}

// Reads the element field as an atomic number ("26", charge 0) or as a symbol of one or two
// letters with a charge. The charge may come digit first ("O2-" gives -2), sign first ("Na+1"
// gives +1), as a sign alone ("Cl-" gives -1) or as "0". A symbol with nothing behind it fails.
// Both outputs are left untouched on failure.
bool readElement(std::string_view field, std::uint8_t& element, std::int8_t& charge) {
    std::uint64_t number = 0;
    if (parseUnsignedStrict(field, number)) {
        if (number > 118) {
            return false;
        }
        element = static_cast<std::uint8_t>(number);
        charge = 0;
        return true;
    }
    std::size_t letters = 0;
    while (letters < field.size() && letters < 2 && isAsciiLetter(field[letters])) {
        ++letters;
    }
    if (letters == 0) {
        return false;
    }
    const std::uint8_t z = elementFromSymbol(field.substr(0, letters));
    if (z < 1 || z > 118) {
        return false;
    }
    const std::string_view suffix = field.substr(letters);
    if (suffix.empty()) {
        return false;
    }
    const char first = suffix[0];
    const bool digitNext = suffix.size() > 1 && isDigit(suffix[1]);
    if (first == '0') {
        charge = 0;
    } else if (first >= '1' && first <= '9' && suffix.size() > 1 && (suffix[1] == '+' || suffix[1] == '-')) {
        charge = static_cast<std::int8_t>(suffix[1] == '-' ? -(first - '0') : first - '0');
    } else if ((first == '+' || first == '-') && digitNext) {
        charge = static_cast<std::int8_t>(first == '-' ? -(suffix[1] - '0') : suffix[1] - '0');
    } else if (first == '+' || first == '-') {
        charge = first == '-' ? -1 : 1;
    } else {
        return false;
    }
    element = z;
    return true;
}

// The label is cut by column and the rest by white space: "Fe1 Fe3+ 0 0 0.25 1 0.5" gives the
// label "Fe1 ", then element, x, y, z, occupancy 1 and B 0.5, which is stored as a U of about
// 0.0063. Occupancy and B may be missing, which leaves 1 and 0; when present they have to be
// numbers.
bool readAtomLine(std::string_view line, PowderCellAtomRecord& atom) {
    if (line.size() <= 4) {
        return false;
    }
    atom.label = line.substr(0, 4);
    const std::vector<std::string_view> fields = splitFields(line.substr(4), 12);
    if (fields.size() < 4 || !readElement(fields[0], atom.element, atom.charge)) {
        return false;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (!parseDouble(fields[k + 1], atom.fractional[k])) {
            return false;
        }
    }
    if (fields.size() > 4 && !parseFloat(fields[4], atom.occupancy)) {
        return false;
    }
    float b = 0.0f;
    if (fields.size() > 5 && !parseFloat(fields[5], b)) {
        return false;
    }
    atom.uiso = b * kBToU;
    return true;
}

// These are the space groups with two origin choices in the International Tables, followed by the
// seven rhombohedral groups. Outside both lists setting 2 has no code.
constexpr unsigned kOriginChoiceGroups[] = {48,  50,  59,  68,  70,  85,  86,  88,  125, 126, 129, 130,
                                            133, 134, 137, 138, 141, 142, 201, 203, 222, 224, 227, 228};
constexpr unsigned kRhombohedralGroups[] = {146, 148, 155, 160, 161, 166, 167};

}  // namespace

// The code is 100 times the group number, plus 1 for the second setting: group 227 gives 22700 or
// 22701, while group 14 with setting 2 gives 0. The range check also keeps the result within 16
// bits, as group 230 gives 23000.
std::int16_t powderCellSettingCode(unsigned group, unsigned setting) {
    if (group < 1 || group > 230) {
        return 0;
    }
    if (setting == 1) {
        return static_cast<std::int16_t>(group * 100);
    }
    const bool twoSettings = std::find(std::begin(kOriginChoiceGroups), std::end(kOriginChoiceGroups), group) !=
                                 std::end(kOriginChoiceGroups) ||
                             std::find(std::begin(kRhombohedralGroups), std::end(kRhombohedralGroups), group) !=
                                 std::end(kRhombohedralGroups);
    if (setting == 2 && twoSettings) {
        return static_cast<std::int16_t>(group * 100 + 1);
    }
    return 0;
}

// The result is ok when both CELL and RGNR were found. An unreadable value in a recognised line
// stops the parse with an error text; lines that match nothing are skipped.
PowderCellParse parsePowderCellText(std::string_view text) {
    PowderCellParse parse;
    bool cellRead = false;
    bool spaceGroupRead = false;
    LineCursor cursor(text);
    std::string_view raw;
    while (cursor.next(raw)) {
        const std::string_view line = trimmedView(raw);
        if (line.empty()) {
            continue;
        }
        // Keywords and shapes are tested on this copy, while labels and trailing text are taken
        // from `line` and keep their case.
        const std::string upper = toUpperCopy(line);
        // Once RGNR has been read, no line is interpreted any more, so even an atom-like line
        // becomes text. The line that starts with ICSD is still kept and then ends the read.
        if (spaceGroupRead) {
            if (!parse.trailingText.empty()) {
                parse.trailingText += '\n';
            }
            parse.trailingText += line;
            if (startsWith(upper, "ICSD")) {
                break;
            }
            continue;
        }
        if (const auto argument = keywordArgument(upper, upper, "CELL")) {
            if (cellRead) {
                parse.error = "Cell parameters already defined.";
                return parse;
            }
            const std::vector<std::string_view> fields = splitFields(*argument, 12);
            double values[6] = {};
            bool readable = fields.size() >= 6;
            for (std::size_t k = 0; readable && k < 6; ++k) {
                readable = parseDouble(fields[k], values[k]);
            }
            // This refuses lengths and angles that are zero or negative. Whether the angles fit
            // together shows later, in the volume that readWithOption checks.
            if (!readable || *std::min_element(values, values + 6) <= 0.0) {
                parse.error = "Error while parsing the CELL parameters.";
                return parse;
            }
            parse.a = values[0];
            parse.b = values[1];
            parse.c = values[2];
            parse.alpha = values[3];
            parse.beta = values[4];
            parse.gamma = values[5];
            cellRead = true;
            continue;
        }
        std::string_view number;
        std::string_view setting;
        if (matchRgnr(upper, number, setting)) {
            std::uint64_t group = 0;
            if (!parseUnsignedStrict(number, group) || group < 1 || group > 230) {
                parse.error = "Error while parsing the RGNR parameter.";
                return parse;
            }
            // A missing setting counts as 1. Setting 3 of group 227 has no code, so 22700 is
            // stored below together with a warning.
            const unsigned settingNumber = setting.empty() ? 1u : static_cast<unsigned>(setting[0] - '0');
            parse.settingCode = powderCellSettingCode(static_cast<unsigned>(group), settingNumber);
            if (parse.settingCode == 0) {
                // Settings beyond the standard one and the second origin are not known here.
                parse.settingCode = static_cast<std::int16_t>(group * 100);
                parse.warnings.push_back(fmt::format(
                    "Setting {:d} of space group {:d} is not supported; the standard setting is used.", settingNumber,
                    group));
            }
            spaceGroupRead = true;
            continue;
        }
        if (hasAtomShape(upper)) {
            PowderCellAtomRecord atom;
            if (!readAtomLine(line, atom)) {
                parse.error = std::string(kAtomError);
                return parse;
            }
            parse.atoms.push_back(atom);
            continue;
        }
        // An ICSD line that comes before RGNR ends the read with ok false and an empty error text.
        if (startsWith(upper, "ICSD")) {
            break;
        }
    }
    parse.ok = cellRead && spaceGroupRead;
    return parse;
}

void PowderCellReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                      const std::filesystem::path&, const void*) {
    clearMessages();
    atomSerialCounter_ = 0;
    std::string text;
    if (!readRemainingBytes(stream, text)) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    const PowderCellParse parse = parsePowderCellText(text);
    if (!parse.ok) {
        fail(out, parse.error);
        return;
    }
    Scene::UnitCellContext cell(parse.settingCode, parse.a, parse.b, parse.c, parse.alpha, parse.beta, parse.gamma);
    cell.formatCellParameters();
    const float volume = static_cast<float>(cell.volume);
    // Positive angles can still fail to close a cell: 30, 30 and 90 do, because gamma exceeds
    // alpha plus beta. Such a cell has no real volume, so non-finite and near-zero values are
    // refused before a structure is created.
    if (!std::isfinite(volume) || volume < 1e-8f) {
        fail(out, "Invalid cell parameters found.");
        return;
    }
    std::shared_ptr<Structure> structure = createReaderStructure(structures);
    if (!structure) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    {
        // The cell has to be in the structure before the atom loop, which converts positions with
        // it. The local `cell` is moved from here and must not be used below.
        std::unique_lock lock(structure->registryMutex);
        *structure->unitCellContext() = std::move(cell);
    }
    for (const PowderCellAtomRecord& record : parse.atoms) {
        AtomHandle atom = structure->atomManager.create(record.element, record.fractional, std::string(record.label),
                                                        AtomKind::AsymmetricUnit);
        ++atomSerialCounter_;
        // The lock is taken after create and released at the end of each pass, so it is not held
        // across the whole loop.
        std::unique_lock lock(structure->registryMutex);
        atom.setAtomSerial(atomSerialCounter_);
        atom.setFractionalCoordinate(record.fractional);
        atom.setCoordinate(structure->unitCellContext()->fractionalToCartesian(record.fractional));
        const ecs::Entity e = toEntity(atom.entity);
        // Full occupancy is expressed by the absence of the component.
        if (record.occupancy != 1.0f) {
            structure->registry.emplaceOrReplace<Scene::OccupancyComponent>(e, record.occupancy);
        }
        // A B that is missing, zero or negative leaves the atom without a displacement and with
        // the style it was created with. Otherwise hydrogen gets style 1 and the other elements
        // style 2.
        if (record.uiso > 0.0f) {
            atom.setIsotropicDisplacement(record.uiso);
            atom.setAtomStyle(record.element == 1 ? 1 : 2);
            postLoadFlags[PostLoad::IsotropicAtoms] = 1;
        }
        structure->registry.emplaceOrReplace<Scene::TotalChargeComponent>(e, static_cast<float>(record.charge));
        atom.updateAtomModelMatrix();
    }
    if (!parse.atoms.empty()) {
        postLoadFlags[PostLoad::AtomNames] = 1;
        postLoadFlags[PostLoad::AsymmetricUnitTagged] = 1;
    }
    if (!parse.trailingText.empty()) {
        // This call takes registryMutex itself, so it has to stay outside the scopes that hold the
        // lock.
        appendStructureNote(*structure, parse.trailingText);  // free text after the space group
    }
    ApplyPendingUpdate{}.execute(*structure);
    for (const std::string& warning : parse.warnings) {
        addWarning(warning);
    }
    postLoadFlags[PostLoad::CellRead] = 1;
    postLoadFlags[PostLoad::SpaceGroupRead] = 1;
    // The result is assigned last, when nothing can fail any more; `structure` must not be used
    // after it.
    out = std::vector<std::shared_ptr<Structure>>{std::move(structure)};
}
