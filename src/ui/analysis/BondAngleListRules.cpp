/*
 * Holds the logic of a bond-angle table without drawing it: settings, filter, sort order and text
 * export. filteredRows and copyText take finished rows and return new values, and rowBefore
 * compares two rows, so nothing is shared between calls. The precision that loadSettings limits is
 * what copyText later uses for its decimals and column width.
 */
#include "ui/analysis/BondAngleListRules.h"

#include "environment/SettingsStore.h"
#include "ui/analysis/BondListRules.h"
#include "ui/analysis/TableCopy.h"

#include <QVariant>
#include <fmt/format.h>

#include <algorithm>

namespace BondAngleListRules {

Settings loadSettings(SettingsStore& store) {
    Settings s;
    s.showAtoms = store.readBool(kSettingsGroup, "ShowAtoms", true);
    s.showType = store.readBool(kSettingsGroup, "ShowType", true);
    s.select = store.readBool(kSettingsGroup, "Select", true);
    s.mode = store.readInt(kSettingsGroup, "Mode", 0) > 0 ? 1 : 0;
    // A stored 0 becomes 1 and a stored 12 becomes 8. copyText converts the precision to an
    // unsigned size, so a negative one must not get that far.
    s.precision = std::clamp(store.readInt(kSettingsGroup, "Precision", 3), 1, 8);
    return s;
}

void saveSettings(SettingsStore& store, const Settings& s) {
    store.writeValue(kSettingsGroup, "ShowAtoms", QVariant(s.showAtoms));
    store.writeValue(kSettingsGroup, "ShowType", QVariant(s.showType));
    store.writeValue(kSettingsGroup, "Select", QVariant(s.select));
    store.writeValue(kSettingsGroup, "Mode", QVariant::fromValue(static_cast<unsigned int>(s.mode)));
    store.writeValue(kSettingsGroup, "Precision", QVariant::fromValue(static_cast<unsigned int>(s.precision)));
}

std::vector<BondAngleRow> filteredRows(const std::vector<BondAngleRow>& table, const std::string& filter) {
    const std::string match = BondListRules::preparedFilter(filter);
    // Tests the prepared text, not the typed one, so a filter that preparation leaves empty shows
    // the whole table.
    if (match.empty()) return table;
    std::vector<BondAngleRow> out;
    for (const BondAngleRow& r : table)
        if (r.text.find(match) != std::string::npos) out.push_back(r);
    return out;
}

// The first column in which the rows differ decides. For 90 against 109.5 `order` is -1: ascending
// puts 90 first, descending 109.5. Column numbers other than 0 and 1 change nothing, and ties go
// by ascending bond1 in either direction.
bool rowBefore(const BondAngleRow& a, const BondAngleRow& b, const std::vector<AtomListRules::SortColumn>& columns) {
    for (const AtomListRules::SortColumn& c : columns) {
        int order = 0;
        if (c.column == 0) order = a.text.compare(b.text);
        else if (c.column == 1) order = a.angle < b.angle ? -1 : (b.angle < a.angle ? 1 : 0);
        if (order != 0) return c.ascending ? order < 0 : order > 0;
    }
    return a.bond1 < b.bond1;
}

std::string copyText(const std::vector<BondAngleRow>& rows, CopyFormat format, std::int32_t p) {
    if (rows.empty()) return {};
    // Starts at the length of the heading "Angle", so short labels can't make the column narrower
    // than its title.
    std::size_t o = 5;
    for (const BondAngleRow& r : rows) o = std::max(o, r.text.size());
    // 11 is the length of "Angle / deg". Decimals widen the column only from precision 7 on: 3
    // gives max(11, 8) = 11, and 8 gives 13.
    const std::size_t v = std::max<std::size_t>(11, std::size_t(p) + 5);
    std::string out;
    out.reserve((v + o + 1) * (rows.size() + 3));
    switch (format) {
    case CopyFormat::Text: {
        // The rule spans both columns and the space between them, 11 + 5 + 1 = 17 dashes at the
        // least.
        const std::string dashes = fmt::format("{:-<{}}\n", "", v + o + 1);
        out += dashes + fmt::format("{:<{}} {:>{}}\n", "Angle", o, "Angle / deg", v) + dashes;
        for (const BondAngleRow& r : rows) out += fmt::format("{:<{}} {:{}.{}f}\n", r.text, o, r.angle, v, p);
        out += dashes;
        break;
    }
    case CopyFormat::Csv:
    case CopyFormat::Tsv: {
        const bool csv = format == CopyFormat::Csv;
        out += csv ? "angle,value\n" : "angle\tvalue\n";
        for (const BondAngleRow& r : rows)
            out += (csv ? csvField(r.text) : r.text) + fmt::format("{}{:.{}f}\n", csv ? "," : "\t", r.angle, p);
        break;
    }
    case CopyFormat::Latex:
    case CopyFormat::LatexBooktabs: {
        std::vector<std::vector<std::string>> body;
        // Only the label is escaped, since a formatted number holds no LaTeX special characters.
        for (const BondAngleRow& r : rows) body.push_back({latexEscape(r.text), fmt::format("{:.{}f}", r.angle, p)});
        out = latexTable("lr", {"Angle", "Angle / deg"}, body, format == CopyFormat::LatexBooktabs);
        break;
    }
    }
    return out;
}

} // namespace BondAngleListRules
