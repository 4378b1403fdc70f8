#pragma once

#include "ui/analysis/AtomListRules.h"

#include "scene/StructureCaches.h"

#include <cstdint>
#include <string>
#include <vector>

class SettingsStore;

// The rules of the bond-angle list window, apart from ImGui.
namespace BondAngleListRules {

inline constexpr const char* kSettingsGroup = "AngleList";

struct Settings {
    bool showAtoms = true;  // stored, not used by the window
    bool showType = true;   // stored, not used by the window
    bool select = true;
    std::int32_t mode = 0;  // 0 every angle, 1 the selected ones
    std::int32_t precision = 3;
};
// Mode 1 for anything above 0; Precision clamped to 1..8.
Settings loadSettings(SettingsStore& store);
void saveSettings(SettingsStore& store, const Settings& settings);

// The table rows whose labels hold the filter, a typed hyphen matching their en dash.
std::vector<BondAngleRow> filteredRows(const std::vector<BondAngleRow>& table, const std::string& filter);
// Sort columns: 0 label, 1 angle; ties by the first bond's id.
bool rowBefore(const BondAngleRow& a, const BondAngleRow& b, const std::vector<AtomListRules::SortColumn>& columns);

enum class CopyFormat { Text, Latex, LatexBooktabs, Csv, Tsv };
inline constexpr const char* kCopyLabels[] = {"… as Text", "… as LaTeX", "… as LaTeX (booktabs)", "… as CSV", "… as TSV"};
std::string copyText(const std::vector<BondAngleRow>& rows, CopyFormat format, std::int32_t precision);

} // namespace BondAngleListRules
