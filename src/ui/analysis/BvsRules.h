#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scene/reference/BvsParameterTable.h"

class SettingsStore;

// The bond valence sum of one atom, apart from ImGui: which ion of a bond is the cation,
// the reference R0 and B by the chosen method, and the rows the window shows.
namespace BvsRules {

inline constexpr const char* kSettingsGroup = "BVS";
inline constexpr const char* kMethodLabels[] = {"calc. (Brown 1985)", "calc. (O'Keeffe 1991)", "BVS Ref. Parameters"};

struct Settings {
    std::uint32_t method = 1;  // 0 Brown, 1 O'Keeffe, 2 the reference table
    double b = double(0.37f);  // Å, 0.01 to 5
};
Settings loadSettings(SettingsStore& store);
void saveSettings(SettingsStore& store, const Settings& settings);
double clampB(double b);

struct Ion {
    std::uint8_t element = 0;
    std::int8_t state = 0;
    bool hasState = false;
};

// Whether the neighbour is the cation of its bond to the centre. With both oxidation
// states given and of opposite signs, the positive ion is the cation; otherwise the less
// electronegative one, with hydrogen the anion unless both atoms are hydrogen, and the
// centre the cation when the electronegativities are equal.
bool neighbourIsCation(const Ion& centre, const Ion& neighbour);

struct BondInput {
    std::string label;
    double length = 0.0;  // Å
    Ion neighbour;
};

struct ResultRow {
    std::string label;
    float r = 0, r0 = 0, b = 0, s = 0;
};

struct Result {
    std::vector<ResultRow> rows;  // the bonds, then "Sum"
    bool missingOxidationStates = false;
    bool missingParameters = false;
};

using ParameterLookup = std::function<std::optional<BvsParameter>(std::uint8_t, std::int8_t, std::uint8_t, std::int8_t)>;

Result compute(const Ion& atom, const std::vector<BondInput>& bonds, const Settings& settings,
               const ParameterLookup& lookup);

} // namespace BvsRules
