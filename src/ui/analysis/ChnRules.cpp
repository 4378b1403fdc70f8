#include "ui/analysis/ChnRules.h"

#include "scene/reference/ElementTables.h"

#include <fmt/format.h>

namespace ChnRules {

bool filterAdmits(std::int32_t filter, std::uint8_t element) {
    if (filter == 2) return true;
    return element == 1 || element == 6 || element == 7 || (filter == 1 && element == 16);
}

std::string analysisText(const std::vector<ElementStatistic>& rows, const std::string& formula, double totalMass,
                         std::int32_t filter) {
    if (!(totalMass > 0.0) || rows.empty()) return {};
    std::string items;
    for (const ElementStatistic& row : rows) {
        if (!filterAdmits(filter, row.element)) continue;
        if (!items.empty()) items += ", ";
        items += fmt::format("{:s} {:.2f}", elementSymbol(row.element), row.mass / totalMass * 100.0);
    }
    return fmt::format("Anal. calcd. (%) for {:s} ({:.2f} g/mol): {:s}.", formula, totalMass, items);
}

} // namespace ChnRules
