/*
 * Holds bond valence parameters for pairs of atoms with oxidation states, filled from a JSON file
 * or merged in from CIF files, and looks them up. Entries live in one map whose key packs both
 * elements and both states in a fixed order, so the two ways of naming a pair meet in one entry.
 * Loading replaces the map, while importing adds to it and overwrites equal pairs. A flag set when
 * the JSON file could not be used makes saving skip it until the table is cleared, reloaded or
 * imported into.
 */
#include "scene/reference/BvsParameterTable.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "environment/Logging.h"
#include "environment/PathRegistry.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/JsonSettingsFile.h"
#include "scene/text/CifLoopValues.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

using EntryMap = std::unordered_map<BvsPairKey, BvsParameter>;

// A parameter file of ours is far smaller; a larger one is not read.
constexpr std::uintmax_t kLargestCif = 256ull * 1024 * 1024;

// The range check comes before the narrowing cast, so "200" is refused rather than wrapped to -56;
// state is unchanged on failure.
bool readOxidationState(std::string_view token, std::int8_t& state) {
    std::int32_t value = 0;
    if (!parseIntStrict(token, value) || value < -128 || value > 127) return false;
    state = static_cast<std::int8_t>(value);
    return true;
}

// R0 is written as a plain decimal (optional sign, digits with an optional point, optional
// exponent): hexadecimal, inf, nan and "." are not bond lengths.
bool isPlainDecimal(std::string_view token) {
    // Digits may stand on either side of the point: ".5" and "5." pass, "." alone does not.
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    bool digits = false;
    while (i < token.size() && isDigit(token[i])) ++i, digits = true;
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && isDigit(token[i])) ++i, digits = true;
    }
    if (!digits) return false;
    // An exponent mark must be followed by a digit, so "1e" and "1e+" are refused.
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        bool exponent = false;
        while (i < token.size() && isDigit(token[i])) ++i, exponent = true;
        if (!exponent) return false;
    }
    // Leftover characters reject the token, for example the uncertainty in "1.967(4)".
    return i == token.size();
}

std::string fileName(const std::string& path) { return pathToUtf8(pathFromUtf8(path).filename()); }

// A member of an entry: absent gives the default, a value of another type rejects
// the entry.
struct EntryReader {
    // Only a reference is kept, so the reader must not outlive the JSON element it was made for.
    const nlohmann::json& object;
    // Goes from true to false and never back, so the caller can read all members first and check
    // once at the end.
    bool ok = true;

    std::string text(const char* key) {
        const auto it = object.find(key);
        if (it == object.end()) return {};
        // The comma expression records the failure and returns a harmless value in one statement.
        if (!it->is_string()) return ok = false, std::string();
        return it->get<std::string>();
    }
    double number(const char* key, double fallback) {
        const auto it = object.find(key);
        if (it == object.end()) return fallback;
        if (!it->is_number()) return ok = false, fallback;
        return it->get<double>();
    }
    std::int8_t state(const char* key) {
        const double v = number(key, 0.0);
        // Converting a double outside the integer's range is undefined, so such values are refused
        // first. What remains is cut toward zero and to its low eight bits: 2.7 gives 2.
        if (!std::isfinite(v) || std::fabs(v) > 1e15) return ok = false, 0;
        return static_cast<std::int8_t>(static_cast<std::int64_t>(v));
    }
    bool flag(const char* key) {
        const auto it = object.find(key);
        if (it == object.end()) return true;
        if (!it->is_boolean()) return ok = false, true;
        return it->get<bool>();
    }
};

}  // namespace

// Puts the atom with the higher state first, and on equal states the one with the lower atomic
// number, so argument order does not matter. Sodium +1 with oxygen -2 gives 0x0B0108FE whichever
// is named first. Code that fills or searches the map has to build its keys here.
BvsPairKey bvsPairKey(std::uint8_t elementA, std::int8_t stateA, std::uint8_t elementB, std::int8_t stateB) {
    const bool swap = stateB > stateA || (stateB == stateA && elementB < elementA);
    if (swap) {
        std::swap(elementA, elementB);
        std::swap(stateA, stateB);
    }
    // From the top byte down: first element, first state, second element, second state. A state
    // goes through uint8_t first, because widening -2 directly would set the bits above its own
    // byte.
    return (static_cast<BvsPairKey>(elementA & 0x7F) << 24) | (static_cast<BvsPairKey>(static_cast<std::uint8_t>(stateA)) << 16) |
           (static_cast<BvsPairKey>(elementB & 0x7F) << 8) | static_cast<BvsPairKey>(static_cast<std::uint8_t>(stateB));
}

BvsParameterTable& BvsParameterTable::instance() {
    static BvsParameterTable table;
    return table;
}

std::string BvsParameterTable::filePath() {
    const std::string folder = PathRegistry::instance().directory(DirectoryKind::Config, DirectoryLocation::User);
    return folder.empty() ? std::string() : folder + "BVS.json";
}

// Also lifts the protection of the file, so a save after this writes an empty list.
void BvsParameterTable::clear() {
    std::unique_lock lock(mutex_);
    entries_.clear();
    source_ = "None";
    keepFile_ = false;
}

void BvsParameterTable::load() {
    const std::string path = filePath();
    nlohmann::json root;
    const JsonFileStatus status = path.empty() ? JsonFileStatus::Missing : readJsonFile(path, root);
    // Points into root, so root must stay alive until the entries have been read.
    const nlohmann::json* list = nullptr;
    if (status == JsonFileStatus::Parsed && root.is_object()) {
        const auto it = root.find("bvsParameters");
        if (it != root.end() && it->is_array()) list = &*it;
    }
    // A null list covers a syntax error as well as parsed content without a "bvsParameters" array;
    // those two cases are logged. In all cases here the table ends up empty.
    if (status == JsonFileStatus::Missing || status == JsonFileStatus::Unreadable || list == nullptr) {
        if (status == JsonFileStatus::SyntaxError || status == JsonFileStatus::Parsed)
            qCCritical(logCategoryApp, "Failed to parse BVS parameters from file \"%s\".", path.c_str());
        std::unique_lock lock(mutex_);
        entries_.clear();
        source_ = "None";
        // The user's file stays as it is until the table is changed on purpose.
        keepFile_ = status != JsonFileStatus::Missing;
        return;
    }

    std::string source = "None";
    if (const auto it = root.find("source"); it != root.end() && it->is_string()) source = it->get<std::string>();
    EntryMap entries;
    for (const nlohmann::json& element : *list) {
        if (!element.is_object()) continue;
        EntryReader r{element};
        const std::uint8_t a = elementFromSymbol(r.text("a1"));
        const std::uint8_t b = elementFromSymbol(r.text("a2"));
        const std::int8_t va = r.state("v1");
        const std::int8_t vb = r.state("v2");
        BvsParameter p;
        p.R0 = static_cast<float>(r.number("R0", 0.0));
        p.B = static_cast<float>(r.number("B", 0.37));
        p.details = r.text("details");
        p.enabled = r.flag("enabled");
        // One member of the wrong type or an unknown element drops this entry only; the rest of
        // the list still loads.
        if (!r.ok || a == 0 || b == 0) continue;
        // Of two entries for the same pair the later one wins, also when the second names the
        // atoms the other way round.
        entries[bvsPairKey(a, va, b, vb)] = std::move(p);
    }
    std::unique_lock lock(mutex_);
    entries_ = std::move(entries);
    source_ = std::move(source);
    keepFile_ = false;
}

bool BvsParameterTable::save() {
    nlohmann::json root = nlohmann::json::object();
    {
        std::shared_lock lock(mutex_);
        // Keeping the unreadable file counts as success, so the caller sees no error although
        // nothing was written.
        if (keepFile_) return true;
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [key, p] : entries_) {
            nlohmann::json e = nlohmann::json::object();
            // Undoes the packing of bvsPairKey. The atoms are written in key order, which may
            // differ from the order in the source they came from.
            e["a1"] = std::string(ElementSymbols[(key >> 24) & 0x7F]);
            // The cast through int8_t brings the sign back: the byte 0xFE becomes -2 instead of
            // 254.
            e["v1"] = static_cast<std::int64_t>(static_cast<std::int8_t>((key >> 16) & 0xFF));
            e["a2"] = std::string(ElementSymbols[(key >> 8) & 0x7F]);
            e["v2"] = static_cast<std::int64_t>(static_cast<std::int8_t>(key & 0xFF));
            e["R0"] = static_cast<double>(p.R0);
            e["B"] = static_cast<double>(p.B);
            e["details"] = p.details;
            e["enabled"] = p.enabled;
            list.push_back(std::move(e));
        }
        root["bvsParameters"] = std::move(list);
        root["source"] = source_;
    }
    root["settings"] = settingsFileHeader();
    // Details and sources come from CIF files in any encoding: bytes that are not
    // UTF-8 are written as U+FFFD instead of failing the save.
    const std::string text = root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string path = filePath();
    if (!path.empty() && writeFileReplacing(path, text)) return true;
    qCCritical(logCategoryApp, "Could not save BVS parameters to file \"%s\".", path.c_str());
    return false;
}

// Returns a copy, so the result stays valid after the lock is released. The enabled flag is not
// looked at here; the caller has to check it.
std::optional<BvsParameter> BvsParameterTable::find(std::uint8_t elementA, std::int8_t stateA, std::uint8_t elementB,
                                                    std::int8_t stateB) const {
    std::shared_lock lock(mutex_);
    if (entries_.empty()) return std::nullopt;
    // Tried from most to least specific: the exact states, then 9 in place of the first state, of
    // the second, and of both. If iron +3 with oxygen -2 is asked for and only an entry with iron
    // 9 and oxygen -2 exists, the first key misses and the second finds it.
    const BvsPairKey keys[] = {bvsPairKey(elementA, stateA, elementB, stateB), bvsPairKey(elementA, 9, elementB, stateB),
                               bvsPairKey(elementA, stateA, elementB, 9), bvsPairKey(elementA, 9, elementB, 9)};
    for (BvsPairKey key : keys) {
        const auto it = entries_.find(key);
        if (it != entries_.end()) return it->second;
    }
    return std::nullopt;
}

std::size_t BvsParameterTable::size() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

std::string BvsParameterTable::source() const {
    std::shared_lock lock(mutex_);
    return source_;
}

// Reads the whole file into lines, then goes through its loops one at a time. A loop with the six
// required columns is turned into entries and merged into the table; other loops are passed over.
// Entries already present for pairs the file does not mention stay.
bool BvsParameterTable::importCif(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = pathFromUtf8(path);
    std::ifstream in(p, std::ios::binary);
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    // file_size reports through ec instead of throwing, so a file that cannot be opened, has no
    // size or is too large ends in the same logged failure.
    if (!in || ec || size > kLargestCif) {
        qCCritical(logCategoryApp, "Failed to open CIF file %s.", path.c_str());
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; readLineStripCR(in, line);) {
        // The checks below look at the first character of a line, so indentation has to be gone
        // before that.
        trimWhitespace(line);
        lines.push_back(std::move(line));
    }

    // The order matters: column[k] below holds the position of required[k], and the row code uses
    // 0 and 2 for the atoms, 1 and 3 for their states, 4 for R0 and 5 for B.
    static const char* const required[] = {"_valence_param_atom_1", "_valence_param_atom_1_valence",
                                           "_valence_param_atom_2", "_valence_param_atom_2_valence",
                                           "_valence_param_Ro",     "_valence_param_B"};
    auto endsLoop = [](const std::string& l) { return startsWithNoCase(l, "loop_") || startsWithNoCase(l, "data_"); };

    bool anyFound = false;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i++];
        if (line.empty() || line[0] == '#' || !startsWithNoCase(line, "loop_")) continue;

        std::vector<std::string> tags;
        std::vector<std::string> values;
        tags.reserve(16);
        values.reserve(2048);
        while (i < lines.size()) {
            const std::string& l = lines[i];
            if (!l.empty() && l[0] == '#') {
                ++i;
                continue;
            }
            // Leaves without advancing i, so the outer loop still sees this line and can start the
            // next loop with it.
            if (endsLoop(l)) break;
            // An empty values list means the header is still being read: blank lines are skipped
            // and tags collected. From the first value line on, a blank line or a tag ends the
            // loop instead.
            if (values.empty()) {
                if (l.empty()) {
                    ++i;
                    continue;
                }
                if (l[0] == '_') {
                    tags.push_back(l);
                    ++i;
                    continue;
                }
            } else {
                if (l.empty()) {
                    ++i;
                    break;
                }
                if (l[0] == '_') break;
            }
            values.push_back(l);
            ++i;
        }

        // Columns are found by tag name, so the file may list them in any order and with others in
        // between.
        int column[6];
        bool complete = true;
        for (int k = 0; k < 6; ++k) {
            column[k] = -1;
            for (std::size_t t = 0; t < tags.size(); ++t)
                if (tags[t] == required[k]) {
                    column[k] = static_cast<int>(t);
                    break;
                }
            complete = complete && column[k] >= 0;
        }
        // Loops about something else, such as a list of references, end here; i already stands
        // behind them.
        if (!complete) continue;
        int detailsColumn = -1;
        for (std::size_t t = 0; t < tags.size(); ++t)
            if (tags[t] == "_valence_param_details") {
                detailsColumn = static_cast<int>(t);
                break;
            }

        // These views point into values, which must not change while loopValues and its rows are
        // in use.
        const std::vector<std::string_view> valueLines(values.begin(), values.end());
        const CifLoopValues loopValues(valueLines);
        if (!loopValues.fillsRows(tags.size())) continue;
        EntryMap loopEntries;
        for (std::size_t r = 0; r < loopValues.rowCount(tags.size()); ++r) {
            const std::span<const std::string_view> row = loopValues.row(r, tags.size());
            const std::string_view r0 = row[static_cast<std::size_t>(column[4])];
            const std::string_view b = row[static_cast<std::size_t>(column[5])];
            // In CIF "." marks a value as not applicable and "?" as unknown, so such a row has no
            // usable parameter.
            if (r0 == "." || r0 == "?" || b == "." || b == "?") continue;
            const std::uint8_t z1 = elementFromSymbol(row[static_cast<std::size_t>(column[0])]);
            const std::uint8_t z2 = elementFromSymbol(row[static_cast<std::size_t>(column[2])]);
            if (z1 == 0 || z2 == 0) continue;
            std::int8_t v1 = 0, v2 = 0;
            if (!readOxidationState(row[static_cast<std::size_t>(column[1])], v1) ||
                !readOxidationState(row[static_cast<std::size_t>(column[3])], v2))
                continue;
            BvsParameter param;
            // The strict decimal check applies to R0 only; B merely has to parse as a float.
            if (!isPlainDecimal(r0) || !parseFloat(r0, param.R0) || !parseFloat(b, param.B)) continue;
            if (detailsColumn >= 0) {
                const std::string_view d = row[static_cast<std::size_t>(detailsColumn)];
                if (d != "?" && d != ".") param.details = std::string(d);
            }
            loopEntries.emplace(bvsPairKey(z1, v1, z2, v2), std::move(param));  // the first row wins
        }
        anyFound = true;
        // Rows are gathered without the lock and merged in one go. Within a loop the first row for
        // a pair wins, but across loops, and against what the table held before, the newer entry
        // replaces the older.
        if (!loopEntries.empty()) {
            std::unique_lock lock(mutex_);
            for (auto& [key, param] : loopEntries) entries_[key] = std::move(param);
            // The table now holds data the user asked for, so save() may replace a file that could
            // not be read.
            keepFile_ = false;
        }
    }

    if (!anyFound) {
        qCCritical(logCategoryApp, "No valid BVS parameter found in CIF file \"%s\".", path.c_str());
        return false;
    }
    std::unique_lock lock(mutex_);
    // Names the last imported file, without its folder, even when entries from earlier sources
    // remain in the table.
    source_ = fileName(path);
    keepFile_ = false;
    return true;
}
