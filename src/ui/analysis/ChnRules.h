#pragma once

#include "scene/Composition.h"

#include <cstdint>
#include <string>
#include <vector>

// The elemental analysis of the CHN window, apart from ImGui.
namespace ChnRules {

inline constexpr const char* kModeLabels[] = {"Displayed Atoms", "Selected Atoms", "Asymmetric Unit", "Unit Cell"};
inline constexpr const char* kFilterLabels[] = {"CHN only", "CHNS only", "All Elements"};

// Filter 0 admits H, C, N; 1 also S; 2 every element.
bool filterAdmits(std::int32_t filter, std::uint8_t element);

// "Anal. calcd. (%) for {formula} ({mass} g/mol): C 92.26, H 7.74." over the admitted
// rows; empty when there is nothing to report.
std::string analysisText(const std::vector<ElementStatistic>& rows, const std::string& formula, double totalMass,
                         std::int32_t filter);

} // namespace ChnRules
