/*
 * Works out the space group and setting of a CIF block from whichever sources the file offers:
 * crystal system, group number, Hall symbol, Hermann-Mauguin symbol and symmetry operations. They
 * share the CifBlock, where a range of allowed groups is narrowed until one source fixes it, and a
 * setting code holds group * 100 plus the setting's index, 0 meaning none. Symbols are normalized
 * and looked up from the strictest spelling to the loosest. The operations loop can confirm,
 * correct or replace the setting, so its result depends on what was applied before it. A last step
 * fits rhombohedral groups to the cell's shape.
 */
#include "io/readers/CifSpaceGroup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "io/formats/SymmetryOperationParser.h"
#include "io/readers/CifText.h"
#include "scene/reference/HallSymbol.h"
#include "scene/reference/OperatorGroup.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"
#include "scene/text/CifLoopValues.h"
#include "scene/text/TextHelpers.h"

namespace {

// A row of the symbol tables included below. `number` is the plain group number, not a setting
// code, and `text` has the blanks and letter case that normalizeHermannMauguinSymbol produces.
struct GroupSymbol {
    std::uint16_t number;
    std::string_view text;
};

#include "io/readers/CifSymbolTables.inc"

// `code` is a setting code: 1401 is group 14, setting index 1. Two texts may share one code, as "C
// mme" and "C mma" do.
struct SettingAlias {
    std::string_view text;
    std::int16_t code;
};

// Abbreviated monoclinic and orthorhombic setting symbols; each is also accepted without
// its blanks (see findAlias).
constexpr std::array<SettingAlias, 57> kSettingAliases{{
    {"P 2", 300},     {"P 21", 400},    {"C 2", 500},     {"A 2", 501},     {"I 2", 502},
    {"P m", 600},     {"P c", 700},     {"P n", 701},     {"P a", 702},     {"C m", 800},
    {"A m", 801},     {"I m", 802},     {"C c", 900},     {"A n", 901},     {"I a", 902},
    {"A a", 903},     {"C n", 904},     {"I c", 905},     {"P 2/m", 1000},  {"P 21/m", 1100},
    {"B 21/m", 1103}, {"C 2/m", 1200},  {"A 2/m", 1201},  {"I 2/m", 1202},  {"P 2/c", 1300},
    {"P 2/n", 1301},  {"P 2/a", 1302},  {"P 21/c", 1400}, {"P 21/n", 1401}, {"P 21/a", 1402},
    {"C 2/c", 1500},  {"A 2/n", 1501},  {"I 2/a", 1502},  {"A 2/a", 1503},  {"C 2/n", 1504},
    {"I 2/c", 1505},  {"A bm2", 3900},  {"A c2m", 3905},  {"B ma2", 3901},  {"B 2cm", 3902},
    {"C 2mb", 3903},  {"C ma2", 3904},  {"A ba2", 4100},  {"A c2a", 4105},  {"B ba2", 4101},
    {"B 2cb", 4102},  {"C 2cb", 4103},  {"C c2a", 4104},  {"C mca", 6400},  {"C cmb", 6401},
    {"A bma", 6402},  {"A cam", 6403},  {"B bcm", 6404},  {"B mab", 6405},  {"C mme", 6700},
    {"C mma", 6700},  {"C cca", 6800},
}};

// Groups tabulated with two origin choices; ":1" maps to group * 100 and ":2" to group * 100 + 1.
// The order sets the order of the search in findSettingByOriginChoiceSymbol.
constexpr std::array<std::uint16_t, 23> kOriginChoiceGroups{48,  50,  59,  70,  85,  86,  88,  125,
                                                            126, 129, 130, 133, 134, 137, 138, 141,
                                                            142, 201, 203, 222, 224, 227, 228};

std::string withoutBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!isBlank(c)) {
            out.push_back(c);
        }
    }
    return out;
}

// Compares without building a copy. `compact` must hold no blanks itself, since a blank there
// equals none of the characters compared: "C 2 2 21" matches "C2221" but not "C 2221".
bool equalsWithoutBlanks(std::string_view withBlanks, std::string_view compact) {
    std::size_t j = 0;
    for (char c : withBlanks) {
        if (isBlank(c)) {
            continue;
        }
        if (j >= compact.size() || compact[j] != c) {
            return false;
        }
        ++j;
    }
    // Rejects a `compact` that merely begins with the symbol, such as "C2221x" against "C 2 2 21".
    return j == compact.size();
}

std::string_view stripSingleQuotes(std::string_view text) {
    // Removes one enclosing pair; the size test keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// `originNamed`: the source names the setting's origin (a Hall symbol, ":1" or ":2"), not
// only its group and axes.
void fixSetting(CifBlock& block, std::int16_t code, bool originNamed) {
    // Replaces whatever earlier sources left. Code 1401 gives 1401 / 100 = 14 as both ends of the
    // range. The code must not be 0, which stands for "no setting".
    block.settingCode = static_cast<std::uint16_t>(code);
    block.spaceGroupMin = static_cast<std::uint16_t>(code / 100);
    block.spaceGroupMax = block.spaceGroupMin;
    block.spaceGroupFixed = 1;
    block.originNamed = originNamed ? 1 : 0;
}

std::int16_t findAlias(std::string_view text) {
    for (const SettingAlias& alias : kSettingAliases) {
        if (alias.text == text) {
            return alias.code;
        }
    }
    // A second pass, so that an exact spelling anywhere in the table wins over a match without
    // blanks.
    for (const SettingAlias& alias : kSettingAliases) {
        if (withoutBlanks(alias.text) == text) {
            return alias.code;
        }
    }
    return 0;
}

std::int16_t findSettingBySymbol(std::string_view text) {
    const auto rows = SpaceGroupSettingTable::rows();
    // Exact table text first, then the aliases, then spellings with blanks missing. The looser
    // comparisons take the first row that fits, so they must come last.
    const std::int16_t exact = SpaceGroupSettingTable::findByHermannMauguin(text);
    if (exact != 0) {
        return exact;
    }
    if (const std::int16_t alias = findAlias(text); alias != 0) {
        return alias;
    }
    const std::size_t blanks = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
    if (blanks == 0 && text.size() > 1) {
        // Starts at 1 because row 0 is not a setting; the searches over all rows skip code 0 for
        // the same reason.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::string_view symbol = rows[i].hermannMauguin;
            if (symbol.size() >= 3 && equalsWithoutBlanks(symbol, text)) {
                return rows[i].code;
            }
        }
    } else if (blanks == 1 && text.size() >= 4) {
        // One blank is taken as the one after the lattice letter. "P 212121" fits a row "P 21 21
        // 21": both begin with "P ", and the rest agrees once the row's blanks are skipped. Texts
        // with more blanks get no loose comparison.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::string_view symbol = rows[i].hermannMauguin;
            if (symbol.size() >= 4 && text.substr(0, 2) == symbol.substr(0, 2) &&
                equalsWithoutBlanks(symbol.substr(2), text.substr(2))) {
                return rows[i].code;
            }
        }
    }
    return 0;
}

// "R -3:H" and "R -3:R": the group's hexagonal (index 0) or rhombohedral (index 1) axes.
std::int16_t findRhombohedralAxesSetting(std::string_view text, std::size_t colon) {
    // Expects normalized text, where the suffix is in lower case. "R -3:h" splits at index 4 into
    // "R -3" and "h"; group 148 then gives 14800, and "r" would give 14801.
    const std::string_view suffix = text.substr(colon + 1);
    if (suffix != "h" && suffix != "r") {
        return 0;
    }
    const std::string_view symbol = text.substr(0, colon);
    std::uint16_t number = findGroupByShortSymbol(symbol);
    if (number == 0) {
        number = findGroupByCompactShortSymbol(symbol);
    }
    static constexpr std::uint16_t kGroups[] = {146, 148, 155, 160, 161, 166, 167};
    // An unknown symbol has number 0 and is turned away here as well, so 0 needs no test of its
    // own.
    if (std::find(std::begin(kGroups), std::end(kGroups), number) == std::end(kGroups)) {
        return 0;
    }
    return static_cast<std::int16_t>(number * 100 + (suffix == "r" ? 1 : 0));
}

// A symbol followed by a comment in braces or parentheses, "R 3 c {rhombohedral axes}":
// the symbol without it, and 'h' or 'r' when the comment names the axes (else 0).
std::pair<std::string_view, char> withoutAxesComment(std::string_view text) {
    if (text.size() < 2 || (text.back() != '}' && text.back() != ')')) {
        return {text, 0};
    }
    const std::size_t open = text.rfind(text.back() == '}' ? '{' : '(');
    // A bracket at the very start would leave no symbol, so such text is returned unchanged.
    if (open == std::string_view::npos || open == 0) {
        return {text, 0};
    }
    // The length leaves out both brackets. In "R 3 c {rhombohedral axes}" the brace is at 6 of 25
    // characters, so 25 - 6 - 2 = 17 are taken, "rhombohedral axes".
    const std::string comment = toLowerCopy(text.substr(open + 1, text.size() - open - 2));
    const char axes = comment.find("rhombohedral") != std::string::npos ? 'r'
                      : comment.find("hexagonal") != std::string::npos  ? 'h'
                                                                         : 0;
    // The comment is cut off even when it names no axes; the caller then gets the bare symbol and
    // 0.
    return {trimmedView(text.substr(0, open)), axes};
}

// Tests membership, whatever the order of the operators. Callers that need the sets to be equal
// compare the counts as well.
bool settingHolds(const SpaceGroupSetting& setting, const SymmetryOperation& operation) {
    for (std::size_t k = 0; k < setting.operatorCount; ++k) {
        if (sameSymmetryOperation(setting.operators[k], operation)) {
            return true;
        }
    }
    return false;
}

// A loop whose operations form a group that no tabulated setting of the allowed range
// holds (most often a familiar setting with its origin moved): the coordinates were refined
// in them, so they are kept for the build.
// A group that some setting of another range holds is no such case: the sources contradict
// each other, as before.
bool keepOwnOperators(CifBlock& block, const std::vector<SymmetryOperation>& operations) {
    // The first set kept stays; a second loop cannot replace it. Operations that do not form a
    // group are refused too, and the caller then decides whether that is an error.
    if (!block.ownOperators.empty() || !formsSymmetryGroup(operations)) {
        return false;
    }
    // Searches all settings, not just the allowed range. If one of them holds the same operations,
    // the loop contradicts the other sources rather than describing an unlisted setting.
    for (const SpaceGroupSetting& setting : SpaceGroupSettingTable::rows()) {
        if (setting.code != 0 && setting.operatorCount == operations.size() &&
            std::all_of(operations.begin(), operations.end(),
                        [&](const SymmetryOperation& op) { return settingHolds(setting, op); })) {
            return false;
        }
    }
    block.ownOperators = operations;
    return true;
}

}  // namespace

// Expects upper case. False means an unknown name and leaves the block unchanged; "?" and "."
// count as "not given" and succeed.
bool applyCrystalSystem(CifBlock& block, std::string_view text) {
    text = trimmedView(stripSingleQuotes(text));
    if (text == "?" || text == ".") {
        return true;
    }
    struct SystemRange {
        std::string_view name;
        std::uint16_t min;
        std::uint16_t max;
    };
    static constexpr std::array<SystemRange, 8> kSystems{{{"TRICLINIC", 1, 2},
                                                          {"MONOCLINIC", 3, 15},
                                                          {"ORTHORHOMBIC", 16, 74},
                                                          {"TETRAGONAL", 75, 142},
                                                          {"TRIGONAL", 143, 167},
                                                          {"RHOMBOHEDRAL", 143, 167},
                                                          {"HEXAGONAL", 168, 194},
                                                          {"CUBIC", 195, 230}}};
    for (const SystemRange& system : kSystems) {
        if (system.name == text) {
            // Intersects with the range so far: MONOCLINIC turns 1 to 230 into 3 to 15. Two
            // systems that contradict each other leave min above max, an empty range that no
            // setting matches. Once a group is fixed the system is accepted but has no effect.
            if (block.spaceGroupFixed == 0) {
                block.spaceGroupMin = std::max(block.spaceGroupMin, system.min);
                block.spaceGroupMax = std::min(block.spaceGroupMax, system.max);
            }
            return true;
        }
    }
    return false;
}

SpaceGroupNumberResult applySpaceGroupNumber(CifBlock& block, std::string_view value) {
    // "?", "." and other text not starting with a digit leave the block as it is.
    if (value.empty() || !isDigit(value.front())) {
        return SpaceGroupNumberResult::Ignored;
    }
    std::size_t digits = 0;
    unsigned number = 0;
    while (digits < value.size() && isDigit(value[digits])) {
        // Just three digits enter the number, so a long run cannot overflow it, while all are
        // counted: "1234" yields 123 with four digits and is refused below. Text after the digits
        // is not looked at.
        if (digits < 3) {
            number = number * 10 + static_cast<unsigned>(value[digits] - '0');
        }
        ++digits;
    }
    if (digits <= 3 && number == 0) {
        return SpaceGroupNumberResult::Ignored;  // deposited files write 0 for "not given"
    }
    if (digits > 3 || number > 230) {
        return SpaceGroupNumberResult::Invalid;
    }
    // Replaces the range even if an earlier source had fixed it.
    block.spaceGroupMin = static_cast<std::uint16_t>(number);
    block.spaceGroupMax = static_cast<std::uint16_t>(number);
    block.spaceGroupFixed = 1;
    // A setting chosen earlier is more specific than the number and is kept: 1401 stays when
    // number 14 follows. Without one, 14 gives 1400, the group's first setting.
    if (block.settingCode == 0) {
        block.settingCode = static_cast<std::uint16_t>(number * 100);
    }
    return SpaceGroupNumberResult::Applied;
}

void applyHallSymbol(CifBlock& block, std::string_view value) {
    // Drops "?" and ".", which are no symbols. A symbol that neither search below knows also
    // leaves the block unchanged.
    if (value.size() < 2) {
        return;
    }
    std::int16_t code = findSettingByHallSymbol(value);
    if (code == 0) {
        // The text search is cheaper and comes first; comparing generated operators catches
        // spellings the table does not list.
        code = findSettingByHallOperators(value);
    }
    if (code != 0) {
        fixSetting(block, code, true);
    }
}

std::int16_t findSettingByHallOperators(std::string_view text) {
    // The lattice letter is the symbol's only capital ("-p 2ybc" is "-P 2ybc").
    std::string hall(trimmedView(text));
    // The first letter becomes a capital and later ones small, so "-P 2YBC" also becomes "-P
    // 2ybc". Signs and digits pass unchanged.
    bool latticeSeen = false;
    for (char& c : hall) {
        if (isAsciiLetter(c)) {
            c = latticeSeen ? toLowerAscii(c) : toUpperAscii(c);
            latticeSeen = true;
        }
    }
    SettingOperators built;
    if (!operatorsFromHallSymbol(hall, built) || built.operators.empty()) {
        return 0;
    }
    for (const SpaceGroupSetting& setting : SpaceGroupSettingTable::rows()) {
        // Comparing the counts first spares the costly operator search for most rows and is needed
        // for the equality below.
        if (setting.code == 0 || setting.operatorCount != built.operators.size()) {
            continue;
        }
        // Equal counts and every built operator in the row: the same set.
        const bool same = std::all_of(built.operators.begin(), built.operators.end(),
                                      [&](const SymmetryOperation& op) { return settingHolds(setting, op); });
        if (same) {
            return setting.code;
        }
    }
    return 0;
}

// Brings a symbol to the spelling of the tables: quotes and "~" removed, runs of blanks made one,
// the first character in upper case and the rest in lower. "R -3 : H" becomes "R -3:h".
std::string normalizeHermannMauguinSymbol(std::string_view value) {
    const std::string_view text = trimmedView(stripSingleQuotes(trimmedView(value)));
    std::string out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const char c : text) {
        if (c == '~') {
            continue;
        }
        if (isBlank(c)) {
            // The blank is just remembered and is written once a character follows, so leading and
            // trailing blanks vanish and a run yields one.
            pendingBlank = !out.empty();
            continue;
        }
        // No blank is written on either side of the colon, since the lookups expect the suffix
        // directly after it.
        if (pendingBlank && c != ':' && out.back() != ':') {
            out.push_back(' ');
        }
        pendingBlank = false;
        // The lattice letter is the only capital of a symbol; the setting suffix after
        // the colon is kept in lower case ("h", "r") as the tables write it.
        out.push_back(out.empty() ? toUpperAscii(c) : toLowerAscii(c));
    }
    return out;
}

std::int16_t findSettingByHallSymbol(std::string_view text) { return SpaceGroupSettingTable::findByHall(text); }

std::int16_t findSettingByOriginChoiceSymbol(std::string_view text) {
    // Rows in order: ":1" then ":2" of each group; the exact texts first, then the rows
    // without their blanks.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint16_t group : kOriginChoiceGroups) {
            std::string_view symbol;
            // The first row of a group supplies its symbol, so the order of the table matters if a
            // group has several.
            for (const GroupSymbol& row : kShortSymbols) {
                if (row.number == group) {
                    symbol = row.text;
                    break;
                }
            }
            for (int choice = 1; choice <= 2; ++choice) {
                std::string row(symbol);
                row += choice == 1 ? ":1" : ":2";
                if (pass == 1) {
                    row = withoutBlanks(row);
                }
                if (row == text) {
                    // Choice 1 has index 0 and choice 2 index 1: group 227 with ":2" gives 227 *
                    // 100 + 1 = 22701.
                    return static_cast<std::int16_t>(group * 100 + (choice - 1));
                }
            }
        }
    }
    return 0;
}

// Needs the exact spelling of the table, blanks included; 0 means not found.
std::uint16_t findGroupByShortSymbol(std::string_view text) {
    for (const GroupSymbol& row : kShortSymbols) {
        if (row.text == text) {
            return row.number;
        }
    }
    return 0;
}

// Finds symbols written without any blanks; a text that still has one cannot match. The first
// fitting row decides.
std::uint16_t findGroupByCompactShortSymbol(std::string_view text) {
    for (const GroupSymbol& row : kShortSymbols) {
        if (equalsWithoutBlanks(row.text, text)) {
            return row.number;
        }
    }
    return 0;
}

// Does the same for the full symbols: a row "P 1 21/c 1" is found by "P121/c1". A full symbol that
// keeps its blanks is left to findSettingBySymbol.
std::uint16_t findGroupByCompactFullSymbol(std::string_view text) {
    for (const GroupSymbol& row : kFullSymbols) {
        if (equalsWithoutBlanks(row.text, text)) {
            return row.number;
        }
    }
    return 0;
}

// False means that the symbol contradicts a group fixed before, and the block is then unchanged. A
// symbol that no table knows is not an error: it returns true and leaves the decision to other
// sources.
bool parseHermannMauguinSymbol(CifBlock& block, std::string_view value) {
    if (value.size() < 2) {
        return true;
    }
    // Quotes must go first, because an axes comment is recognized by the bracket that ends the
    // text.
    const auto [symbol, namedAxes] = withoutAxesComment(trimmedView(stripSingleQuotes(trimmedView(value))));
    std::string text = normalizeHermannMauguinSymbol(symbol);
    // Turns a named axes comment into the suffix form, "R 3 c {rhombohedral axes}" into "R 3 c:r",
    // so one lookup serves both. A suffix already in the symbol takes precedence.
    if (namedAxes != 0 && text.find(':') == std::string::npos) {
        text += ':';
        text += namedAxes;
    }
    if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        // Tried before the axes suffixes; a match here fixes group and origin without comparing
        // them with a group fixed earlier.
        const std::int16_t code = findSettingByOriginChoiceSymbol(text);
        if (code != 0) {
            fixSetting(block, code, true);
            return true;
        }
        if (const std::int16_t axes = findRhombohedralAxesSetting(text, colon); axes != 0) {
            // Like a group's own symbol, it is only checked against a group fixed before.
            const std::uint16_t group = static_cast<std::uint16_t>(axes / 100);
            if (block.spaceGroupFixed == 1 && (block.spaceGroupMin != group || block.spaceGroupMax != group)) {
                return false;
            }
            fixSetting(block, axes, false);
            // Records that the source named the axes, not just the group.
            block.axesNamed = 1;
            return true;
        }
    }
    // A group's own symbol is tried before the setting symbols. It fixes the group with its first
    // setting and leaves `originNamed` alone, since the symbol does not tell which origin is
    // meant.
    std::uint16_t number = findGroupByShortSymbol(text);
    if (number == 0) {
        number = findGroupByCompactShortSymbol(text);
    }
    if (number == 0) {
        number = findGroupByCompactFullSymbol(text);
    }
    if (number != 0) {
        // The symbol outranks a range given by the crystal system, so the range is replaced here,
        // not intersected.
        if (block.spaceGroupFixed == 0) {
            block.spaceGroupMin = number;
            block.spaceGroupMax = number;
            block.spaceGroupFixed = 1;
            if (block.settingCode == 0) {
                block.settingCode = static_cast<std::uint16_t>(number * 100);
            }
            return true;
        }
        // The group is already fixed, so the symbol just confirms or contradicts it; the setting
        // code stays.
        return block.spaceGroupMin == number && block.spaceGroupMax == number;
    }
    // Reached by symbols of particular settings. "P 21/n" gives 1401 and so refines a 1400 that
    // came from the number 14.
    const std::int16_t code = findSettingBySymbol(text);
    if (code != 0) {
        fixSetting(block, code, false);
    }
    return true;
}

// Compares the loop's operations with the tabulated settings of the allowed range. With a fixed
// group, a loop that cannot be used is skipped; without one it fails, as nothing else has named
// the group. The reader stops on Failed and warns on Corrected.
SymmetryLoopResult readSymmetryLoop(CifBlock& block, const std::vector<std::string>& headers,
                                    const std::vector<std::string_view>& dataLines) {
    std::size_t column = 0;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (headers[i] == "_SYMMETRY_EQUIV_POS_AS_XYZ" || headers[i] == "_SPACE_GROUP_SYMOP_OPERATION_XYZ") {
            column = i;
            break;
        }
    }
    CifLoopValues values(dataLines);
    // Must come before the rows are counted: an unquoted "x, y, z" contains blanks and would count
    // as three values instead of one.
    values.joinCommaSplitValues();
    const std::size_t columns = headers.empty() ? 1 : headers.size();
    if (!values.fillsRows(columns)) {
        return SymmetryLoopResult::Failed;
    }
    const std::size_t count = values.rowCount(columns);
    bool usable = true;
    std::vector<SymmetryOperation> operations;
    // Caps the reservation, so that a very long loop does not claim memory before its rows prove
    // usable; the vector still grows beyond 256 if needed.
    operations.reserve(count < 256 ? count : 256);
    for (std::size_t r = 0; r < count; ++r) {
        const SymmetryOperation operation = parseSymmetryOperation(values.row(r, columns)[column]);
        // A rotation part with a zero row or column has no inverse and cannot be a symmetry
        // operation. One such row makes the whole loop unusable.
        if (hasZeroRowOrColumn(operation)) {
            usable = false;
            break;
        }
        operations.push_back(operation);
    }

    const auto rows = SpaceGroupSettingTable::rows();
    // The number of settings of the allowed range holding every operation, and the first.
    const auto match = [&]() -> std::pair<int, std::int16_t> {
        int matches = 0;
        std::int16_t first = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const SpaceGroupSetting& setting = rows[i];
            const int group = setting.code / 100;
            if (group < block.spaceGroupMin || group > block.spaceGroupMax ||
                setting.operatorCount != operations.size()) {
                continue;
            }
            const bool all = std::all_of(operations.begin(), operations.end(),
                                         [&](const SymmetryOperation& op) { return settingHolds(setting, op); });
            if (all) {
                // The old count is tested, so `first` is set by the first match alone; later
                // matches raise the count and reveal ambiguity.
                if (matches++ == 0) {
                    first = setting.code;
                }
            }
        }
        return {matches, first};
    };

    if (block.spaceGroupFixed == 1) {
        // The group came from a number or a symbol; the operations the atoms were refined
        // in decide the setting when the two disagree (P 21/n under number 14).
        if (!usable || operations.empty()) {
            return SymmetryLoopResult::Skipped;
        }
        const SpaceGroupSetting& fixed = findSpaceGroupSetting(static_cast<std::int16_t>(block.settingCode));
        // Counts are not compared here: a loop listing some of the fixed setting's operators
        // agrees with it too.
        const bool agrees = std::all_of(operations.begin(), operations.end(),
                                        [&](const SymmetryOperation& op) { return settingHolds(fixed, op); });
        if (agrees) {
            block.originNamed = 1;  // the operations settle the origin the symbol left open
            return SymmetryLoopResult::Skipped;
        }
        // The range is normally the one fixed group now, so this looks for another setting of it.
        // With 1400 fixed and the operations of 1401 in the loop, the code becomes 1401. If
        // several settings fit, the first in the table is taken.
        const auto [matches, code] = match();
        if (matches == 0) {
            return keepOwnOperators(block, operations) ? SymmetryLoopResult::OwnOperators : SymmetryLoopResult::Skipped;
        }
        block.settingCode = static_cast<std::uint16_t>(code);
        block.settingFromOperations = 1;
        return SymmetryLoopResult::Corrected;
    }
    if (!usable) {
        return SymmetryLoopResult::Failed;
    }
    const auto [matches, code] = match();
    if (matches == 0) {
        return keepOwnOperators(block, operations) ? SymmetryLoopResult::OwnOperators : SymmetryLoopResult::Failed;
    }
    // The block stays as it was, so a symbol or number later in the file can still decide.
    if (matches > 1) {
        return SymmetryLoopResult::Ambiguous;
    }
    block.settingCode = static_cast<std::uint16_t>(code);
    block.spaceGroupFixed = 1;
    block.settingFromOperations = 1;
    return SymmetryLoopResult::Settled;
}

// Chooses between hexagonal (index 0) and rhombohedral (index 1) axes by the cell's shape. Codes
// of other groups, or with a higher index, are returned unchanged.
std::uint16_t rhombohedralSettingForCell(std::uint16_t code, const CifBlock& block) {
    static constexpr std::uint16_t kGroups[] = {146, 148, 155, 160, 161, 166, 167};
    const std::uint16_t group = code / 100;
    if (std::find(std::begin(kGroups), std::end(kGroups), group) == std::end(kGroups) || code % 100 > 1) {
        return code;
    }
    // The tolerance is relative, with a floor of 1e-4 for values below 1: an angle of 90 may
    // differ by 0.009, an edge of 5 by 0.0005.
    const auto close = [](double x, double y) { return std::fabs(x - y) <= 1e-4 * std::max(std::fabs(x), 1.0); };
    const bool equalEdges = close(block.a, block.b) && close(block.b, block.c);
    const bool equalAngles = close(block.alpha, block.beta) && close(block.beta, block.gamma);
    // Equal edges and equal angles other than 90 mean rhombohedral axes: 14800 with edges 5, 5, 5
    // and angles 60, 60, 60 becomes 14801. With angles of 90 the shape is no evidence for either
    // choice, so the code is kept.
    if (equalEdges && equalAngles && !close(block.alpha, 90.0)) {
        return static_cast<std::uint16_t>(group * 100 + 1);
    }
    // The hexagonal shape leaves c free: 16701 with a = b = 4.76, c = 12.99 and angles 90, 90, 120
    // becomes 16700.
    if (close(block.a, block.b) && close(block.alpha, 90.0) && close(block.beta, 90.0) && close(block.gamma, 120.0)) {
        return static_cast<std::uint16_t>(group * 100);
    }
    return code;
}
