#pragma once

#include <cstdint>
#include <string_view>

// The colour filters a view can apply, in the order the choosers list them: the code the
// camera stores, the entry's text and its tooltip.
struct ColorFilterEntry {
    std::int32_t code;
    const char* name;
    const char* tooltip;
};
inline constexpr ColorFilterEntry kColorFilters[12] = {
    {0, "Normal Vision", "No color vision deficiency simulation. (Default)"},
    {4, "Protanomaly Simulation", "Simulates an insensitivity to red."},
    {3, "Protanopia Simulation", "Simulates a complete insensitivity to red."},
    {2, "Deuteranomaly Simulation", "Simulates an insensitivity to green."},
    {1, "Deuteranopia Simulation", "Simulates a complete insensitivity to green."},
    {6, "Tritanomaly Simulation", "Simulates an insensitivity to blue."},
    {5, "Tritanopia Simulation", "Simulates a complete insensitivity to blue."},
    {7, "Achromatopsia Simulation", "Simulates a complete color deficiency."},
    {8, "ACES Tone Map (Narkowicz 2015)", "Simulates a ACES filmic tone mapping."},
    {9, "Filmic Tone Map (Hable 2010)", "Simulates a filmic tone mapping."},
    {10, "Tanh-based Tone Map (Xor 2023)", "Simulates a darker tanh-based tone mapping."},
    {16, "Negative Colors", "Inverts all the colors."},
};

// The entry's text; codes without an entry show "Normal Vision".
constexpr std::string_view colorFilterName(std::int32_t code) {
    for (const ColorFilterEntry& e : kColorFilters)
        if (e.code == code) return e.name;
    return kColorFilters[0].name;
}
