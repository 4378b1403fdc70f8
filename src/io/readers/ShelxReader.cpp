/*
 * Reads SHELX instruction text into one structure. parseShelxText joins continued lines, cuts
 * comments and passes instructions to handlers that fill a ShelxParseState; atom lines go to
 * readAtomInstruction. At the end of the text shelxSettingCode finds the space group from the
 * lattice type and the operators, and the cell is checked. readWithOption then builds the
 * structure in a fixed order: title and note, cell, atoms, and the steps that work on the finished
 * structure. A handler that returns false has recorded its message in the state and ends the read.
 */
#include "io/readers/ShelxReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "io/formats/SymmetryOperationParser.h"
#include "io/readers/ReaderSupport.h"
#include "io/readers/SiteOccupancy.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/StructureUpdate.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::string_view kMissingData = "Crystallographic data missing in file.";

// Every instruction keyword of the refinement and solution programs. A line that starts
// with one of them is never an atom, even when its numbers happen to look like one
// ("SUMP 1 0.001 1 2 1 3", "TWIN 0 1 0 1 0 0 0 0 -1 2").
constexpr std::string_view kInstructions[] = {
    "ABIN", "ACTA", "AFIX", "ANIS", "ANSC", "ANSR", "BASF", "BEDE", "BIND", "BLOC", "BOND", "BUMP", "CELL",
    "CGLS", "CHIV", "CONF", "CONN", "DAMP", "DANG", "DEFS", "DELU", "DFIX", "DISP", "DSUL", "EADP", "EGEN",
    "END",  "EQIV", "ESEL", "EXTI", "EXYZ", "FEND", "FIND", "FLAT", "FMAP", "FRAG", "FREE", "FVAR", "GRID",
    "HFIX", "HKLF", "HOPE", "HTAB", "INIT", "ISOR", "L.S.", "LATT", "LAUE", "LIST", "LONE", "MERG", "MOLE",
    "MORE", "MOVE", "MPLA", "NCSY", "NEUT", "OMIT", "PART", "PATT", "PHAN", "PLAN", "PRIG", "PSEE", "REM",
    "RESI", "RIGU", "RTAB", "SADI", "SAME", "SFAC", "SHEL", "SIMU", "SIZE", "SPEC", "SPIN", "STIR", "SUMP",
    "SWAT", "SYMM", "TEMP", "TEXP", "TIME", "TITL", "TREF", "TWIN", "TWST", "UNIT", "VECT", "WGHT", "WIGL",
    "WPDB", "XNPD", "ZERR",
};

// Compares the whole first word. A keyword with a suffix, such as "DFIX_2", is therefore not
// found, but it is longer than four characters and so fails hasAtomShape as well.
bool isInstruction(std::string_view upper) {
    std::size_t end = 0;
    while (end < upper.size() && !isWhitespace(upper[end])) {
        ++end;
    }
    const std::string_view word = upper.substr(0, end);
    return std::find(std::begin(kInstructions), std::end(kInstructions), word) != std::end(kInstructions);
}

// The keyword alone, or followed by white space.
bool isKeyword(std::string_view upper, std::string_view keyword) {
    // The second test keeps a longer word that merely begins with the keyword, such as "FRAGX",
    // from matching.
    return startsWith(upper, keyword) && (upper.size() == keyword.size() || isWhitespace(upper[keyword.size()]));
}

// From `pos`: white space, a number field, white space, a number field, white space and
// one more number character.
bool twoFieldsAndMore(std::string_view s, std::size_t pos) {
    for (int field = 0; field < 2; ++field) {
        const std::size_t ws = skipWhitespace(s, pos);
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
    // One character of the last number is enough to choose the path; readAtomInstruction parses
    // the full fields and reports what it cannot read.
    const std::size_t ws = skipWhitespace(s, pos);
    return ws > pos && ws < s.size() && isNumberChar(s[ws]);
}

// A letter, up to three more characters, white space, one to three digits and three
// number fields (the last one seen only by its first character).
bool hasAtomShape(std::string_view s) {
    if (s.empty() || !isAsciiLetter(s[0])) {
        return false;
    }
    std::size_t pos = 1;
    while (pos < s.size() && pos < 4 && !isWhitespace(s[pos])) {
        ++pos;
    }
    const std::size_t ws = skipWhitespace(s, pos);
    // Labels of five or more characters end here too: the loop stops behind the fourth character,
    // and no white space follows it.
    if (ws == pos) {
        return false;
    }
    pos = ws;
    // Four digits may pass the loop so that a longer number is noticed: "C1 1234" stops with a
    // count of 4 and is refused.
    while (pos < s.size() && pos - ws < 4 && isDigit(s[pos])) {
        ++pos;
    }
    if (pos == ws || pos - ws > 3) {
        return false;
    }
    // The element number has to be a whole number, so "C1 1.5 0 0 0" is no atom line.
    if (pos < s.size() && !isWhitespace(s[pos])) {
        return false;
    }
    return twoFieldsAndMore(s, pos);
}

// "Q", one to four digits, then three number fields.
bool hasPeakShape(std::string_view upper) {
    if (upper.empty() || upper[0] != 'Q') {
        return false;
    }
    std::size_t pos = 1;
    while (pos < upper.size() && isDigit(upper[pos])) {
        ++pos;
    }
    // The count includes the Q, so "Q1234" ends at 5 and is the longest name accepted.
    if (pos == 1 || pos > 5) {
        return false;
    }
    // The element number is the first of the three fields, so the test reaches as far as the start
    // of y.
    return twoFieldsAndMore(upper, pos);
}

// Returns false so that a handler can record its message and stop in one return statement.
bool error(ShelxParseState& state, std::string_view message) {
    state.errors.emplace_back(message);
    return false;
}

// Needs at least `count` fields and ignores further ones. On failure `out` may be partly filled,
// so it is to be used after a true result.
bool strictNumbers(const std::vector<std::string_view>& fields, std::size_t count, double* out) {
    if (fields.size() < count) {
        return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (!parseDouble(fields[k], out[k])) {
            return false;
        }
    }
    return true;
}

bool readCell(ShelxParseState& state, std::string_view argument) {
    if (state.cellRead) {
        return error(state, "Cell parameters already defined.");
    }
    double values[7] = {};
    // The first of the seven numbers is the wavelength, which must be readable but is not kept:
    // "CELL 0.71073 10 11 12 90 90 90" gives a = 10. The minimum covers the other six and is taken
    // after all seven have been parsed.
    if (!strictNumbers(splitFields(argument), 7, values) || *std::min_element(values + 1, values + 7) <= 0.0) {
        return error(state, "Error while parsing the CELL parameters.");
    }
    state.a = values[1];
    state.b = values[2];
    state.c = values[3];
    state.alpha = values[4];
    state.beta = values[5];
    state.gamma = values[6];
    state.cellRead = true;
    state.flags[PostLoad::CellRead] = 1;
    return true;
}

bool readZerr(ShelxParseState& state, std::string_view argument) {
    if (state.zerrRead) {
        return error(state, "ZERR parameters already defined.");
    }
    double values[7] = {};
    // The first number is Z and is not kept. Zero is allowed here, unlike in CELL, because an
    // angle fixed at 90 degrees by symmetry has no deviation.
    if (!strictNumbers(splitFields(argument), 7, values) || *std::min_element(values + 1, values + 7) < 0.0) {
        return error(state, "Error while parsing the ZERR parameters.");
    }
    std::copy(values + 1, values + 7, state.esd.begin());
    state.zerrRead = true;
    return true;
}

bool readLatt(ShelxParseState& state, std::string_view argument) {
    if (state.lattRead) {
        return error(state, "LATT parameter already defined.");
    }
    const std::vector<std::string_view> fields = splitFields(argument);
    std::int32_t value = 0;
    // The magnitude gives the centring and a positive sign a centre of symmetry; shelxSettingCode
    // uses both. Zero would have no sign and is refused.
    if (fields.size() != 1 || !parseIntStrict(fields[0], value) || value == 0 || value < -7 || value > 7) {
        return error(state, "Error while parsing the LATT parameter.");
    }
    state.latticeType = static_cast<std::int8_t>(value);
    state.lattRead = true;
    return true;
}

bool readSfac(ShelxParseState& state, std::string_view argument) {
    if (state.sfacRead) {
        return error(state, "SFAC parameter already defined.");
    }
    const std::vector<std::string_view> fields = splitFields(argument);
    if (fields.empty()) {
        return error(state, "Error while parsing the SFAC parameter.");
    }
    // The order of the list matters, since atom lines refer to these elements by position,
    // starting with 1.
    for (std::string_view field : fields) {
        std::uint8_t element = elementFromSymbol(field);
        if (element == 0) {
            // "CL1" or "FE$": the letters before a digit or a '$'.
            std::size_t letters = 0;
            // Upper case is expected, which readInstruction supplies. With "CL1" the loop stops
            // after two letters, and exactly one more character, the digit, may follow.
            while (letters < field.size() && letters < 2 && field[letters] >= 'A' && field[letters] <= 'Z') {
                ++letters;
            }
            if (letters >= 1 && letters + 1 == field.size() && (isDigit(field[letters]) || field[letters] == '$')) {
                element = elementFromSymbol(field.substr(0, letters));
            }
        }
        if (element == 0) {
            return error(state, "Error while parsing the SFAC parameter.");
        }
        state.sfacElements.push_back(element);
    }
    state.sfacRead = true;
    return true;
}

bool readSymm(ShelxParseState& state, std::string_view argument) {
    const SymmetryOperation operation = parseSymmetryOperation(argument);
    // A symmetry operation can be inverted, so its rotation has no row or column of zeros. "X, X,
    // Z" leaves the y column empty and is refused.
    if (hasZeroRowOrColumn(operation)) {
        return error(state, "Error while parsing the SYMM parameter.");
    }
    state.symmetryOperations.push_back(operation);
    state.symmRead = true;
    return true;
}

bool readFvar(ShelxParseState& state, std::string_view argument) {
    state.freeVariables.clear();
    for (std::string_view field : splitFields(argument)) {
        double value = 0.0;
        if (!parseDouble(field, value)) {
            return error(state, "Invalid FVAR command found.");
        }
        state.freeVariables.push_back(value);
    }
    return true;
}

// Searches the first `count` entries. The callers pass the current size of the list, so operators
// appended during a loop are found as duplicates too.
bool containsOperation(const std::vector<SymmetryOperation>& list, std::size_t count, const SymmetryOperation& op) {
    for (std::size_t i = 0; i < count; ++i) {
        if (sameSymmetryOperation(list[i], op)) {
            return true;
        }
    }
    return false;
}

// One line's instruction; false ends the read.
bool readInstruction(ShelxParseState& state, ShelxCounters& counters, const ShelxReaderOptions& options,
                     std::string_view line, std::string_view upper) {
    // REM and TITL take their text from `line` to keep its case, whereas the handlers in the table
    // below get the upper-cased copy. Of several TITL lines the last one stays.
    if (const auto remark = keywordArgument(line, upper, "REM")) {
        if (options.keepRemarks == 1) {
            if (!state.note.empty()) {
                state.note += '\n';
            }
            state.note += *remark;
            state.flags[PostLoad::Remarks] = 1;
        }
        return true;
    }
    if (const auto title = keywordArgument(line, upper, "TITL")) {
        state.title = std::string(*title);
        state.flags[PostLoad::StructureName] = 1;
        return true;
    }
    struct Handler {
        std::string_view keyword;
        bool (*read)(ShelxParseState&, std::string_view);
    };
    static constexpr Handler kHandlers[] = {{"CELL", readCell}, {"ZERR", readZerr}, {"LATT", readLatt},
                                            {"SFAC", readSfac}, {"SYMM", readSymm}, {"FVAR", readFvar}};
    for (const Handler& handler : kHandlers) {
        if (const auto argument = keywordArgument(upper, upper, handler.keyword)) {
            return handler.read(state, *argument);
        }
    }
    if (isInstruction(upper)) {
        return true;  // every other instruction, also a keyword without its argument
    }
    // The text cannot be empty here, because parseShelxText drops empty lines and lines that start
    // with '!'. A peak such as "Q1" has the atom shape as well; readAtomInstruction tells the two
    // apart by the Q.
    if (upper.front() >= 'A' && upper.front() <= 'Z' && hasAtomShape(upper)) {
        return readAtomInstruction(state, counters, line, options);
    }
    return true;
}

}  // namespace

// Completes the short operator list of the file and looks for the table setting with the same set.
// SHELX files leave out x, y, z and whatever LATT implies, so these are added before the
// comparison. Returns 0 when no setting matches.
std::int16_t shelxSettingCode(std::int8_t latticeType, const std::vector<SymmetryOperation>& operations) {
    if (operations.empty()) {
        // Without operators the space group is 1 or 2, possibly in a centred setting, and
        // latticeType + 7 is the index. LATT -1 picks entry 6, code 100; LATT 1 picks entry 8,
        // code 200; LATT 4 picks entry 11, code 204. The values 0, 3 and -3 give 0.
        constexpr std::int16_t kCodes[15] = {103, 102, 101, 104, 0, 105, 100, 0, 200, 205, 0, 204, 201, 202, 203};
        return latticeType >= -7 && latticeType <= 7 ? kCodes[latticeType + 7] : 0;
    }
    // No setting has more than 192 operators; longer lists match none, and the completion
    // below compares every pair.
    constexpr std::size_t kMaxOperators = 192;
    if (operations.size() > kMaxOperators) {
        return 0;
    }
    std::vector<SymmetryOperation> list = operations;
    SymmetryOperation identity;  // x, y, z
    if (!containsOperation(list, list.size(), identity)) {
        list.push_back(identity);
    }
    if (latticeType > 0) {
        // The size is fixed beforehand because the loop appends to the list it walks.
        const std::size_t count = list.size();
        for (std::size_t i = 0; i < count; ++i) {
            SymmetryOperation inverted = list[i];
            for (double& r : inverted.rotation) {
                r = -r;
            }
            if (!containsOperation(list, list.size(), inverted)) {
                list.push_back(inverted);
            }
        }
    }
    using Shift = std::array<double, 3>;
    std::vector<Shift> centring;
    // The magnitude alone selects the shifts: 2 is I, 3 is R on hexagonal axes in the obverse
    // setting, 4 is F, and 5, 6 and 7 are A, B and C. A primitive lattice, 1, adds nothing.
    switch (latticeType < 0 ? -latticeType : latticeType) {
    case 2:
        centring = {{0.5, 0.5, 0.5}};
        break;
    case 3:
        centring = {{2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, {1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0}};
        break;
    case 4:
        centring = {{0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}};
        break;
    case 5:
        centring = {{0.0, 0.5, 0.5}};
        break;
    case 6:
        centring = {{0.5, 0.0, 0.5}};
        break;
    case 7:
        centring = {{0.5, 0.5, 0.0}};
        break;
    default:
        break;
    }
    // The shifts are applied to these operators and not to ones that were already moved. Two
    // operators with F centring thus give 2 · (1 + 3) = 8.
    const std::size_t base = list.size();
    for (const Shift& shift : centring) {
        for (std::size_t i = 0; i < base; ++i) {
            SymmetryOperation moved = list[i];
            for (std::size_t k = 0; k < 3; ++k) {
                moved.translation[k] += shift[k];
            }
            if (!containsOperation(list, list.size(), moved)) {
                list.push_back(moved);
            }
        }
        // Checked after each shift, so a list that can no longer match is dropped before it grows
        // further.
        if (list.size() > kMaxOperators) {
            return 0;
        }
    }
    const auto rows = SpaceGroupSettingTable::rows();
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const SpaceGroupSetting& setting = rows[r];
        // Equal counts are required first, then each operator of the setting is looked up, so the
        // order in the file does not matter. The first matching row wins.
        if (setting.operatorCount != list.size()) {
            continue;
        }
        bool all = true;
        for (std::size_t k = 0; all && k < setting.operatorCount; ++k) {
            all = containsOperation(list, list.size(), setting.operators[k]);
        }
        if (all) {
            return setting.code;
        }
    }
    return 0;
}

// Fills `state` from the whole text. When the result is false, state.errors holds the reason, and
// the values and flags read up to that point stay in the state.
bool parseShelxText(std::string_view text, const ShelxReaderOptions& options, ShelxCounters& counters,
                    ShelxParseState& state) {
    LineCursor cursor(text);
    std::string_view raw;
    bool endSeen = false;
    bool inFragment = false;
    std::string joined;
    while (cursor.next(raw)) {
        std::string_view line = trimmedView(raw);
        if (line.empty()) {
            continue;
        }
        // A '=' at the end continues the line. It is replaced by a space so that the fields on
        // both sides stay apart: eight fields ending in "0.04 =" and a next line "0.05 0 0 0" give
        // the twelve that an anisotropic atom needs. At the end of the text there is nothing to
        // join.
        if (line.back() == '=' && !cursor.atEnd()) {
            joined.assign(line);
            while (!joined.empty() && joined.back() == '=' && cursor.next(raw)) {
                joined.back() = ' ';
                joined.append(raw);
            }
            // From here `line` views `joined`, which must not change until the line has been
            // handled.
            line = joined;
        }
        const std::size_t bang = line.find('!');
        if (bang == 0) {
            continue;
        }
        if (bang != std::string_view::npos) {
            line = line.substr(0, bang);
        }
        const std::string upper = toUpperCopy(line);
        if (upper == "END") {
            endSeen = true;
            // With readPastEnd set the loop goes on for the sake of peaks listed behind END; atoms
            // and instructions there are passed over.
            if (options.readPastEnd == 0) {
                break;
            }
            continue;
        }
        if (endSeen) {
            if (hasPeakShape(upper) && !readAtomInstruction(state, counters, line, options)) {
                return false;
            }
            continue;
        }
        // The atoms of a FRAG ... FEND block are a fitting fragment in its own frame.
        if (inFragment) {
            // The FEND line itself is skipped as well. END is tested earlier, so it takes effect
            // even inside an open fragment.
            inFragment = !isKeyword(upper, "FEND");
            continue;
        }
        if (isKeyword(upper, "FRAG")) {
            inFragment = true;
            continue;
        }
        if (!readInstruction(state, counters, options, line, upper)) {
            return false;
        }
    }

    // This has to wait for the last line, because it depends on LATT and all SYMM lines together.
    state.settingCode = shelxSettingCode(state.latticeType, state.symmetryOperations);
    if (state.settingCode == 0) {
        state.errors.emplace_back("Error in determining the space group.");
        state.errors.emplace_back(kMissingData);
        return false;
    }
    if (!state.cellRead) {
        state.errors.emplace_back("Unit cell data not found.");
        state.errors.emplace_back(kMissingData);
        return false;
    }
    Scene::UnitCellContext cell(state.settingCode, state.a, state.b, state.c, state.alpha, state.beta, state.gamma);
    const float volume = static_cast<float>(cell.volume);
    // Positive values can still form no cell, for example angles of 30, 30 and 90, which have no
    // real volume. This cell serves the check alone; readWithOption builds another one that also
    // gets the standard deviations.
    if (!std::isfinite(volume) || volume < 1e-8f) {
        state.errors.emplace_back("Invalid cell parameters found.");
        state.errors.emplace_back(kMissingData);
        return false;
    }
    return true;
}

void ShelxReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                 const std::filesystem::path&, const void* option) {
    clearMessages();
    atomSerialCounter_ = 0;
    // The caller has to pass a ShelxReaderOptions object through `option`; null is not allowed.
    const ShelxReaderOptions& options = *static_cast<const ShelxReaderOptions*>(option);
    std::string text;
    if (!readRemainingBytes(stream, text)) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    ShelxParseState state;
    const bool parsed = parseShelxText(text, options, counters_, state);
    // The flags are merged before the result is looked at, so those set by a partly read text
    // survive a failure. A flag that was already set stays set, and the values become 0 or 1.
    for (std::size_t i = 0; i < 32; ++i) {
        postLoadFlags[i] = postLoadFlags[i] != 0 || state.flags[i] != 0 ? 1 : 0;
    }
    if (!parsed) {
        for (std::string& message : state.errors) {
            addError(std::move(message));
        }
        // The messages have been added one by one above, so this call passes an empty one.
        fail(out, {});
        return;
    }
    std::shared_ptr<Structure> structure = createReaderStructure(structures);
    if (!structure) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    // setStructureTitle and appendStructureNote lock the registry themselves and so stay outside
    // the scope below that holds the lock.
    if (state.title) {
        setStructureTitle(*structure, *state.title);
    }
    if (!state.note.empty()) {
        appendStructureNote(*structure, state.note);
    }

    Scene::UnitCellContext cell(state.settingCode, state.a, state.b, state.c, state.alpha, state.beta, state.gamma);
    // state.esd follows the order of the cell values: a, b, c, then alpha, beta, gamma.
    cell.dimensionsESD = {state.esd[0], state.esd[1], state.esd[2]};
    cell.anglesESD = {state.esd[3], state.esd[4], state.esd[5]};
    cell.formatCellParameters();
    cell.computeReciprocal();
    {
        std::unique_lock lock(structure->registryMutex);
        *structure->unitCellContext() = std::move(cell);
    }
    // The local `cell` has been moved from, so the check works on the structure.
    if (!hasValidUnitCell(*structure)) {
        fail(out, kMissingData);
        return;
    }

    // The cell is in place before the atoms, so that positions and ellipsoids are derived
    // in its frame at once.
    for (const ShelxAtomRecord& record : state.atoms) {
        AtomHandle atom = structure->atomManager.create(record.element, record.fractional, record.label,
                                                        AtomKind::AsymmetricUnit);
        ++atomSerialCounter_;
        std::unique_lock lock(structure->registryMutex);
        atom.setAtomSerial(atomSerialCounter_);
        atom.setFractionalCoordinate(record.fractional);
        atom.setCoordinate(structure->unitCellContext()->fractionalToCartesian(record.fractional));
        // The code 11 decodes to exactly 1.0, so such an atom gets no component.
        if (record.sof != 1.0) {
            structure->registry.emplaceOrReplace<Scene::OccupancyComponent>(toEntity(atom.entity),
                                                                            static_cast<float>(record.sof));
        }
        if (record.displacement == ShelxAtomRecord::Displacement::Anisotropic) {
            atom.setAnisotropicDisplacement(record.u[0], record.u[1], record.u[2], record.u[3], record.u[4],
                                            record.u[5]);
            // Peaks get style 0, anisotropic atoms 2 and isotropic ones 1. Isotropic hydrogen,
            // element 1, keeps the style it was created with.
            atom.setAtomStyle(record.peak ? 0 : 2);
        } else if (record.displacement == ShelxAtomRecord::Displacement::Isotropic) {
            atom.setIsotropicDisplacement(record.uiso);
            if (record.element != 1) {
                atom.setAtomStyle(record.peak ? 0 : 1);
            }
        }
        atom.updateAtomModelMatrix();
        // Released before the end of the pass because setNote is called without the registry lock,
        // unlike the setters above.
        lock.unlock();
        if (!record.note.empty()) {
            atom.setNote(record.note);
        }
    }
    ApplyPendingUpdate{}.execute(*structure);
    // SHELX occupation factors include the site multiplicity: a full atom on an inversion centre
    // is written as 10.5 and stored as 0.5 by the loop. This step runs once the atoms and their
    // factors are in the structure.
    applyChemicalOccupancies(*structure);
    postLoadFlags[PostLoad::CellRead] = 1;
    postLoadFlags[PostLoad::SpaceGroupRead] = 1;
    postLoadFlags[PostLoad::IsotropicAtoms] = 1;
    out = std::vector<std::shared_ptr<Structure>>{std::move(structure)};
}
