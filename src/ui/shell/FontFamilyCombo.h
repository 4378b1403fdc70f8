#pragma once

#include <span>
#include <string>

// The combo box of the label fonts, `fonts` in catalogue order, previewing `family`. A
// click sets `family` to that font's name and returns true, also when it was already
// the chosen one.
bool fontFamilyCombo(const char* label, std::string& family, std::span<const std::string> fonts);
