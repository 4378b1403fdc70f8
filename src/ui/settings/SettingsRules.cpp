/*
 * Decides what the settings pages accept and how the side bar search matches, as pure functions of
 * their arguments with no state or ImGui calls. Out-of-range numbers are pulled to the nearest
 * limit rather than refused, and each float clamp gives NaN a definite result.
 */
#include "ui/settings/SettingsRules.h"

#include <algorithm>
#include <cmath>

namespace SettingsRules {

namespace {

char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsFolded(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < part.size() && folded(text[start + i]) == folded(part[i])) ++i;
        if (i == part.size()) return true;
    }
    return false;
}

// Takes 32 bits so that the range check comes before the narrowing: 300 clamped to 1..255 gives
// 255, where a cast alone would give 44.
std::uint8_t clamped(std::int32_t value, std::int32_t low, std::int32_t high) {
    return static_cast<std::uint8_t>(std::clamp(value, low, high));
}

} // namespace

bool filterMatches(std::string_view filter, std::string_view name, std::string_view category) {
    return filter.empty() || containsFolded(name, filter) || containsFolded(category, filter);
}

std::size_t bondTypeItemIndex(std::uint8_t type) {
    for (std::size_t i = 0; i < kBondTypeItems.size(); ++i)
        if (kBondTypeItems[i].type == type) return i;
    return 0;
}

std::uint8_t clampFragments(std::int32_t value) { return clamped(value, 1, 255); }
std::uint8_t clampGroup(std::int32_t value) { return clamped(value, 1, 18); }
std::uint8_t clampPeriod(std::int32_t value) { return clamped(value, 1, 7); }

float clampBondRadius(float value) { return value > 0.0f ? value : 0.0f; }

float clampThreshold(float value, float maximum) {
    // Written negated so that NaN also ends at 0.
    if (!(value > 0.0f)) return 0.0f;
    return std::min(value, maximum);
}

float clampHydrogenBondAngle(float value) {
    if (std::isnan(value)) return 90.0f;
    return std::clamp(value, 90.0f, 180.0f);
}

// A difference of 0.00005 in one channel sums to 2.5e-9 and matches; one 8-bit step, 1/255, gives
// about 1.5e-5 and does not.
bool sameRgb(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return sum < 1e-8;
}

} // namespace SettingsRules
