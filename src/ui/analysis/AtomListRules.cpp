/*
 * Turns atom rows into the text of table cells and of the copy commands, and stores the list's
 * settings. copyText scans the rows once to settle the name width and the optional columns, then
 * builds the chosen format: separatedText writes TSV and CSV, latexTable assembles both LaTeX
 * forms, and plain text and XYZ are laid out in place. Nothing is kept between calls, and rows are
 * written in the order given.
 */
#include "ui/analysis/AtomListRules.h"

#include "environment/SettingsStore.h"
#include "scene/text/FractionText.h"
#include "ui/analysis/TableCopy.h"

#include <QVariant>
#include <fmt/format.h>

#include <algorithm>

namespace AtomListRules {

Settings loadSettings(SettingsStore& store) {
    Settings s;
    s.showCartesian = store.readBool(kSettingsGroup, "ShowCartesian", true);
    s.showFractions = store.readBool(kSettingsGroup, "ShowFractions", true);
    s.showSOF = store.readBool(kSettingsGroup, "ShowSOF", true);
    s.showWyckoff = store.readBool(kSettingsGroup, "ShowWyckoff", true);
    s.select = store.readBool(kSettingsGroup, "Select", true);
    // Clamping keeps mode a valid index into the four kModeLabels: a stored 9 becomes 3, and -1
    // becomes 0.
    s.mode = std::clamp(store.readInt(kSettingsGroup, "Mode", 0), 0, 3);
    s.precision = std::clamp(store.readInt(kSettingsGroup, "Precision", 3), 1, 8);
    return s;
}

void saveSettings(SettingsStore& store, const Settings& s) {
    store.writeValue(kSettingsGroup, "ShowCartesian", QVariant(s.showCartesian));
    store.writeValue(kSettingsGroup, "ShowFractions", QVariant(s.showFractions));
    store.writeValue(kSettingsGroup, "ShowSOF", QVariant(s.showSOF));
    store.writeValue(kSettingsGroup, "ShowWyckoff", QVariant(s.showWyckoff));
    store.writeValue(kSettingsGroup, "Select", QVariant(s.select));
    // The unsigned cast keeps the value as long as mode is in its range of 0 to 3; a negative one
    // would wrap to a huge number.
    store.writeValue(kSettingsGroup, "Mode", QVariant::fromValue(static_cast<unsigned int>(s.mode)));
    store.writeValue(kSettingsGroup, "Precision", QVariant::fromValue(static_cast<unsigned int>(s.precision)));
}

bool filterKeeps(std::string_view name, std::string_view filter) {
    return filter.empty() || name.find(filter) != std::string_view::npos;
}

std::string coordinateCell(double value, bool asFraction, std::int32_t precision) {
    if (asFraction) {
        std::string fraction = formatAsFraction(value, false, 0.001, 16, true, '/');
        // An empty string means that no fraction is close enough, and the value falls through to
        // decimals: 0.1234 at precision 3 becomes 0.123.
        if (!fraction.empty()) return fraction;
    }
    return fmt::format("{:.{}f}", value, precision);
}

namespace {

const char* const kCartesianLabels[] = {"X / Å", "Y / Å", "Z / Å"};
const char* const kCellLabels[] = {"X / a", "Y / b", "Z / c"};
const char* const kLatexCartesianLabels[] = {"$X$ / \\AA", "$Y$ / \\AA", "$Z$ / \\AA"};
const char* const kLatexCellLabels[] = {"$X$ / $a$", "$Y$ / $b$", "$Z$ / $c$"};

std::string separatedText(const std::vector<Row>& rows, bool csv, std::int32_t p, bool wyckoff, bool sof) {
    const char* sep = csv ? "," : "\t";
    // CSV passes names and Wyckoff letters through csvField, while TSV takes them unchanged.
    // Numbers need no such step, since fmt writes a point as the decimal sign here whatever the
    // locale.
    const auto field = [csv](std::string_view s) { return csv ? csvField(s) : std::string(s); };
    std::string out = fmt::format("atom{0}x{0}y{0}z", sep);
    if (wyckoff) out += fmt::format("{}wyckoff", sep);
    if (sof) out += fmt::format("{}sof", sep);
    out += '\n';
    for (const Row& r : rows) {
        out += field(r.name);
        for (double v : r.position) out += fmt::format("{:s}{:.{}f}", sep, v, p);
        if (wyckoff) out += fmt::format("{:s}{:s}", sep, field(r.wyckoff));
        // A missing occupancy is written as 1.000, the same default the sort uses, whereas the
        // text and LaTeX forms leave it blank.
        if (sof) out += fmt::format("{:s}{:.{}f}", sep, r.occupancy.value_or(1.0), 3);
        out += '\n';
    }
    return out;
}

} // namespace

std::string copyText(const std::vector<Row>& rows, CopyFormat format, std::int32_t p, bool cartesian, bool showSOF,
                     bool showWyckoff) {
    if (rows.empty()) return {};
    std::size_t width = 8;
    bool anySof = false, anyWyckoff = false;
    for (const Row& r : rows) {
        // The width counts bytes, so a name with multi-byte characters may widen the column more
        // than it needs, but never too little.
        width = std::max(width, r.name.size());
        anySof = anySof || r.occupancy.has_value();
        anyWyckoff = anyWyckoff || !r.wyckoff.empty();
    }
    // An optional column needs both the setting and at least one row with a value, so a list
    // without any occupancies gets no SOF column.
    const bool sof = showSOF && anySof, wyckoff = showWyckoff && anyWyckoff;
    // The flag picks labels and captions alone; no coordinate is converted, so the caller must
    // pass positions already in the matching unit.
    const auto& labels = cartesian ? kCartesianLabels : kCellLabels;
    // For width 8 and precision 3 without optional columns this gives 8 + 9 + 18 = 35, and the
    // rule below is 38 dashes long: 9 for the name and its space, 30 for three coordinates with
    // theirs, less the trailing space. As a reserve it is an estimate, and the string can still
    // grow.
    const std::size_t lineLength = width + 3 * std::size_t(p) + 18 + (wyckoff ? 9 : 0) + (sof ? 8 : 0);
    std::string out;
    out.reserve(rows.size() * lineLength);
    switch (format) {
    case CopyFormat::Text: {
        const std::string dashes = fmt::format("{:-<{}}\n", "", lineLength + 3);
        out += dashes;
        out += fmt::format("{:<{}} ", "Atom", width);
        // Labels and values share the width p + 6, which leaves five places before the decimal
        // point: at precision 3, -1234.567 just fits in 9.
        for (const char* label : labels) out += fmt::format("{:>{}} ", label, p + 6);
        if (wyckoff) out += fmt::format("{:>{}}", "Wyckoff", 8);
        if (sof) out += fmt::format("{:>{}}", "SOF", 7);
        out += '\n';
        out += dashes;
        for (const Row& r : rows) {
            out += fmt::format("{:<{}} ", r.name, width);
            for (double v : r.position) out += fmt::format("{:{}.{}f} ", v, p + 6, p);
            if (wyckoff) out += r.wyckoff.empty() ? std::string("     ") : fmt::format("{:>{}s}", r.wyckoff, 8);
            if (sof) out += r.occupancy ? fmt::format("{:{}.{}f}", *r.occupancy, 7, 3) : std::string("     ");
            out += '\n';
        }
        out += dashes;
        break;
    }
    case CopyFormat::Tsv:
    case CopyFormat::Csv: out = separatedText(rows, format == CopyFormat::Csv, p, wyckoff, sof); break;
    case CopyFormat::Latex:
    case CopyFormat::LatexBooktabs: {
        std::string align = "lrrr";
        std::vector<std::string> header = {"Atom"};
        for (const char* label : cartesian ? kLatexCartesianLabels : kLatexCellLabels) header.push_back(label);
        // The alignment string, the header and the cells of each row must gain a column under the
        // same condition and in the same order, or the table no longer lines up.
        if (wyckoff) align += 'r', header.push_back("Wyckoff");
        if (sof) align += 'r', header.push_back("SOF");
        std::vector<std::vector<std::string>> body;
        body.reserve(rows.size());
        for (const Row& r : rows) {
            // Names and Wyckoff letters come from the document and are escaped; the header labels
            // are already LaTeX and must not be.
            std::vector<std::string> cells = {latexEscape(r.name)};
            for (double v : r.position) cells.push_back(fmt::format("{:.{}f}", v, p));
            if (wyckoff) cells.push_back(latexEscape(r.wyckoff));
            // An atom without occupancy still adds an empty cell, so its row keeps the full number
            // of columns.
            if (sof) cells.push_back(r.occupancy ? fmt::format("{:.3f}", *r.occupancy) : std::string());
            body.push_back(std::move(cells));
        }
        out = latexTable(align, header, body, format == CopyFormat::LatexBooktabs);
        break;
    }
    case CopyFormat::Xyz: {
        // The XYZ layout requires the atom count on the first line and a comment on the second,
        // which here states the unit. The optional columns are not written.
        out += fmt::format("{}\n", rows.size());
        out += cartesian ? "Coordinates in Å\n" : "Coordinates in fractions of a, b and c\n";
        for (const Row& r : rows) {
            // This format takes the element symbol, not the atom's label, and puts X where the
            // symbol is empty so that the line keeps its first field.
            out += fmt::format("{:<3}", r.element.empty() ? std::string("X") : r.element);
            for (double v : r.position) out += fmt::format(" {:{}.{}f}", v, p + 6, p);
            out += '\n';
        }
        break;
    }
    }
    return out;
}

} // namespace AtomListRules
