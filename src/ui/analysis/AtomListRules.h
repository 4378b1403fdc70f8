#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SettingsStore;

// The rules of the atom list window, apart from ImGui: its settings, its cells, the
// order of its rows and the texts it copies.
namespace AtomListRules {

inline constexpr const char* kSettingsGroup = "AtomList";
inline constexpr const char* kModeLabels[] = {"Displayed Atoms", "Selected Atoms", "Atoms of the Unit Cell",
                                              "Atoms of the Asymmetric Unit"};

struct Settings {
    bool showCartesian = true;
    bool showFractions = true;
    bool showSOF = true;
    bool showWyckoff = true;
    bool select = true;
    std::int32_t mode = 0;       // 0 to 3
    std::int32_t precision = 3;  // 1 to 8
};
// Missing keys take their defaults; Mode is clamped to 0..3 and Precision to 1..8.
Settings loadSettings(SettingsStore& store);
void saveSettings(SettingsStore& store, const Settings& settings);

// The byte-wise, case-sensitive substring test; an empty filter keeps every name.
bool filterKeeps(std::string_view name, std::string_view filter);

// One coordinate cell: a fraction (up to sixteenths, within 0.001) when asked for and
// one exists, else the value with `precision` decimals.
std::string coordinateCell(double value, bool asFraction, std::int32_t precision);

// What a row copies and sorts by, read from the document once.
struct Row {
    std::string name;
    std::string element;                  // symbol, for the XYZ copy
    std::array<double, 3> position{};     // as the table shows it
    std::array<double, 3> sortPosition{}; // the stored coordinates the sort compares
    std::string wyckoff;                  // empty when the atom has none
    std::optional<double> occupancy;
    std::uint32_t tieBreak = 0;           // atom id in the unit-cell mode, else the entity id
};

// Sort columns: 0 label, 1..3 x y z, 4 Wyckoff, 5 SOF; each ascending or not.
struct SortColumn {
    std::int32_t column = 0;
    bool ascending = true;
};
// The same keys as views into the document, for sorting many rows without copies.
struct SortKey {
    std::string_view name;
    std::array<double, 3> sortPosition{};
    std::string_view wyckoff;
    std::optional<double> occupancy;
    std::uint32_t tieBreak = 0;
};

// Negative when a sorts first, positive when b does, 0 when every column ties.
template <class R>
int compareColumns(const R& a, const R& b, const std::vector<SortColumn>& columns) {
    for (const SortColumn& c : columns) {
        int order = 0;
        switch (c.column) {
        case 0: order = std::string_view(a.name).compare(std::string_view(b.name)); break;
        case 1: case 2: case 3: {
            const double x = a.sortPosition[std::size_t(c.column - 1)], y = b.sortPosition[std::size_t(c.column - 1)];
            order = x < y ? -1 : (y < x ? 1 : 0);
            break;
        }
        case 4: order = std::string_view(a.wyckoff).compare(std::string_view(b.wyckoff)); break;
        case 5: {
            const double x = a.occupancy.value_or(1.0), y = b.occupancy.value_or(1.0);
            order = x < y ? -1 : (y < x ? 1 : 0);
            break;
        }
        default: break;
        }
        if (order != 0) return c.ascending ? order : -order;
    }
    return 0;
}

// The first differing key decides; equal rows by tie-break, ascending whatever the order.
template <class R>
bool rowBefore(const R& a, const R& b, const std::vector<SortColumn>& columns) {
    const int order = compareColumns(a, b, columns);
    return order != 0 ? order < 0 : a.tieBreak < b.tieBreak;
}

enum class CopyFormat { Text, Latex, LatexBooktabs, Tsv, Csv, Xyz };
inline constexpr const char* kCopyLabels[] = {"… as Text", "… as LaTeX", "… as LaTeX (booktabs)",
                                              "… as TSV",  "… as CSV",   "… as XYZ File"};
// The rows in display order; empty rows give an empty text. Coordinates are always
// decimals with `precision` places; cartesian picks the unit in the headers.
std::string copyText(const std::vector<Row>& rows, CopyFormat format, std::int32_t precision, bool cartesian,
                     bool showSOF, bool showWyckoff);

} // namespace AtomListRules
