/*
 * Creates the file readers in the order they are to be tried and, on request, the filter strings
 * for file dialogs. Structure and volumetric formats each have their own reader list, filter
 * string and id list. buildFilter() makes a string and its ids together from one descriptor table,
 * so that an entry's position in the dialog leads to its format id.
 */
#include "io/formats/FormatRegistry.h"

#include <fmt/format.h>

#include "io/native/DocumentReaders.h"
#include "io/readers/CifReader.h"
#include "io/readers/CosmosReader.h"
#include "io/readers/CubeReader.h"
#include "io/readers/DiamondReader.h"
#include "io/readers/Orca3dReader.h"
#include "io/readers/PltReader.h"
#include "io/readers/PowderCellReader.h"
#include "io/readers/ShelxReader.h"
#include "io/readers/TurbomoleReader.h"
#include "io/readers/VaspReader.h"
#include "io/readers/XyzReader.h"

FormatRegistry::FormatRegistry(bool buildFilters) {
    // Trial order matters: a reader that accepts too much must come late.
    structureReaders.push_back(std::make_unique<UbjsonDocumentReader>());
    structureReaders.push_back(std::make_unique<JsonDocumentReader>());
    structureReaders.push_back(std::make_unique<PngDocumentReader>());
    structureReaders.push_back(std::make_unique<CifReader>());
    structureReaders.push_back(std::make_unique<CosmosReader>());
    structureReaders.push_back(std::make_unique<CubeReader>());
    structureReaders.push_back(std::make_unique<DiamondReader>(2));
    structureReaders.push_back(std::make_unique<DiamondReader>(3));
    structureReaders.push_back(std::make_unique<ShelxReader>());
    structureReaders.push_back(std::make_unique<PowderCellReader>());
    structureReaders.push_back(std::make_unique<TurbomoleReader>());
    structureReaders.push_back(std::make_unique<VaspReader>());
    structureReaders.push_back(std::make_unique<XyzReader>());
    // CubeReader and VaspReader are in both lists, each time as a separate object, so the lists
    // share no reader state.
    volumetricReaders.push_back(std::make_unique<CubeReader>());
    volumetricReaders.push_back(std::make_unique<BinaryPltReader>());
    volumetricReaders.push_back(std::make_unique<PltReader>());
    volumetricReaders.push_back(std::make_unique<Orca3dReader>());
    volumetricReaders.push_back(std::make_unique<VaspReader>());
    // Without this flag the filters and id lists are not filled, and only the readers can be used.
    if (buildFilters) {
        buildFilter(kStructureFormats, structureFilter, structureFilterIds);
        buildFilter(kVolumetricFormats, volumetricFilter, volumetricFilterIds);
    }
}

FormatRegistry::~FormatRegistry() = default;

// Rows "A (*.a)" and "B (*.b *.c)" give "All Known Formats (*.a *.b *.c)|A (*.a)|B (*.b *.c)|All
// Files (*)".
void FormatRegistry::buildFilter(std::span<const FormatDescriptor> table, std::string& filter,
                                 std::vector<std::uint16_t>& ids) {
    std::string entries;
    std::string patterns;
    std::vector<std::uint16_t> rowIds;
    for (const FormatDescriptor& row : table) {
        if (!entries.empty()) {
            entries += '|';
        }
        entries += row.dialogFilter;
        const std::string_view text = row.dialogFilter;
        // Searching from the end finds the pattern group even if the format's name has parentheses
        // of its own.
        const std::size_t open = text.rfind('(');
        if (open != std::string_view::npos && !text.empty() && text.back() == ')' && open + 1 < text.size()) {
            // The length leaves out both parentheses: "A (*.a)" has 8 characters with the bracket
            // at 2, so 4 are taken from position 3.
            const std::string_view inner = text.substr(open + 1, text.size() - open - 2);
            if (!patterns.empty()) {
                patterns += ' ';
            }
            patterns += inner;
        }
        // The id is added even when the row gave no pattern, because the row still has its own
        // entry.
        rowIds.push_back(row.formatId);
    }
    filter = fmt::format("All Known Formats ({:s})", patterns);
    filter += '|';
    filter += entries;
    filter += "|All Files (*)";
    ids.clear();
    // The zeros at both ends stand for "All Known Formats" and "All Files", so two rows give four
    // ids. A '|' inside a row's dialogFilter would break this match between entries and ids.
    ids.push_back(0);
    ids.insert(ids.end(), rowIds.begin(), rowIds.end());
    ids.push_back(0);
}
