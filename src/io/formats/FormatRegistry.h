#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/formats/FormatTable.h"
#include "io/formats/StructureReader.h"

// What the load driver does with a freshly read crystal.
struct LoadOptions {
    std::array<float, 4> unitCellColour{0.2f, 0.2f, 0.2f, 1.0f};
    std::int32_t initialStructure = 3;  // 0 to 6, see ApplyInitialStructure
    bool createReferenceAxes = true;
    bool createUnitCellBox = true;
    bool createUnitCellLabels = true;
    bool createUnitCellVectors = true;
    bool showHydrogen = true;
    // What one file's structures may take (StructureBudget); 0: defaultStructureBudgetBytes().
    std::uint64_t structureBudgetBytes = 0;
};

// One reader object per format in two ordered lists, the open-dialog filters built from
// the format tables, and the post-load options. A registry serves one load (or one
// dialog) and shares nothing with any other.
class FormatRegistry {
public:
    explicit FormatRegistry(bool buildFilters);
    FormatRegistry(const FormatRegistry&) = delete;
    FormatRegistry& operator=(const FormatRegistry&) = delete;
    ~FormatRegistry();

    // "All Known Formats (…)|row filters…|All Files (*)" and the ids 0, rows…, 0.
    static void buildFilter(std::span<const FormatDescriptor> table, std::string& filter,
                            std::vector<std::uint16_t>& ids);

    std::vector<std::unique_ptr<StructureReader>> structureReaders;
    std::vector<std::unique_ptr<StructureReader>> volumetricReaders;
    std::vector<std::uint16_t> structureFilterIds;
    std::string structureFilter;
    std::vector<std::uint16_t> volumetricFilterIds;
    std::string volumetricFilter;
    LoadOptions options;
};
