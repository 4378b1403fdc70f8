#pragma once

#include <cstdint>

// R0 (Å) of a cation in an oxidation state bonded to an anion, from the base value of
// the cation's group and period with d-, f-electron, lone-pair and anion corrections;
// 0 for a cation above 118, a state outside the cation's range, or more electrons
// removed than it has outside its noble-gas core. Pure, callable from any thread.
double estimateBondValenceR0(std::uint8_t cation, std::int8_t oxidationState, std::uint8_t anion);

// R0 (Å) from the size and electronegativity parameters of both elements, symmetric;
// 0 when either is 0 or above 118. Pure.
double estimateBondValenceR0FromRadii(std::uint8_t a, std::uint8_t b);
