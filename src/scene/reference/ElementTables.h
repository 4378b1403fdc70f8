#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Constant per-element tables of 128 entries. Index them with the low 7 bits of the
// atomic number (z & 0x7F), so that no lookup can leave a table: 0 is the dummy
// element "Q", 1 to 118 hydrogen to oganesson, 119 to 127 placeholders.
inline constexpr std::size_t elementTableSize = 128;

extern const std::array<std::string_view, elementTableSize> ElementSymbols;       // "He", "Q"
extern const std::array<std::string_view, elementTableSize> ElementSymbolsUpper;  // "HE", "XX" for 0
extern const std::array<std::string_view, elementTableSize> ElementNames;         // "Aluminium", "Dummy"
extern const std::array<std::uint8_t, elementTableSize> ElementGroups;   // lanthanides, actinides: 3
extern const std::array<std::uint8_t, elementTableSize> ElementPeriods;
extern const std::array<std::uint8_t, elementTableSize> ElementIsMetal;  // Ge, Sb, Po, At not metals
extern const std::array<float, elementTableSize> ElementMasses;
extern const std::array<std::array<float, 4>, elementTableSize> ElementColors;  // RGBA 0..1
extern const std::array<float, elementTableSize> ElementVdwRadii;               // Å
extern const std::array<float, elementTableSize> ElementCovalentRadii;          // Å
extern const std::array<float, elementTableSize> ElementElectronegativities;

inline std::string_view elementSymbol(std::uint8_t z) { return ElementSymbols[z & 0x7F]; }

// The atomic number of an element symbol in any letter case ("C", "cl", "FE"); "D" and
// "T" give hydrogen; 0 for any other text, "Q" included. Pure, callable from any thread.
std::uint8_t elementFromSymbol(std::string_view symbol);

// The element of an atom label such as "C01", "Cl2", "Ca1" or "H1A": the longest one- or
// two-character prefix that is a symbol (case-folded as elementFromSymbol does); 0 when
// neither is one.
std::uint8_t elementFromLabel(std::string_view label);
