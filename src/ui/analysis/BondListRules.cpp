/*
 * Holds the logic behind the bond list that needs no ImGui: stored settings, display names, sort
 * keys and the text for the clipboard. For sorting, packedKey turns the first two sort columns of
 * a row into integers that compare as the columns do, and fullKeyBefore settles ties those
 * integers cannot. copyText drops the rows the type filter excludes, sizes the columns and writes
 * one of five formats, with the settings deciding the optional columns and the unit.
 */
#include "ui/analysis/BondListRules.h"

#include "environment/SettingsStore.h"
#include "ui/analysis/TableCopy.h"

#include <QVariant>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace BondListRules {

Settings loadSettings(SettingsStore& store) {
    Settings s;
    s.showAtoms = store.readBool(kSettingsGroup, "ShowAtoms", false);
    s.showType = store.readBool(kSettingsGroup, "ShowType", true);
    s.useAngstrom = store.readBool(kSettingsGroup, "UseAngstrom", true);
    s.select = store.readBool(kSettingsGroup, "Select", true);
    // Clamped before the narrowing: a stored 300 becomes 255, which is no filter, where a plain
    // cast would give 44.
    s.typeFilter = static_cast<std::uint8_t>(std::clamp(store.readInt(kSettingsGroup, "Filter", 255), 0, 255));
    s.mode = store.readInt(kSettingsGroup, "Mode", 0) > 0 ? 1 : 0;
    s.precision = std::clamp(store.readInt(kSettingsGroup, "Precision", 3), 1, 8);
    return s;
}

void saveSettings(SettingsStore& store, const Settings& s) {
    store.writeValue(kSettingsGroup, "ShowAtoms", QVariant(s.showAtoms));
    store.writeValue(kSettingsGroup, "ShowType", QVariant(s.showType));
    store.writeValue(kSettingsGroup, "UseAngstrom", QVariant(s.useAngstrom));
    store.writeValue(kSettingsGroup, "Select", QVariant(s.select));
    store.writeValue(kSettingsGroup, "Mode", QVariant(s.mode));
    store.writeValue(kSettingsGroup, "Precision", QVariant(s.precision));
    store.writeValue(kSettingsGroup, "Filter", QVariant(int(s.typeFilter)));
}

std::string_view bondTypeName(std::uint8_t type) {
    static constexpr std::string_view kNames[16] = {"none",  "custom", "single", "double", "triple", "quad.",
                                                    "quint.", "custom", "custom", "custom", "custom", "hydrogen",
                                                    "arom.", "dative", "vdW",    "metallophilic"};
    // The sum wraps to 8 bits, which puts 255 at the front: 255 gives 0, "none"; 1 gives 2,
    // "single"; 14 gives 15, the last name. 15 gives 16 and falls outside the table.
    const std::uint8_t index = static_cast<std::uint8_t>(type + 1);
    return index < 16 ? kNames[index] : std::string_view("custom");
}

const char* modeLabel(std::int32_t mode, std::uint8_t typeFilter) {
    if (typeFilter == kAnyType) return mode == 1 ? "Selected Bonds" : "Displayed Bonds";
    return mode == 1 ? "Selected Bonds (Type-Filtered)" : "Displayed Bonds (Type-Filtered)";
}

std::string preparedFilter(std::string_view filter) {
    std::string out;
    // Only a lower bound, as a hyphen grows from one byte to three: C1-H takes 4 bytes and comes
    // out as 6.
    out.reserve(filter.size());
    for (char c : filter) {
        if (c == '-') out += "\xe2\x80\x93";  // U+2013
        else out += c;
    }
    return out;
}

double shownLength(float angstrom, bool useAngstrom) { return useAngstrom ? double(angstrom) : double(angstrom * 100.0f); }

namespace {

// Shorter strings are exact: equal words mean equal strings.
std::uint64_t prefixWord(std::string_view v, bool& longString) {
    std::uint64_t w = 0;
    // The first byte lands highest and bytes are taken as unsigned, so comparing words gives the
    // order of the string compare. Short strings are padded with zeros: C1 becomes 43 31 00 00 00
    // 00 00, with the length 02 added below.
    for (std::size_t i = 0; i < 7; ++i) w = (w << 8) | (i < v.size() ? static_cast<unsigned char>(v[i]) : 0u);
    // Seven counts as long too: its capped length is the same as that of an eight-byte string with
    // the same start.
    longString |= v.size() >= 7;
    return (w << 8) | std::min<std::size_t>(v.size(), 7);
}

std::uint64_t lengthWord(float length) {
    if (length == 0.0f) length = 0.0f;  // -0 ties with +0, as the comparison has it
    std::uint32_t bits = 0;
    std::memcpy(&bits, &length, sizeof bits);
    // Positive values get the top bit and negative ones are inverted, so unsigned order follows
    // numeric order. 1.0 goes from 3F800000 to BF800000, and -1.0 from BF800000 to 407FFFFF, which
    // is below it.
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

} // namespace

// index has 30 bits in the key, so a list must stay below 2^30 rows. With fewer than two sort
// columns the unused word stays 0 and so decides nothing.
PackedKey packedKey(const SortKey& key, std::uint32_t index, const std::vector<AtomListRules::SortColumn>& columns) {
    PackedKey p;
    p.entity = key.entity;
    p.index = index;
    for (std::size_t k = 0; k < 2 && k < columns.size(); ++k) {
        bool longString = false;
        std::uint64_t w = 0;
        switch (columns[k].column) {
        case 0: w = prefixWord(key.atom1, longString); break;
        case 1: w = prefixWord(key.atom2, longString); break;
        case 2: w = prefixWord(key.name, longString); break;
        case 3: w = lengthWord(key.length); break;
        case 4: w = key.type; break;
        default: break;
        }
        // Complementing reverses the order but keeps equal words equal, so a tie means the same in
        // both directions.
        p.word[k] = columns[k].ascending ? w : ~w;
        (k == 0 ? p.longString0 : p.longString1) = longString ? 1 : 0;
    }
    return p;
}

bool fullKeyBefore(const PackedKey& a, const PackedKey& b, const std::vector<SortKey>& full,
                   const std::vector<AtomListRules::SortColumn>& columns) {
    // index is the row's position when the keys were packed, so full must hold its keys in that
    // same order.
    return BondListRules::rowBefore(full[a.index], full[b.index], columns);
}

std::string copyText(const std::vector<Row>& all, CopyFormat format, const Settings& s) {
    std::vector<const Row*> rows;
    for (const Row& r : all)
        if (s.typeFilter == kAnyType || r.type == s.typeFilter) rows.push_back(&r);
    if (rows.empty()) return {};
    // Widths are counted in bytes, so an en dash counts 3: C1–H1 measures 7 for 5 characters. That
    // can make a column wider than needed, not too narrow.
    std::size_t b = 8, a1 = 6, a2 = 6;
    for (const Row* r : rows) {
        b = std::max(b, r->name.size());
        a1 = std::max(a1, r->atom1.size());
        a2 = std::max(a2, r->atom2.size());
    }
    const int p = s.precision;
    // With the minimum width, precision 3 and types shown this is 8 + 3 + 6 + 14 + 1 = 32; shown
    // atoms add at least 6 + 6 + 2. It sets the length of the dashed rules and is the estimate for
    // reserve.
    const std::size_t lineLength = b + std::size_t(p) + 6 + (s.showType ? 14 : 0) + (s.showAtoms ? a1 + a2 + 2 : 0) + 1;
    std::string out;
    out.reserve(rows.size() * lineLength);
    const char* unit = s.useAngstrom ? "d / Å" : "d / pm";
    switch (format) {
    case CopyFormat::Text: {
        const std::string dashes = fmt::format("{:-<{}}\n", "", lineLength);
        out += dashes;
        if (s.showAtoms) out += fmt::format("{:<{}} {:<{}} ", "Atom 1", a1, "Atom 2", a2);
        out += fmt::format("{:<{}} {:>{}} ", "Bond", b, unit, p + 6);
        if (s.showType) out += fmt::format("{:>{}}", "Type", 13);
        out += '\n';
        out += dashes;
        for (const Row* r : rows) {
            if (s.showAtoms) out += fmt::format("{:<{}} {:<{}} ", r->atom1, a1, r->atom2, a2);
            out += fmt::format("{:<{}} {:{}.{}f} ", r->name, b, shownLength(r->length, s.useAngstrom), p + 6, p);
            if (s.showType) out += fmt::format("{:>{}} ", bondTypeName(r->type), 13);
            out += '\n';
        }
        out += dashes;
        break;
    }
    case CopyFormat::Csv:
    case CopyFormat::Tsv: {
        const bool csv = format == CopyFormat::Csv;
        const char* sep = csv ? "," : "\t";
        // Only CSV sends names through csvField; TSV writes them unchanged. Type names go out as
        // they are in both, none of them holding a comma or a tab.
        const auto field = [csv](std::string_view v) { return csv ? csvField(v) : std::string(v); };
        if (s.showAtoms) out += fmt::format("atom1{0}atom2{0}", sep);
        out += fmt::format("bond{}distance", sep);
        if (s.showType) out += fmt::format("{}type", sep);
        out += '\n';
        for (const Row* r : rows) {
            if (s.showAtoms) out += field(r->atom1) + sep + field(r->atom2) + sep;
            out += field(r->name) + fmt::format("{}{:.{}f}", sep, shownLength(r->length, s.useAngstrom), p);
            if (s.showType) out += fmt::format("{}{}", sep, bondTypeName(r->type));
            out += '\n';
        }
        break;
    }
    case CopyFormat::Latex:
    case CopyFormat::LatexBooktabs: {
        // align, header and each body row must have the same columns in the same order. With atoms
        // and types shown align is lllrr, with five headers and five cells.
        std::string align;
        std::vector<std::string> header;
        if (s.showAtoms) align += "ll", header.push_back("Atom 1"), header.push_back("Atom 2");
        align += "lr";
        header.push_back("Bond");
        header.push_back(s.useAngstrom ? "$d$ / \\AA" : "$d$ / pm");
        if (s.showType) align += 'r', header.push_back("Type");
        std::vector<std::vector<std::string>> body;
        for (const Row* r : rows) {
            std::vector<std::string> cells;
            if (s.showAtoms) cells.push_back(latexEscape(r->atom1)), cells.push_back(latexEscape(r->atom2));
            cells.push_back(latexEscape(r->name));
            cells.push_back(fmt::format("{:.{}f}", shownLength(r->length, s.useAngstrom), p));
            if (s.showType) cells.push_back(latexEscape(bondTypeName(r->type)));
            body.push_back(std::move(cells));
        }
        out = latexTable(align, header, body, format == CopyFormat::LatexBooktabs);
        break;
    }
    }
    return out;
}

} // namespace BondListRules
