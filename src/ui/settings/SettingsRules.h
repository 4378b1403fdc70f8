#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The rules of the Settings window and its pages that need no ImGui, so that they can
// be checked on their own.
namespace SettingsRules {

// Whether a page is listed under the search text: empty lists everything, otherwise the
// text is a substring of the name or the category, ASCII letters compared without case.
bool filterMatches(std::string_view filter, std::string_view name, std::string_view category);

// The bond types the rule editor offers, in the order of its combo box.
struct BondTypeItem {
    const char* label;
    std::uint8_t type;
};
inline constexpr std::array<BondTypeItem, 9> kBondTypeItems{{
    {"Custom", 0},
    {"Single Bond", 1},
    {"Double Bond", 2},
    {"Triple Bond", 3},
    {"Aromatic Bond", 11},
    {"Dative", 12},
    {"Hydrogen Bond", 10},
    {"Van der Waals", 13},
    {"Metallophilic", 14},
}};
// The combo position of a stored bond type; a type the table lacks shows as "Custom".
std::size_t bondTypeItemIndex(std::uint8_t type);

inline constexpr std::array<const char*, 3> kBondColorStyles{"By Atoms", "Single Color", "Two Colors"};

// The editor's limits.
std::uint8_t clampFragments(std::int32_t value); // 1..255
std::uint8_t clampGroup(std::int32_t value);     // 1..18
std::uint8_t clampPeriod(std::int32_t value);    // 1..7
float clampBondRadius(float value);              // negative (and NaN) to 0

// The Bond Determination page: a value typed into a row, into [0, maximum] (NaN to 0).
float clampThreshold(float value, float maximum);
// The hydrogen-bond angle is kept in [90, 180] on every frame.
float clampHydrogenBondAngle(float value);

// Two RGB colours are one preset's when their squared distance is below 1e-8.
bool sameRgb(const std::array<float, 3>& a, const std::array<float, 3>& b);

} // namespace SettingsRules
