/*
 * Builds the per-element lookup tables at compile time and turns element symbols and atom labels
 * into atomic numbers. The rows are included into kRows, and table() spreads one field of them
 * over an array indexed by atomic number, once for each public table. elementFromLabel tries
 * prefixes through elementFromSymbol, which scans the finished ElementSymbols. Nothing here is
 * written at run time, so the lookups need no lock and no set-up call.
 */
#include "scene/reference/ElementTables.h"

namespace {

struct ElementRow {
    int z;
    std::string_view symbol;
    std::string_view name;
    std::uint8_t group;
    std::uint8_t period;
    std::uint8_t metal;
    float mass;
    int red, green, blue;
    float vdw;
    float covalent;
    float electronegativity;
};

constexpr ElementRow kRows[] = {
#include "scene/reference/ElementTables.inc"
};
// Checks the number of rows alone, so the atomic numbers in them must stay distinct: a repeated
// one would pass here and leave another entry at its placeholder.
static_assert(std::size(kRows) == 119);

// Fills the array with the placeholder, then writes each row at the index given by its z, so the
// order of the rows does not matter. With z running from 0 to 118, entries 119 to 127 keep the
// placeholder.
template <typename T, typename F>
constexpr std::array<T, elementTableSize> table(T placeholder, F value) {
    std::array<T, elementTableSize> t{};
    for (std::size_t z = 0; z < elementTableSize; ++z) t[z] = placeholder;
    for (const ElementRow& row : kRows) t[static_cast<std::size_t>(row.z)] = value(row);
    return t;
}

// The list is indexed by atomic number and must stay in that order without gaps: 26 gives "FE". A
// string_view owns no characters, so the upper-case forms need literals of their own to point at.
constexpr std::string_view upperSymbol(int z) {
    constexpr std::string_view upper[] = {
        "XX", "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",
        "S",  "CL", "AR", "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA",
        "GE", "AS", "SE", "BR", "KR", "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG",
        "CD", "IN", "SN", "SB", "TE", "I",  "XE", "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU",
        "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU", "HF", "TA", "W",  "RE", "OS", "IR", "PT", "AU",
        "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC", "TH", "PA", "U",  "NP", "PU", "AM",
        "CM", "BK", "CF", "ES", "FM", "MD", "NO", "LR", "RF", "DB", "SG", "BH", "HS", "MT", "DS", "RG",
        "CN", "NH", "FL", "MC", "LV", "TS", "OG"};
    return upper[z];
}

}  // namespace

// constinit puts the values in place before any dynamic initialiser runs, so static objects in
// other translation units can read these tables while they are being constructed.
constinit const std::array<std::string_view, elementTableSize> ElementSymbols =
    table<std::string_view>("Q", [](const ElementRow& r) { return r.symbol; });
constinit const std::array<std::string_view, elementTableSize> ElementSymbolsUpper =
    table<std::string_view>("XX", [](const ElementRow& r) { return upperSymbol(r.z); });
constinit const std::array<std::string_view, elementTableSize> ElementNames =
    table<std::string_view>("Dummy", [](const ElementRow& r) { return r.name; });
constinit const std::array<std::uint8_t, elementTableSize> ElementGroups =
    table<std::uint8_t>(0, [](const ElementRow& r) { return r.group; });
constinit const std::array<std::uint8_t, elementTableSize> ElementPeriods =
    table<std::uint8_t>(0, [](const ElementRow& r) { return r.period; });
constinit const std::array<std::uint8_t, elementTableSize> ElementIsMetal =
    table<std::uint8_t>(0, [](const ElementRow& r) { return r.metal; });
constinit const std::array<float, elementTableSize> ElementMasses =
    table<float>(0.0f, [](const ElementRow& r) { return r.mass; });
constinit const std::array<std::array<float, 4>, elementTableSize> ElementColors =
    table<std::array<float, 4>>({0.0f, 0.0f, 0.0f, 1.0f}, [](const ElementRow& r) {
        // Scales 0 to 255 down to 0 to 1, so 51 becomes 0.2; alpha is fixed at 1.
        return std::array<float, 4>{static_cast<float>(r.red) / 255.0f, static_cast<float>(r.green) / 255.0f,
                                    static_cast<float>(r.blue) / 255.0f, 1.0f};
    });
constinit const std::array<float, elementTableSize> ElementVdwRadii =
    table<float>(0.0f, [](const ElementRow& r) { return r.vdw; });
constinit const std::array<float, elementTableSize> ElementCovalentRadii =
    table<float>(0.0f, [](const ElementRow& r) { return r.covalent; });
constinit const std::array<float, elementTableSize> ElementElectronegativities =
    table<float>(0.0f, [](const ElementRow& r) { return r.electronegativity; });

std::uint8_t elementFromSymbol(std::string_view symbol) {
    if (symbol.size() != 1 && symbol.size() != 2) return 0;
    char folded[2] = {0, 0};
    for (std::size_t i = 0; i < symbol.size(); ++i) {
        const char c = symbol[i];
        folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view text(folded, symbol.size());
    // Starts at 1 so that the dummy symbol "Q" does not match and 0 can mean "no element".
    for (std::size_t z = 1; z <= 118; ++z) {
        const std::string_view s = ElementSymbols[z];
        if (s.size() != text.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < s.size() && same; ++i) {
            const char c = s[i];
            same = ((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c) == text[i];
        }
        if (same) return static_cast<std::uint8_t>(z);
    }
    // The hydrogen isotopes have no symbol in the table. The text is already folded here, so lower
    // case covers both spellings.
    if (text == "d" || text == "t") return 1;
    return 0;
}

// Two characters are tried first, so "Cl2" gives 17 and not carbon's 6, while "C01" fails as "C0"
// and falls back to "C". The longer match also wins where one letter would fit: "CA1" gives
// calcium, 20.
std::uint8_t elementFromLabel(std::string_view label) {
    if (label.size() >= 2) {
        if (const std::uint8_t z = elementFromSymbol(label.substr(0, 2)); z != 0) return z;
    }
    return label.empty() ? 0 : elementFromSymbol(label.substr(0, 1));
}
