#pragma once

#include "ui/analysis/AtomListRules.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SettingsStore;

// The rules of the bond list window, apart from ImGui.
namespace BondListRules {

inline constexpr const char* kSettingsGroup = "BondList";
inline constexpr std::uint8_t kAnyType = 255;

struct Settings {
    bool showAtoms = false;
    bool showType = true;
    bool useAngstrom = true;
    bool select = true;
    std::int32_t mode = 0;       // 0 all bonds, 1 the selected ones
    std::int32_t precision = 3;  // 1 to 8
    std::uint8_t typeFilter = kAnyType;
};
// Filter clamped to 0..255, Mode 1 for anything above 0, Precision to 1..8.
Settings loadSettings(SettingsStore& store);
void saveSettings(SettingsStore& store, const Settings& settings);

// "none" for 255, "single", "double", … "metallophilic"; "custom" for the rest.
std::string_view bondTypeName(std::uint8_t type);
const char* modeLabel(std::int32_t mode, std::uint8_t typeFilter);
// The filter as the labels spell it: a typed hyphen stands for their en dash.
std::string preparedFilter(std::string_view filter);
// The length as shown: Å, or pm (the product in single precision).
double shownLength(float angstrom, bool useAngstrom);

struct Row {
    std::string atom1, atom2, name;
    float length = 0.0f;  // Å
    std::uint8_t type = 0;
    std::uint32_t entity = 0;
};
struct SortKey {
    std::string_view atom1, atom2, name;
    float length = 0.0f;
    std::uint8_t type = 0;
    std::uint32_t entity = 0;
};
// Sort columns: 0 atom 1, 1 atom 2, 2 label, 3 length, 4 type; ties by entity id.
template <class R>
bool rowBefore(const R& a, const R& b, const std::vector<AtomListRules::SortColumn>& columns) {
    for (const AtomListRules::SortColumn& c : columns) {
        int order = 0;
        switch (c.column) {
        case 0: order = std::string_view(a.atom1).compare(std::string_view(b.atom1)); break;
        case 1: order = std::string_view(a.atom2).compare(std::string_view(b.atom2)); break;
        case 2: order = std::string_view(a.name).compare(std::string_view(b.name)); break;
        case 3: order = a.length < b.length ? -1 : (b.length < a.length ? 1 : 0); break;
        case 4: order = int(a.type) - int(b.type); break;
        default: break;
        }
        if (order != 0) return c.ascending ? order < 0 : order > 0;
    }
    return a.entity < b.entity;
}

// The first two sort columns of a row packed into words that order as the columns do,
// so a long list sorts on small keys and reads the full key only where the words tie: a
// string gives its first seven bytes and its length up to seven (a tie between strings
// of seven bytes or more then needs the whole strings), a length its float bits made
// monotonic, a type its value; a descending column is complemented.
struct PackedKey {
    std::uint64_t word[2] = {0, 0};
    std::uint32_t entity = 0;
    std::uint32_t index : 30 = 0;  // of the full key
    // A word of a string of seven bytes or more: its tie decides nothing.
    std::uint32_t longString0 : 1 = 0;
    std::uint32_t longString1 : 1 = 0;
};
PackedKey packedKey(const SortKey& key, std::uint32_t index, const std::vector<AtomListRules::SortColumn>& columns);
// True when equal words never decide alone: more than two columns.
inline bool packedTiesNeedFullKey(const std::vector<AtomListRules::SortColumn>& columns) { return columns.size() > 2; }
// rowBefore on the full keys behind two packed keys whose words tie; kept out of line so
// that the sort's comparison of the words stays small.
bool fullKeyBefore(const PackedKey& a, const PackedKey& b, const std::vector<SortKey>& full,
                   const std::vector<AtomListRules::SortColumn>& columns);
// The order of rowBefore on the full keys, read from the packed ones where it can be; the
// full keys are read only for ties of long strings or with more than two columns.
inline bool packedBefore(const PackedKey& a, const PackedKey& b, const std::vector<SortKey>& full,
                         const std::vector<AtomListRules::SortColumn>& columns, bool tiesNeedFullKey) {
    if (a.word[0] != b.word[0]) return a.word[0] < b.word[0];
    // Equal words give both keys the same flags.
    if (a.longString0) return fullKeyBefore(a, b, full, columns);
    if (a.word[1] != b.word[1]) return a.word[1] < b.word[1];
    if (!tiesNeedFullKey && !a.longString1) return a.entity < b.entity;
    return fullKeyBefore(a, b, full, columns);
}

enum class CopyFormat { Text, Latex, LatexBooktabs, Csv, Tsv };
inline constexpr const char* kCopyLabels[] = {"… as Text", "… as LaTeX", "… as LaTeX (booktabs)", "… as CSV", "… as TSV"};
std::string copyText(const std::vector<Row>& rows, CopyFormat format, const Settings& settings);

} // namespace BondListRules
